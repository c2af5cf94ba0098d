#include "suggest/hintrequest.h"

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/cgipages.h"
#include "base/web/daemonaway.h"
#include "base/web/confsyntax.h"
#include "base/web/httpdserver.h"
#include "base/web/pagereply.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace kivo {

int parseHintRequest(CgiHandler& cgi) {
  // The query grammar, the POST body and the UZ rule are the frame's; with
  // the UZ setting never on here, the daemon is always the configured one.
  cgi.state().flags &= ~kFlagAllowUzOnUrl;
  return cgi.CgiEntry();
}

std::optional<std::string> hintExpiresHeader(int64_t seconds) {
  auto date = CgiHandler::httpDate(std::time(nullptr) + static_cast<std::time_t>(seconds));
  if (!date) return std::nullopt;
  return "Expires:" + *date;
}

bool hintTextIsEuc(const CgiHandler& cgi) { return cgi.settings().eucText(); }

int writeHintResponse(CgiHandler& cgi) {
  PageReply reply;
  reply.charset = cgi.settings().textCharset();
  if (auto expires = hintExpiresHeader(kSuggestExpiry)) reply.headers.push_back(*expires);
  reply.headOnly = (cgi.state().flags & kFlagHead) != 0;
  if (cgi.state().doc.exists()) reply.referBody(cgi.state().doc.text());
  cgi.state().flags |= kFlagOutputWritten;
  return reply.writeTo(cgi.state().out) ? 1 : 0;
}

void hintErrorPage(CgiHandler& cgi, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformatText(format, args).value_or(std::string());
  va_end(args);
  std::fprintf(stderr, "KIVOserv: %s\n", message.c_str());
  ErrorPage page;
  page.title = "KIVO Error Message";
  page.message = std::move(message);
  page.euc = hintTextIsEuc(cgi);
  page.bodyAttributes = cgi.settings().bodyAttributes;
  page.below = "<input type=button value=\"Close\"  onClick=\"top.window.close();\">\n";
  // A daemon that cannot be reached is no answer of its own: 503, which the
  // search field ignores as it ignores every error page.
  if (const UzSession* lost = cgi.daemonClient() ? lostDaemonSession(*cgi.daemonClient()) : nullptr) {
    page.message = daemonAwayMessage(*lost, "cgihandler/6");
    cgi.state().sendReply(daemonAwayReply(page));
    return;
  }
  cgi.state().sendReply(errorPageReply(page));
}

int readHintConfig(CgiHandler& cgi, CgiSettings& settings, const char* path, HttpdServer* server) {
  // kivohint's keys are marked in the page servers' table.
  return cgi.readConfig(settings, path, server);
}

}  // namespace kivo
