// Post-processing of the pages that the document server answers: the
// document buffer is copied into the output buffer in one pass and, on the
// way, rewritten for the browser's frame set (postprocess).
//
// The frame-set and tree page rewrites, the scripts and menus of document
// pages and the annotations plug into the pass through the two interfaces
// below; without them the pass leaves those places as they are.
#pragma once
#include "base/util/latin1.h"
#include "docserver/core/searchquery.h"
#include "docserver/rewrite/highlight.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

class CgiHandler;

// The annotations of one page (made per post-processing).
class PageAnnotations {
 public:
  virtual ~PageAnnotations() = default;
  // -2 failed inside, -1 no annotations for this document, 0 ready.
  virtual int state() const { return -1; }
  // At an anchor inside a heading: 1 when an annotation section opens.
  virtual int sectionStart(std::string_view /*tag*/) { return 0; }
  // The texts written into the page.
  virtual std::string sectionIcon(const char* /*an*/) { return {}; }
  virtual std::string sectionBox(const char* /*fn*/, const char* /*an*/) { return {}; }
  virtual std::string headScript() { return {}; }
  virtual std::string toolbarImages() { return {}; }
  virtual std::string toolbarButton() { return {}; }
};

// Makes the annotations of a page (FN value); null when they cannot be made.
using AnnotationFactory = std::function<std::unique_ptr<PageAnnotations>(const char* fileName, CgiHandler&)>;
// The default gives pages without annotations.
void setAnnotationFactory(AnnotationFactory factory);

// Request kinds, decided from FN before the pass.
struct PageKinds {
  bool documentFrame = false;   // kivodoc.html
  bool toolbar = false;         // kivotbar.html
  bool frameset = false;        // kivo.html, kivo2.html
  bool tree = false;            // kivotree.html
  bool contentClass = false;
  bool documentMember = false;  // a document-like name holding "html"
  // Classification.
  bool documentPage = false;    // its table of contents is built in the pass
  bool resultPage = false;
  int mom = 0;
};

// The state of one pass, for the rewrites that plug into it.
struct PagePass {
  PagePass(CgiHandler& handler, std::string_view text, const SearchQuery& search)
      : cgi(handler), in(text), query(search) {}
  CgiHandler& cgi;
  std::string_view in;       // the document
  const SearchQuery& query;  // the request's search: what the page was opened from
  size_t pos = 0;       // the input position
  PageKinds kinds;
  SearchWords words;
  bool annotationsWanted = false;
  std::unique_ptr<PageAnnotations> annotations;

  bool inTag = false;  // kept only where it counts: while search words are marked
  bool bodySeen = false;
  bool inScript = false;
  bool inAnchor = false;
  bool inHeading = false;
  bool titleAnchorPlaced = false;
  size_t titleAnchorWaitingAt = std::string_view::npos;  // heading not yet ended
  int deletedDepth = 0;
  bool annotationOpen = false;
  bool firstHeadingSeen = false;  // where notes of no section show without a TITLE anchor
  unsigned chaptersMarked = 0, chaptersLive = 0;
  bool firstScriptEndSeen = false;
  bool hasBodyMarker = false, bodyMarkerReached = false;
  std::string tocLines;  // the document page's table-of-contents lines
  unsigned hitCounter = 0;
  bool kanaChecked = false, kanaMode = false;

  // The input at the position begins with the text (without regard to case).
  bool at(std::string_view text) const { return at(pos, text); }
  bool at(size_t position, std::string_view text) const { return startsWithNoCaseAt(in, position, text); }
  // Appends to the output (growing it); false when it cannot grow.
  bool write(std::string_view text);
  // Copies count input characters as they are and moves past them.
  bool copy(size_t count);
  const char* param(const char* name) const;
};

// The page rewrites of the frame-set, tree and document-script code. Each
// hook that returns true consumed input at the position (the pass goes on
// with the next position); the defaults do nothing.
class PageRewrites {
 public:
  virtual ~PageRewrites() = default;
  // Before the pass (back-to-search text, tree renderer rewrite); 0 fails.
  virtual int prepare(PagePass& /*pass*/) { return 1; }
  // At every position of a frame-set page.
  virtual bool framesetText(PagePass& /*pass*/) { return false; }
  // Document page: at "<title".
  virtual void titleLine(PagePass& /*pass*/) {}
  // Frame-set page: at "<frameset".
  virtual bool framesetTag(PagePass& /*pass*/) { return false; }
  // Tree page: the body tag written by its script.
  virtual bool treeBody(PagePass& /*pass*/) { return false; }
  // An anchor inside a heading of a document or result page.
  virtual void chapterLine(PagePass& /*pass*/) {}
  // Texts before "</head>" (notes style and script), "</body>" (menus) and
  // after "</html>" (the table-of-contents script).
  virtual void notesStyle(PagePass& /*pass*/) {}
  virtual void notesScript(PagePass& /*pass*/) {}
  virtual void documentMenu(PagePass& /*pass*/) {}
  virtual void notesMenu(PagePass& /*pass*/) {}
  virtual void documentToc(PagePass& /*pass*/) {}
};

// The default does nothing.
void setPageRewrites(std::unique_ptr<PageRewrites> rewrites);
// Plugs the frame-set, tree and document-script rewrites into the pass
// (docserver/rewrite/pagerewrite.cpp).
void registerPageRewrites();

// Post-processes the request's document buffer into its output buffer,
// before writeResponse; 0 with the handler's error text on failure. search:
// the request's (KivoHandler::search), whose words the page marks and whose
// return address a frame set carries.
int postprocess(CgiHandler& cgi, const SearchQuery& search);
// The same with the search made only when a page is passed over: a member
// that goes as it is needs none.
int postprocess(CgiHandler& cgi, const std::function<const SearchQuery&()>& search);
// A text reply names the library's charset in its content type (ISO-8859-1,
// or EUC-JP where CharEncoding says so) by the rule of every reply
// (namedContentType); empty means text/html.
void nameTextCharset(CgiHandler& cgi);

}  // namespace kivo
