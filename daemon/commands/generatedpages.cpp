#include "daemon/commands/generatedpages.h"

#include "base/util/urltext.h"
#include "base/vez/vezprotocol.h"
#include "daemon/core/log.h"
#include "daemon/net/networkserver.h"

namespace kivo::embedded {
extern const std::string_view mainpage_html, pdfwait_html;
}

namespace kivo::daemon {

std::string mainPageText() { return std::string(embedded::mainpage_html); }

std::string waitPageLinkName(std::string_view member) {
  std::string name(member);
  size_t at = name.find(".pdf");
  if (at != std::string::npos) name.replace(at, 4, ".fdp");
  return name;
}

std::string pdfWaitPageText(std::string_view member, int folderId) {
  // The name sits in a script string inside a single-quoted onLoad
  // attribute, which itself is written by a script string: escaped for the
  // inner script, the attribute and the outer script, in that order.
  std::string link = escapeScriptString(escapeHtml(escapeScriptString(waitPageLinkName(member))));
  std::string folder = std::to_string(folderId);
  return fillTemplate(embedded::pdfwait_html, {{"FOLDER", folder}, {"MEMBER", link}});
}

bool sendMainPage(ServerSession& session) {
  std::string page = mainPageText();
  std::string head = "300-Length " + std::to_string(page.size()) + " \"" + std::to_string(kMainPageNumber) +
                     "\" " + std::string(vez::kMainPageMember) + "\n";
  if (!session.send(head)) return false;
  if (!session.send(page)) {
    logMessage(kWarn, "Failed to send buf %zu to client", page.size());
    return false;
  }
  return session.send("300-CRC 0x00000000\n200-RETR executed.\n");
}

bool sendPdfWaitPage(std::string_view member, std::string_view libraryName, int folderId, ServerSession& session) {
  std::string page = pdfWaitPageText(member, folderId);
  return session.send(vez::formatRetrHead(page.size(), libraryName, "wait.html", folderId) + page);
}

}  // namespace kivo::daemon
