// The document server's handler as the program makes it: the request-wide
// state of KivoHandler with the server's own pages (this folder), and the
// action table that also holds those of search/, compare/ and annotations/.
#pragma once
#include "docserver/core/kivohandler.h"

#include <memory>
#include <string>

namespace kivo {

class UzSession;

class KivoPageHandler final : public KivoHandler {
 public:
  // Registers the template-tag hook with the CgiHandler and the frame-set
  // rewrites with post-processing.
  explicit KivoPageHandler(CgiHandler& cgi);
  ~KivoPageHandler();

  // Every action of the server: those of this folder, then those that
  // search/, compare/ and annotations/ give.
  static const PageActions<KivoHandler>& actionTable();

  // ---- pages ----
  // The document, link or library the request names, or the one an action
  // set in its own list. What the library's frameset is opened with goes
  // into the page's own list.
  int showDocument();
  int showDocument(ParamList& params);
  // A library member sent as it is (images, PDFs).
  int serveImage();
  // The library's frameset page (kind 0 or 3), of the library the
  // parameters name (the page's own list, or an action's); its address
  // for the main frame carries those parameters, with the values of an
  // external entry set over them in that list.
  int mainFrameset(int kind);
  int mainFrameset(int kind, ParamList& params);
  // The main frame with the document frame only (action DOCNOTREE): BC
  // tells what the document frame loads.
  int docNoTree();
  // Whether the first SDI document list of the library (number text) was
  // read and has no USER-INFO; 0 on every failure, without an error text.
  int sdiLacksUserInfo(const char* library);
  // The same library and document in the language LU, or the entry of a
  // library from outside (EXT): the page that re-targets the frameset.
  int changeLanguage();
  // The information page of the request's document (action INFO).
  int showInfo();
  // The version page (action ABOUT).
  int about();
  // The window that offers the frameset's link for a bookmark.
  int bookmark();
  // Printing is the browser's: always 0 with message 25.
  int print();
  // PRINTA4 (paper 0) and PRINTUS (1): the paper size, then PRINT.
  int printPaper(int paper);
  // The scaffold of the instant-search result page.
  int instantPage();
  // The toolbar frame's page (action TOOLBAR).
  int toolbarPage();
  // Option elements of the multilevel structure below ID (document buffer).
  int multilevelSelect();

  // ---- template tags (each writes into the output buffer) ----
  int tagListServ();
  int tagServName();
  int tagProgInfo();
  // mode 0: table rows, 1: option elements.
  int tagListDb(const std::string& server, const std::string& pattern, int mode);
  int tagKivoMain();
  int tagDbName();
  int tagUzAddr();
  int tagRootId();
  int tagCompare(const std::string& server, const std::string& pattern);

  // ---- library listings ----
  // Reorders the LIST reply's libraries: 1 by label, 2 by date (newest first).
  int sortLibraries(UzReply& reply, int order);
  int libraryRows(UzSession& session, const UzReply& reply, const std::string& pattern,
                  const std::string& suffix);
  int optionList(UzSession& session, const UzReply& reply, const std::string& pattern);

 private:
  int blankPage();
  int conref();
  // LINK of the request's list, or of an action's own.
  int linkAction(ParamList& params);
};

// Null when memory is short.
std::unique_ptr<KivoPageHandler> newKivoHandler(CgiHandler& cgi);

// The hook of template comments: text starts after "<!--@@" and ends before
// the comment's '>'. 1 when the comment is replaced by what the tag wrote.
int expandTemplateTag(KivoPageHandler& handler, const char* text);

// Action TREEFRAME: the tree frame's page; 1 or 0.
int treeFrameAction(KivoHandler& handler);

}  // namespace kivo
