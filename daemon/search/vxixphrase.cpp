// Phrases: documents that hold the words in their order, found from the
// places the index keeps (version 3) or each document's words (version 2).
#include "daemon/search/vxix.h"
#include "daemon/search/vxixmatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "daemon/search/vxixwriter.h"

namespace kivo::daemon {

// Answers a phrase by splitting it into words, intersecting their documents, and keeping those
// where the words stand side by side. lookupPhrase and phraseDocuments both go through
// matchPhrase, which runs findPhrase once per word list and keeps the outcome in phrases_.
// findPhrase prefers the word places, falls back to the order keys, and with neither usable
// returns the documents that hold all the words in whatever order. When euc_ is set, a word with
// EUC text ends the check with no result and eucToken set, and the caller has to go by that flag.
bool Vxix::isPhrase(std::string_view word) const {
  return kind_ == kVxixFulltext && word.find(' ') != std::string_view::npos && !hasWildcard(word);
}

std::vector<std::string> Vxix::phraseWords(std::string_view phrase) {
  std::vector<std::string> words;
  forEachVxixOrderWord(phrase, hasDoubleByteRun(phrase), [&](const std::string& w) { words.push_back(w); });
  return words;
}

// Gives the words' keys as one big-endian byte string, the form holdsInOrder searches for in the
// index. One ambiguous key gives nullopt for the whole phrase, and findPhrase then leaves the
// order unchecked.
std::optional<std::string> Vxix::orderKeys(const std::vector<std::string>& words) const {
  std::string keys;
  for (const std::string& w : words) {
    const uint32_t key = vxixOrderKey(w);
    // A key two words share cannot tell which of them stood there.
    size_t lo = 0, hi = orderAmbiguousCount_;
    // Binary search, so the ambiguous keys must be stored in ascending order.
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
  // The table holds one start more than there are documents, so the entry after the last
  // document's is its end.
  const size_t from = getU32be(orderStarts_ + size_t{doc} * 4), to = getU32be(orderStarts_ + size_t{doc} * 4 + 4);
  if (from > to || to > orderBytes_ || (to - from) % 4) {
    markDamaged("word order of a document beyond the end");
    return false;
  }
  // The keys as the index stores them, found where a key starts.
  const unsigned char* begin = orderKeys_ + from;
  const unsigned char* end = orderKeys_ + to;
  // memmem can hit across two keys, which is no match. A hit at offset 6 is not on a key start, so
  // the search resumes at (6 / 4 + 1) * 4 = 8, the next place where a key begins.
  for (const unsigned char* at = begin; at < end;) {
    const void* found = memmem(at, static_cast<size_t>(end - at), keys.data(), keys.size());
    if (!found) return false;
    const unsigned char* hit = static_cast<const unsigned char*>(found);
    if ((hit - begin) % 4 == 0) return true;
    at = begin + ((hit - begin) / 4 + 1) * 4;
  }
  return false;
}

// Returns a reference into phrases_. An empty optional is kept too: it stands for a phrase with
// EUC text, so a repeated call must set eucToken again, as findPhrase did the first time.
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
    // entry points into data_, so its distance from there is the text position by which words_
    // finds the word's number. A word that matches nothing leaves its number at kNone.
    auto onWord = [&](std::string_view entry, size_t count) {
      if (euc_ && hasEucText(entry)) eucToken = true;
      token = quotedToken(entry);
      postings.reserve(postings.size() + count);
      if (placeWords_) listed[i] = words_->find(static_cast<size_t>(reinterpret_cast<const unsigned char*>(entry.data()) - data_));
    };
    auto onPosting = [&](uint32_t doc, uint8_t weight) {
      if (!checkDocument(doc, nullptr)) return false;
      postings.emplace_back(doc, weight);
      return true;
    };
    // A walk that fails counts as a word without documents, which empties the intersection and
    // ends the loop below.
    if (!walkMatches(words[i], onWord, onPosting)) postings.clear();
    // A flag already set on entry has the same effect as an EUC word: the first round returns
    // without a result.
    if (eucToken) return std::nullopt;
    // Both the dropping of duplicates and the merge below need ascending documents. Pairs sort by
    // weight within a document, so after a sort its lowest weight comes first and is the one kept.
    if (!std::is_sorted(postings.begin(), postings.end())) std::sort(postings.begin(), postings.end());
    found.tokens += (i ? " " : "") + token;
    phrase += (i ? " " : "") + words[i];
    std::vector<PhraseMatch> both;
    if (i == 0) {
      for (const auto& [doc, weight] : postings)
        if (both.empty() || both.back().doc != doc) both.push_back({doc, {weight, 0, 0, 0}});
    } else {
      // Merges two ascending lists: documents 3, 7, 9 against postings for 3, 8, 9 leave 3 and 9.
      // k never moves back, and the kept documents stay ascending for the next word.
      size_t k = 0;
      for (const PhraseMatch& m : found.docs) {
        while (k < postings.size() && postings[k].first < m.doc) ++k;
        if (k == postings.size()) break;
        if (postings[k].first != m.doc) continue;
        both.push_back(m);
        // A hit has room for four weights; from the fifth word on, a word only narrows the
        // documents.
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
    // k moves forward only, so this relies on both lists being ascending and on remove_if visiting
    // the documents in order.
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
  // Without stored order, or with an ambiguous key, the documents holding all the words are
  // returned with the words as separate tokens.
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
      // A step is at least 1 because documents ascend. Bounding it before the addition keeps doc_
      // within 32 bits; a larger sum counts as damage.
      if (!varint(step) || !varint(count) || step == 0 || count == 0 || step > UINT32_MAX ||
          doc_ + static_cast<int64_t>(step) > UINT32_MAX)
        return fail();
      // doc_ starts at -1, so a first step of 1 means document 0, and a following step of 3 means
      // document 3.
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
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 0xAC 0x02 is 44 +
  // (2 << 7) = 300. False when the block ends within a number or the number runs past ten bytes.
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

// Like the document starts, this table has one entry more than there are words. An empty result
// means no places, whether the number is out of range, the block is empty or its bounds are
// damaged.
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
    // A word without places cannot stand in a phrase, so no document holds it.
    if (!blocks[i].size) return {};
  }
  // Block size in bytes stands in for the number of places. Starting with the smallest keeps the
  // candidate list short; order[n] still gives the word's position in the phrase.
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
        // A place is turned into the place of the phrase's first word: word 2 at place 8 means a
        // start at 6. A place below i would put the start before the text and wrap around.
        for (uint32_t p : places)
          if (p >= i) kept.emplace_back(doc, static_cast<uint32_t>(p - i));
      }
    } else {
      // Each round handles one document's run of starts, from g up to end. A document the cursor
      // does not meet adds nothing to kept and so drops out.
      for (size_t g = 0; g < starts.size();) {
        const uint32_t doc = starts[g].first;
        size_t end = g;
        while (end < starts.size() && starts[end].first == doc) ++end;
        if (!cursor.seek(doc)) break;
        if (cursor.doc() == doc) {
          if (!cursor.places(places)) break;
          // Both ascending: the word must stand i places behind a start.
          size_t k = 0;
          // With i = 2, starts 3 and 10 want places 5 and 12; places 5 and 11 keep only start 3.
          // The sum is taken in 64 bits so that a large start cannot wrap.
          for (size_t s = g; s < end; ++s) {
            const uint64_t want = uint64_t{starts[s].second} + i;
            while (k < places.size() && places[k] < want) ++k;
            if (k < places.size() && places[k] == want) kept.push_back(starts[s]);
          }
        }
        g = end;
      }
    }
    // The loops above break both at a block's plain end and at damage; only the cursor can tell
    // which it was. Damage in one block discards the whole result.
    damaged = damaged || cursor.damaged();
    starts.swap(kept);
    if (starts.empty()) break;
  }
  if (damaged) {
    markDamaged("word places of a document beyond their block");
    return {};
  }
  std::vector<uint32_t> holding;
  // A document can hold the phrase at several starts, which lie next to each other here, so
  // comparing with the last one is enough.
  for (const auto& [doc, start] : starts)
    if (holding.empty() || holding.back() != doc) holding.push_back(doc);
  return holding;
}

VxixHits Vxix::lookupPhrase(const std::string& phrase) {
  const std::vector<std::string> words = phraseWords(phrase);
  // A text that splits into fewer than two words has no order to check and is looked up as a
  // single word, or as it stands when no word comes out.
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
    // Unused weights stay 0, which merge takes as the end of a hit's scores.
    std::copy(std::begin(m.weights), std::end(m.weights), std::begin(hit.score));
  }
  return hits;
}

// The documents come out ascending and without repeats. With EUC text the list is empty and
// eucToken is set, so an empty list alone does not mean that nothing matches.
std::vector<uint32_t> Vxix::phraseDocuments(const std::string& phrase, bool& eucToken) {
  const std::vector<std::string> words = phraseWords(phrase);
  if (words.size() < 2) return lookupDocuments(words.empty() ? phrase : words.front(), eucToken);
  const std::optional<PhraseMatches>& found = matchPhrase(words, eucToken);
  std::vector<uint32_t> docs;
  if (found)
    for (const PhraseMatch& m : found->docs) docs.push_back(m.doc);
  return docs;
}

}  // namespace kivo::daemon
