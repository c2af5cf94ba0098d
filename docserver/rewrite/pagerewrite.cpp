// The rewrites that the post-processing pass applies to the library's
// frame-set page ("kivo.html"), its tree page, and the scripts and menus of
// the pages shown in the document frame.
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/rewrite/linkrewrite.h"
#include "docserver/rewrite/postprocess.h"

#include <cstring>

namespace kivo::embedded {
extern const std::string_view notesstyle_html, docmenu_html, notesmenu_html, doctoc_js;
}

namespace kivo {

namespace {

// Encodes for the URL first and escapes quotes last, since the result lands inside quoted
// attributes such as the tree frame's src. A null value gives an empty text.
std::string encoded(const char* value) { return escapeQuotes(urlEncodeDecode(kUrlEncodeValue, value ? value : "")); }

// A parameter sent with an empty value counts as not given, the same as one that is absent.
bool given(const PagePass& p, const char* name) {
  const char* v = p.param(name);
  return v && *v;
}

// The query of the search a frame set returns to (SW given): the search's
// body, collection and link depth as the request's search holds them; the
// list's switches and fields as the page's list carries them (ST in the case
// sent, BA and OD only when sent).
std::string backToSearch(const PagePass& p) {
  // NF picks the page to return to: NF=list.html gives "FN=list.html", while an absent or empty
  // NF, or SEARCH in either case, gives "AC=SEARCH".
  const char* nf = p.param("NF");
  std::string text = nf && *nf && !equalNoCase(nf, "SEARCH") ? "FN=" + encoded(nf) : std::string("AC=SEARCH");
  // Each pair brings its own separator, so an empty parameter leaves no gap. The separator is an
  // entity because the query is written into HTML.
  auto add = [&](const char* name) {
    if (given(p, name)) text += std::string("&amp;") + name + "=" + encoded(p.param(name));
  };
  add("ORPA");
  if (const std::string sl = p.query.collection.value_or(""); !sl.empty())
    text += "&amp;SL=" + encoded(sl.c_str());
  // A link depth of "0" is sent on as SW=1; any other depth adds nothing.
  if (equalNoCase(p.query.linkDepth, "0")) text += "&amp;SW=1";
  // PA stands in this list only to hold its place in the order: its value comes from the parsed
  // search body, not from the raw parameter like the others.
  for (const char* name : {"BA", "MT", "SP", "OD", "DO", "LLF", "PA", "PAT", "PAD", "PAC", "MLIDS", "IX", "STB",
                           "FB", "FC", "ST"}) {
    if (std::string_view(name) != "PA")
      add(name);
    else if (!p.query.body.empty())
      text += "&amp;PA=" + encoded(p.query.body.c_str());
  }
  // The fragment makes the browser scroll to a hit. "SearchMatch" is the anchor name that
  // postprocess gives to phrase hits, so it makes sense only when the search has a body.
  if (given(p, "ST")) {
    const char* st = p.param("ST");
    if (!p.query.body.empty() && (equalNoCase(st, "ADVSEARCH") || equalNoCase(st, "DOCSEARCH") || equalNoCase(st, "FULLTEXT")))
      text += "#SearchMatch1";
    else if (equalNoCase(st, "catchword") && given(p, "WK"))
      text += "#" + encoded(p.param("WK"));
  }
  if (given(p, "HC")) text += "&amp;CH=" + encoded(p.param("HC"));
  return text;
}

// doc.write(x) inside renderNode collects into tree_content instead.
std::optional<std::string> rewriteRenderer(std::string_view page) {
  size_t start = page.find("function renderNode(");
  if (start == std::string_view::npos) return std::nullopt;
  // The renderer is taken to reach up to the next "function "; the search starts one byte later so
  // that it does not find renderNode itself. Calls of doc.write after that point stay as they are.
  size_t end = page.find("function ", start + 1);
  if (end == std::string_view::npos) end = page.size();
  std::string out(page.substr(0, start));
  std::string_view renderer = page.substr(start, end - start);
  size_t i = 0;
  // The argument runs from after the 10 characters of "doc.write(" to the first ')'. So
  // doc.write(s); becomes tree_content[++tco_i]=s; with the semicolon copied by the next round or
  // by the append after the loop.
  for (size_t at; (at = renderer.find("doc.write(", i)) != std::string_view::npos;) {
    out.append(renderer.substr(i, at - i));
    size_t close = renderer.find(')', at + 10);
    if (close == std::string_view::npos) close = renderer.size();
    out += "tree_content[++tco_i]=";
    out.append(renderer.substr(at + 10, close - at - 10));
    i = close == renderer.size() ? close : close + 1;
  }
  out.append(renderer.substr(i));
  out.append(page.substr(end));
  return out;
}

// Text for the inside of a script string in the given quote.
std::string inString(std::string_view text, char quote) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == quote || c == '\\') out += '\\';
    // Inside a script the HTML parser would take "</" for an end tag, and "</script" would end the
    // script early. "<\/" means the same to JavaScript.
    if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      out += "<\\/";
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// One object serves page after page through the process-wide holder in postprocess.cpp, so
// whatever it keeps about a page must be reset in prepare().
class FramesetRewrites : public PageRewrites {
 public:
  // Runs before the pass reads its first byte and may replace the document's text; postprocess
  // therefore sets pass.in again afterwards. A result of 0 ends postprocess with failure, so a
  // page that needs no change must return 1.
  int prepare(PagePass& p) override {
    // Cleared before the early returns: otherwise a page could inherit the return query of the
    // page before it.
    back_.reset();
    xmlWritten_ = false;
    if (!p.kinds.frameset) return 1;
    // SW counts as soon as it is sent, even empty, unlike the parameters tested with given().
    if (p.param("SW")) back_ = backToSearch(p);
    CgiHandler& cgi = p.cgi;
    std::optional<std::string> page = rewriteRenderer(cgi.state().doc.text());
    if (!page) return 1;
    return cgi.docWriter().replace(*page);
  }

  // Called at each position the pass stops at in a frame set. True means that the text here was
  // written and pos moved past it; false leaves the byte to the other rules. Returning true
  // without moving pos would repeat the loop at the same place.
  bool framesetText(PagePass& p) override {
    if (p.pos == 0 && !xmlWritten_) {
      // The flag, not the position alone, keeps the declaration to one per page, should the loop
      // come back to position 0.
      xmlWritten_ = true;
      p.write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    }
    if (p.at("togB(branchName)")) return togB(p);
    if (p.at("function initializeTree()")) return initializeTree(p);
    if (p.at("function renderTree()")) return renderTree(p);
    if (back_ && p.at("FN=kivodoc.html")) {
      p.write(*back_);
      // The length of "FN=kivodoc.html", which the return query replaces.
      p.pos += 15;
      return true;
    }
    return false;
  }

  bool framesetTag(PagePass& p) override {
    // The 10 characters are "<frameset" and one blank, so cols must be the first attribute.
    if (!p.at(p.pos + 10, "cols=")) return false;
    std::string_view in = p.in;
    size_t close = in.find('>', p.pos);
    if (close == std::string_view::npos) return false;
    p.write("<FRAMESET cols=\"311,*\"");
    // Stops on the '>' rather than after it: the new tag was written without one, and the copy
    // below, or the pass itself when no frame follows, supplies it.
    p.pos = close;
    size_t frame = findNoCase(in, "<frame", p.pos);
    if (frame == std::string_view::npos) return true;
    p.copy(frame - p.pos);
    CgiHandler& cgi = p.cgi;
    std::string which;
    // The first of ID, DB and LI that is not empty is passed on, and the others are dropped.
    if (given(p, "ID")) which = "ID=" + encoded(p.param("ID"));
    else if (given(p, "DB")) which = "DB=" + encoded(p.param("DB"));
    else if (given(p, "LI")) which = "LI=" + encoded(p.param("LI"));
    p.write("<FRAME scrolling='NO' id='treeframe' src='" + escapeHtml(cgi.settings().protocol + cgi.state().selfUrl) +
            "?AC=TREEFRAME&amp;" + which + "&amp;FN=kivotree.html'");
    size_t tree = findNoCase(in, "kivotree.html", p.pos);
    // Skips the old frame tag through its source: 13 characters of "kivotree.html" and the closing
    // quote, which the new tag already wrote. Without that name only "<frame" is skipped, and the
    // old attributes follow the new ones.
    p.pos = tree == std::string_view::npos ? frame + 6 : std::min(in.size(), tree + 14);
    return true;
  }

  bool treeBody(PagePass& p) override {
    // The tree page writes its body tag from a script, with a backslash before each letter; the
    // pattern matches that spelling.
    if (!p.at("<\\B\\O\\D\\Y")) return false;
    size_t close = p.in.find('>', p.pos);
    if (close == std::string_view::npos) close = p.in.size() - 1;
    std::string tag(p.in.substr(p.pos, close + 1 - p.pos));
    // The loop ends because "treeInitialize" does not contain the name searched for. Both names
    // have 14 letters.
    for (size_t at; (at = tag.find("initializeTree")) != std::string::npos;) tag.replace(at, 14, "treeInitialize");
    p.write(tag);
    p.pos = close + 1;
    return true;
  }

  void titleLine(PagePass& p) override {
    std::string title;
    textBetweenTags(p.in.substr(p.pos), title);
    // Put in front of the lines collected so far, because the chapter lines may name dfT as their
    // parent and it must be assigned before they run. pos stays, so the title tag itself is still
    // copied by the pass.
    p.tocLines = "  dfT=cNDoc(\"&nbsp;" + (title.empty() ? std::string("No Title") : escapeForScript(title)) +
                 "\", \"#TOP\",0xFFFF);" + p.tocLines;
  }

  void chapterLine(PagePass& p) override {
    size_t end = findNoCase(p.in, "</a>", p.pos);
    std::string_view tag = p.in.substr(p.pos, end == std::string_view::npos ? std::string_view::npos : end + 4 - p.pos);
    ChapterAnchor a;
    chapterAnchor(tag, a);
    // An anchor without a number, a node or a parent is no chapter and adds no line. With number
    // 3, node d2, parent dfT and title Intro the line is: d2 = aNDoc(dfT, cNDoc("Intro",
    // "#CHAPTER3", 1));
    if (a.number.empty() || a.node.empty() || a.parent.empty()) return;
    p.tocLines += "\n  " + a.node + " = aNDoc(" + a.parent + ", cNDoc(\"" +
                  (a.title.empty() ? std::string("No Title") : a.title) + "\", \"#CHAPTER" + a.number + "\", 1));";
  }

  void notesStyle(PagePass& p) override { p.write(embedded::notesstyle_html); }

  void notesScript(PagePass& p) override {
    CgiHandler& cgi = p.cgi;
    // Only the address parts are escaped; the query's format already spells its separators as
    // entities, and escaping it again would break them.
    p.write(formatText("<script type=\"text/javascript\" language=\"JavaScript\" src=\"%s%s%s\"></script>\n",
                       escapeHtml(cgi.settings().protocol).c_str(), escapeHtml(cgi.state().selfUrl).c_str(),
                       formatText("?VR=%s&amp;AC=JSNOTESINLINE&amp;BL=%d&amp;INFO=%d", kReleaseCode,
                                  cgi.pageFlags().contextMenuOff ? 1 : 0, (cgi.state().flags & kFlagUseInfo) ? 1 : 0)
                           .c_str()));
  }

  void documentMenu(PagePass& p) override {
    const char* ac = p.param("AC");
    std::string text(embedded::docmenu_html);
    // Opens a block that both endings below must close with their "}". The embedded text has to
    // leave its script element open, since the end tag is added here.
    text += formatText("if(self.name=='kivodoc') { top.enableCustContextMenu = true;\nvar isContextMenuActive = "
                       "false;\nvar isMOM=%d;\n",
                       p.kinds.mom);
    text += ac && equalNoCase(ac, "info") ? "top.resetFlags=0;top.flag_info=0;\ntop.flag_CopyToClip = 0;\n}\n"
                                          : "top.resetFlags=1;\n}\n";
    p.write(text + "</script>\n");
  }

  void notesMenu(PagePass& p) override {
    std::string text(embedded::notesmenu_html);
    // The script's switch is the reverse of contextMenuOff: a page with the menu off gets false.
    text += formatText("\nenableCustContextMenu = %s;\nvar isContextMenuActive = false;\nvar isMOM=%d;\n",
                       p.cgi.pageFlags().contextMenuOff ? "false" : "true", p.kinds.mom);
    p.write(text + "</script>\n");
  }

  // Called at the "</html" tag, when the title and chapter lines have been collected. The function
  // generateDTOCTree is written even without lines, but sDocTOC is set only when there are some.
  void documentToc(PagePass& p) override {
    CgiHandler& cgi = p.cgi;
    std::string text =
        "<SCRIPT type=\"text/javascript\" language=\"JavaScript\">\nvar nextNodeIdDoc = 0;\nvar dfT = 0;\n"
        "var docTreeStatus = 0;\nvar prevChapterID = 0;\nfunction generateDTOCTree() {\n";
    text += p.tocLines;
    text += "\n\n}\n\n";
    text += fillScript(cgi, embedded::doctoc_js, {{"CURRENTURL", escapeScriptString(buildCurrentUrl(cgi, ""))}});
    if (!p.tocLines.empty())
      text += "var sDocTOC = 1;\nif (top.isIE10) top.pdfLocation = '" +
              escapeScriptString(buildCurrentUrl(cgi, "")) + "';\n";
    text += "\n</SCRIPT>\n";
    cgi.outWriter().append(text);
  }

 private:
  bool togB(PagePass& p) {
    // 16 is the length of "togB(branchName)". The old body, up to the first '}', is dropped and
    // only its '{' is looked at.
    size_t start = p.pos + 16;
    size_t close = p.in.find('}', start);
    if (close == std::string_view::npos) return false;
    std::string text = "togB(branchName)";
    // The closing text ends with two braces, one for the if and one for the function, so the
    // script balances when exactly one '{' stands before the first '}'.
    for (size_t i = start; i < close; ++i)
      if (p.in[i] == '{') text += "{\nif(currentTOCType == \"LTOC\") {\n";
    text +=
        "inID = branchName;\n"
        "if (typeof fT != 'undefined' && fT) clickOnFolderRec(fT, branchName);\n"
        "else { var kd = top.kivomain.kivodoc; if (kd && kd.dfT) clickOnFolderRec(kd.dfT, branchName); }\n"
        "setTimeout(\"treeRender(top.kivomain.prevFolderID)\", 100);\n"
        "} else {\ncurrentTOCType = 'LTOC';\ntogBnew(0);\n}\n}";
    p.write(text);
    p.pos = close + 1;
    return true;
  }

  bool initializeTree(PagePass& p) {
    // The first '}' is taken as the function's end, so the function being replaced must hold no
    // inner block.
    size_t close = p.in.find('}', p.pos);
    if (close == std::string_view::npos) return false;
    p.write(
        "function initializeTree() {\n"
        "  if (top.colTreeStatus == 1 && top.isSubLibrary == 0) { generateCTOC(2); return; }\n"
        "  if (currentTOCType == 'LTOC') {\n"
        "    if (treeStatus == 0) { generateTree(); treeStatus = 1; }\n"
        "    clickOnFolderRec(fT, inID);\n"
        "    renderTree();\n"
        "    return;\n"
        "  }\n"
        "  var kd = top.kivomain.kivodoc;\n"
        "  if (kd && kd.dfT && kd.docTreeStatus == 0) generateDTOC(0);\n"
        "  else generateDTOC(1);\n"
        "}");
    p.pos = close + 1;
    return true;
  }

  // Copies the function up to its doc.close() and slips markup into the strings that it writes.
  // Without a doc.close() nothing is written and the text passes unchanged.
  bool renderTree(PagePass& p) {
    std::string_view in = p.in;
    size_t end = in.find("doc.close()", p.pos);
    if (end == std::string_view::npos) return false;
    CgiHandler& cgi = p.cgi;
    std::string out;
    char quote = '"';
    for (size_t i = p.pos; i < end;) {
      // Remembers which quote opened the current string, because everything inserted into it must
      // be escaped for that quote.
      if (in.substr(i, 10) == "doc.write(" && i + 10 < end) quote = in[i + 10];
      if (p.at(i, "<STYLE")) {
        size_t close = in.find('>', i);
        if (close != std::string_view::npos && close < end) {
          out.append(in.substr(i, close + 1 - i));
          std::string css = "#bgoverlay{position:absolute;left:0;top:0;z-index:1000}"
                            "#filters{position:absolute;left:6px;top:36px;z-index:1005;background:#ffffff}"
                            ".context-menu{display:none;position:absolute;z-index:1020;list-style:none;margin:0;"
                            "padding:2px 0;background:#f5f5f5;border:1px solid #999999;font-size:9pt}";
          const int images[] = {140, 142, 143, 142, 140, 142, 143, 142, 135, 136};
          for (int n = 0; n < 10; ++n) {
            // A style sheet reads no entities: the plain URL.
            std::string url = toolbarImageUrl(cgi, images[n]);
            // Drops the four characters after each '&', so "a&amp;b" becomes "a&b".
            for (size_t at; (at = url.find("&amp;")) != std::string::npos;) url.erase(at + 1, 4);
            css += ".kivo-filter" + std::to_string(n) + "{background-image:url('" + url + "')}";
          }
          out += inString(css, quote);
          i = close + 1;
          continue;
        }
      }
      // This and the following cases insert before the text they match. They do not advance i, so
      // the matched text is copied byte by byte below.
      if (in.substr(i, 3) == "-->") {
        out += inString("#suggest{position:absolute;width:98%;visibility:hidden;z-index:1010;background:#ffffff;"
                        "border:1px solid #aaaaaa}",
                        quote);
      } else if (p.at(i, "bgcolor=")) {
        out += inString(" id ='context-menuLib' onmousedown='top.whichElementTree(event)' "
                        "oncontextmenu='return top.ContextMenuTree(event)' ",
                        quote);
      } else if (p.at(i, "<TABLE")) {
        out += inString("<div id='bgoverlay' style='visibility:hidden'></div><div id='filters' "
                        "style='visibility:hidden'></div><div id='suggest'></div>",
                        quote);
        // Ends the current string and its doc.write call, runs the toolbar statements, then opens
        // a new doc.write with the same quote, so the rest of the old string, from "<TABLE" on,
        // continues in it.
        out += std::string(1, quote) + ");\ndoc.write(generateTOCToolbar(null));\ntop.changePrompt(1);\ndoc.write(" +
               quote;
      } else if (p.at(i, "</BODY>")) {
        out += inString("<ul class='context-menu' id='menu_Lib'>"
                        "<li><a href='#' onclick='parent.Exp_all(1);return false;'>Expand All Folders</a></li>"
                        "<li><a href='#' onclick='parent.Exp_all(0);return false;'>Collapse All Folders</a></li>"
                        "<li><a href='#' onclick='parent.collapseThisFolder_tB(1);return false;'>Expand This Folder</a></li>"
                        "<li><a href='#' onclick='parent.collapseThisFolder_tB(0);return false;'>Collapse This Folder</a></li>"
                        "<li>&lt;CTRL + Right-Click&gt; to open browser menu</li></ul>",
                        quote);
      }
      out += in[i++];
    }
    out += "doc.close();\n";
    // 11 is the length of "doc.close()"; its semicolon is skipped too, as the line above wrote
    // one.
    size_t next = end + 11;
    if (next < in.size() && in[next] == ';') ++next;
    p.write(out);
    p.pos = next;
    return true;
  }

  // Empty when the request has no SW; links to kivodoc.html then stay as they are.
  std::optional<std::string> back_;
  bool xmlWritten_ = false;
};

}  // namespace

// Hands the object to the holder in postprocess.cpp, replacing the default one. A running pass
// keeps a reference to the held object, so this must not be called during a pass.
void registerPageRewrites() { setPageRewrites(std::make_unique<FramesetRewrites>()); }

}  // namespace kivo
