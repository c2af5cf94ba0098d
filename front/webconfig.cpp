// kivoweb's settings from kivo.conf, and its log file with the rotation at
// start.
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "base/web/confsyntax.h"
#include "front/webserver.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

namespace kivo::web {

namespace {

// The run of decimal digits right after the first colon; the default when
// there is none or it is no port number.
uint16_t portFromText(const std::string& text, uint16_t fallback) {
  const uint16_t port = portAfterColon(text);
  return port ? port : fallback;
}

// Decimal conversion of the leading number, held within long long.
long long integerFrom(const char* text) { return std::strtoll(text, nullptr, 10); }  // saturates

// The key matches when the word begins with the key's first `length`
// characters, regardless of case.
bool keyMatches(std::string_view word, std::string_view key, size_t length) {
  return word.size() >= length && compareNoCase(word.substr(0, length), key.substr(0, length)) == 0;
}

}  // namespace

int WebHttpdServer::readConfig() {
  std::string hostText, httpdPort, kivo, kivoserv, kivohint;
  readConfLines(platform::tempFolder() + "/kivo.conf", [&](std::string& line) {
    char* cursor = line.data();
    const char* key = nextToken(&cursor);
    if (!key || key[0] == '#') return;
    const char* value = nextToken(&cursor);
    if (!value) return;
    std::string_view k(key);
    std::string v(value);
    if (keyMatches(k, "HttpdHost", 9)) hostText = v.substr(0, 94);
    else if (keyMatches(k, "HttpdPort", 9)) httpdPort = v.substr(0, 15);
    else if (keyMatches(k, "KivoPort", 8)) kivo = v.substr(0, 15);
    else if (keyMatches(k, "KivoservPort", 12)) kivoserv = v.substr(0, 15);
    else if (keyMatches(k, "KivohintPort", 12)) kivohint = v.substr(0, 15);
    else if (keyMatches(k, "LogFile", 7)) {
      logFolder = v.substr(0, 255);
      for (char& ch : logFolder)
        if (ch == '\\') ch = '/';
    } else if (keyMatches(k, "MaxLogSize", 10)) maxLogSize = integerFrom(value);
    else if (keyMatches(k, "MaxLogBackups", 9)) maxLogBackups = integerFrom(value);
    // The page servers' text charset, which kivoweb's own pages name too.
    else if (keyMatches(k, "CharEncoding", 12)) charset = textCharset(namesEucJp(v));
  });
  setHost(hostText.empty() ? "localhost" : hostText);
  setPort(portFromText(httpdPort, 9032));
  kivoPort = portFromText(kivo, 9034);
  kivoservPort = portFromText(kivoserv, 9035);
  kivohintPort = portFromText(kivohint, 9036);
  return 1;
}

void WebHttpdServer::splitPath(const std::string& path, std::string* folder, std::string* name,
                               std::string* extension) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) slash = path.rfind('\\');
  if (slash == std::string::npos) {
    *folder = path;
    name->clear();
    extension->clear();
    return;
  }
  *folder = path.substr(0, slash + 1);
  std::string base = path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    *name = base;
    extension->clear();
  } else {
    *name = base.substr(0, dot);
    *extension = base.substr(dot);
  }
}

std::string WebHttpdServer::logFileName() const {
  std::string folder = logFolder.empty() ? platform::tempFolder() : logFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/kivoweb.log";
}

namespace {

// Megabytes to bytes without overflow: anything past 2^43 MB never rotates.
unsigned long long logLimit(long long megabytes) {
  if (megabytes <= 0) return 0;
  return megabytes >= (1LL << 43) ? ULLONG_MAX : static_cast<unsigned long long>(megabytes) << 20;
}

}  // namespace

void WebHttpdServer::rotateLog() { platform::rotateLogFile(logFileName(), logLimit(maxLogSize), maxLogBackups); }

bool WebHttpdServer::openLog() {
  std::string file = logFileName();
  logFile_ = platform::openPrivateLog(file);
  if (!logFile_) {
    std::printf("\nFailed to write in kivoweblog file %s\n", file.c_str());
    std::fflush(stdout);
    return false;
  }
  // Rotated while running too, as at the start: no peer fills the disk.
  share_->runningLog.configure(file, logLimit(maxLogSize), maxLogBackups);
  share_->runningLog.setDescriptors({::fileno(logFile_)});
  return true;
}

}  // namespace kivo::web
