// The main frame without the library tree (action DOCNOTREE), and whether a
// library's SDI document list lacks its user information.
#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"
#include "sgml/sdi.h"

#include <vector>

namespace kivo::embedded {
extern const std::string_view docnotree_html;
}

namespace kivo {

namespace {
constexpr size_t kDocNoTreeSize = 50000;
}  // namespace

int KivoPageHandler::docNoTree() {
  if (!freshDocBuffer(cgi_, cgi_.state(), kDocNoTreeSize, 44, "kivohandler/31")) return 0;
  std::string background = "FFFFFF";

  const std::string bc = paramText(cgi_, "BC");
  if (bc.empty()) {
    setError("%s", lookupMessage(45, "kivohandler/32"));
    return 0;
  }
  std::string url;  // plain text; escaped for the attribute below
  if (bc == "EXTFUNC") {
    const char* xf = cgi_.state().param("XF");
    if (!xf) {
      setError("%s", lookupMessage(46, "kivohandler/33"));
      return 0;
    }
    // XF comes as the frameset serialized it ("a=1&amp;b=2"): plain text
    // first, so that escaping it for the attribute keeps the URL and takes
    // away everything that could leave the attribute.
    url = "voz:/kivo?" + plainAmpersands(xf);
  } else if (bc == "OLDLIB") {
    const char* db = cgi_.state().param("DB");
    const char* fn = cgi_.state().param("FN");
    const char* id = cgi_.state().param("ID");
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
  return cgi_.docWriter().append(
      fillTemplate(embedded::docnotree_html, {{"BACKGROUND", background}, {"DOCUMENT", escapeAttribute(url)}}));
}

namespace {

// A document list larger than this is no list the frameset should wait for.
constexpr uint64_t kMaxSdiSize = 64u << 20;

bool listed(const UzReply* r) { return r && (r->status == 200 || r->status == 577 || r->status == 578); }

}  // namespace

// 1 when the library's first SDI document list ("*_sd1.sgml") was read and
// has no USER-INFO; 0 otherwise, failures included.
int KivoPageHandler::sdiLacksUserInfo(const char* library) {
  UzSession* session = cgi_.session();
  if (!session || !library || !*library) return 0;
  auto sdi = sgml::newSdi(0);
  if (!sdi) return 0;
  UzReplyPtr listing = session->contv(library, "*_sd1.sgml");
  if (!listed(listing.get()) || listing->members.empty()) return 0;
  const UzMember& member = listing->members.front();
  if (member.database.empty() || member.member.empty() || member.length == 0 || member.length > kMaxSdiSize)
    return 0;
  // The buffer holds exactly the listed size: a member that changed in
  // between does not arrive complete.
  std::vector<char> buffer(member.length + 1);
  size_t received = 0;
  UzReplyPtr retrieved = session->retrToMemory(member.database, member.member, buffer.data(), member.length,
                                               &received);
  if (!listed(retrieved.get()) || retrieved->retrieved.empty() || !retrieved->retrieved.front().complete ||
      received != member.length)
    return 0;
  if (!sdi->registerInput(buffer.data(), received) || !sdi->readMetaData()) return 0;
  return sdi->userInfo.empty() ? 1 : 0;
}

}  // namespace kivo
