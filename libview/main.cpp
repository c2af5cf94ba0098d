// kivo: the library view server. Listens on 127.0.0.1 at KivoPort and
// answers each request block forwarded by the front server with its reply
// frame on the same connection.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/options.h"
#include "base/util/version.h"
#include "base/web/cgienvblock.h"
#include "base/web/daemonaway.h"
#include "base/web/httpdserver.h"
#include "base/web/pageframe.h"
#include "libview/cgidata.h"
#include "libview/funchandler.h"
#include "libview/identity.h"
#include "libview/kvoconfig.h"
#include "platform/pidfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace kivo {
namespace {

void runViewRequest(CgiData& cgi, FuncHandler& func) {
  // A request that cannot be read gets its error page; the server goes on.
  if (!cgi.parse()) {
    cgi.errorPage(lookupMessage(104, "kivo/4"), cgi.getError());
    return;
  }
  func.cgi = &cgi;
  if (!func.dispatch()) {
    // Whatever failed, a request that could not reach the daemon says that.
    if (const UzSession* lost = func.client ? lostDaemonSession(*func.client) : nullptr)
      cgi.daemonAwayPage(daemonAwayMessage(*lost, "funchandler/26"));
    else
      cgi.errorPage("%s", func.getError());
    return;
  }
  if (cgi.flags & kFlagOutputWritten) return;
  // An action that left no page still gets a complete reply.
  if (!cgi.finish() && !(cgi.flags & kFlagOutputWritten)) cgi.errorPage("%s", cgi.getError());
}

}  // namespace

}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  initMessageTable();
  initUiTextTable(true);
  if (std::optional<int> status = pageServerCommandLine(argc, argv, kKivoIdentity, "[-dv]", false)) return *status;

#ifdef KIVO_FAULT_INJECTION
  // Test build: a query holding FAULT=alloc runs out of memory while it is read.
  CgiData::allocationFault() = [](const PageRequest& request) {
    return request.query().find("FAULT=alloc") != std::string::npos;
  };
#endif

  const std::string configPath = kivoConfPath();

  std::unique_ptr<kvoConfig> config =
      newKvoConfig(0, environ, "kivo", kKivoProductNumber, kReleaseCode, kProductNumber, kReleaseCode);
  if (!config) {
    printFallbackErrorPage(lookupMessage(0, "kivo/1"), "kvoConfig");
    return 0;
  }
  std::unique_ptr<HttpdServer> server = newHttpdServer(nullptr, kKivoIdentity);
  if (!server) return 1;
  config->read(configPath.empty() ? nullptr : configPath.c_str(), server.get());

  std::unique_ptr<FuncHandler> func;
  {
    // Request data only for the error page of a failed start.
    std::unique_ptr<CgiData> startup = newCgiData(0, *config);
    if (!startup) {
      printFallbackErrorPage(lookupMessage(0, "kivo/3"), "CgiData");
      return 0;
    }
    func = newFuncHandler(0, nullptr, *config);
    if (!func) {
      startup->errorPage(lookupMessage(0, "kivo/5"), "funcHandler");
      return 0;
    }
  }
  // Each request has request data of its own, made from its block and
  // dropped with it, writing to the request's reply stream; the daemon
  // link (func) stays from request to request.
  std::unique_ptr<CgiData> cgi;
  std::FILE* reply = stdout;
  server->setRunner(pageRequestRunner({&reply,
                                        [&](std::string_view block) {
                                          cgi = newCgiData(0, *config, reply);
                                          if (cgi) cgi->takeRequestBlock(block);
                                        },
                                        [&] {
                                          if (cgi) runViewRequest(*cgi, *func);
                                          else printFallbackErrorPage(reply, lookupMessage(0, "kivo/3"), "CgiData");
                                        },
                                        [&] {
                                          cgi.reset();
                                          func->reset();
                                        }}));
  return runPageServer(*server, "kivo");
}
