// Word lookups: the postings of the words a word or pattern matches, as
// hits or as documents, and hit lists combined by AND, AND NOT and OR.
#include "daemon/search/vxix.h"
#include "daemon/search/vxixmatch.h"

#include <algorithm>
#include <unordered_set>

#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "daemon/core/helpers.h"

namespace kivo::daemon {

namespace {

// Room for `more` items, grown by doubling: a pattern matching many words
// adds theirs one word at a time.
template <class List>
void growFor(List& list, size_t more) {
  const size_t need = list.size() + more;
  if (need > list.capacity()) list.reserve(std::max(need, list.capacity() * 2));
}

// A copy carries no member name, as a merged hit does not.
VxixSearchResult copyHit(const VxixSearchResult& h) {
  VxixSearchResult c = h;
  c.name.clear();
  return c;
}

}  // namespace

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

VxixHits Vxix::lookupWord(const std::string& rawWord) {
  VxixHits hits;
  std::string token;
  size_t bytes = 0;
  // A document's later hits when only its first one is kept.
  std::vector<bool> seen;
  const bool firstOnly = keep_ == Keep::kFirstPerDocument;
  auto onWord = [&](std::string_view entry, size_t postings) {
    if (kind_ == kVxixFulltext && euc_ && firstOnly && hasEucText(entry)) eucMet_ = true;
    token = quotedToken(entry);
    if (!firstOnly) growFor(hits, postings);
  };
  auto onPosting = [&](uint32_t doc, uint8_t weight) {
    const unsigned char* entry = nullptr;
    if (!checkDocument(doc, &entry)) return false;
    if (firstOnly) {
      if (seen.empty()) seen.resize(documentRoom());
      if (doc < seen.size()) {
        if (seen[doc]) return true;
        seen[doc] = true;
      }
    }
    VxixSearchResult& hit = hits.emplace_back();
    hit.docNumber = doc;
    hit.fileType = entry[0];
    hit.fileSubtype = entry[1];
    hit.tokens = token;
    hit.score[0] = weight;
    return charge(bytes, hit);
  };
  if (!walkMatches(rawWord, onWord, onPosting)) return {};
  return hits;
}

std::vector<uint32_t> Vxix::lookupDocuments(const std::string& rawWord, bool& eucToken) {
  std::vector<uint32_t> docs;
  auto onWord = [&](std::string_view entry, size_t postings) {
    if (euc_ && hasEucText(entry)) eucToken = true;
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
  const bool checkEuc = kind_ == kVxixFulltext && euc_;
  // Where a left hit's merges with the rest of the run can only repeat a
  // document or token text already merged, the first is enough.
  const bool firstOfRun = keep_ == Keep::kFirstPerDocument ||
                          (keep_ == Keep::kFirstPerToken && (kind_ == kVxixNoCase || kind_ == kVxixTopic));
  size_t bytes = 0;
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
      if (!charge(bytes, out.back())) return {};
      if (firstOfRun) break;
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
  size_t bytes = 0;
  for (const VxixSearchResult& l : left) {
    if (excluded.count(l.docNumber)) continue;
    VxixSearchResult c = copyHit(l);
    if (mark && !c.tokens.empty()) c.tokens += " \"!" + escapeForQuotes(notWord) + "\"";
    out.push_back(std::move(c));
    if (!charge(bytes, out.back())) return {};
  }
  return out;
}

VxixHits Vxix::orHits(VxixHits left, VxixHits right) {
  if (left.empty()) return right;
  if (right.empty()) return left;
  VxixHits out;
  size_t i = 0, j = 0, bytes = 0;
  while (i < left.size() || j < right.size()) {
    if (j >= right.size() || (i < left.size() && left[i].docNumber < right[j].docNumber)) {
      out.push_back(copyHit(left[i++]));
    } else if (i < left.size() && left[i].docNumber == right[j].docNumber) {
      // Only the left list moves on: the right hit may be copied again later.
      out.push_back(merge(left[i++], right[j]));
    } else {
      out.push_back(copyHit(right[j++]));
    }
    if (!charge(bytes, out.back())) return {};
  }
  return out;
}

}  // namespace kivo::daemon
