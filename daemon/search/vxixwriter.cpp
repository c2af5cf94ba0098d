#include "daemon/search/vxixwriter.h"

#include <algorithm>
#include <cstdio>
#include <optional>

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

// Words that would break the list (or read as its end) are left out.
bool listable(std::string_view word) {
  return !word.empty() && word.find('\0') == std::string_view::npos && word.substr(0, 4) != "\xFF\xFF\xFF\xFF";
}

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
  if (!listable(word)) return;
  if (doc >= entryAt_.size() || occurrences == 0) return;
  run_.add(word, doc, occurrences);
  if (limit_ && run_.usedBytes() > limit_) spillRun(run_, runs_);
}

void VxixWriter::addText(uint32_t doc, std::string_view text, bool euc) {
  // A text for a document before the last one given a text has no places;
  // documents without a text of their own have none either.
  const bool placed = doc < entryAt_.size() && doc + 1 >= placeEnds_.size();
  if (placed) placeEnds_.resize(doc + 1, placeCount_);
  forEachPlacedWord(text, euc, [&](const std::string& word, bool inOrder) {
    addWord(word, doc);
    if (!placed || !inOrder) return;
    // Places are counted in 32 bits; beyond, the index is written without them.
    if (placeCount_ < kVxixNone && listable(word)) places_.add(word, static_cast<uint32_t>(placeCount_), 1);
    ++placeCount_;
  });
  if (!placed) return;
  placeEnds_.back() = placeCount_;
  if (limit_ && places_.usedBytes() > limit_) spillRun(places_, placeRuns_);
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

// A run goes out in word order, each word as its key and its packed
// postings, so that writing the index reads every run from start to end
// beside the others.
void VxixWriter::spillRun(VxixRun& run, std::vector<VxixSpillFile::Extent>& runs) {
  if (!spillFile()) return;
  const uint64_t at = spill_->size();
  std::string piece, postings;
  for (uint32_t word : run.order()) {
    const std::string_view key = run.key(word);
    postings.clear();
    run.postings(word, postings);
    appendVarint(piece, key.size());
    piece += key;
    appendVarint(piece, (uint64_t{postings.size()} << 1) | (run.unsorted(word) ? 1 : 0));
    piece += postings;
    if (piece.size() >= kPiece) {
      if (!spillPiece(piece)) return;
      piece.clear();
    }
  }
  if (!spillPiece(piece)) return;
  runs.push_back({at, spill_->size() - at});
  run.clear();
}

// The words of every run in byte order, each with its postings in document
// order and the occurrences of a document summed (capped at 255).
class VxixWriter::Lists {
 public:
  Lists(const VxixWriter& writer, const VxixRun& run, const std::vector<VxixSpillFile::Extent>& runs)
      : run_(run), order_(run.order()) {
    for (const VxixSpillFile::Extent& extent : runs) {
      sources_.emplace_back();
      sources_.back().reader = std::make_unique<VxixSpillReader>(*writer.spill_, extent);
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

  // The next word's postings as each source packed them, handed to `visit`
  // in the sources' order (of places: ascending); false at the end.
  template <class Visit>
  bool nextPacked(std::string& key, Visit&& visit) {
    const Source* first = nullptr;
    for (const Source& s : sources_)
      if (s.live && (!first || s.key < first->key)) first = &s;
    if (!first) return false;
    key = first->key;
    for (Source& s : sources_) {
      if (!s.live || s.key != key) continue;
      visit(std::string_view(s.bytes));
      advance(s);
    }
    return true;
  }

  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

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
      s.key = run_.key(word);
      run_.postings(word, s.bytes);
      s.unsorted = run_.unsorted(word);
      return;
    }
    uint64_t keyLength = 0, sized = 0;
    s.live = !s.reader->atEnd() && s.reader->varint(keyLength) && s.reader->bytes(keyLength, s.key) &&
             s.reader->varint(sized) && s.reader->bytes(sized >> 1, s.bytes);
    s.unsorted = sized & 1;
    if (s.reader->failed()) failed_ = true;
  }

  const VxixRun& run_;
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

// Turns a word's places in all texts one after another (ascending) into
// its positions block: per document, the distance from the one before, the
// number of places, the first and the distances to the next. Without `out`
// it only counts the block's bytes.
class VxixWriter::PlaceBlock {
 public:
  PlaceBlock(const std::vector<uint64_t>& ends, std::string* out) : ends_(ends), out_(out) {}

  void add(uint64_t place) {
    if (doc_ >= ends_.size() || ends_[doc_] <= place) {
      finish();
      if (!seek(place)) return;  // in no text: cannot be
    }
    places_.push_back(place - start_);
  }
  // Writes the last document's places.
  void finish() {
    if (places_.empty()) return;
    put(static_cast<uint64_t>(static_cast<int64_t>(doc_) - lastDoc_));
    put(places_.size());
    uint64_t previous = 0;
    for (uint64_t p : places_) {
      put(p - previous);
      previous = p;
    }
    lastDoc_ = static_cast<int64_t>(doc_);
    places_.clear();
  }
  uint64_t size() const { return size_; }

 private:
  // The document whose text holds the place, searched from the current one
  // on in growing steps: mostly it is one of the next few.
  bool seek(uint64_t place) {
    size_t low = doc_ < ends_.size() ? doc_ : 0, step = 1;
    while (low + step < ends_.size() && ends_[low + step] <= place) {
      low += step;
      step *= 2;
    }
    const size_t high = std::min(ends_.size(), low + step + 1);
    doc_ = static_cast<size_t>(std::upper_bound(ends_.begin() + static_cast<std::ptrdiff_t>(low),
                                                ends_.begin() + static_cast<std::ptrdiff_t>(high), place) -
                               ends_.begin());
    if (doc_ >= ends_.size()) return false;
    start_ = doc_ ? ends_[doc_ - 1] : 0;
    return true;
  }
  void put(uint64_t value) {
    size_ += varintSize(value);
    if (out_) appendVarint(*out_, value);
  }
  static size_t varintSize(uint64_t value) {
    size_t n = 1;
    for (; value >= 0x80; value >>= 7) ++n;
    return n;
  }

  const std::vector<uint64_t>& ends_;
  std::string* out_;
  uint64_t size_ = 0;
  size_t doc_ = SIZE_MAX;
  uint64_t start_ = 0;
  int64_t lastDoc_ = -1;
  std::vector<uint64_t> places_;  // of the current document, from its start
};

bool VxixWriter::nextPlaces(Lists& lists, std::string& key, std::string* block, uint64_t& size) const {
  if (block) block->clear();
  PlaceBlock places(placeEnds_, block);
  const bool more = lists.nextPacked(key, [&](std::string_view packed) {
    if (!forEachVxixPosting(packed, [&](const VxixPosting& p) { places.add(p.doc); })) lists.fail();
  });
  places.finish();
  size = places.size();
  return more;
}

// Everything is laid out before the first byte goes out (the word table
// points into the word list, the positions table into the blocks), so the
// words and their places are merged twice: once for the places of their
// lists and blocks, once to write them. The index is never held whole.
template <class Out>
void VxixWriter::emit(Out& out) const {
  // Short document numbers while the largest one with its last-posting bit
  // cannot read as the end mark 0xFFFF.
  const bool shortNumbers = entryAt_.size() < 0x7FFF;
  VxixWordTable table(keyLength_);
  table.allocate();

  // Each list's place follows from the sizes of the lists before it, and
  // each word's positions block from the sizes of the blocks before it.
  const size_t postingSize = shortNumbers ? 3 : 5;
  std::string key, placeKey, block;
  uint64_t blockSize = 0;
  std::vector<VxixPosting> postings;
  size_t listAt = 0;
  bool withPlaces = !placeEnds_.empty() && placeCount_ < kVxixNone;
  std::vector<uint32_t> blockAt;
  {
    Lists lists(*this, run_, runs_);
    std::optional<Lists> placeLists;
    bool morePlaces = false;
    if (withPlaces) {
      placeLists.emplace(*this, places_, placeRuns_);
      morePlaces = nextPlaces(*placeLists, placeKey, nullptr, blockSize);
    }
    uint64_t blocks = 0;
    while (lists.next(key, postings)) {
      const uint32_t h = table.hash(key);
      if (table.get(h) == kVxixNone) table.set(h, static_cast<uint32_t>(listAt));
      listAt += key.size() + 1 + postings.size() * postingSize;
      if (!withPlaces) continue;
      blockAt.push_back(static_cast<uint32_t>(blocks));
      // Places of a word that is not listed cannot be.
      if (morePlaces && placeKey < key) withPlaces = false;
      if (morePlaces && placeKey == key) {
        blocks += blockSize;
        morePlaces = nextPlaces(*placeLists, placeKey, nullptr, blockSize);
      }
      // Positions are kept in 32 bits.
      if (blocks >= kVxixNone) withPlaces = false;
    }
    if (lists.failed() || (placeLists && placeLists->failed())) {
      out.ok = false;
      return;
    }
    if (withPlaces) blockAt.push_back(static_cast<uint32_t>(blocks));
  }

  // Positions make version 3, which readers of versions 1 and 2 refuse.
  char header[80];
  const int headerLength = std::snprintf(header, sizeof header, "VXIX %d 0 %d %d %u", withPlaces ? 3 : 1, kind_,
                                         keyLength_, shortNumbers ? 1u : 0u);
  const size_t first = static_cast<size_t>(headerLength) + 1 + 24;
  const size_t o2 = first + table.tableSize();
  const size_t o3 = o2 + 4 * (entryAt_.size() + 1);
  const size_t o4 = o3 + entryBytes_;
  const size_t end = o4 + listAt + 4;

  out.append(header, static_cast<size_t>(headerLength) + 1);
  // The fifth and sixth offsets are where the positions start (the end
  // without them).
  for (size_t offset : {first, o2, o3, o4, end, end}) appendU32(out, static_cast<uint32_t>(offset));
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

  {
    Lists lists(*this, run_, runs_);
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
  }
  appendU32(out, kVxixNone);
  if (!withPlaces) return;

  // The words' count, where each one's block starts, then the blocks, in
  // the words' order: every word with places is a listed word.
  appendU32(out, static_cast<uint32_t>(blockAt.size() - 1));
  for (uint32_t at : blockAt) appendU32(out, at);
  blockAt = std::vector<uint32_t>();
  Lists placeLists(*this, places_, placeRuns_);
  while (nextPlaces(placeLists, placeKey, &block, blockSize)) out.append(block.data(), block.size());
  if (placeLists.failed()) out.ok = false;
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

void forEachPlacedWord(std::string_view source, bool euc,
                       const std::function<void(const std::string& word, bool placed)>& visit) {
  forEachCompound(source, euc, [&](std::string_view compound) {
    // A compound joined by '-' or '_' is found whole and by its parts; the
    // parts stand in the text's order.
    size_t start = 0;
    bool joined = false;
    for (size_t i = 0; i <= compound.size(); ++i) {
      if (i == compound.size() || isJoiner(compound[i])) {
        if (i < compound.size()) joined = true;
        if (joined && i > start) visit(wordKey(compound.substr(start, i - start), euc), true);
        start = i + 1;
      }
    }
    visit(wordKey(compound, euc), !joined);
  });
}

void forEachVxixWord(std::string_view source, bool euc, const std::function<void(const std::string& word)>& visit) {
  forEachPlacedWord(source, euc, [&](const std::string& word, bool) { visit(word); });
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
