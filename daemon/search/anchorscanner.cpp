/*
 * Finds a prepared pattern in page text and narrows the raw occurrences down to acceptable hits.
 * setPattern must succeed first: it fills the pattern, the skip table and the optional wildcard,
 * which the const search methods only read. search and findAnchor take candidates from nextMatch
 * and, after a rejected one, resume one byte further on, so overlapping occurrences are tried too.
 * Without kNoCase neither applies a filter, and the first exact occurrence is the result.
 */
#include "daemon/search/anchorscanner.h"

#include <algorithm>

#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo::daemon {

namespace {

constexpr std::string_view kKeywordMark = "<a name=\"KW:";
constexpr std::string_view kChapterMark = "<a name=\"CHAPTER";

// An attribute value or anchor name never holds these: a backwards scan for
// the start of a name stops at them.
bool endsName(char c) { return c == '"' || c == '<' || c == '>'; }

// end is exclusive: the mark must occupy the bytes just before it. The size test comes first
// because end - mark.size() would wrap near the start of the text.
bool endsWithNoCase(std::string_view text, size_t end, std::string_view mark) {
  return end >= mark.size() && equalNoCase(text.substr(end - mark.size(), mark.size()), mark);
}

// The value from start to the next double quote (or the end).
std::string_view valueAt(std::string_view text, size_t start) {
  size_t end = text.find('"', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::unique_ptr<AnchorScanner> NewAnchorScanner(unsigned flags) { return std::make_unique<AnchorScanner>(flags); }

int AnchorScanner::setPattern(std::string_view text) {
  if (text.empty()) return 0;
  std::string searched;
  std::string wild;
  if (text.find_first_of("*?") != std::string_view::npos) {
    wild = std::string(text);
    // The whole literal run: a cut run would still find candidates, but the
    // word test must see the pattern as the user wrote it.
    searched = longestLiteral(text);
  } else {
    searched = std::string(text);
  }
  // A pattern such as "*" leaves nothing to search for. Members are assigned only below this
  // point, so a refused text keeps the previous pattern in force.
  if (searched.empty()) return 0;
  // Only the text is folded during a search, so the pattern must already be lower case, and before
  // the skip table is built from its bytes.
  if (flags_ & kNoCase) {
    lowerCase(searched);
    lowerCase(wild);
  }
  pattern_ = std::move(searched);
  // Empty for a plain text, which wildcardAccepts and search take as "no wildcard".
  wildcard_ = std::move(wild);
  const size_t m = pattern_.size();
  skip_.fill(m);
  // Distance from a byte's last occurrence to the pattern's end; later positions overwrite earlier
  // ones. "abca" gives a=0, b=2, c=1 and 4 for every other byte.
  for (size_t i = 0; i < m; ++i) skip_[static_cast<unsigned char>(pattern_[i])] = m - i - 1;
  return 1;
}

unsigned char AnchorScanner::fold(unsigned char c, bool wordMode) const {
  if (!(flags_ & kNoCase)) return c;
  if (wordMode && c == '\n') return ' ';
  return latin1Lower(c);
}

long AnchorScanner::nextMatch(std::string_view text, size_t from, bool wordMode) const {
  const size_t m = pattern_.size();
  const size_t n = text.size();
  // from > n is tested before n - from, which would otherwise wrap.
  if (m == 0 || from > n || n - from < m) return kNone;
  size_t t = from + m - 1;  // text position under the pattern's last character
  size_t j = m - 1;
  while (true) {
    unsigned char b = fold(static_cast<unsigned char>(text[t]), wordMode);
    if (b == static_cast<unsigned char>(pattern_[j])) {
      if (j == 0) return static_cast<long>(t);
      --t;
      --j;
      continue;
    }
    // t has moved back m - 1 - j places, so m - j is the least step that brings the pattern
    // forward. With "abca" on "ccca" the mismatch is at t=1, j=1: the table's 1 would lead back to
    // 2, while m - j = 3 leads on to 4.
    t += std::max(skip_[b], m - j);
    j = m - 1;
    if (t >= n) return kNone;
  }
}

bool AnchorScanner::wildcardAccepts(std::string_view name) const {
  if (wildcard_.empty()) return true;
  return globMatch(wildcard_.c_str(), lowered(name).c_str()) == 1;
}

long AnchorScanner::search(std::string_view text, int mode, std::string_view anchor) const {
  if (pattern_.empty()) return kNoPattern;
  if (text.size() < pattern_.size()) return kNone;
  const bool wordMode = mode == kWords;
  if (!(flags_ & kNoCase)) return nextMatch(text, 0, false);

  // Tag and entity state of the word search, carried forward to each match.
  size_t scanned = 0;
  bool inTag = false, inEntity = false;
  // Hits arrive in ascending order, so scanned only moves forward and the text is walked at most
  // once, however many candidates there are.
  auto advanceTo = [&](size_t pos) {
    for (; scanned < pos; ++scanned) {
      char c = text[scanned];
      if (inTag) {
        inTag = c != '>';
      } else if (inEntity) {
        // An entity name never holds white space: a bare '&' ends there.
        if (c == ';' || isBlank(c)) inEntity = false;
        // A tag may follow a bare '&' directly; its '<' must still open the tag, or the tag's
        // contents would count as words.
        if (c == '<') inTag = true, inEntity = false;
      } else if (c == '<') {
        inTag = true;
      } else if (c == '&') {
        inEntity = true;
      }
    }
  };

  const size_t m = pattern_.size();
  for (long hit = nextMatch(text, 0, wordMode); hit >= 0; hit = nextMatch(text, static_cast<size_t>(hit) + 1, wordMode)) {
    const size_t pos = static_cast<size_t>(hit);
    const size_t end = pos + m;
    if (wordMode) {
      advanceTo(pos);
      if (inTag || inEntity) continue;
      if (wildcard_.empty()) {
        // Both ends of the text count as word boundaries.
        bool before = pos == 0 || isNonWordChar(static_cast<unsigned char>(text[pos - 1]));
        bool after = end == text.size() || isNonWordChar(static_cast<unsigned char>(text[end]));
        if (before && after) return hit;
        continue;
      }
      // The literal run may lie inside a longer word, so the whole word is tested and its start
      // returned. For "*print" in "blueprint" the hit is at 4, but the result is 0.
      size_t ws = pos, we = end;
      while (ws > 0 && !isNonWordChar(static_cast<unsigned char>(text[ws - 1]))) --ws;
      while (we < text.size() && !isNonWordChar(static_cast<unsigned char>(text[we]))) ++we;
      if (wildcardAccepts(text.substr(ws, we - ws))) return static_cast<long>(ws);
      continue;
    }

    // Anchor modes: back from the end of the match to the start of the name.
    size_t nameStart = std::string_view::npos;
    // Starts at the last matched byte, so the matched text itself is checked for delimiters too.
    for (size_t i = end; i-- > 0;) {
      char c = text[i];
      if (endsName(c)) break;
      if (mode == kKeywordAnchors && c == ':') {
        nameStart = i + 1;
        break;
      }
      // In "CHAPTER" the 'C' stands six places before the 'R'. This only proposes a name start;
      // the comparison with the full mark below decides.
      if (mode == kChapterAnchors && latin1Lower(c) == 'r' && i >= 6 && latin1Lower(text[i - 6]) == 'c') {
        nameStart = i + 1;
        break;
      }
    }
    if (nameStart == std::string_view::npos) continue;
    std::string_view mark = mode == kKeywordAnchors ? kKeywordMark : kChapterMark;
    if (!endsWithNoCase(text, nameStart, mark)) continue;
    // The anchor is compared as a prefix: the name may continue after it.
    if (!equalNoCase(text.substr(nameStart, anchor.size()), anchor)) continue;
    if (!wildcardAccepts(valueAt(text, nameStart))) continue;
    return static_cast<long>(nameStart);
  }
  return kNone;
}

long AnchorScanner::findAnchor(std::string_view text, bool idFlag) const {
  if (pattern_.empty()) return kNoPattern;
  if (!(flags_ & kNoCase)) return nextMatch(text, 0, false);
  const std::string_view mark = idFlag ? "id=\"" : "<a name=\"";
  // Word mode is off, so a line feed in the text is not taken for a blank here.
  for (long hit = nextMatch(text, 0, false); hit >= 0; hit = nextMatch(text, static_cast<size_t>(hit) + 1, false)) {
    size_t end = static_cast<size_t>(hit) + pattern_.size();
    size_t quote = std::string_view::npos;
    for (size_t i = end; i-- > 0;) {
      if (text[i] == '"') {
        quote = i;
        break;
      }
      if (text[i] == '<' || text[i] == '>') break;
    }
    // quote + 1 includes the quote in the comparison, since both marks end with one. This rejects
    // values of other attributes.
    if (quote == std::string_view::npos || !endsWithNoCase(text, quote + 1, mark)) continue;
    if (!wildcardAccepts(valueAt(text, quote + 1))) continue;
    return static_cast<long>(quote + 1);
  }
  return kNone;
}

}  // namespace kivo::daemon
