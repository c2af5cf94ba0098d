// What a result page says about the search: the cell in its head, and the
// lines under the list (the count and every pattern searched).
#pragma once
#include "docserver/core/searchquery.h"

#include <optional>
#include <string>

namespace kivo {

class KvoHtmlFormat;

// The patterns of an advanced search other than the body text, as a page
// shows them (HTML; nullopt: not searched).
struct ShownPatterns {
  std::optional<std::string> title, keyword, identity;
};

// quoted: the search was a phrase, so the patterns stay as typed; llf: the
// title pattern came from a link, as typed too.
ShownPatterns shownPatterns(const SearchQuery& query, bool quoted, bool llf);

// The lines under a result list; their texts are HTML already.
struct ResultSummary {
  long result = 0;
  bool advanced = false;
  // An advanced search: the body pattern searched (empty: none), a quoted
  // one as typed, else in bold words; and the other patterns.
  std::string body;
  bool bodyQuoted = false;
  ShownPatterns patterns;
  // Other searches: the phrase searched, or the expression in bold words;
  // neither: no line.
  std::string phrase, expression;
  bool collectionSearch = false;  // offers the search in the whole collection
  bool japaneseNote = false;      // the Japanese words were not searched in body text
};

void writeResultSummary(KvoHtmlFormat& format, const ResultSummary& summary);

// The cell of a result page's head that says what was found: the count and
// every pattern within a budget of characters (allPatterns: advanced and
// link searches), else the phrase or the expression searched (pattern);
// nullopt: no cell.
std::optional<std::string> summaryCell(long result, bool allPatterns, const SearchQuery& query,
                                       const std::string& title, const std::string& keyword,
                                       const std::string& pattern);

// The search pattern holds hiragana or kanji, which body text is not
// searched for.
bool holdsJapanese(const std::string& pattern);

}  // namespace kivo
