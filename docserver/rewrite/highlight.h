// Search-word marking: the words of the search text that a document was
// opened with, the matcher that finds them in the page, and the small text
// helpers of both, and the numbered anchors and highlight texts that mark
// the hits.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CgiHandler;
struct SearchQuery;

// The 25 delimiters of a search text.
bool isSearchDelimiter(char c);

// The text without the words marked by '!': a '!' goes with every following
// character up to the next delimiter, which stays.
std::string stripNegatedTerms(std::string_view text);

// 0 when the text begins with the pattern: without '?' compared without
// regard to case; with '?', each pattern character equals the upper-cased
// text character or is '?'. Anything else means no match.
int compareWildPrefix(std::string_view pattern, std::string_view text);

// First position where the pattern matches the text, both upper-cased, a '?'
// standing for any one character that is no punctuation or white space;
// npos when none. An empty pattern matches at 0.
size_t findWildText(std::string_view text, std::string_view pattern);

struct SearchWords {
  std::string text;                  // the search text as given
  std::vector<std::string> patterns;  // at most four, keyed as the index keys words
  std::vector<std::string> working;   // the pattern, or its longest literal run
  std::vector<bool> wildcard;
  bool phrase = false;        // marked as one phrase after the pass
  bool operatorMode = false;  // several words
  bool euc = false;           // a word holds EUC-JP text
  bool eucText = false;       // the library's text is EUC-JP (else Latin-1)
  bool kanaKanji = false;     // a word holds kana or kanji
  bool any() const { return !patterns.empty(); }
};

// The search words of the request's search: FT, else the body (SYPA, else
// PA); none when marking is off (flag 0x10) or the body is a document
// number (ST DocNo): its pieces are no words of the text.
SearchWords prepareSearchWords(const CgiHandler& cgi, const SearchQuery& search);

// One hit of the search words in a page text.
struct WordHit {
  size_t start = 0;    // the first page position of the marked text
  size_t end = 0;      // after its last
  std::string marked;  // the search word, or the page word of a wildcard
};

// The hit that begins at position (a character outside tags), if any.
std::optional<WordHit> matchSearchWords(const SearchWords& words, std::string_view page, size_t position);

// Marks one search hit whose last character is the output's character at
// hitOutputPosition: numbered anchor and highlight texts; the first marked
// text is the hit word (an instant search's hits are only numbered).
// Returns the length of the text written after it.
size_t highlightText(CgiHandler& cgi, const SearchQuery& search, size_t matchLength, unsigned& hitCounter,
                     bool insideAnchor, size_t hitOutputPosition, const std::vector<std::string>& markedTexts);

// The page with every occurrence of the phrase marked; nullopt on failure.
std::optional<std::string> anchorSearchHits(std::string_view page, std::string_view phrase,
                                             std::string_view startText, std::string_view endText,
                                             std::string_view prefix);

}  // namespace kivo
