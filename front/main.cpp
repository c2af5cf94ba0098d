// kivoweb: the HTTP front server. Listens on 127.0.0.1 at HttpdPort and
// forwards the browser's GET requests for /kivo, /kivoserv and /kivohint to
// the page server the path names.
#include "base/util/logtime.h"
#include "base/util/version.h"
#include "front/webserver.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/signals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kRevisionSuffix = "";

// SIGTERM and SIGINT end the serving loop through a pipe it waits on.
int watchEndSignals() {
  static int endPipe[2] = {-1, -1};
  if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  int writeEnd = endPipe[1];
  if (!kivo::platform::startSignalThread({SIGTERM, SIGINT},
                                         [writeEnd](int) { (void)!::write(writeEnd, "x", 1); }))
    return -1;
  return endPipe[0];
}

// Browsers ask every server for its icon; kivo has none, and "No Content"
// keeps a failed load out of the browser's console.
int answerNoIcon(kivo::web::WebConnection& c, void*) {
  c.status = 204;
  return c.server->sendReply(c);
}

// The folder of the program's own path (CD mode); "" when it names none.
std::string programFolder(std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kivo;
  using namespace kivo::web;
  char versionLine[160];
  std::snprintf(versionLine, sizeof versionLine, "Version: %s %s%s %s", "kivoweb", kKivowebProductNumber,
                kRevisionSuffix, kReleaseCode);

  bool debug = false, cdMode = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    if (std::strcmp(argv[i], "-ver") == 0) {
      std::printf("%s\n", versionLine);
      return 0;
    }
    if (argv[i][1] == 'c') cdMode = true;
    else if (argv[i][1] == 'd') debug = true;
  }

  std::unique_ptr<WebHttpdServer> server = newWebHttpdServer();
  if (!server) {
    std::fputs("Cannot create HttpdServer\n", stderr);
    return 1;
  }
  server->debug = debug;
  server->readConfig();
  if (server->logFolder.empty()) server->logFolder = platform::tempFolder();
  server->rotateLog();
  server->openLog();

  std::string installFolder = cdMode ? programFolder(argc > 0 ? argv[0] : "") : platform::installFolder();
  if (installFolder.empty()) return 1;

  if (!server->initWebPort()) {
    server->log("%s initWebPort failed %s\n", logTimestamp(), server->getError());
    return 1;
  }
  int endLoopFd = watchEndSignals();
  platform::writePidFile("kivoweb");
  server->log(debug ? "%s kivoweb%s has started on port : %d in debug mode\n"
                    : "%s kivoweb%s has started on port : %d\n",
              logTimestamp(), kReleaseCode, server->port());

  for (const char* pattern : {"/kivohint", "/kivoserv", "/kivo"}) {
    if (!server->pushRequestHandler(forwardRequest, "http", pattern)) {
      server->log("%s pushRequestHandler failed, %s\n", logTimestamp(), server->getError());
      return 1;
    }
  }
  if (!server->pushRequestHandler(answerNoIcon, "http", "/favicon.ico")) {
    server->log("%s pushRequestHandler failed, %s\n", logTimestamp(), server->getError());
    return 1;
  }

  int ended = httpLoops(*server, loopCount(), endLoopFd);  // 1: an orderly end asked for by a signal
  if (!ended) server->log("%s httpLoop failed, %s\n", logTimestamp(), server->getError());
  platform::removePidFile("kivoweb");
  return ended ? 0 : 1;
}
