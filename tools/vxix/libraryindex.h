// What the index build tool reads from a library's HTML members: the plain
// text, title, document number, catchwords and numbered chapter titles, and
// the six VXIX members made from them, with the five metadata members of
// the instant search (one line per folder page and document, all in the
// same order).
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/search/vxixwriter.h"

namespace kivo::tools {

struct HtmlDocument {
  std::string title;     // text of <title>
  std::string docno;     // content of <meta name="DOCNO">
  std::vector<std::string> catchwords;  // names of "KW:" anchors, '_' read as blank
  std::vector<std::pair<std::string, std::string>> topics;  // chapter number, title
  std::string text;      // body text, tags left out, entities decoded
  bool euc = false;      // the page declares EUC-JP
};

// The text of an HTML fragment: tags and script/style contents become
// blanks, entities are decoded (Latin-1; others become blanks).
std::string htmlText(std::string_view html);

HtmlDocument readHtmlDocument(std::string_view html);

// Folder pages (h_N.html) and the start page are not documents of their own.
bool isFolderPage(std::string_view member);

// The index members of a library, fed one member at a time in archive
// order, so that no more than one page is held at once. PDF members with a
// title in their comment are added to the title index.
class LibraryIndexBuilder {
 public:
  LibraryIndexBuilder();
  // comment: the member's archive comment (its category "CAT:").
  void addMember(std::string_view name, std::string_view data, std::string_view comment = "");
  // Member name -> index or metadata bytes.
  std::map<std::string, std::string> build();
  // The same members apart: the index writers (which can write to a file
  // without holding the index whole) and the metadata texts.
  // Ends the feeding: the PDF titles join the title index.
  std::vector<std::pair<std::string, const daemon::VxixWriter*>> indexWriters();
  // Moved out, not copied: the texts are the largest thing left in memory
  // when the archive is written.
  std::map<std::string, std::string> takeMetadata();

 private:
  daemon::VxixWriter fulltext_, title_, ctw_, docno_, topictitle_, folder_;
  std::string ctwLines_, topicLines_, titleLines_, bitmapLines_, docnoLines_;
  // PDF members and their titles, for the title index only: the other
  // indexes and the metadata list the pages alone.
  std::vector<std::pair<std::string, std::string>> pdfTitles_;
  bool anyEuc_ = false;  // a page declared EUC-JP: so is the library
};

// All at once from the members' names and data, in archive order.
std::map<std::string, std::string> buildLibraryIndexes(
    const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace kivo::tools
