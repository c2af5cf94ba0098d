// The title a stand-in browser gives a URL's page, as the system's servers
// title it: the library view by the daemon's server comment of the system
// that opened it ($KIVO_TMP/vexadaemon.conf) and the URL's address, a help page by its own title,
// any other page of the system as a document. "title:<text>" is a page of
// the user's titled <text>.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/util/latin1.h"
#include "base/util/viewtitle.h"

// The view's address: the URL's host and port.
inline std::string StandinViewTitle(const std::string& url) {
  const char* tmp = std::getenv("KIVO_TMP");
  std::ifstream conf(std::string(tmp ? tmp : "") + "/vexadaemon.conf");
  std::string comment, library;
  bool given = false;
  // Lines of a key and a value, quoted or not (enough for the tests' files).
  for (std::string line; std::getline(conf, line);) {
    const size_t keyEnd = line.find_first_of(" \t");
    if (keyEnd == std::string::npos) continue;
    const std::string key = line.substr(0, keyEnd);
    std::string value = line.substr(line.find_first_not_of(" \t", keyEnd) == std::string::npos
                                        ? line.size()
                                        : line.find_first_not_of(" \t", keyEnd));
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) continue;
    if (kivo::equalNoCase(key, "ServerComment")) {
      comment += value;
      given = true;
    } else if (kivo::equalNoCase(key, "LibraryPath")) {
      library = value;
    }
  }
  const size_t host = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
  const std::string address = url.substr(host, url.find('/', host) - host);
  return kivo::libraryViewTitle(given ? comment : "#Libraries in " + library, address);
}

inline std::string StandinTitle(const std::string& url) {
  if (url.rfind("title:", 0) == 0) return url.substr(6);
  if (url.size() >= 5 && url.compare(url.size() - 5, 5, "/kivo") == 0) return StandinViewTitle(url);
  if (url.find("AC=HELP") != std::string::npos) return "Kivo Help";
  return "ABC 1 - [KIVOwin]";
}
