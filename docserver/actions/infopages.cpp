// The small pages the frameset opens: document information, the version
// page, the bookmark window, the print actions and the scaffold of the
// instant-search results.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/core/identity.h"
#include "docserver/search/searchactions.h"

#include <cstring>

namespace kivo::embedded {
extern const std::string_view info_html, about_html, bookmark_html, instant_html;
}

namespace kivo {

namespace {

constexpr size_t kInfoBufferSize = 16000;
constexpr size_t kInfoHeaderSize = 6144;
constexpr size_t kInfoPageSize = 8000;
constexpr size_t kAboutSize = 8000;
constexpr size_t kBookmarkSize = 3000;
constexpr size_t kInstantSize = 1310720;

std::string xhtmlStart() { return std::string(pages::doctype()) + std::string(pages::htmlElement()); }

// A meta value is attribute text of the document: its entities stay, but
// nothing of it may open a tag of the page.
std::string metaText(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

int KivoPageHandler::showInfo() {
  if (!freshDocBuffer(cgi_, errors(), kInfoBufferSize, 32, "kivohandler/21")) return 0;
  if (!cgi_.checkServer()) {
    setError(lookupMessage(33, "kivohandler/22"), cgi_.state().errorText());
    return 0;
  }
  if (const char* dt = cgi_.state().param("DT"); dt && !equalNoCase(dt, "VX")) {
    setError(lookupMessage(34, "kivohandler/23"), escapeHtml(dt).c_str());
    return 0;
  }
  {
    // The information is about the document, not a chapter of it: with CH
    // the link would become a redirect to the document. The link is
    // resolved without it; the request keeps it.
    ParamList p(cgi_.state().params().caseInsensitive());
    p.assign(cgi_.state().params());
    if (ParamPair* ch = p.find("CH")) p.remove(ch);
    std::unique_ptr<SearchActions> search = newSearchActions(cgi_, p);
    if (!search) {
      setError(lookupMessage(0, "kivohandler/79"), "SearchActions");
      return 0;
    }
    if (search->resolveLink(*this) != 1) {
      setError("%s", lookupMessage(35, "kivohandler/24"));
      return 0;
    }
  }
  // The member could not be fetched: its error page is written.
  if (cgi_.state().flags & kFlagOutputWritten) return 1;

  const std::string_view document = cgi_.state().doc.text();
  std::string header(document.substr(0, kInfoHeaderSize - 1));
  if (!freshDocBuffer(cgi_, cgi_.state(), kInfoPageSize, 37, "kivohandler/26")) return 0;

  MetaAttributes meta;
  const bool japanese = parseMetaAttributes(meta, header);
  for (std::string& value : meta) value = metaText(value);
  const std::string heading = escapeHtml(lookupUiText(9));
  std::string page = std::string("<?xml version=\"1.0\" encoding=\"") + (japanese ? "euc-jp" : "UTF-8") + "\"?>\n" +
                     xhtmlStart();
  page += fillTemplate(
      embedded::info_html,
      {{"CHARSETMETA", japanese ? "<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\" />\n" : ""},
       {"HEADING", heading},
       {"LOGO", std::string("voz:/kivo?VR=") + kReleaseCode + "&amp;AC=tbimg&amp;IM=13"},
       {"CONFIDENTIALITY", meta[kMetaConfidentiality]},
       {"DOCNAME", meta[kMetaDocName]},
       {"PREP", meta[kMetaPrep]},
       {"DOCNO", meta[kMetaDocNo]},
       {"APPROVED", escapeHtml(lookupUiText(14))},
       {"APPR", meta[kMetaAppr]},
       {"CHECKED", escapeHtml(lookupUiText(15))},
       {"CHECKEDBY", meta[kMetaChecked]},
       {"DATE", escapeHtml(lookupUiText(11))},
       {"DATEVALUE", meta[kMetaDate]},
       {"REV", escapeHtml(lookupUiText(12))},
       {"REVVALUE", meta[kMetaRev]},
       {"REF", meta[kMetaRef]}});
  page += "<h2 align=\"right\"><font class=\"SHORTTITLE\">" + meta[kMetaCtw] + "</font></h2>\n";
  page += "<h1 align=\"left\">" + meta[kMetaTitle] + "</h1>\n";
  for (size_t slot : {kMetaSubTitle, kMetaEngTitle})
    if (meta[slot] != "&nbsp;") page += "<h2 align=\"left\"><font class=\"SUBTITLE\">" + meta[slot] + "</font></h2>\n";
  if (!cgi_.docWriter().append(page) || !cgi_.endPage()) return 0;
  cgi_.state().flags |= kFlagNoMarking;
  return 1;
}

int KivoPageHandler::about() {
  if (!freshDocBuffer(cgi_, errors(), kAboutSize, 59, "kivohandler/44")) return 0;
  // The program's name and its platform text are two words.
  const std::string name = std::string(lookupUiText(52)) + " " + lookupUiText(54);
  const std::string identity =
      std::string(lookupUiText(55)) + lookupUiText(52) + " " + kKivoservIdentity.productNumber + " " + kReleaseCode;
  if (!cgi_.docWriter().append(xhtmlStart() +
                               fillTemplate(embedded::about_html, {{"TITLE", escapeHtml(lookupUiText(51))},
                                                                   {"NAME", escapeHtml(name)},
                                                                   {"IDENTITY", escapeHtml(identity)}})))
    return 0;
  return cgi_.endPage();
}

int KivoPageHandler::bookmark() {
  if (!freshDocBuffer(cgi_, errors(), kBookmarkSize, 44, "kivohandler/31")) return 0;
  return cgi_.docWriter().append(xhtmlStart() + std::string(embedded::bookmark_html));
}

int KivoPageHandler::print() {
  setError("%s", lookupMessage(25, "kivohandler/14"));
  return 0;
}

int KivoPageHandler::printPaper(int paper) {
  if (cgi_.state().paperSize.empty()) cgi_.state().paperSize = paper == 0 ? "A4" : "US";
  // The action goes to the dispatch as it is: nothing after it reads AC
  // (printing always ends with the error page).
  if (dispatchAction("PRINT") == 1) {
    cgi_.state().flags |= kFlagOutputWritten;
    return 1;
  }
  return 0;
}

int KivoPageHandler::instantPage() {
  cgi_.freeDocBuffer();
  if (!cgi_.allocDocBuffer(kInstantSize)) return 0;
  cgi_.state().doc.length = 0;
  if (!nonEmpty(cgi_.state().param("ID")) && !nonEmpty(cgi_.state().param("LI")) &&
      !nonEmpty(cgi_.state().param("DB"))) {
    setError("%s", lookupMessage(82, "kivohandler/87"));
    return 0;
  }
  const std::string images =
      escapeHtml(cgi_.settings().protocol + cgi_.state().selfUrl + "?VR=" + kReleaseCode + "&AC=tbimg&IM=");
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xhtmlStart() +
                           fillTemplate(embedded::instant_html, {{"IMAGES", images}});
  if (!cgi_.docWriter().append(page) || !cgi_.endPage()) return 0;
  cgi_.state().flags |= kFlagNoMarking;
  return 1;
}

}  // namespace kivo
