/*
 * Builds the HTML and script pieces that go into document pages: image links, filled scripts,
 * extra body attributes, the identity paragraph, and the contents and tree scripts. Script texts
 * pass through fillScript, which puts in the image addresses and leaves the other places to
 * fillTemplate. The handler's methods append to the output buffer, except the context-menu script,
 * which takes over the document buffer. The body tag depends on the page flags, so these must be
 * set before it is written.
 */
#include "base/web/pageblocks.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

namespace embedded {
extern const std::string_view treesupport_js, documenttoc_js, collectiontoc_js, tocfilters_js, treestatus_js,
    contextmenu_js, bodyonload_txt, bodyonloadinfo_txt, bodyonloadpdf_txt, collectiontree_js;
}

namespace scripts {
std::string_view treeSupport() { return embedded::treesupport_js; }
std::string_view documentToc() { return embedded::documenttoc_js; }
std::string_view collectionToc() { return embedded::collectiontoc_js; }
std::string_view tocFilters() { return embedded::tocfilters_js; }
std::string_view treeStatus() { return embedded::treestatus_js; }
std::string_view contextMenu() { return embedded::contextmenu_js; }
std::string_view bodyOnload() { return embedded::bodyonload_txt; }
std::string_view bodyOnloadInfo() { return embedded::bodyonloadinfo_txt; }
std::string_view collectionTree() { return embedded::collectiontree_js; }
}  // namespace scripts

namespace {


// Tells only whether the parameter was given: one with an empty value counts as well.
bool hasValue(const char* p) { return p != nullptr; }

}  // namespace

std::string toolbarImageUrl(const CgiHandler& cgi, int number) {
  // Only the address in front is escaped. The query already holds its ampersands as entities, and
  // escaping it again would spoil them.
  return escapeAttribute(cgi.settings().protocol + cgi.state().selfUrl) + "?VR=" + kReleaseCode +
         "&amp;AC=TBIMG&amp;IM=" + std::to_string(number);
}

std::string fillScript(const CgiHandler& cgi, std::string_view script,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // Image places first; the named places of the result are filled after.
  std::string withImages;
  withImages.reserve(script.size() + 1024);
  size_t i = 0;
  while (i < script.size()) {
    size_t at = script.find("@IMG", i);
    if (at == std::string_view::npos) break;
    // Looks for the end of the digits. In "a@IMG12@b" the place starts at 1, the digits end at 7
    // where the closing @ stands, so image 12 is linked and the scan goes on at 8.
    size_t end = at + 4;
    while (end < script.size() && isDigit(script[end])) ++end;
    withImages.append(script.substr(i, at - i));
    if (end > at + 4 && end < script.size() && script[end] == '@') {
      int number = std::atoi(std::string(script.substr(at + 4, end - at - 4)).c_str());
      // A script string holds the address itself; scripts escape it where
      // they write it into HTML.
      withImages += escapeScriptString(cgi.settings().protocol + cgi.state().selfUrl + "?VR=" + kReleaseCode +
                                       "&AC=TBIMG&IM=" + std::to_string(number));
      i = end + 1;
    } else {
      // No image place, for want of a digit or the closing @. Only the @ is copied and the scan
      // goes on right after it, so a name such as "@IMGX@" reaches fillTemplate unharmed.
      withImages += '@';
      i = at + 1;
    }
  }
  withImages.append(script.substr(i));
  return fillTemplate(withImages, values);
}

// ---- body tag ----

size_t CgiHandler::bodyTagScript(size_t& position) {
  // Adds attributes to the body tag whose own attributes begin at position in the document, and
  // returns how many bytes the output grew by. The position itself is left as it was.
  const size_t start = state().output.length;
  std::string_view text = state().doc.text();
  size_t from = std::min(position, text.size());
  size_t close = text.find('>', from);
  // The tag's text runs to the next > or to the end of the page, and at most 1023 bytes of it are
  // looked at.
  std::string_view tag = text.substr(from, std::min<size_t>(close == std::string_view::npos ? text.size() - from
                                                                                             : close - from,
                                                            1023));
  bool hasAttributes = tag.find_first_not_of(" \t\r\n/") != std::string_view::npos;
  std::string tagText(tag);
  bool ownOnload = false;
  if (hasAttributes && findNoCase(tagText.c_str(), "onload")) {
    state().flags &= ~kFlagNoFrames;
    ownOnload = true;
  } else if (!hasAttributes && !settings_.bodyAttributes.empty()) {
    // The configured attributes serve only a bare tag; a page that brings attributes of its own
    // keeps just those.
    outWriter().append(" " + settings_.bodyAttributes);
  }
  if (tagText.find("replaceTopUrl();") != std::string::npos) ownOnload = true;
  // With this bit set no id or handler is written, but configured attributes added above still
  // count in the result.
  if (state().optionBits & 0x100) return state().output.length - start;
  outWriter().append(" ");

  const PageFlags& page = pageFlags();
  const char* ac = pageParam("AC");
  bool infoAction = ac && equalNoCase(ac, "info");
  std::string_view id = "id=\"cmenu-doc\"";
  std::string_view handler = ";top.whichElement(event)";
  // The info page keeps the defaults above. Elsewhere a notes page without Flash gets the context
  // area, a document-menu page without Flash keeps the defaults, and the rest, any page with Flash
  // included, get a blank id and an empty statement.
  if (!infoAction) {
    if (page.notesPage && !page.swfPage) {
      id = "id=\"context-area\"";
      handler = ";whichElement(event)";
    } else if (!page.docMenuPage || page.swfPage) {
      id = " ";
      handler = ";";
    }
  }
  const bool modernScripts = state().request().browser().hasModernScripts();
  // A page with an onload of its own is left alone, because browsers keep only the first of two
  // attributes of the same name.
  if ((state().flags & kFlagFrameSync) && !ownOnload) {
    std::string folder = std::to_string(state().retrievalNumber);
    std::string library = std::to_string(state().libraryNumber);
    std::string pdf = modernScripts ? std::string(embedded::bodyonloadpdf_txt) : std::string();
    outWriter().append(
        fillTemplate(infoAction ? scripts::bodyOnloadInfo() : scripts::bodyOnload(),
                     {{"ID", id}, {"FOLDER", folder}, {"LIBRARY", library}, {"HANDLER", handler}, {"PDF", pdf}}));
  }
  // A result page in a window of its own has no frameset's menu on top.
  if (!(modernScripts && hasValue(pageParam("FN"))) && (hasValue(pageParam("TI")) || hasValue(pageParam("CW")))) {
    // Older browsers get here with TI or CW whether or not FN is given. Their handler goes by the
    // window's name, while the newer one asks whether the top window has the function.
    outWriter().append(modernScripts
                           ? " id=\"srchBody\" onmousedown=\"if(top.whichElement){ top.whichElement(event); }\""
                           : " id=\"srchBody\" onmousedown=\"if(self.name=='kivodoc'){ top.whichElement(event); }\"");
  }
  return state().output.length - start;
}

// ---- identity block ----

int CgiHandler::identityBlock(size_t& position) {
  // Returns 1 whether or not a block was written. The position moves only when a TOP anchor is
  // taken over.
  std::string_view text = state().doc.text();
  // Most pages have no identity block: their generator alone says so,
  // without reading every attribute of the page.
  if (metaAttribute(text, kMetaGenerator).find("ZOVOdezo") == std::string::npos) return 1;
  MetaAttributes meta;
  parseMetaAttributes(meta, text);
  outWriter().append("<p align=\"right\" class=\"IDENTITY\">");
  std::string_view rest = text.substr(std::min(position, text.size()));
  for (std::string_view top : {std::string_view("<a name=\"TOP\">&nbsp;</a>"), std::string_view("<a name=TOP>&nbsp;</a>")}) {
    if (rest.substr(0, top.size()) == top) {
      // The anchor is written inside the paragraph instead, so the position steps past it to keep
      // it from appearing twice. Only an anchor standing exactly at the position counts, with or
      // without quotes around its name.
      position += top.size();
      outWriter().append("<a name=\"TOP\">&nbsp;</a>");
      break;
    }
  }
  outWriter().append("<font size=\"2\">" + meta[kMetaDocName] + "<br />" + meta[kMetaDocNo] + " " + meta[kMetaRev] +
                     "</font><hr align=\"right\" size=\"1\" width=\"200\"></p>\n");
  return 1;
}

// ---- scripts ----

size_t CgiHandler::tocScripts() {
  // The image links in the scripts are built on the self URL, so without one nothing is written.
  if (state().selfUrl.empty()) return 0;
  const size_t start = state().output.length;
  outWriter().append(fillScript(*this, scripts::treeSupport(), {{"NOTES", "0"}}));
  outWriter().append(fillScript(*this, scripts::documentToc()));
  outWriter().append(fillScript(*this, scripts::tocFilters()));
  outWriter().append(fillScript(*this, scripts::collectionToc()));
  return state().output.length - start;
}

size_t CgiHandler::treeStatusScript() {
  if (state().selfUrl.empty()) return 0;
  const size_t start = state().output.length;
  outWriter().append(fillScript(*this, scripts::treeStatus()));
  return state().output.length - start;
}

int CgiHandler::contextMenuScript() {
  if (!allocDocBuffer(131072)) return 0;
  // The script replaces whatever the document buffer held, starting at its first byte.
  state().doc.length = 0;
  std::string info = (state().flags & kFlagUseInfo) ? "1" : "0";
  // The settings and the self URL land inside script strings and are escaped for that; INFO is a
  // plain 0 or 1 and needs none.
  std::string script = fillScript(*this, scripts::contextMenu(),
                                  {{"NOTESCAT", escapeScriptString(settings_.notesCategory)},
                                   {"INFO", info},
                                   {"PROTOCOL", escapeScriptString(settings_.protocol)},
                                   {"SELFURL", escapeScriptString(state().selfUrl)}});
  return docWriter().append(script);
}

}  // namespace kivo
