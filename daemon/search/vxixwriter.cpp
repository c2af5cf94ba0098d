#include "daemon/search/vxixwriter.h"

#include <algorithm>
#include <cstdio>

#include "base/util/euctext.h"
#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/search/vxix.h"

namespace kivo::daemon {

namespace {

void setU32(std::string& out, size_t pos, uint32_t v) {
  storeU32be(&out[pos], v);
}

bool isAsciiWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isLatin1Letter(unsigned char c) {
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

bool isEucLead(unsigned char c) {
  return c >= 0xA1 || c == 0x8E;
}

}  // namespace

VxixWriter::VxixWriter(int kind, int keyLength) : kind_(kind), keyLength_(std::clamp(keyLength, 2, 4)) {}

uint32_t VxixWriter::addDocument(const std::string& name, int fileType, int fileSubtype) {
  documents_.push_back({name, fileType, fileSubtype});
  return static_cast<uint32_t>(documents_.size() - 1);
}

void VxixWriter::addWord(const std::string& word, uint32_t doc, unsigned occurrences) {
  if (word.empty() || word.find('\0') != std::string::npos || word.rfind("\xFF\xFF\xFF\xFF", 0) == 0) return;
  if (doc >= documents_.size() || occurrences == 0) return;
  auto [it, added] = words_.try_emplace(word);
  Word& w = it->second;
  const uint8_t count = static_cast<uint8_t>(std::min(occurrences, 255u));
  if (!added && w.lastDoc == doc) {
    uint8_t& last = w.packed.back();
    last = static_cast<uint8_t>(std::min(unsigned{last} + count, 255u));
    return;
  }
  if (!added && w.lastDoc > doc) w.sorted = false;
  for (uint32_t rest = doc;; rest >>= 7) {
    if (rest < 0x80) {
      w.packed.push_back(static_cast<uint8_t>(rest));
      break;
    }
    w.packed.push_back(static_cast<uint8_t>(0x80 | (rest & 0x7F)));
  }
  w.packed.push_back(count);
  w.lastDoc = doc;
}

std::vector<VxixWriter::Posting> VxixWriter::unpack(const Word& word) {
  std::vector<Posting> postings;
  for (size_t i = 0; i < word.packed.size();) {
    uint32_t doc = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = word.packed[i++];
      doc |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    postings.push_back({doc, word.packed[i++]});
  }
  if (!word.sorted) {
    std::stable_sort(postings.begin(), postings.end(), [](const Posting& a, const Posting& b) { return a.doc < b.doc; });
    size_t kept = 0;
    for (const Posting& p : postings) {
      if (kept && postings[kept - 1].doc == p.doc)
        postings[kept - 1].occurrences = std::min(postings[kept - 1].occurrences + p.occurrences, 255u);
      else
        postings[kept++] = p;
    }
    postings.resize(kept);
  }
  return postings;
}

std::string VxixWriter::build() const {
  // Short document numbers while the largest one with its last-posting bit
  // cannot read as the end mark 0xFFFF.
  const bool shortNumbers = documents_.size() < 0x7FFF;
  char header[80];
  std::snprintf(header, sizeof header, "VXIX 1 0 %d %d %u", kind_, keyLength_, shortNumbers ? 1u : 0u);
  std::string out(header);
  out += '\0';
  const size_t offsetsAt = out.size();
  out.append(24, '\0');

  VxixWordTable table(keyLength_);
  table.allocate();
  const size_t o1 = out.size();
  out.append(table.tableSize(), '\xFF');

  const size_t o2 = out.size();
  std::string entries;
  for (const Document& d : documents_) {
    appendU32be(out, static_cast<uint32_t>(entries.size()));
    entries += static_cast<char>(d.type);
    entries += static_cast<char>(d.subtype);
    entries += d.name;
    entries += '\0';
  }
  appendU32be(out, kVxixNone);
  const size_t o3 = out.size();
  out += entries;

  // Words in byte order.
  std::vector<const std::pair<const std::string, Word>*> words;
  words.reserve(words_.size());
  for (const auto& entry : words_) words.push_back(&entry);
  std::sort(words.begin(), words.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  // The word list's size is known beforehand (repeats in unsorted lists
  // only make it smaller): the index is made without growing.
  size_t listBytes = 4;
  for (const auto* entry : words) {
    size_t postings = 0;
    for (size_t i = 0; i < entry->second.packed.size(); ++postings) {
      while (entry->second.packed[i] & 0x80) ++i;
      i += 2;  // the number's last byte and the count
    }
    listBytes += entry->first.size() + 1 + postings * (shortNumbers ? 3 : 5);
  }
  out.reserve(out.size() + listBytes);

  const size_t o4 = out.size();
  for (const auto* entry : words) {
    const std::string& word = entry->first;
    const std::vector<Posting> postings = unpack(entry->second);
    const uint32_t h = table.hash(word);
    if (table.get(h) == kVxixNone) table.set(h, static_cast<uint32_t>(out.size() - o4));
    out += word;
    out += '\0';
    size_t left = postings.size();
    for (const auto& [doc, occurrences] : postings) {
      const bool last = --left == 0;
      if (shortNumbers) {
        uint32_t n = doc | (last ? 0x8000u : 0u);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
      } else {
        appendU32be(out, doc | (last ? 0x80000000u : 0u));
      }
      out += static_cast<char>(std::min(occurrences, 255u));
    }
  }
  appendU32be(out, kVxixNone);
  const size_t end = out.size();

  std::copy(table.data(), table.data() + table.tableSize(), out.begin() + static_cast<std::ptrdiff_t>(o1));
  const size_t offsets[6] = {o1, o2, o3, o4, end, end};
  for (int i = 0; i < 6; ++i) setU32(out, offsetsAt + 4 * static_cast<size_t>(i), static_cast<uint32_t>(offsets[i]));
  return out;
}

std::vector<std::string> vxixWords(std::string_view source, bool euc) {
  const std::string text = euc ? breakEucText(source) : std::string(source);
  std::vector<std::string> words;
  auto emit = [&](const std::string& compound) {
    // A compound joined by '-' or '_' is found whole and by its parts.
    size_t start = 0;
    bool joined = false;
    for (size_t i = 0; i <= compound.size(); ++i) {
      if (i == compound.size() || compound[i] == '-' || compound[i] == '_') {
        if (i < compound.size()) joined = true;
        if (joined && i > start) words.push_back(Vxix::prepareWord(compound.substr(start, i - start)));
        start = i + 1;
      }
    }
    words.push_back(Vxix::prepareWord(compound));
  };
  std::string word;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t width = 0;
    if (isAsciiWordChar(c)) width = 1;
    else if (euc && isEucLead(c) && i + 1 < text.size()) width = 2;
    else if (!euc && isLatin1Letter(c)) width = 1;
    if (width) {
      word.append(text, i, width);
      i += width;
      continue;
    }
    // A joiner between two word characters keeps the word together.
    if ((c == '-' || c == '_') && !word.empty() && i + 1 < text.size() &&
        (isAsciiWordChar(static_cast<unsigned char>(text[i + 1])) ||
         (!euc && isLatin1Letter(static_cast<unsigned char>(text[i + 1]))))) {
      word += static_cast<char>(c);
      ++i;
      continue;
    }
    if (!word.empty()) emit(word);
    word.clear();
    ++i;
  }
  if (!word.empty()) emit(word);
  return words;
}

}  // namespace kivo::daemon
