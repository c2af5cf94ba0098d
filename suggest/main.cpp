// kivohint: the search-suggestion server. Listens on 127.0.0.1 at
// KivohintPort and answers each request block forwarded by the front server
// with its reply frame on the same connection.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgihandler.h"
#include "base/web/httpdserver.h"
#include "base/web/pageframe.h"
#include "platform/pidfile.h"
#include "suggest/hintrequest.h"
#include "suggest/identity.h"
#include "suggest/suggesthandler.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kivo {
namespace {

// The error texts are our own messages, whose request values were escaped
// where they were set; a request value named here directly is escaped here.
void runSuggestRequest(CgiHandler& cgi, SuggestHandler& suggest) {
  if (!parseHintRequest(cgi)) {
    hintErrorPage(cgi, lookupSuggestMessage(3, "kivoserv/4"), cgi.state().errorText());
    return;
  }
  if (!cgi.openSession()) {
    hintErrorPage(cgi, lookupSuggestMessage(5, "kivoserv/6"), cgi.state().errorText());
    return;
  }
  const char* dt = cgi.state().param("DT");
  if (dt && !equalNoCase(dt, "VX")) {
    hintErrorPage(cgi, lookupSuggestMessage(6, "kivoserv/7"), escapeHtml(dt).c_str());
    return;
  }
  const char* action = cgi.state().param("AC");
  if (!suggest.dispatch(action ? action : "LINK")) {
    const char* text = *suggest.getError() ? suggest.getError() : cgi.state().errorText();
    hintErrorPage(cgi, "%s\n", text);
    suggest.reset();
  }
}

}  // namespace

}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  initMessageTable(suggestCatalogue());
  initUiTextTable(true);
  if (std::optional<int> status = pageServerCommandLine(argc, argv, kKivohintIdentity, nullptr, true)) return *status;

  // Set up here, before the server serves; the handler only reads them.
  CgiSettings settings(kKivohintIdentity.flags);
  settings.bodyAttributes = "bgcolor=\"#FFFFFF\" link=\"#004499\" vlink=\"#004499\" alink=\"#004499\"";
  std::unique_ptr<CgiHandler> cgi = newCgiHandler(kKivohintIdentity, settings, nullptr);
  if (!cgi) {
    printFallbackErrorPage("%s", lookupSuggestMessage(0, "kivoserv/1"));
    return 0;
  }

  const std::string configPath = kivoConfPath();

  std::unique_ptr<HttpdServer> server = newHttpdServer(nullptr, kKivohintIdentity);
  if (!server) {
    std::fputs("Cannot create HttpdServer\n", stderr);
    return 1;
  }
  readHintConfig(*cgi, settings, configPath.empty() ? nullptr : configPath.c_str(), server.get());

  std::unique_ptr<SuggestHandler> suggest = newSuggestHandler(*cgi);
  if (!suggest) {
    hintErrorPage(*cgi, "%s", lookupSuggestMessage(2, "kivoserv/3"));
    return 0;
  }
  std::FILE* reply = stdout;
  server->setRunner(pageRequestRunner({&reply, [&cgi, &reply](std::string_view block) { cgi->beginRequest(block, reply); },
                                        [&cgi, &suggest] {
                                          runSuggestRequest(*cgi, *suggest);
                                          if (!(cgi->state().flags & kFlagOutputWritten)) writeHintResponse(*cgi);
                                        },
                                        [&cgi, &suggest] {
                                          cgi->endRequest();
                                          suggest->reset();
                                        }}));
  return runPageServer(*server, "kivohint");
}
