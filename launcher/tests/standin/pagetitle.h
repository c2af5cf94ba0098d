// The title a stand-in browser gives a URL's page, as the system's servers
// title it: the library view by the daemon's server comment of the system
// that opened it ($KIVO_TMP/vexadaemon.conf), a help page by its own title,
// any other page of the system as a document. "title:<text>" is a page of
// the user's titled <text>.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/viewtitle.h"

inline std::string StandinViewTitle() {
  const char* tmp = std::getenv("KIVO_TMP");
  std::ifstream conf(std::string(tmp ? tmp : "") + "/vexadaemon.conf");
  std::string comment, library;
  bool given = false;
  for (std::string line; std::getline(conf, line);) {
    char* cursor = line.data();
    const char* key = kivo::nextToken(&cursor);
    const char* value = key ? kivo::nextToken(&cursor) : nullptr;
    if (!value) continue;
    if (kivo::equalNoCase(key, "ServerComment")) {
      comment += value;
      given = true;
    } else if (kivo::equalNoCase(key, "LibraryPath")) {
      library = value;
    }
  }
  return kivo::libraryViewTitle(given ? comment : "#Libraries in " + library);
}

inline std::string StandinTitle(const std::string& url) {
  if (url.rfind("title:", 0) == 0) return url.substr(6);
  if (url.size() >= 5 && url.compare(url.size() - 5, 5, "/kivo") == 0) return StandinViewTitle();
  if (url.find("AC=HELP") != std::string::npos) return "Kivo Help";
  return "ABC 1 - [KIVOwin]";
}
