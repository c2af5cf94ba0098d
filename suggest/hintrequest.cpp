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
  cgi.flags &= ~kFlagAllowUzOnUrl;
  return cgi.CgiEntry();
}

std::optional<std::string> hintExpiresHeader(int64_t seconds) {
  auto date = CgiHandler::httpDate(std::time(nullptr) + static_cast<std::time_t>(seconds));
  if (!date) return std::nullopt;
  return "Expires:" + *date;
}

bool hintTextIsEuc(const CgiHandler& cgi) { return cgi.eucText(); }

int writeHintResponse(CgiHandler& cgi) {
  PageReply reply;
  reply.charset = cgi.textCharset();
  if (auto expires = hintExpiresHeader(kSuggestExpiry)) reply.headers.push_back(*expires);
  reply.headOnly = (cgi.flags & kFlagHead) != 0;
  if (cgi.doc.exists()) reply.referBody(cgi.doc.text());
  cgi.flags |= kFlagOutputWritten;
  return reply.writeTo(cgi.out) ? 1 : 0;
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
  page.bodyAttributes = cgi.bodyAttributes;
  page.below = "<input type=button value=\"Close\"  onClick=\"top.window.close();\">\n";
  // A daemon that cannot be reached is no answer of its own: 503, which the
  // search field ignores as it ignores every error page.
  if (const UzSession* lost = cgi.daemonClient() ? lostDaemonSession(*cgi.daemonClient()) : nullptr) {
    page.message = daemonAwayMessage(*lost, "cgihandler/6");
    cgi.sendReply(daemonAwayReply(page));
    return;
  }
  cgi.sendReply(errorPageReply(page));
}

namespace {

// A key matches when the file's word begins with its first `compared` characters.
bool keyIs(const char* word, const char* key, size_t compared) {
  return std::strlen(word) >= compared && equalNoCase(std::string_view(word, compared), std::string_view(key, compared));
}

bool beginsNoCase(const char* value, const char* word) {
  size_t n = std::strlen(word);
  return std::strlen(value) >= n && equalNoCase(std::string_view(value, n), word);
}

void setOption(CgiHandler& cgi, uint32_t bit, bool on) {
  if (on) {
    cgi.flags |= bit;
    cgi.configuredFlags |= bit;
  } else {
    cgi.flags &= ~bit;
    cgi.configuredFlags &= ~bit;
  }
}

}  // namespace

int readHintConfig(CgiHandler& cgi, const char* path, HttpdServer* server) {
  uint16_t port = 0;
  cgi.logFolder.clear();
  if (path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() > 510) continue;  // not a line of this file's syntax
      if (!line.empty() && line.back() == '\r') line.pop_back();
      char* cursor = line.data();
      char* key = nextToken(&cursor);
      if (!key || key[0] == '#') continue;
      char* value = nextToken(&cursor);
      if (!value) continue;
      if (keyIs(key, "KivohintPort", 12)) port = portAfterColon(value);
      else if (keyIs(key, "VexaDaemon", 10)) {
        if (std::strlen(value) <= 63) cgi.configuredDaemonAddress = cgi.daemonAddress = value;
      } else if (keyIs(key, "Superusername", 9)) {
        if (std::strlen(value) <= 15) cgi.superUserName = value;
      } else if (keyIs(key, "Libstate", 8)) {
        if (std::strlen(value) <= 11) cgi.libstate = value;
      } else if (keyIs(key, "AuthEnv", 7)) {
        if (std::strlen(value) <= 255) cgi.authVariable = value;
      } else if (keyIs(key, "CharEncoding", 12)) {
        cgi.charEncodingSet = true;
        cgi.charEncoding = value;
      } else if (keyIs(key, "LogFile", 7)) {
        if (std::strlen(value) <= 62) cgi.logFolder = value;
      } else if (keyIs(key, "UseLDAP", 7)) {
        setOption(cgi, kFlagUseLdap, !beginsNoCase(value, "No"));
      } else if (keyIs(key, "UseAUTH", 7)) {
        setOption(cgi, kFlagUseAuth, beginsNoCase(value, "Yes"));
      }
    }
  }
  if (server) {
    server->setPort(port ? port : server->identity().defaultPort);
    server->setLogFolder(cgi.logFolder);
  }
  return 1;
}

}  // namespace kivo
