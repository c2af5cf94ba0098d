// The main frame without the library tree (action DOCNOTREE), and whether a
// library's SDI document list lacks its user information.
#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "base/web/cgipages.h"
#include "docserver/kivohandler.h"
#include "docserver/pagetext.h"

namespace kivo::embedded {
extern const std::string_view docnotree_html;
}

namespace kivo {

namespace {
constexpr size_t kDocNoTreeSize = 50000;
}  // namespace

int KivoHandler::docNoTree() {
  cgi_.freeDocBuffer();
  if (!cgi_.allocDocBuffer(kDocNoTreeSize)) {
    cgi_.setError(lookupMessage(44, "kivohandler/31"), static_cast<unsigned long>(kDocNoTreeSize));
    return 0;
  }
  cgi_.doc.length = 0;
  std::string background = "FFFFFF";

  const std::string bc = paramText(cgi_, "BC");
  if (bc.empty()) {
    setError("%s", lookupMessage(45, "kivohandler/32"));
    return 0;
  }
  std::string url;  // plain text; escaped for the attribute below
  if (bc == "EXTFUNC") {
    const char* xf = cgi_.param("XF");
    if (!xf) {
      setError("%s", lookupMessage(46, "kivohandler/33"));
      return 0;
    }
    // XF comes as the frameset serialized it ("a=1&amp;b=2"): plain text
    // first, so that escaping it for the attribute keeps the URL and takes
    // away everything that could leave the attribute.
    url = "voz:/kivo?" + plainAmpersands(xf);
  } else if (bc == "OLDLIB") {
    const char* db = cgi_.param("DB");
    const char* fn = cgi_.param("FN");
    const char* id = cgi_.param("ID");
    if (!db || !fn || !id) {
      setError("%s", lookupMessage(47, "kivohandler/34"));
      return 0;
    }
    background = "006699";
    url = "voz:/kivo?ID=" + encodeUrlComponent(id) + "&DB=" + encodeUrlComponent(db) + "&FN=" + encodeUrlComponent(fn);
  } else {
    // SUB_MAIN for folders; any other value is the document frame's action.
    const std::string id = paramText(cgi_, "ID");
    url = id.empty() ? "voz:/kivo?AC=" + encodeUrlComponent(bc)
                     : "voz:/kivo?ID=" + encodeUrlComponent(id) + "&AC=" + encodeUrlComponent(bc);
  }
  return writeDoc(cgi_, fillTemplate(embedded::docnotree_html,
                                     {{"BACKGROUND", background}, {"DOCUMENT", escapeAttribute(url)}}));
}

// Reading the SDI document list ("*_sd1.sgml") needs the SGML document
// engine, which this server does not carry: the list counts as unread, so
// the frameset declares the information type 'OVU', as for a library
// without such a list.
int KivoHandler::sdiLacksUserInfo(const char*) { return 0; }

}  // namespace kivo
