#include "daemon/search/vxix.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "daemon/search/vxixwriter.h"

namespace kivo::daemon {

namespace {

int letterValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return 0;
}

// Length of the part before the first '*' or '?'.
size_t literalPrefixLength(std::string_view word) {
  size_t n = word.find_first_of("*?");
  return n == std::string_view::npos ? word.size() : n;
}

// The part of a pattern every matching word begins with: up to the first
// character with a meaning of its own to the matcher.
std::string_view fixedPrefix(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.find_first_of("*?[\\"), pattern.size()));
}

// A pattern that is a fixed prefix and stars only ("ABC*").
bool isPlainPrefix(std::string_view pattern, std::string_view prefix) {
  return !prefix.empty() && prefix.size() < pattern.size() &&
         pattern.find_first_not_of('*', prefix.size()) == std::string_view::npos;
}

// Room for `more` items, grown by doubling: a pattern matching many words
// adds theirs one word at a time.
template <class List>
void growFor(List& list, size_t more) {
  const size_t need = list.size() + more;
  if (need > list.capacity()) list.reserve(std::max(need, list.capacity() * 2));
}

std::string quotedToken(std::string_view word) {
  // A word that would break a reply line gives no token text.
  return quoteArgument(word).value_or(std::string());
}

void releaseNodeHits(ExprTree* node) {
  delete static_cast<VxixHits*>(node->hits);
  node->hits = nullptr;
}

VxixHits takeHits(ExprTree* node) {
  if (!node || !node->hits) return {};
  VxixHits hits = std::move(*static_cast<VxixHits*>(node->hits));
  releaseNodeHits(node);
  return hits;
}

void setHits(ExprTree* node, VxixHits hits) {
  if (node->hits) releaseNodeHits(node);
  if (!hits.empty()) node->hits = new VxixHits(std::move(hits));
}

// A copy carries no member name, as a merged hit does not.
VxixSearchResult copyHit(const VxixSearchResult& h) {
  VxixSearchResult c = h;
  c.name.clear();
  return c;
}

}  // namespace

// ---- VxixWordTable ----

void VxixWordTable::setKeyLength(int keyLength) {
  release();
  keyLength_ = std::clamp(keyLength, 2, 4);
  size_t power = 1;
  for (int i = 1; i < keyLength_; ++i) power *= 27;
  entries_ = 26 * power + 1;
}

void VxixWordTable::attach(const unsigned char* memory, size_t available) {
  release();
  memory_ = memory;
  available_ = std::min(available, tableSize());
  fromIndex_ = true;
}

int VxixWordTable::allocate() {
  release();
  try {
    owned_.assign(tableSize(), 0xFF);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  memory_ = owned_.data();
  available_ = owned_.size();
  return 1;
}

void VxixWordTable::release() {
  owned_.clear();
  owned_.shrink_to_fit();
  memory_ = nullptr;
  available_ = 0;
  fromIndex_ = false;
}

void VxixWordTable::clear() {
  if (!fromIndex_ && !owned_.empty()) std::fill(owned_.begin(), owned_.end(), 0xFF);
}

uint32_t VxixWordTable::hashWord(std::string_view word, int keyLength) {
  static constexpr uint32_t weights[4] = {1, 26, 676, 17576};
  uint32_t h = 0;
  int k = std::clamp(keyLength, 2, 4);
  for (int i = 0; i < k && i < static_cast<int>(word.size()); ++i) {
    int v = letterValue(static_cast<unsigned char>(word[i]));
    if (!v) break;
    h += static_cast<uint32_t>(v) * weights[i];
  }
  return h;
}

uint32_t VxixWordTable::get(uint32_t entry) const {
  if (!memory_ || entry >= entries_ || size_t{entry} * 4 + 4 > available_) return kVxixNone;
  return getU32be(memory_ + size_t{entry} * 4);
}

int VxixWordTable::set(uint32_t entry, uint32_t value) {
  if (fromIndex_ || entry >= entries_ || size_t{entry} * 4 + 4 > owned_.size()) return 0;
  storeU32be(owned_.data() + size_t{entry} * 4, value);
  return 1;
}

long VxixWordTable::read(std::FILE* file) {
  if (fromIndex_ || owned_.size() != tableSize()) {
    if (!allocate()) return -1;
  }
  size_t n = std::fread(owned_.data(), 1, owned_.size(), file);
  return n == owned_.size() ? static_cast<long>(n) : -1;
}

long VxixWordTable::write(std::FILE* file) const {
  if (!memory_ || available_ != tableSize()) return -1;
  size_t n = std::fwrite(memory_, 1, available_, file);
  return n == available_ ? static_cast<long>(n) : -1;
}

std::unique_ptr<VxixWordTable> NewVxixWordTable(int keyLength) {
  return std::make_unique<VxixWordTable>(keyLength);
}

// ---- Vxix ----

Vxix::~Vxix() {
  if (parser_) parser_->clearTree();
}

std::unique_ptr<Vxix> Vxix::NewVxix(const void* memory, size_t size, const std::string& fileName) {
  std::unique_ptr<Vxix> v(new (std::nothrow) Vxix());
  if (!v) return nullptr;
  v->name_ = fileName;
  if (memory) {
    v->data_ = static_cast<const unsigned char*>(memory);
    v->size_ = size;
  } else {
    if (!v->mapped_.open(fileName)) return nullptr;
    v->data_ = reinterpret_cast<const unsigned char*>(v->mapped_.data());
    v->size_ = v->mapped_.size();
  }
  if (!v->readHeader()) return nullptr;
  v->words_ = std::make_shared<const VxixWordList>(v->data_, v->size_, v->offsets_[3], v->shortNumbers());
  // Blocks are found by a word's number in the list.
  if (v->version_ == 3) v->readPlaces();
  v->names_ = std::make_shared<DocNames>();
  if (!v->makeParser()) return nullptr;
  return v;
}

std::unique_ptr<Vxix> Vxix::twin() const {
  std::unique_ptr<Vxix> v(new (std::nothrow) Vxix());
  if (!v) return nullptr;
  v->data_ = data_;
  v->size_ = size_;
  v->name_ = name_;
  v->version_ = version_;
  v->third_ = third_;
  v->kind_ = kind_;
  v->keyLength_ = keyLength_;
  v->flags_ = flags_;
  std::copy(std::begin(offsets_), std::end(offsets_), std::begin(v->offsets_));
  v->orderStarts_ = orderStarts_;
  v->orderAmbiguous_ = orderAmbiguous_;
  v->orderKeys_ = orderKeys_;
  v->orderDocs_ = orderDocs_;
  v->orderAmbiguousCount_ = orderAmbiguousCount_;
  v->orderBytes_ = orderBytes_;
  v->placeStarts_ = placeStarts_;
  v->placeBlocks_ = placeBlocks_;
  v->placeWords_ = placeWords_;
  v->placeBytes_ = placeBytes_;
  // Told once per index is enough.
  v->damaged_ = damaged_;
  v->attachWordTable();
  v->words_ = words_;
  v->names_ = names_;
  if (!v->makeParser()) return nullptr;
  return v;
}

bool Vxix::makeParser() {
  parser_.reset(ExprParser::create());
  if (!parser_) return false;
  parser_->setHitsHook(releaseNodeHits);
  return true;
}

void Vxix::attachWordTable() {
  table_ = NewVxixWordTable(keyLength_);
  size_t o1 = offsets_[0];
  table_->attach(o1 < size_ ? data_ + o1 : nullptr, o1 < size_ ? size_ - o1 : 0);
}

bool Vxix::readWord(size_t& at, size_t& pos, std::string_view& entry, const VxixWordList::Word*& listed) {
  listed = nullptr;
  if (words_) {
    if (at >= words_->size() || (*words_)[at].text != pos) at = words_->find(pos);
    if (at != VxixWordList::kNone) listed = &(*words_)[at++];
  }
  if (!listed) return readWordEntry(pos, entry);
  entry = std::string_view(reinterpret_cast<const char*>(data_ + listed->text), listed->postings - listed->text - 1);
  pos = listed->postings;
  return true;
}

bool Vxix::readHeader() {
  const void* nul = size_ ? std::memchr(data_, 0, size_) : nullptr;
  if (!nul) return false;
  size_t textLength = static_cast<size_t>(static_cast<const unsigned char*>(nul) - data_);
  std::string header(reinterpret_cast<const char*>(data_), std::min<size_t>(textLength, 79));
  char magic[80];
  unsigned version = 0, third = 0, keyLength = 0, flags = 0;
  int kind = 0;
  if (std::sscanf(header.c_str(), "%79s %u %u %d %u %u", magic, &version, &third, &kind, &keyLength, &flags) != 6)
    return false;
  if (std::strcmp(magic, "VXIX") != 0) return false;
  if (version >= 4) {
    logMessage(kWarn, "VXIX index %s is of version %u, which this reader does not know", name_.c_str(), version);
    return false;
  }
  version_ = static_cast<int>(version);
  third_ = third;
  kind_ = kind;
  keyLength_ = static_cast<int>(std::clamp(keyLength, 2u, 4u));
  flags_ = flags;
  size_t pos = textLength + 1;
  for (uint32_t& offset : offsets_) {
    if (!readU32(pos, offset)) return false;
    pos += 4;
  }
  attachWordTable();
  if (size_t{offsets_[0]} + table_->tableSize() > size_) markDamaged("word table beyond the end");
  if (version_ == 2) readWordOrder();
  return true;
}

void Vxix::readWordOrder() {
  const size_t at = offsets_[5];
  uint32_t docs = 0, ambiguous = 0;
  if (!readU32(at, docs) || !readU32(at + 4, ambiguous)) return;
  const size_t head = 8 + (size_t{docs} + 1) * 4 + size_t{ambiguous} * 4;
  if (docs == 0 || head > size_ - at) {
    markDamaged("word order beyond the end");
    return;
  }
  orderStarts_ = data_ + at + 8;
  orderAmbiguous_ = orderStarts_ + (size_t{docs} + 1) * 4;
  orderKeys_ = orderAmbiguous_ + size_t{ambiguous} * 4;
  orderBytes_ = size_ - at - head;
  orderAmbiguousCount_ = ambiguous;
  orderDocs_ = docs;
}

void Vxix::readPlaces() {
  const size_t at = offsets_[5];
  uint32_t words = 0;
  if (!readU32(at, words)) return;
  const size_t head = 4 + (size_t{words} + 1) * 4;
  if (head > size_ - at) {
    markDamaged("word places beyond the end");
    return;
  }
  // Blocks are numbered as the listed words are: a list that could not be
  // walked to its end leaves the places unread.
  if (!words_ || words_->size() != words) {
    markDamaged("word places not of the listed words");
    return;
  }
  placeStarts_ = data_ + at + 4;
  placeBlocks_ = placeStarts_ + (size_t{words} + 1) * 4;
  placeBytes_ = size_ - at - head;
  placeWords_ = words;
}

bool Vxix::isPhrase(std::string_view word) const {
  return kind_ == kVxixFulltext && word.find(' ') != std::string_view::npos && !hasWildcard(word);
}

std::vector<std::string> Vxix::phraseWords(std::string_view phrase) {
  std::vector<std::string> words;
  forEachVxixOrderWord(phrase, hasDoubleByteRun(phrase), [&](const std::string& w) { words.push_back(w); });
  return words;
}

std::optional<std::string> Vxix::orderKeys(const std::vector<std::string>& words) const {
  std::string keys;
  for (const std::string& w : words) {
    const uint32_t key = vxixOrderKey(w);
    // A key two words share cannot tell which of them stood there.
    size_t lo = 0, hi = orderAmbiguousCount_;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      const uint32_t k = getU32be(orderAmbiguous_ + mid * 4);
      if (k == key) return std::nullopt;
      if (k < key) lo = mid + 1;
      else hi = mid;
    }
    appendU32be(keys, key);
  }
  return keys;
}

bool Vxix::holdsInOrder(uint32_t doc, const std::string& keys) {
  if (doc >= orderDocs_) return false;
  const size_t from = getU32be(orderStarts_ + size_t{doc} * 4), to = getU32be(orderStarts_ + size_t{doc} * 4 + 4);
  if (from > to || to > orderBytes_ || (to - from) % 4) {
    markDamaged("word order of a document beyond the end");
    return false;
  }
  // The keys as the index stores them, found where a key starts.
  const unsigned char* begin = orderKeys_ + from;
  const unsigned char* end = orderKeys_ + to;
  for (const unsigned char* at = begin; at < end;) {
    const void* found = memmem(at, static_cast<size_t>(end - at), keys.data(), keys.size());
    if (!found) return false;
    const unsigned char* hit = static_cast<const unsigned char*>(found);
    if ((hit - begin) % 4 == 0) return true;
    at = begin + ((hit - begin) / 4 + 1) * 4;
  }
  return false;
}

const std::optional<Vxix::PhraseMatches>& Vxix::matchPhrase(const std::vector<std::string>& words, bool& eucToken) {
  // The count before the hit list asks for the same phrase again.
  std::string key;
  for (const std::string& w : words) key += w + ' ';
  if (auto it = phrases_.find(key); it != phrases_.end()) {
    if (!it->second) eucToken = true;
    return it->second;
  }
  std::optional<PhraseMatches>& slot = phrases_[key];
  slot = findPhrase(words, eucToken);
  return slot;
}

std::optional<Vxix::PhraseMatches> Vxix::findPhrase(const std::vector<std::string>& words, bool& eucToken) {
  PhraseMatches found;
  std::string phrase;
  // Each word's number in the word list, where its places are found.
  std::vector<size_t> listed(words.size(), VxixWordList::kNone);
  for (size_t i = 0; i < words.size(); ++i) {
    // Each word's documents with its weight, intersected with those before.
    std::vector<std::pair<uint32_t, uint8_t>> postings;
    std::string token;
    auto onWord = [&](std::string_view entry, size_t count) {
      if (hasEucText(entry)) eucToken = true;
      token = quotedToken(entry);
      postings.reserve(postings.size() + count);
      if (placeWords_) listed[i] = words_->find(static_cast<size_t>(reinterpret_cast<const unsigned char*>(entry.data()) - data_));
    };
    auto onPosting = [&](uint32_t doc, uint8_t weight) {
      if (!checkDocument(doc, nullptr)) return false;
      postings.emplace_back(doc, weight);
      return true;
    };
    if (!walkMatches(words[i], onWord, onPosting)) postings.clear();
    if (eucToken) return std::nullopt;
    if (!std::is_sorted(postings.begin(), postings.end())) std::sort(postings.begin(), postings.end());
    found.tokens += (i ? " " : "") + token;
    phrase += (i ? " " : "") + words[i];
    std::vector<PhraseMatch> both;
    if (i == 0) {
      for (const auto& [doc, weight] : postings)
        if (both.empty() || both.back().doc != doc) both.push_back({doc, {weight, 0, 0, 0}});
    } else {
      size_t k = 0;
      for (const PhraseMatch& m : found.docs) {
        while (k < postings.size() && postings[k].first < m.doc) ++k;
        if (k == postings.size()) break;
        if (postings[k].first != m.doc) continue;
        both.push_back(m);
        if (i < 4) both.back().weights[i] = postings[k].second;
      }
    }
    found.docs = std::move(both);
    if (found.docs.empty()) break;
  }
  // One token of the whole phrase tells that its order was checked.
  if (placeWords_) {
    std::vector<uint32_t> docs;
    docs.reserve(found.docs.size());
    for (const PhraseMatch& m : found.docs) docs.push_back(m.doc);
    const std::vector<uint32_t> holding = holdingInPlaces(docs, listed);
    size_t k = 0;
    found.docs.erase(std::remove_if(found.docs.begin(), found.docs.end(),
                                    [&](const PhraseMatch& m) {
                                      while (k < holding.size() && holding[k] < m.doc) ++k;
                                      return k == holding.size() || holding[k] != m.doc;
                                    }),
                     found.docs.end());
    found.tokens = quotedToken(phrase);
    return found;
  }
  std::optional<std::string> keys;
  if (!hasWordOrder() || !(keys = orderKeys(words))) return found;
  found.docs.erase(std::remove_if(found.docs.begin(), found.docs.end(),
                                  [&](const PhraseMatch& m) { return !holdsInOrder(m.doc, *keys); }),
                   found.docs.end());
  found.tokens = quotedToken(phrase);
  return found;
}

namespace {

// Reads a word's positions block document by document.
class PlaceCursor {
 public:
  PlaceCursor(const unsigned char* block, size_t size) : at_(block), end_(block + size) {}

  // Moves to the first document of the block not below `doc`: false at the
  // block's end, or when it is damaged (see damaged()).
  bool seek(uint32_t doc) {
    while (!started_ || doc_ < doc) {
      if (!skipPlaces() || at_ == end_) return false;
      uint64_t step = 0, count = 0;
      if (!varint(step) || !varint(count) || step == 0 || count == 0 || step > UINT32_MAX ||
          doc_ + static_cast<int64_t>(step) > UINT32_MAX)
        return fail();
      doc_ += static_cast<int64_t>(step);
      left_ = count;
      started_ = true;
    }
    return true;
  }
  uint32_t doc() const { return static_cast<uint32_t>(doc_); }
  // The current document's places, ascending.
  bool places(std::vector<uint32_t>& out) {
    out.clear();
    uint64_t place = 0;
    for (bool first = true; left_; first = false, --left_) {
      uint64_t step = 0;
      if (!varint(step)) return fail();
      place = first ? step : place + step;
      if (place > UINT32_MAX) return fail();
      out.push_back(static_cast<uint32_t>(place));
    }
    return true;
  }
  bool damaged() const { return damaged_; }

 private:
  bool varint(uint64_t& value) {
    value = 0;
    for (int shift = 0; at_ < end_ && shift < 64; shift += 7) {
      const unsigned char b = *at_++;
      value |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Steps over the current document's places unread: each ends with a
  // byte below 0x80.
  bool skipPlaces() {
    for (; left_; --left_) {
      while (at_ < end_ && (*at_ & 0x80)) ++at_;
      if (at_ == end_) return fail();
      ++at_;
    }
    return true;
  }
  bool fail() {
    damaged_ = true;
    return false;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  int64_t doc_ = -1;
  uint64_t left_ = 0;
  bool started_ = false;
  bool damaged_ = false;
};

}  // namespace

Vxix::Bytes Vxix::placesOf(size_t word) {
  if (word >= placeWords_) return {};
  const size_t from = getU32be(placeStarts_ + word * 4), to = getU32be(placeStarts_ + word * 4 + 4);
  if (from > to || to > placeBytes_) {
    markDamaged("word places beyond the end");
    return {};
  }
  return {placeBlocks_ + from, to - from};
}

std::vector<uint32_t> Vxix::holdingInPlaces(const std::vector<uint32_t>& docs, const std::vector<size_t>& words) {
  // From the word of the fewest places on, the places where the phrase
  // could start, as (document, place of its first word).
  std::vector<size_t> order(words.size());
  std::vector<Bytes> blocks(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    order[i] = i;
    blocks[i] = placesOf(words[i]);
    if (!blocks[i].size) return {};
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return blocks[a].size < blocks[b].size; });
  std::vector<std::pair<uint32_t, uint32_t>> starts, kept;
  std::vector<uint32_t> places;
  bool damaged = false;
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t i = order[n];
    PlaceCursor cursor(blocks[i].data, blocks[i].size);
    kept.clear();
    if (n == 0) {
      for (uint32_t doc : docs) {
        if (!cursor.seek(doc)) break;
        if (cursor.doc() != doc) continue;
        if (!cursor.places(places)) break;
        for (uint32_t p : places)
          if (p >= i) kept.emplace_back(doc, static_cast<uint32_t>(p - i));
      }
    } else {
      for (size_t g = 0; g < starts.size();) {
        const uint32_t doc = starts[g].first;
        size_t end = g;
        while (end < starts.size() && starts[end].first == doc) ++end;
        if (!cursor.seek(doc)) break;
        if (cursor.doc() == doc) {
          if (!cursor.places(places)) break;
          // Both ascending: the word must stand i places behind a start.
          size_t k = 0;
          for (size_t s = g; s < end; ++s) {
            const uint64_t want = uint64_t{starts[s].second} + i;
            while (k < places.size() && places[k] < want) ++k;
            if (k < places.size() && places[k] == want) kept.push_back(starts[s]);
          }
        }
        g = end;
      }
    }
    damaged = damaged || cursor.damaged();
    starts.swap(kept);
    if (starts.empty()) break;
  }
  if (damaged) {
    markDamaged("word places of a document beyond their block");
    return {};
  }
  std::vector<uint32_t> holding;
  for (const auto& [doc, start] : starts)
    if (holding.empty() || holding.back() != doc) holding.push_back(doc);
  return holding;
}

VxixHits Vxix::lookupPhrase(const std::string& phrase) {
  const std::vector<std::string> words = phraseWords(phrase);
  if (words.size() < 2) return lookupWord(words.empty() ? phrase : words.front());
  bool eucToken = false;
  const std::optional<PhraseMatches>& found = matchPhrase(words, eucToken);
  if (!found) {
    // EUC-JP words are matched within each other's texts, as an AND of them.
    VxixHits hits = lookupWord(words.front());
    for (size_t i = 1; i < words.size() && !hits.empty(); ++i) hits = andHits(hits, lookupWord(words[i]));
    return hits;
  }
  VxixHits hits;
  hits.reserve(found->docs.size());
  for (const PhraseMatch& m : found->docs) {
    const unsigned char* entry = nullptr;
    if (!checkDocument(m.doc, &entry)) return {};
    VxixSearchResult& hit = hits.emplace_back();
    hit.docNumber = m.doc;
    hit.fileType = entry[0];
    hit.fileSubtype = entry[1];
    hit.tokens = found->tokens;
    std::copy(std::begin(m.weights), std::end(m.weights), std::begin(hit.score));
  }
  return hits;
}

std::vector<uint32_t> Vxix::phraseDocuments(const std::string& phrase, bool& eucToken) {
  const std::vector<std::string> words = phraseWords(phrase);
  if (words.size() < 2) return lookupDocuments(words.empty() ? phrase : words.front(), eucToken);
  const std::optional<PhraseMatches>& found = matchPhrase(words, eucToken);
  std::vector<uint32_t> docs;
  if (found)
    for (const PhraseMatch& m : found->docs) docs.push_back(m.doc);
  return docs;
}

void Vxix::markDamaged(const char* what) {
  if (!damaged_) logMessage(kWarn, "VXIX index %s is damaged: %s", name_.c_str(), what);
  damaged_ = true;
}

bool Vxix::readU32(size_t pos, uint32_t& value) {
  if (pos > size_ || size_ - pos < 4) {
    markDamaged("position beyond the end");
    return false;
  }
  value = getU32be(data_ + pos);
  return true;
}

bool Vxix::readText(size_t pos, std::string_view& text) {
  if (pos >= size_) {
    markDamaged("text beyond the end");
    return false;
  }
  const void* nul = std::memchr(data_ + pos, 0, size_ - pos);
  if (!nul) {
    markDamaged("text without its end");
    return false;
  }
  text = std::string_view(reinterpret_cast<const char*>(data_ + pos),
                          static_cast<size_t>(static_cast<const unsigned char*>(nul) - (data_ + pos)));
  return true;
}

bool Vxix::readWordEntry(size_t& pos, std::string_view& entry) {
  uint32_t head = 0;
  if (!readU32(pos, head) || head == kVxixNone || !readText(pos, entry)) return false;
  pos += entry.size() + 1;
  return true;
}

bool Vxix::readPosting(size_t& pos, uint32_t& number, uint8_t& weight) {
  size_t width = shortNumbers() ? 2 : 4;
  if (pos > size_ || size_ - pos < width + 1) {
    markDamaged("posting beyond the end");
    return false;
  }
  number = shortNumbers() ? getU16be(data_ + pos) : getU32be(data_ + pos);
  weight = data_[pos + width];
  pos += width + 1;
  return true;
}

std::string Vxix::prepareWord(std::string_view word) {
  // The daemon does not know a word's encoding: a double-byte run may be
  // Japanese and keeps its case (the page servers key Latin-1 words first).
  return wordKey(word, true);
}

size_t Vxix::documentRoom() const {
  const size_t table = offsets_[1];
  if (table >= size_) return 0;
  // The entries follow the table; without them there, the index's end bounds it.
  const size_t end = offsets_[2] > table ? std::min<size_t>(offsets_[2], size_) : size_;
  return (end - table) / 4;
}

std::optional<size_t> Vxix::docEntry(uint32_t docNumber) {
  uint32_t position = 0;
  if (!readU32(size_t{offsets_[1]} + size_t{docNumber} * 4, position) || position == kVxixNone) return std::nullopt;
  size_t entry = size_t{offsets_[2]} + position;
  if (entry >= size_) {
    markDamaged("document entry beyond the end");
    return std::nullopt;
  }
  return entry;
}

bool Vxix::docInfo(uint32_t docNumber, std::string* name, int* type, int* subtype) {
  std::optional<size_t> entry = docEntry(docNumber);
  std::string_view member;
  if (!entry || *entry + 2 > size_ || !readText(*entry + 2, member)) return false;
  if (name) *name = member;
  if (type) *type = data_[*entry];
  if (subtype) *subtype = data_[*entry + 1];
  return true;
}

VxixHits Vxix::listDocuments() {
  VxixHits docs;
  for (uint32_t n = 0;; ++n) {
    size_t pos = size_t{offsets_[1]} + size_t{n} * 4;
    uint32_t position = 0;
    if (pos + 4 > size_ || !readU32(pos, position) || position == kVxixNone) break;
    VxixSearchResult r;
    r.docNumber = n;
    if (!docInfo(n, &r.name, &r.fileType, &r.fileSubtype)) break;
    docs.push_back(std::move(r));
  }
  return docs;
}

bool Vxix::entryMatches(const std::string& word, bool pattern, std::string_view entry) {
  if (!pattern) return kind_ == kVxixNoCase ? equalNoCase(word, entry) : std::string_view(word) == entry;
  std::string e(entry);
  switch (kind_) {
    case kVxixRuns: return wildMatchRuns(word, e, 0) == 1;
    case kVxixNoCase: return wildMatch(word.c_str(), e.c_str(), kWildNoCase) == 1;
    case kVxixTopic: {
      if (countSplitFields(e, '|') != 3) return false;
      std::vector<std::string> fields = splitFields(e, '|');
      if (fields.size() < 2 || fields[1].empty() || fields[1][0] < '0' || fields[1][0] > '9') return false;
      std::string first = fields[0];
      upperCase(first);
      return wildMatch(word.c_str(), first.c_str(), 0) == 1;
    }
    default: return wildMatch(word.c_str(), e.c_str(), 0) == 1;
  }
}

template <class OnWord, class OnPosting>
bool Vxix::walkMatches(const std::string& rawWord, OnWord&& onWord, OnPosting&& onPosting) {
  const std::string word = prepareWord(rawWord);
  const bool pattern = hasWildcard(std::string_view(word));
  size_t pos = offsets_[3];
  if (!pattern || literalPrefixLength(word) >= static_cast<size_t>(keyLength_)) {
    uint32_t start = table_->get(table_->hash(word));
    if (start == kVxixNone) {
      setError("No word starts with '%s'", word.substr(0, static_cast<size_t>(keyLength_)).c_str());
      return false;
    }
    pos += start;
  }
  const bool strict = !pattern && kind_ != kVxixNoCase;
  // In a list ordered by bytes, the words a pattern matches are those
  // beginning with its fixed part, side by side.
  const bool ordered = words_ && words_->ordered();
  const bool byBytes = kind_ != kVxixNoCase && kind_ != kVxixTopic && kind_ != kVxixRuns;
  const std::string_view prefix = pattern && byBytes && ordered ? fixedPrefix(word) : std::string_view();
  const bool plainPrefix = isPlainPrefix(word, prefix);
  uint8_t lastWeight = 1;
  size_t at = VxixWordList::kNone;
  if ((strict || !prefix.empty()) && ordered && (at = words_->find(pos)) != VxixWordList::kNone) {
    // The walk would pass the words below this one, unless one of them ends
    // it with a zero weight; in an ordered list they are skipped at once.
    const size_t to = words_->firstNotBelow(at, strict ? std::string_view(word) : prefix);
    if (to == words_->size() || words_->zeroWeightIn(at, to)) return true;
    at = to;
    pos = (*words_)[to].text;
  }
  const size_t postingSize = shortNumbers() ? 3 : 5;
  while (true) {
    std::string_view entry;
    const VxixWordList::Word* listed = nullptr;
    if (!readWord(at, pos, entry, listed)) break;
    if (strict && std::string_view(word) < entry) break;
    if (!prefix.empty() && entry.compare(0, prefix.size(), prefix) > 0) break;
    if (lastWeight == 0) break;
    const bool match = plainPrefix ? entry.compare(0, prefix.size(), prefix) == 0 : entryMatches(word, pattern, entry);
    if (listed && !match) {
      pos = listed->next;
      lastWeight = listed->lastWeight;
      continue;
    }
    if (match) onWord(entry, listed ? (listed->next - listed->postings) / postingSize : 0);
    while (true) {
      uint32_t number = 0;
      uint8_t weight = 0;
      if (!readPosting(pos, number, weight) || number == allBits()) return true;
      if (match && weight && !onPosting(number & ~lastBit(), weight)) return false;
      lastWeight = weight;
      if (number & lastBit()) break;
    }
  }
  return true;
}

bool Vxix::checkDocument(uint32_t doc, const unsigned char** entry) {
  std::optional<size_t> entryPos = docEntry(doc);
  if (!entryPos || *entryPos + 2 > size_) {
    setError("No LST pointer for docid %lu", static_cast<unsigned long>(doc));
    return false;
  }
  if (entry) *entry = data_ + *entryPos;
  return true;
}

VxixHits Vxix::lookupWord(const std::string& rawWord) {
  VxixHits hits;
  std::string token;
  auto onWord = [&](std::string_view entry, size_t postings) {
    token = quotedToken(entry);
    growFor(hits, postings);
  };
  auto onPosting = [&](uint32_t doc, uint8_t weight) {
    const unsigned char* entry = nullptr;
    if (!checkDocument(doc, &entry)) return false;
    VxixSearchResult& hit = hits.emplace_back();
    hit.docNumber = doc;
    hit.fileType = entry[0];
    hit.fileSubtype = entry[1];
    hit.tokens = token;
    hit.score[0] = weight;
    return true;
  };
  if (!walkMatches(rawWord, onWord, onPosting)) return {};
  return hits;
}

std::vector<uint32_t> Vxix::lookupDocuments(const std::string& rawWord, bool& eucToken) {
  std::vector<uint32_t> docs;
  auto onWord = [&](std::string_view entry, size_t postings) {
    if (hasEucText(entry)) eucToken = true;
    growFor(docs, postings);
  };
  auto onPosting = [&](uint32_t doc, uint8_t) {
    if (!checkDocument(doc, nullptr)) return false;
    docs.push_back(doc);
    return true;
  };
  if (!walkMatches(rawWord, onWord, onPosting)) return {};
  // One word's postings come in document order; several words' do not.
  if (!std::is_sorted(docs.begin(), docs.end())) std::sort(docs.begin(), docs.end());
  docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
  return docs;
}

VxixSearchResult Vxix::merge(const VxixSearchResult& a, const VxixSearchResult& b) const {
  VxixSearchResult m;
  m.docNumber = a.docNumber;
  m.fileType = a.fileType;
  m.fileSubtype = a.fileSubtype;
  int n = 0;
  for (int i = 0; i < 4 && a.score[i]; ++i) m.score[n++] = a.score[i];
  for (int i = 0; i < 4 && n < 4 && b.score[i]; ++i) m.score[n++] = b.score[i];
  if (kind_ == kVxixNoCase || kind_ == kVxixTopic || b.tokens.find(' ') != std::string::npos)
    m.tokens = a.tokens;
  else
    m.tokens = a.tokens + " " + b.tokens;
  return m;
}

VxixHits Vxix::andHits(const VxixHits& left, const VxixHits& right) {
  VxixHits out;
  if (left.empty() || right.empty()) return out;
  // Right hits by document number, each run in list order.
  std::vector<size_t> order(right.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return right[x].docNumber < right[y].docNumber; });
  const bool checkEuc = kind_ == kVxixFulltext;
  for (const VxixSearchResult& l : left) {
    auto first = std::lower_bound(order.begin(), order.end(), l.docNumber,
                                  [&](size_t x, uint32_t doc) { return right[x].docNumber < doc; });
    for (auto it = first; it != order.end() && right[*it].docNumber == l.docNumber; ++it) {
      const VxixSearchResult& r = right[*it];
      if (checkEuc && (hasEucText(l.tokens) || hasEucText(r.tokens))) {
        const std::string& shorter = l.tokens.size() <= r.tokens.size() ? l.tokens : r.tokens;
        const std::string& longer = l.tokens.size() <= r.tokens.size() ? r.tokens : l.tokens;
        if (longer.find(shorter) == std::string::npos) continue;
      }
      out.push_back(merge(l, r));
    }
  }
  return out;
}

VxixHits Vxix::andNotHits(VxixHits left, const VxixHits& notHits, const std::string& notWord) {
  if (notHits.empty()) return left;
  VxixHits out;
  if (left.empty()) return out;
  std::unordered_set<uint32_t> excluded;
  for (const VxixSearchResult& h : notHits) excluded.insert(h.docNumber);
  const bool mark = kind_ != kVxixNoCase && kind_ != kVxixTopic;
  for (const VxixSearchResult& l : left) {
    if (excluded.count(l.docNumber)) continue;
    VxixSearchResult c = copyHit(l);
    if (mark && !c.tokens.empty()) c.tokens += " \"!" + escapeForQuotes(notWord) + "\"";
    out.push_back(std::move(c));
  }
  return out;
}

VxixHits Vxix::orHits(VxixHits left, VxixHits right) {
  if (left.empty()) return right;
  if (right.empty()) return left;
  VxixHits out;
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    if (j >= right.size() || (i < left.size() && left[i].docNumber < right[j].docNumber)) {
      out.push_back(copyHit(left[i++]));
    } else if (i < left.size() && left[i].docNumber == right[j].docNumber) {
      // Only the left list moves on: the right hit may be copied again later.
      out.push_back(merge(left[i++], right[j]));
    } else {
      out.push_back(copyHit(right[j++]));
    }
  }
  return out;
}

namespace {

// Visits the nodes of an expression depth first, left before right, each
// after its operands, without recursion: a long chain of words builds a deep
// tree. Stops when visit answers false; false then.
template <class Visit>
bool visitOperandsFirst(ExprTree* root, Visit visit) {
  std::vector<std::pair<ExprTree*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [node, ready] = stack.back();
    stack.pop_back();
    if (!ready) {
      stack.push_back({node, true});
      if ((node->kind == kExprAnd || node->kind == kExprOr) && node->right) stack.push_back({node->right, false});
      if (node->left) stack.push_back({node->left, false});
      continue;
    }
    if (!visit(node)) return false;
  }
  return true;
}

}  // namespace

void Vxix::evalNode(ExprTree* root) {
  if (!root) return;
  visitOperandsFirst(root, [&](ExprTree* node) {
    switch (node->kind) {
      case kExprWord:
        setHits(node, isPhrase(node->word) ? lookupPhrase(node->word) : lookupWord(node->word));
        break;
      case kExprOr:
        setHits(node, orHits(takeHits(node->left), takeHits(node->right)));
        break;
      case kExprAnd:
        if (node->right && node->right->kind == kExprNot) {
          VxixHits excluded = takeHits(node->right);
          setHits(node, andNotHits(takeHits(node->left), excluded, node->right->word));
        } else {
          VxixHits right = takeHits(node->right);
          setHits(node, andHits(takeHits(node->left), right));
        }
        break;
      case kExprNot:
        setHits(node, takeHits(node->left));
        if (node->left) node->word = std::move(node->left->word);
        break;
      case kExprNull:
        setError("OP_NULL, should not occur");
        break;
      default:
        setError("[%d?], invalid operator, should not occur", node->kind);
        break;
    }
    if (node->kind == kExprAnd || node->kind == kExprOr) {
      parser_->freeNode(node->right);
      node->right = nullptr;
    }
    parser_->freeNode(node->left);
    node->left = nullptr;
    return true;
  });
}

bool Vxix::namesUnique() {
  std::call_once(names_->once, [this] {
    std::unordered_set<std::string_view> seen;
    const size_t room = documentRoom();
    for (uint32_t n = 0; n < room; ++n) {
      uint32_t position = 0;
      if (!readU32(size_t{offsets_[1]} + size_t{n} * 4, position)) return;
      if (position == kVxixNone) continue;
      std::optional<size_t> entry = docEntry(n);
      std::string_view name;
      if (!entry || *entry + 2 > size_ || !readText(*entry + 2, name) || name.empty()) return;
      if (!seen.insert(name).second) return;
    }
    names_->unique = true;
  });
  return names_->unique;
}

std::optional<size_t> Vxix::countDocuments(ExprTree* root) {
  // Hits are told apart by member name: when each document has a name of
  // its own, the hits are the set of documents.
  if (!root || !namesUnique()) return std::nullopt;
  std::unordered_map<const ExprTree*, std::vector<uint32_t>> docs;
  auto take = [&](const ExprTree* node) {
    std::vector<uint32_t> d;
    if (auto it = docs.find(node); it != docs.end()) {
      d = std::move(it->second);
      docs.erase(it);
    }
    return d;
  };
  bool eucToken = false;
  const bool counted = visitOperandsFirst(root, [&](ExprTree* node) {
    std::vector<uint32_t> out;
    switch (node->kind) {
      case kExprWord:
        out = isPhrase(node->word) ? phraseDocuments(node->word, eucToken) : lookupDocuments(node->word, eucToken);
        break;
      case kExprNot:
        out = take(node->left);
        break;
      case kExprOr: {
        std::vector<uint32_t> a = take(node->left), b = take(node->right);
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        break;
      }
      case kExprAnd: {
        std::vector<uint32_t> a = take(node->left), b = take(node->right);
        if (node->right && node->right->kind == kExprNot)
          std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        else
          std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        break;
      }
      default:
        return false;
    }
    // An AND of EUC-JP words checks their texts, which only the hit list has.
    if (eucToken && kind_ == kVxixFulltext) return false;
    docs[node] = std::move(out);
    return true;
  });
  if (!counted) return std::nullopt;
  return take(root).size();
}

const VxixHits* Vxix::evaluate(const char* expression, int maximum) {
  if (!expression || !parser_) return nullptr;
  result_.clear();
  count_ = 0;
  phrases_.clear();
  if (!parser_->setExpression(expression)) {
    setError("No memory");
    return nullptr;
  }
  if (!parser_->buildTree()) {
    setError("Expression error, %s", parser_->errorText().c_str());
    logMessage(kWarn, "VXIX search of %s: %s", name_.c_str(), errorText().c_str());
    return nullptr;
  }
  ExprTree* root = parser_->root();
  if (maximum >= 1) {
    // Beyond the maximum only the count is answered.
    std::optional<size_t> n = countDocuments(root);
    if (n && (*n == 0 || *n > static_cast<size_t>(maximum))) {
      parser_->clearTree();
      phrases_.clear();
      count_ = *n;
      return nullptr;
    }
  }
  evalNode(root);
  VxixHits raw = takeHits(root);
  VxixHits kept;
  // Keys view the names of the kept hits, which stay put: room for all is
  // made first.
  kept.reserve(raw.size());
  std::unordered_map<std::string_view, size_t> byName(raw.size());
  const bool joinTokens = kind_ == kVxixNoCase || kind_ == kVxixTopic;
  for (VxixSearchResult& hit : raw) {
    if (hit.name.empty()) docInfo(hit.docNumber, &hit.name, nullptr, nullptr);
    auto found = byName.find(hit.name);
    if (found == byName.end()) {
      kept.push_back(std::move(hit));
      byName.emplace(kept.back().name, kept.size() - 1);
    } else if (joinTokens) {
      VxixSearchResult& k = kept[found->second];
      if (k.tokens.find(hit.tokens) == std::string::npos) {
        k.tokens += " | " + hit.tokens;
        if (k.score[0] < 255) ++k.score[0];
      }
    }
  }
  parser_->clearTree();
  phrases_.clear();
  count_ = kept.size();
  if (kept.empty() || (maximum >= 1 && count_ > static_cast<size_t>(maximum))) return nullptr;
  result_ = std::move(kept);
  return &result_;
}

VxixSearchResult Vxix::suggest(const std::string& rawPrefix, int maximum) {
  VxixSearchResult result;
  const std::string prefix = prepareWord(rawPrefix);
  const bool pattern = hasWildcard(std::string_view(prefix));
  uint32_t start = table_->get(table_->hash(prefix));
  if (start == kVxixNone && prefix.size() < static_cast<size_t>(keyLength_)) {
    // The letters a key may go on with: upper-case ASCII, then upper-case
    // Latin-1 (an accented word's second letter may be one).
    static const std::string kLetters = [] {
      std::string letters;
      for (int c = 'A'; c <= 'Z'; ++c) letters += static_cast<char>(c);
      for (int c = 0xC0; c <= 0xDF; ++c)
        if (isWordByte(static_cast<unsigned char>(c), false)) letters += static_cast<char>(c);
      return letters;
    }();
    for (size_t i = 0; i < kLetters.size() && start == kVxixNone; ++i) {
      start = table_->get(table_->hash(prefix + kLetters[i]));
      for (size_t j = 0; prefix.size() == 1 && j < kLetters.size() && start == kVxixNone; ++j)
        start = table_->get(table_->hash(prefix + kLetters[i] + kLetters[j]));
    }
  }
  if (start == kVxixNone) return result;

  std::string& text = result.tokens;
  size_t pos = size_t{offsets_[3]} + start;
  uint8_t lastWeight = 1;
  bool afterTaken = false, seen = false;
  int taken = 0;
  size_t at = VxixWordList::kNone;
  while (true) {
    std::string_view entry;
    const VxixWordList::Word* listed = nullptr;
    if (!readWord(at, pos, entry, listed)) break;
    if (!afterTaken) {
      if (!pattern && entry.substr(0, prefix.size()) > std::string_view(prefix)) break;
      if (lastWeight == 0) break;
    }
    const bool begins = entry.substr(0, prefix.size()) == prefix;
    bool listEnd = false;
    if (listed) {
      // What the walk over its postings below would find.
      if (begins && listed->anyWeight) seen = true;
      lastWeight = listed->lastWeight;
      pos = listed->next;
    }
    while (!listed) {
      uint32_t number = 0;
      uint8_t weight = 0;
      if (!readPosting(pos, number, weight) || number == allBits()) {
        listEnd = true;
        break;
      }
      if (begins && weight) seen = true;
      lastWeight = weight;
      if (number & lastBit()) break;
    }
    afterTaken = false;
    if (begins && seen) {
      if (taken < maximum) {
        if (taken) text += ',';
        text += entry;
        ++taken;
        afterTaken = true;
      } else {
        // Nothing after the mark can change the text.
        text += ",...";
        break;
      }
    }
    if (listEnd) break;
  }
  if (text.size() > 4999) text.resize(4999);
  return result;
}

}  // namespace kivo::daemon
