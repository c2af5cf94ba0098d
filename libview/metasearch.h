// The library metadata search: the advanced search form (SEARCHADV) and the
// search itself (SEARCHLIB), which the daemon runs over the libraries'
// titles, identities, dates and top-level folders (MSRCH for the tool bar's
// quick search, MPSRCH for the form), and its sortable result page.
#pragma once
#include "base/util/record.h"
#include "base/vez/uzreply.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo {

class CgiData;
class UzSession;

// Longest title, identity or quick search text searched; longer ones are
// refused, never cut.
inline constexpr size_t kMaxSearchText = 1023;

enum class SortKey { Title, Identity, Date, Size };

// Duplicate display, from the cookie KIVO_DUPLIB.
enum DuplicateMode { kDuplicatesHidden = 0, kDuplicatesShown = 1, kNoDuplicateCookie = 2 };

class MetaSearch : public ErrorRecord {
 public:
  MetaSearch(uint16_t flags, CgiData* cgi, UzSession* session);
  ~MetaSearch();
  MetaSearch(const MetaSearch&) = delete;
  MetaSearch& operator=(const MetaSearch&) = delete;

  // Clears the flags and the error text and drops both references.
  void reset();
  const char* getError() const { return errorText(); }

  // SEARCHADV: the form. 1, or 0 with the error text set.
  int searchForm();
  // The options of the top-level folders (none with a product restriction).
  int folderOptions();
  // SEARCHLIB: the search and its whole result page. 1, or 0 with the
  // error text set.
  int search();
  // The table of the libraries found, into the output: the listed count,
  // -1 (error text set) when sorting or the output buffer fails.
  int resultPage(UzReplyPtr reply);
  // Orders the entries by the sort key, descending when OD asks for it.
  // 0 with the error text set when memory runs out.
  int sort(std::vector<const UzSystem*>& entries);

  uint16_t flags;
  // Per-search state, read by the summary after the table.
  int listedCount = 0;
  int hiddenDuplicates = 0;
  int duplicateMode = kNoDuplicateCookie;
  SortKey sortKey = SortKey::Title;

 private:
  bool descending() const;
  // The product restriction: "(null)" when absent.
  std::string productRestriction() const;
  void writeColumnHeads(bool stateColumn, const char* idDisplay, const char* sizeDisplay, const char* boxDisplay);
  void writeSummary(bool quickSearch, const std::string& quick, const std::string& title, const std::string& identity,
                    const std::string& from, const std::string& to);
  void writeDuplicateNotice();
  void writeHints(const std::string& prid);
  bool limitedView();
  // The option elements of the top-level folders; nullopt with the error
  // text set when the listing fails.
  std::optional<std::string> folderOptionText();

  CgiData* cgi_;
  UzSession* session_;
};

// Null when memory is short.
std::unique_ptr<MetaSearch> newMetaSearch(uint16_t flags, CgiData* cgi, UzSession* session);

// ---- Query texts ----

// The second pass after normalizeQuery: no white space, control characters
// or double quotes; no '&' or '|' right after an operator; no trailing
// operator. "a & b -c" normalised and cleaned is "a&b!c".
std::string cleanQuery(std::string_view text);
// normalizeQuery and cleanQuery in one.
std::string preparedQuery(std::string_view text);
// A typed date as "YYYYMMDD" (or fewer digits when fewer were typed):
// 2001-01-05, 01-01-05 and 2001015 all give 20010105. Never more than
// eight digits.
std::string normaliseDate(std::string_view input);
// A cleaned expression for the page as it was typed, words in bold and the
// operators as words: "<b>red</b> and not <b>Old</b>". HTML.
std::string describeQuery(std::string_view expression);
// The description in the result page's heading, from the request's PN, PI,
// PF, PT and PA. HTML.
std::string headingDescription(const CgiData& cgi);

// The document type, html element, head and charset of both pages.
void writeSearchPageHead(CgiData& cgi);

// ---- Result rows ----

// Orders two entries by the key: < 0, 0 or > 0.
int compareResults(const UzSystem& a, const UzSystem& b, SortKey key);
SortKey sortKeyOf(const char* ba);
// The terms of a cleaned query, a term that contains an earlier one moved
// before it, so that the longer is marked first.
std::vector<std::string> distinctTerms(std::string_view query);
// The text as HTML with every match of the terms in bold: letters compared
// without regard to case, blanks of the text may lie inside a match, an '&'
// may not.
std::string highlightTerms(std::string_view text, const std::vector<std::string>& terms);
// KIVO_DUPLIB of the cookie header: DuplicateMode.
int duplicateModeOf(const char* cookies);

// True when library a is newer than b: a later date, or on the same day
// the title that sorts last without regard to case (R2B after R2A). The
// search script of the tool bar keeps the newest by the same rule.
bool newerLibrary(const UzSystem& a, const UzSystem& b);

// Libraries that share their whole identity, in any case, are duplicates
// of each other: the newest of them is listed, whatever the order of the
// page, and the others are the duplicates. Libraries without an identity
// are never duplicates.
class DuplicateKeys {
 public:
  // Every library of the result, before the rows are written.
  void add(const UzSystem& library);
  bool isDuplicate(const UzSystem& library) const;

 private:
  std::unordered_map<std::string, const UzSystem*> newest_;
};

}  // namespace kivo
