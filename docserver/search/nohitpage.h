// What the no-hit part of a result page shows: what was searched, the hints
// that fit the pattern and the indexes searched, and where to search again.
#pragma once
#include "docserver/search/resultsummary.h"

#include <string>
#include <vector>

namespace kivo {

class CgiHandler;

// Its texts are HTML already; the writer adds the markup around them.
struct NoHits {
  enum class Hint {
    kNoExpression,
    kDocnoWildcards,
    kKeywordWildcards,
    kNotInTitle,
    kTitleWildcards,
    kQuotedPhrase,
    kSeparator,
    kLessRestricting,
    kSimpleSearchAnd,
    kAnotherExpression,
  };
  bool advanced = false;
  bool filtered = false;  // the daemon reports no category filter to this page yet
  // An advanced search: the body pattern (empty: none), shown as typed when
  // it holds a quote, else in bold words; and the other patterns.
  std::string body;
  bool bodyAsTyped = false;
  ShownPatterns patterns;
  // A simple search: the phrase searched, or the expression in bold words.
  std::string phrase, expression;
  std::vector<Hint> hints;
  char separator = 0;      // the character of kSeparator
  std::string retryLink;   // the same word anywhere in a word; empty: none
  std::string retryText;
  bool japaneseNote = false;
  bool collectionSearch = false;  // offers the search in the whole collection
  std::string helpLink;    // the onclick of the help link; empty: none
};

// The no-hit block into the page.
void writeNoHits(CgiHandler& cgi, const NoHits& page);

}  // namespace kivo
