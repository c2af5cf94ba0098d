// The library main page (MAINPAGE, SEARCHEXT and the product entry): a
// frameset whose head declares the library tree as script data lines, drawn
// in the browser by the tree script; and the replies of the three scripts
// the page loads (MAINFUNC, JSBGMENU) and of the search stub (NEWSEARCH).
#pragma once
#include "base/util/record.h"
#include "base/vez/uzreply.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class CgiData;
class UzSession;

class TreeBuilder : public ErrorRecord {
 public:
  TreeBuilder(uint16_t flags, CgiData* cgi, UzSession* session);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Clears the flags and the error text and drops both references.
  void reset();
  const char* getError() const { return errorText(); }

  // Each: 1 when the reply is in the request data's output; 0 with the
  // error text set (NEWSEARCH: without one).
  int mainPage();
  int mainScript();
  int newSearch();
  int menuScript();

  // The data lines of a listing, appended to the output: the whole tree
  // (from its root) or the product view (from the product's folder).
  void writeTree(const std::vector<UzNode>& listing, bool productView);
  void writeTreeNodes(const UzNode& entry, int parent);
  void writeFlatTree(const UzNode& entry);
  void writeLibraryLeaf(const UzNode& entry, int parent);
  // The page that tells, on the next request, whether the browser keeps
  // cookies; replaces what was written so far.
  int cookieCheckPage(const char* name, const char* value);

  uint16_t flags;
  // The daemon's server comment from its version reply (" " when none).
  std::string serverComment = " ";

 private:
  void writeChildren(int level, int parent);

  CgiData* cgi_;
  UzSession* session_;
  int nodeCounter_ = 0;
  const UzNode* cursor_ = nullptr;
  const UzNode* end_ = nullptr;
  // Counters of the tree being written.
  int itemNumber_ = 0;
  int folderItemNumber_ = 0;
};

// Null when memory is short.
std::unique_ptr<TreeBuilder> newTreeBuilder(uint16_t flags, CgiData* cgi, UzSession* session);

// Pieces of the data lines, for their tests.
// A library's size in megabytes as the tree shows it.
std::string librarySizeText(long bytes);
// The local date of a time as YYYY-MM-DD; "" when it cannot be converted.
std::string libraryDateText(int64_t time);
// The <title> element of the main page from the daemon's server comment
// and the system's port (HttpdPort, ":9032").
std::string mainPageTitle(const std::string& comment, const std::string& portText);
// The cookie domain of the configured host ("/localhost"): the host when it
// holds a dot, else "".
std::string cookieDomain(const std::string& httpdHost);

}  // namespace kivo
