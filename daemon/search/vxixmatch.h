// What the word lookups and the phrase search share: the walk over the
// words an index lists that match a word or pattern, and its helpers.
// Included by the reader's files only.
#pragma once
#include "daemon/search/vxix.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo::daemon {

// Length of the part before the first '*' or '?'.
inline size_t literalPrefixLength(std::string_view word) {
  size_t n = word.find_first_of("*?");
  return n == std::string_view::npos ? word.size() : n;
}

// The part of a pattern every matching word begins with: up to the first
// character with a meaning of its own to the matcher.
inline std::string_view fixedPrefix(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.find_first_of("*?[\\"), pattern.size()));
}

// A pattern that is a fixed prefix and stars only ("ABC*").
inline bool isPlainPrefix(std::string_view pattern, std::string_view prefix) {
  return !prefix.empty() && prefix.size() < pattern.size() &&
         pattern.find_first_not_of('*', prefix.size()) == std::string_view::npos;
}

inline std::string quotedToken(std::string_view word) {
  // A word that would break a reply line gives no token text.
  return quoteArgument(word).value_or(std::string());
}

template <class OnWord, class OnPosting>
bool Vxix::walkMatches(const std::string& rawWord, OnWord&& onWord, OnPosting&& onPosting) {
  // A search given up or ended walks no more.
  if (tooMany_ || stopped_) return false;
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
    if (!step()) return false;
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
      if (!step()) return false;
      if (!readPosting(pos, number, weight) || number == allBits()) return true;
      if (match && weight && !onPosting(number & ~lastBit(), weight)) return false;
      lastWeight = weight;
      if (number & lastBit()) break;
    }
  }
  return true;
}

}  // namespace kivo::daemon
