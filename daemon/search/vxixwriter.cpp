#include "daemon/search/vxixwriter.h"

#include <algorithm>
#include <cstdio>

#include "base/util/euctext.h"
#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/search/vxix.h"

namespace kivo::daemon {

namespace {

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

uint32_t VxixWriter::Arena::allocate(uint32_t size) {
  if (used_ + size > (1u << kPageBits)) {
    // Left uninitialised: a page costs memory only as far as it is used.
    pages_.emplace_back(new uint8_t[1u << kPageBits]);
    used_ = 0;
  }
  const uint32_t offset = static_cast<uint32_t>((pages_.size() - 1) << kPageBits) | used_;
  used_ += size;
  return offset;
}

uint32_t VxixWriter::addDocument(const std::string& name, int fileType, int fileSubtype) {
  entryAt_.push_back(static_cast<uint32_t>(entries_.size()));
  entries_ += static_cast<char>(fileType);
  entries_ += static_cast<char>(fileSubtype);
  entries_ += name;
  entries_ += '\0';
  return static_cast<uint32_t>(entryAt_.size() - 1);
}

uint32_t VxixWriter::findOrAdd(std::string_view word) {
  const uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(word));
  if (words_.size() * 2 >= slots_.size()) {
    // Twice the slots, every word placed again by its kept hash.
    std::vector<uint32_t> grown(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = grown.size() - 1;
    for (size_t i = 0; i < words_.size(); ++i) {
      size_t at = words_[i].hash & mask;
      while (grown[at]) at = (at + 1) & mask;
      grown[at] = static_cast<uint32_t>(i + 1);
    }
    slots_.swap(grown);
  }
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at]; at = (at + 1) & mask) {
    const Word& w = words_[slots_[at] - 1];
    if (w.hash == hash && key(w) == word) return slots_[at] - 1;
  }
  Word w;
  w.keyAt = static_cast<uint32_t>(keys_.size());
  w.keyLength = static_cast<uint32_t>(word.size());
  w.hash = hash;
  keys_ += word;
  words_.push_back(w);
  slots_[at] = static_cast<uint32_t>(words_.size());
  return static_cast<uint32_t>(words_.size() - 1);
}

void VxixWriter::appendByte(Word& w, uint8_t byte) {
  // A block starts with the offset of the next one.
  if (w.postings == 0 && w.tailUsed == 0) {  // the word's first byte
    w.head = w.tail = arena_.allocate(blockSize(0));
    storeU32be(arena_.at(w.tail), 0);
  } else if (w.tailUsed + 4u == blockSize(w.tailLevel)) {
    const unsigned level = std::min<unsigned>(w.tailLevel + 1u, 4u);
    const uint32_t next = arena_.allocate(blockSize(level));
    storeU32be(arena_.at(next), 0);
    storeU32be(arena_.at(w.tail), next);
    w.tail = next;
    w.tailLevel = static_cast<uint8_t>(level);
    w.tailUsed = 0;
  }
  arena_.at(w.tail)[4 + w.tailUsed] = byte;
  w.countAt = w.tail + 4 + w.tailUsed;
  ++w.tailUsed;
}

void VxixWriter::addWord(std::string_view word, uint32_t doc, unsigned occurrences) {
  if (word.empty() || word.find('\0') != std::string_view::npos || word.substr(0, 4) == "\xFF\xFF\xFF\xFF") return;
  if (doc >= entryAt_.size() || occurrences == 0) return;
  Word& w = words_[findOrAdd(word)];
  const uint8_t count = static_cast<uint8_t>(std::min(occurrences, 255u));
  if (w.postings && w.lastDoc == doc) {
    uint8_t& last = *arena_.at(w.countAt);
    last = static_cast<uint8_t>(std::min(unsigned{last} + count, 255u));
    return;
  }
  if (w.postings && w.lastDoc > doc) w.sorted = false;
  for (uint32_t rest = doc;; rest >>= 7) {
    if (rest < 0x80) {
      appendByte(w, static_cast<uint8_t>(rest));
      break;
    }
    appendByte(w, static_cast<uint8_t>(0x80 | (rest & 0x7F)));
  }
  appendByte(w, count);
  w.lastDoc = doc;
  ++w.postings;
}

std::vector<VxixWriter::Posting> VxixWriter::unpack(const Word& word) const {
  std::vector<Posting> postings;
  postings.reserve(word.postings);
  // Walks the chain: every block but the last is full.
  uint32_t block = word.head;
  unsigned level = 0;
  size_t used = 0;
  auto next = [&]() -> uint8_t {
    const size_t room = block == word.tail ? word.tailUsed : blockSize(level) - 4;
    if (used == room) {
      block = getU32be(arena_.at(block));
      level = std::min(level + 1, 4u);
      used = 0;
    }
    return arena_.at(block)[4 + used++];
  };
  for (uint32_t i = 0; i < word.postings; ++i) {
    uint32_t doc = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = next();
      doc |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    postings.push_back({doc, next()});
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

namespace {

struct StringOut {
  std::string& s;
  void append(const char* data, size_t size) { s.append(data, size); }
};

struct FileOut {
  std::FILE* f;
  bool ok = true;
  void append(const char* data, size_t size) {
    if (ok && size && std::fwrite(data, 1, size, f) != size) ok = false;
  }
};

template <class Out>
void appendU32(Out& out, uint32_t v) {
  char b[4];
  storeU32be(b, v);
  out.append(b, 4);
}

}  // namespace

// Everything is laid out before the first byte goes out (the word table
// points into the word list), so the index is written in one pass and
// never held whole.
template <class Out>
void VxixWriter::emit(Out& out) const {
  // Short document numbers while the largest one with its last-posting bit
  // cannot read as the end mark 0xFFFF.
  const bool shortNumbers = entryAt_.size() < 0x7FFF;
  char header[80];
  const int headerLength =
      std::snprintf(header, sizeof header, "VXIX 1 0 %d %d %u", kind_, keyLength_, shortNumbers ? 1u : 0u);
  const size_t o1 = static_cast<size_t>(headerLength) + 1 + 24;

  VxixWordTable table(keyLength_);
  table.allocate();
  const size_t o2 = o1 + table.tableSize();
  const size_t o3 = o2 + 4 * (entryAt_.size() + 1);
  const size_t o4 = o3 + entries_.size();

  // Words in byte order, each list's place known from its size (repeats in
  // unsorted lists are merged first).
  std::vector<uint32_t> order(words_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return key(words_[a]) < key(words_[b]); });
  const size_t postingSize = shortNumbers ? 3 : 5;
  size_t listAt = 0;
  for (uint32_t i : order) {
    const Word& w = words_[i];
    const uint32_t h = table.hash(key(w));
    if (table.get(h) == kVxixNone) table.set(h, static_cast<uint32_t>(listAt));
    const size_t postings = w.sorted ? w.postings : unpack(w).size();
    listAt += w.keyLength + 1 + postings * postingSize;
  }
  const size_t end = o4 + listAt + 4;

  out.append(header, static_cast<size_t>(headerLength) + 1);
  for (size_t offset : {o1, o2, o3, o4, end, end}) appendU32(out, static_cast<uint32_t>(offset));
  out.append(reinterpret_cast<const char*>(table.data()), table.tableSize());
  for (uint32_t at : entryAt_) appendU32(out, at);
  appendU32(out, kVxixNone);
  out.append(entries_.data(), entries_.size());

  std::string list;
  for (uint32_t i : order) {
    const Word& w = words_[i];
    const std::vector<Posting> postings = unpack(w);
    list.clear();
    list.append(key(w));
    list += '\0';
    size_t left = postings.size();
    for (const auto& [doc, occurrences] : postings) {
      const bool last = --left == 0;
      if (shortNumbers) {
        uint32_t n = doc | (last ? 0x8000u : 0u);
        list += static_cast<char>(n >> 8);
        list += static_cast<char>(n & 0xFF);
      } else {
        appendU32be(list, doc | (last ? 0x80000000u : 0u));
      }
      list += static_cast<char>(std::min(occurrences, 255u));
    }
    out.append(list.data(), list.size());
  }
  appendU32(out, kVxixNone);
}

std::string VxixWriter::build() const {
  std::string bytes;
  StringOut out{bytes};
  emit(out);
  return bytes;
}

bool VxixWriter::write(std::FILE* file) const {
  FileOut out{file};
  emit(out);
  return out.ok && std::fflush(file) == 0;
}

void forEachVxixWord(std::string_view source, bool euc, const std::function<void(const std::string& word)>& visit) {
  std::string broken;
  if (euc) broken = breakEucText(source);
  const std::string_view text = euc ? std::string_view(broken) : source;
  auto give = [&](std::string_view word) { visit(Vxix::prepareWord(word)); };
  auto emit = [&](std::string_view compound) {
    // A compound joined by '-' or '_' is found whole and by its parts.
    size_t start = 0;
    bool joined = false;
    for (size_t i = 0; i <= compound.size(); ++i) {
      if (i == compound.size() || compound[i] == '-' || compound[i] == '_') {
        if (i < compound.size()) joined = true;
        if (joined && i > start) give(compound.substr(start, i - start));
        start = i + 1;
      }
    }
    give(compound);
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
}

std::vector<std::string> vxixWords(std::string_view text, bool euc) {
  std::vector<std::string> words;
  forEachVxixWord(text, euc, [&](const std::string& word) { words.push_back(word); });
  return words;
}

}  // namespace kivo::daemon
