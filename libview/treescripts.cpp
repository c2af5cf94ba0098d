// The replies that serve browser code to the main page: the tree script
// (MAINFUNC) with its generated head, the context-menu script (JSBGMENU)
// and the search stub (NEWSEARCH).
#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/treebuilder.h"
#include "libview/userpref.h"

#include <string>
#include <string_view>

namespace kivo {

namespace embedded {
extern const std::string_view librarytree_js, libraryselect_js, libraryforms_js, librarymenu_js, newsearch_html;
}

namespace {

struct TreeImage {
  const char* name;
  int width, height, number;
};

// The images of the tree, in the order they are declared; the four wide
// ones are each followed by the white image.
constexpr TreeImage kTreeImages[] = {
    {"BL", 16, 20, 3},       {"CF", 16, 20, 4},        {"CL", 16, 20, 6},    {"CLM", 16, 20, 7},
    {"CLP", 16, 20, 8},      {"GCF", 16, 20, 91},      {"GRF", 16, 20, 97},  {"CT", 16, 20, 11},
    {"CTM", 16, 20, 12},     {"CTP", 16, 20, 13},      {"LI", 16, 20, 18},   {"OF", 16, 20, 21},
    {"KVO", 16, 20, 2},      {"ZHL", 16, 20, 29},      {"ZPR", 16, 20, 30},  {"ZDF", 16, 20, 28},
    {"ZSW", 16, 20, 31},     {"ZGP", 16, 20, 35},      {"SLN", 16, 20, 64},  {"publish", 40, 20, 89},
    {"downloadPB", 40, 20, 88}, {"checkbox", 28, 20, 87}, {"tick", 40, 20, 63},
};

std::string quoted(std::string_view text) { return "\"" + escapeScriptString(text) + "\""; }

}  // namespace

int TreeBuilder::mainScript() {
  CgiData& cgi = *cgi_;
  const kvoConfig& config = cgi.config;
  cgi.freeBuffer();
  if (!cgi.allocBuffer(81000)) {
    setError(lookupMessage(41, "treebuilder/3"), 81000UL);
    return 0;
  }
  cgi.contentType = "text/javascript";
  // The head follows the request's cookies and daemon address: never kept.
  cgi.flags |= kFlagNoCache;
  const char* uz = cgi.param("UZ");
  const std::string self = cgi.fullSelfUrl();
  cgi.puts("// * * *  KIVO  JavaScript  * * *\n// The library tree, its selection and tool bar actions, and the form functions.\n\n");
  cgi.printf("var idSet = 1;\nvar szSet = 1;\nvar isAgentMobile = 0;\nvar isIE11 = %d;\nvar isLibChecked = 0;\n"
             "var checkStatus = 0;\nvar checkStatus_LFV = 0;\nvar checkStatus_IS = 0;\nvar checkStatus_FS = 0;\n"
             "var checkStatus_ADV = 0;\n",
             cgi.browser().trident ? 1 : 0);
  cgi.printf("var kivoURL = %s;\nvar kivoservURL = %s;\nvar downloadURL = %s;\nvar UZaddress = %s;\nvar VR = %s;\n",
             quoted(self).c_str(), quoted(config.protocol + cgi.kivoservUrl).c_str(),
             quoted(config.downloadProgram.empty() ? "" : config.protocol + config.downloadProgram).c_str(),
             quoted(uz ? uz : "").c_str(), quoted(config.systemRelease).c_str());
  // The scripts have always been given 4096 for "UZ on the URL is allowed".
  constexpr int kPageUseUz = 0x1000;
  cgi.printf("var folderPref = \"\";\nvar LibState = %s;\nvar UseUz = %d;\nvar usenotes = %d;\n"
             "var bgcmenu_DwnLoadProgram = %s;\nvar bgcmenu_SubNotProgram = %s;\n",
             quoted(config.libstate).c_str(), config.on(kFlagAllowUzOnUrl) ? kPageUseUz : 0,
             config.on(kFlagUseNotes) ? 1 : 0, quoted(config.downloadProgram).c_str(),
             quoted(config.subNotProgram).c_str());
  std::unique_ptr<UserPref> pref = newUserPref();
  if (pref && pref->readCookies(cgi) && pref->getFolders())
    cgi.printf("folderPref = %s;\n", quoted(*pref->getFolders()).c_str());
  const std::string imageBase =
      escapeScriptString(self) + "?VR=" + escapeScriptString(config.systemRelease) + "&AC=TBIMG&IM=";
  for (const TreeImage& image : kTreeImages) {
    cgi.printf("%s = new Image (%d,%d);\n%s.src = \"%s%d\";\n", image.name, image.width, image.height, image.name,
               imageBase.c_str(), image.number);
    if (image.width > 16) cgi.printf("white = new Image (1,1);\nwhite.src = \"%s27\";\n", imageBase.c_str());
  }
  cgi.puts(embedded::librarytree_js);
  cgi.puts(embedded::libraryselect_js);
  return cgi.puts(embedded::libraryforms_js);
}

int TreeBuilder::menuScript() {
  CgiData& cgi = *cgi_;
  cgi.freeBuffer();
  if (!cgi.allocBuffer(41000)) {
    setError(lookupMessage(41, "treebuilder/3"), 41000UL);
    return 0;
  }
  cgi.contentType = "text/javascript";
  cgi.expiry = kLongExpiry;
  cgi.puts("var UserId = 0;\n");
  return cgi.puts(fillTemplate(embedded::librarymenu_js,
                               {{"BOOKMARKURL", escapeScriptString(cgi.fullSelfUrl() + "?AC=BOOKMARK")}}));
}

int TreeBuilder::newSearch() {
  CgiData& cgi = *cgi_;
  cgi.freeBuffer();
  if (!cgi.allocBuffer(51200)) {
    setError(nullptr);
    return 0;
  }
  cgi.expiry = kLongExpiry;
  const char* pattern = cgi.param("PA");
  const std::string text = pattern && *pattern ? pattern : "*";
  // A string inside an attribute: no quote of either kind can end it.
  return cgi.puts(fillTemplate(embedded::newsearch_html, {{"PATTERN", escapeAttribute(escapeScriptString(text))}}));
}

}  // namespace kivo
