#include "daemon/search/vxixwriter.h"

#include <algorithm>
#include <cstdio>

#include "base/util/euctext.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "daemon/core/helpers.h"
#include "daemon/search/vxix.h"

namespace kivo::daemon {

VxixWriter::VxixWriter(int kind, int keyLength) : kind_(kind), keyLength_(std::clamp(keyLength, 2, 4)) {}

VxixWriter::~VxixWriter() = default;

namespace {

// Bytes go to the spill file in pieces of about this size.
constexpr size_t kPiece = 16 * 1024;

void appendVarint(std::string& out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) out += static_cast<char>(0x80 | (value & 0x7F));
  out += static_cast<char>(value);
}

}  // namespace

uint32_t VxixWriter::addDocument(const std::string& name, int fileType, int fileSubtype) {
  entryAt_.push_back(static_cast<uint32_t>(entryBytes_));
  const size_t before = entries_.size();
  entries_ += static_cast<char>(fileType);
  entries_ += static_cast<char>(fileSubtype);
  entries_ += name;
  entries_ += '\0';
  entryBytes_ += entries_.size() - before;
  if (limit_ && entries_.size() >= std::min(kPiece, limit_)) spillEntries();
  return static_cast<uint32_t>(entryAt_.size() - 1);
}

void VxixWriter::addWord(std::string_view word, uint32_t doc, unsigned occurrences) {
  if (word.empty() || word.find('\0') != std::string_view::npos || word.substr(0, 4) == "\xFF\xFF\xFF\xFF") return;
  if (doc >= entryAt_.size() || occurrences == 0) return;
  run_.add(word, doc, occurrences);
  if (limit_ && run_.usedBytes() > limit_) spillRun();
}

void VxixWriter::addText(uint32_t doc, std::string_view text, bool euc) {
  forEachVxixWord(text, euc, [&](const std::string& word) { addWord(word, doc); });
  if (doc >= entryAt_.size() || doc + 1 < orderEnds_.size()) return;
  // Documents without a text of their own have no words in order.
  orderEnds_.resize(doc + 1, orderBytes_);
  forEachVxixOrderWord(text, euc, [&](const std::string& word) {
    char key[4];
    storeU32be(key, vxixOrderKey(word));
    order_.append(key, 4);
    orderBytes_ += 4;
  });
  orderEnds_.back() = orderBytes_;
  if (limit_ && order_.size() >= std::min(kPiece, limit_)) spillOrder();
}

// Made at the first need. Spilling stops at the first failure: what is in
// memory then stays there, and what went out before is still read back.
VxixSpillFile* VxixWriter::spillFile() {
  if (!spillFailed_ && !spill_ && !(spill_ = VxixSpillFile::Create())) spillFailed_ = true;
  return spillFailed_ ? nullptr : spill_.get();
}

bool VxixWriter::spillPiece(std::string_view bytes) {
  if (!spill_->append(bytes)) spillFailed_ = true;
  return !spillFailed_;
}

void VxixWriter::spillEntries() {
  if (!spillFile()) return;
  const uint64_t at = spill_->size();
  if (!spillPiece(entries_)) return;
  spilledEntries_.push_back({at, entries_.size()});
  entries_.clear();
}

void VxixWriter::spillOrder() {
  if (!spillFile()) return;
  const uint64_t at = spill_->size();
  if (!spillPiece(order_)) return;
  spilledOrder_.push_back({at, order_.size()});
  order_.clear();
}

// A run goes out in word order, each word as its key and its packed
// postings, so that writing the index reads every run from start to end
// beside the others.
void VxixWriter::spillRun() {
  if (!spillFile()) return;
  const uint64_t at = spill_->size();
  std::string piece, postings;
  for (uint32_t word : run_.order()) {
    const std::string_view key = run_.key(word);
    postings.clear();
    run_.postings(word, postings);
    appendVarint(piece, key.size());
    piece += key;
    appendVarint(piece, (uint64_t{postings.size()} << 1) | (run_.unsorted(word) ? 1 : 0));
    piece += postings;
    if (piece.size() >= kPiece) {
      if (!spillPiece(piece)) return;
      piece.clear();
    }
  }
  if (!spillPiece(piece)) return;
  runs_.push_back({at, spill_->size() - at});
  run_.clear();
}

// The words of every run in byte order, each with its postings in document
// order and the occurrences of a document summed (capped at 255).
class VxixWriter::Lists {
 public:
  explicit Lists(const VxixWriter& writer) : writer_(writer), order_(writer.run_.order()) {
    for (const VxixSpillFile::Extent& run : writer.runs_) {
      sources_.emplace_back();
      sources_.back().reader = std::make_unique<VxixSpillReader>(*writer.spill_, run);
    }
    sources_.emplace_back();  // the run in memory
    for (Source& s : sources_) advance(s);
  }

  bool next(std::string& key, std::vector<VxixPosting>& postings) {
    const Source* first = nullptr;
    for (const Source& s : sources_)
      if (s.live && (!first || s.key < first->key)) first = &s;
    if (!first) return false;
    key = first->key;
    postings.clear();
    bool sorted = true;
    for (Source& s : sources_) {
      if (!s.live || s.key != key) continue;
      part_.clear();
      if (!unpackVxixPostings(s.bytes, part_)) failed_ = true;
      if (s.unsorted) sorted = false;
      for (const VxixPosting& p : part_) {
        if (!postings.empty() && postings.back().doc == p.doc) {
          postings.back().occurrences = std::min(postings.back().occurrences + p.occurrences, 255u);
          continue;
        }
        if (!postings.empty() && postings.back().doc > p.doc) sorted = false;
        postings.push_back(p);
      }
      advance(s);
    }
    if (!sorted) {
      std::stable_sort(postings.begin(), postings.end(),
                       [](const VxixPosting& a, const VxixPosting& b) { return a.doc < b.doc; });
      size_t kept = 0;
      for (const VxixPosting& p : postings) {
        if (kept && postings[kept - 1].doc == p.doc)
          postings[kept - 1].occurrences = std::min(postings[kept - 1].occurrences + p.occurrences, 255u);
        else
          postings[kept++] = p;
      }
      postings.resize(kept);
    }
    return true;
  }

  bool failed() const { return failed_; }

 private:
  struct Source {
    std::unique_ptr<VxixSpillReader> reader;  // none for the run in memory
    std::string key, bytes;
    bool unsorted = false;
    bool live = false;
  };

  void advance(Source& s) {
    s.key.clear();
    s.bytes.clear();
    if (!s.reader) {
      s.live = orderAt_ < order_.size();
      if (!s.live) return;
      const uint32_t word = order_[orderAt_++];
      s.key = writer_.run_.key(word);
      writer_.run_.postings(word, s.bytes);
      s.unsorted = writer_.run_.unsorted(word);
      return;
    }
    uint64_t keyLength = 0, sized = 0;
    s.live = !s.reader->atEnd() && s.reader->varint(keyLength) && s.reader->bytes(keyLength, s.key) &&
             s.reader->varint(sized) && s.reader->bytes(sized >> 1, s.bytes);
    s.unsorted = sized & 1;
    if (s.reader->failed()) failed_ = true;
  }

  const VxixWriter& writer_;
  std::vector<uint32_t> order_;
  size_t orderAt_ = 0;
  std::vector<Source> sources_;
  std::vector<VxixPosting> part_;
  bool failed_ = false;
};

namespace {

struct StringOut {
  std::string& s;
  bool ok = true;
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

// The word order section up to the keys: the number of documents and of
// ambiguous keys, where each document's keys start (one more for the end),
// and the keys that more than one listed word has, in ascending order.
std::string VxixWriter::orderHead(std::vector<uint32_t> keys) const {
  std::sort(keys.begin(), keys.end());
  std::vector<uint32_t> ambiguous;
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i] == keys[i - 1] && (ambiguous.empty() || ambiguous.back() != keys[i])) ambiguous.push_back(keys[i]);
  std::string head;
  appendU32be(head, static_cast<uint32_t>(entryAt_.size()));
  appendU32be(head, static_cast<uint32_t>(ambiguous.size()));
  appendU32be(head, 0);
  for (size_t doc = 0; doc < entryAt_.size(); ++doc)
    appendU32be(head, static_cast<uint32_t>(doc < orderEnds_.size() ? orderEnds_[doc] : orderBytes_));
  for (uint32_t key : ambiguous) appendU32be(head, key);
  return head;
}

// Everything is laid out before the first byte goes out (the word table
// points into the word list), so the words are merged twice: once for the
// places of their lists, once to write them. The index is never held whole.
template <class Out>
void VxixWriter::emit(Out& out) const {
  // Short document numbers while the largest one with its last-posting bit
  // cannot read as the end mark 0xFFFF.
  const bool shortNumbers = entryAt_.size() < 0x7FFF;
  // Word order makes version 2, which readers of version 1 refuse; its
  // positions must fit the 32-bit offsets.
  const bool withOrder = !orderEnds_.empty() && orderBytes_ < 0xC0000000u;
  char header[80];
  const int headerLength = std::snprintf(header, sizeof header, "VXIX %d 0 %d %d %u", withOrder ? 2 : 1, kind_,
                                         keyLength_, shortNumbers ? 1u : 0u);
  const size_t o1 = static_cast<size_t>(headerLength) + 1 + 24;

  VxixWordTable table(keyLength_);
  table.allocate();
  const size_t o2 = o1 + table.tableSize();
  const size_t o3 = o2 + 4 * (entryAt_.size() + 1);
  const size_t o4 = o3 + entryBytes_;

  // Each list's place follows from the sizes of the lists before it.
  const size_t postingSize = shortNumbers ? 3 : 5;
  std::string key;
  std::vector<VxixPosting> postings;
  size_t listAt = 0;
  std::string orderHeadBytes;
  {
    std::vector<uint32_t> keys;
    Lists lists(*this);
    while (lists.next(key, postings)) {
      if (withOrder) keys.push_back(vxixOrderKey(key));
      const uint32_t h = table.hash(key);
      if (table.get(h) == kVxixNone) table.set(h, static_cast<uint32_t>(listAt));
      listAt += key.size() + 1 + postings.size() * postingSize;
    }
    if (lists.failed()) {
      out.ok = false;
      return;
    }
    if (withOrder) orderHeadBytes = orderHead(std::move(keys));
  }
  const size_t end = o4 + listAt + 4;

  out.append(header, static_cast<size_t>(headerLength) + 1);
  // The sixth offset is where the word order starts (the end without it).
  for (size_t offset : {o1, o2, o3, o4, end, end}) appendU32(out, static_cast<uint32_t>(offset));
  out.append(reinterpret_cast<const char*>(table.data()), table.tableSize());
  table.release();
  for (uint32_t at : entryAt_) appendU32(out, at);
  appendU32(out, kVxixNone);
  std::string piece;
  for (const VxixSpillFile::Extent& extent : spilledEntries_) {
    piece.resize(extent.size);
    if (!spill_->read(extent.at, piece.size(), piece.data())) {
      out.ok = false;
      return;
    }
    out.append(piece.data(), piece.size());
  }
  piece = std::string();
  out.append(entries_.data(), entries_.size());

  Lists lists(*this);
  std::string list;
  while (lists.next(key, postings)) {
    list.clear();
    list.append(key);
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
  if (lists.failed()) out.ok = false;
  appendU32(out, kVxixNone);
  if (!withOrder) return;
  out.append(orderHeadBytes.data(), orderHeadBytes.size());
  for (const VxixSpillFile::Extent& extent : spilledOrder_) {
    piece.resize(extent.size);
    if (!spill_->read(extent.at, piece.size(), piece.data())) {
      out.ok = false;
      return;
    }
    out.append(piece.data(), piece.size());
  }
  out.append(order_.data(), order_.size());
}

std::string VxixWriter::build() const {
  std::string bytes;
  StringOut out{bytes};
  emit(out);
  return out.ok ? bytes : std::string();
}

bool VxixWriter::write(std::FILE* file) const {
  FileOut out{file};
  emit(out);
  return out.ok && std::fflush(file) == 0;
}

namespace {

// The runs of word characters of a text, a run joined by '-' or '_' as one.
void forEachCompound(std::string_view source, bool euc, const std::function<void(std::string_view compound)>& emit) {
  std::string broken;
  if (euc) broken = breakEucText(source);
  const std::string_view text = euc ? std::string_view(broken) : source;
  std::string word;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // An EUC-JP character takes two bytes, any other word byte one.
    const bool pair = euc && c >= 0x80;
    size_t width = isWordByte(c, euc) ? (pair ? (i + 1 < text.size() ? 2 : 0) : 1) : 0;
    if (width) {
      word.append(text, i, width);
      i += width;
      continue;
    }
    // A joiner between two word characters keeps the word together (not
    // before a Japanese character).
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((c == '-' || c == '_') && !word.empty() && isWordByte(next, euc) && !(euc && next >= 0x80)) {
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

bool isJoiner(char c) { return c == '-' || c == '_'; }

}  // namespace

void forEachVxixWord(std::string_view source, bool euc, const std::function<void(const std::string& word)>& visit) {
  auto give = [&](std::string_view word) { visit(wordKey(word, euc)); };
  forEachCompound(source, euc, [&](std::string_view compound) {
    // A compound joined by '-' or '_' is found whole and by its parts.
    size_t start = 0;
    bool joined = false;
    for (size_t i = 0; i <= compound.size(); ++i) {
      if (i == compound.size() || isJoiner(compound[i])) {
        if (i < compound.size()) joined = true;
        if (joined && i > start) give(compound.substr(start, i - start));
        start = i + 1;
      }
    }
    give(compound);
  });
}

void forEachVxixOrderWord(std::string_view source, bool euc,
                          const std::function<void(const std::string& word)>& visit) {
  forEachCompound(source, euc, [&](std::string_view compound) {
    size_t start = 0;
    for (size_t i = 0; i <= compound.size(); ++i) {
      if (i == compound.size() || isJoiner(compound[i])) {
        if (i > start) visit(wordKey(compound.substr(start, i - start), euc));
        start = i + 1;
      }
    }
  });
}

uint32_t vxixOrderKey(std::string_view word) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : word) h = (h ^ c) * 16777619u;
  return h;
}

std::vector<std::string> vxixWords(std::string_view text, bool euc) {
  std::vector<std::string> words;
  forEachVxixWord(text, euc, [&](const std::string& word) { words.push_back(word); });
  return words;
}

}  // namespace kivo::daemon
