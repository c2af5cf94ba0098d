// The writer of result lists and comparison tables: search result pages,
// their hit rows and the tables of both compares are made of its pieces.
// It owns no page; every piece goes through the KvoOutput its creator
// bound to the request's CgiHandler.
#pragma once
#include "docserver/core/kvooutput.h"
#include "docserver/core/searchkind.h"
#include "docserver/core/searchquery.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class CgiHandler;

// The least width of a result list's title column, in pixels: the title
// takes what the identity and type columns leave, and the list fits a
// 1024-pixel window beside the tree.
inline constexpr int kResultTitleMinWidth = 200;

// A built-in image of a document row (served by the action TBIMG).
struct IconEntry {
  int image = 0;
  const char* label = "";
  std::optional<std::string> ownedLabel;  // set by setIconText; no output reads it
};

// One hit row as the result page hands it over: the hit's texts, where its
// links lead and how its words are marked. An empty text is one not given.
struct HitRowArgs {
  std::string library;          // the hit's databaseId
  std::string libraryDatabase;  // the file name found by the library's identity
  std::string member;           // a name beginning with 'h' is a folder
  int linkMode = 0;             // 1: LINKEXT links (document searches)
  std::string title;            // "keyword: title" when keywordPrefixed
  std::string englishTitle, subtitle, context;
  int hitType = 0;
  int parity = 0;
  int changeCode = 0;           // 0 for hits (compare rows have theirs)
  unsigned typeBits = 0;        // the search's index bits; the row shows nothing of them
  std::string oneLibrary;       // SL: links open through openDoc
  std::string typeName;
  std::string titlePattern;
  std::string extension;        // EXTN: an external file
  std::string anchorList;       // keywords or topics, '|'-separated
  int catchwordRank = 2;
  int topicRank = 2;
  int keywordPrefixed = 0;
  std::string libraryIdentity;
};

// What the header row of a result list shows: its sort links, the sort
// image of the sorted columns and the two display checkboxes.
struct ListHeader {
  struct Column {
    const char* word;   // BA value
    const char* label;  // link text
    const char* image;  // name of its sort image
  };
  static constexpr std::array<Column, 3> kColumns = {
      {{"TITLE", "Title", "sort_title"}, {"TYPE", "Type", "sort_type"}, {"IDENTITY", "Identity", "sort_identity"}}};

  bool multi = false;          // a list over libraries: its calls reload from refreshUrl
  std::string refreshUrl;      // escaped for an attribute
  int next = 0, base = 0;      // the order a sort link asks for, and its base
  int sortImage = 96;
  std::array<bool, 3> sorted = {false, false, false};  // per column: shows the sort image
  bool titlesOn = false, contextOn = false;
  std::string spacerHeight;    // the spacer row of a single-library list; empty: none
  std::string spacerUrl;
  bool bodyTextDivider = false;  // an advanced search with body text only
};

// What one hit row shows (docserver/search/hitrow.cpp).
struct HitRowModel;

class KvoHtmlFormat {
 public:
  static constexpr size_t kIconCount = 14;
  static constexpr uint16_t kCentred = 0x1;
  static constexpr uint16_t kMatchAnchor = 0x2;

  explicit KvoHtmlFormat(KvoOutput& output);
  KvoHtmlFormat(const KvoHtmlFormat&) = delete;
  KvoHtmlFormat& operator=(const KvoHtmlFormat&) = delete;

  // Operations, in the order of the formatter's table; the first, destroy,
  // is the destructor. Writers return 1; compareRow and hitRow 0.
  // The bytes to reserve for a page of that many rows (hits, library rows
  // and headers), never the documents a count stands for; a page that
  // needs more grows.
  size_t estimatePageSize(size_t rows) const { return rows * 1000 + 4000; }
  int pageHead(const char* title, const char* charset);
  int pageFoot();
  int tableStart();
  int tableEnd();
  int colourCell(const char* colour);
  int rowStart(int parity);
  int rowEnd();
  int compareRow(const char* library, const char* member, int linkMode, int unused, const char* title,
                 const char* subtitle, const char* note, int hitType, int parity, const char* changeCode);
  int hitRow(const HitRowArgs& row);  // docserver/search/hitrow.cpp
  int raw(std::string_view text);
  int noteRow(std::string_view fragment);
  int openTag(const char* tag);
  int closeTag(const char* tag);
  int tableHead(std::string_view title);
  int textBlock(std::string_view text, const char* tag, int centred);
  int boldLine(std::string_view label, std::string_view text, int centred);
  int rule();
  int compareHeader(const char* oldLabel, const char* newLabel);
  int searchHead(std::string_view title, int columns);
  int boxHead(std::string_view title);
  int titleRow(std::string_view text, int centred);
  int titleIdentityHeader();
  // What the change icons of a compare list mean, one line over the list.
  int compareLegend();
  int listHeader();
  int countLine(const char* countText, const char* note, int withSpacer);
  int emptyRow();
  int setIconText(int image, const char* text);

  uint16_t displayFlags = 0;
  KvoOutput& output() { return output_; }
  // The search's query the rows and headers read; without one, the
  // request's. The writer keeps the pointer: the query outlives it.
  void setQuery(const SearchQuery* query) { query_ = query; }
  const std::array<IconEntry, kIconCount>& icons() const { return icons_; }

  // The icon of a document row from its change code and member name.
  static size_t iconIndex(const char* changeCode, const char* member);
  // "voz:/kivo?VR=<release>&amp;AC=TBIMG&amp;IM=<image>".
  static std::string imageUrl(int image);

 private:
  // The list header from the request and the query (read through
  // listHeaderQuery).
  ListHeader listHeaderModel();
  // Nullopt when the member has no document number (no row).
  std::optional<HitRowModel> hitRowModel(const HitRowArgs& row);
  void writeHitRow(const HitRowModel& row);
  void writeListHeader(const ListHeader& header);
  CgiHandler& cgi();
  std::string param(const char* name);
  bool hasValue(const char* name);
  const SearchQuery& query();

  KvoOutput& output_;
  const SearchQuery* query_ = nullptr;
  std::optional<SearchQuery> requestQuery_;
  std::array<IconEntry, kIconCount> icons_;
};

// Null when memory is short.
std::unique_ptr<KvoHtmlFormat> newKvoHtmlFormat(KvoOutput& output);

// The text begins with the prefix, without regard to case.
bool startsNoCase(std::string_view text, std::string_view prefix);

// A title or label from an index or archive as HTML text: entities it
// holds stay, bare '&', '<', '>' and quotes are escaped, line ends become
// blanks.
std::string titleHtml(std::string_view text);

// ---- texts of the hit rows (docserver/search/hitrow.cpp) ----

// The words of a search expression for bold marking: operators become '&'
// (or '!'), wildcards and braces separators. rowMark is the row's catchword
// rank ('_' reads as '/' unless it is 0 or 1); titleWords makes '-' between
// two words a separator too.
std::string exprToWords(std::string_view expression, int rowMark, bool titleWords = false);
// The text with every occurrence of every pattern word in bold (longest
// words first; entities and earlier marks are left alone). titleMode skips
// the part up to the first ':'; skipBlanks lets a blank of the text count
// as nothing (identities written with blanks between digits).
std::string boldMatches(std::string_view text, std::string_view pattern, bool titleMode = false,
                        bool skipBlanks = false);
// "Folder&nbsp;path:&nbsp;" and the path of a folder title "a|b|title".
std::string folderPathText(std::string_view title);
}  // namespace kivo
