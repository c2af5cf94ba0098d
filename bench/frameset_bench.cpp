// A library frameset (toolbar, tree and document frames) loaded in headless
// Chromium with its cache off: through the running system (kivoweb,
// kivoserv, the daemon) beside the same responses, captured once, served
// by nginx from files, in one run. The time is from the start of the
// navigation to the last load event of any frame. Medians of `rounds`
// loads each, taken in turns.
// Run: build/bench/frameset_bench [--bin=DIR] [--ports=FIRST] [rounds]
// (installs Debian's nginx when missing; programs and ports:
// bench/support/setup.h)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

#include "bench/support/setup.h"
#include "bench/support/system.h"
#include "front/tests/fakepageserver.h"
#include "tests/support/devtools.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;
using kivo::test::DevToolsBrowser;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kFrameset = "/kivoserv?AC=LINK&DB=docset.kvo";

// The value of a reply header (its name in any case), "" when missing.
std::string header(const kivo::test::HttpReply& r, const std::string& name) {
  for (const std::string& h : r.headers)
    if (h.size() > name.size() && h[name.size()] == ':' && strncasecmp(h.c_str(), name.c_str(), name.size()) == 0) {
      const size_t v = h.find_first_not_of(' ', name.size() + 1);
      return v == std::string::npos ? std::string() : h.substr(v);
    }
  return std::string();
}

// Every frame of the tab loaded: the toolbar, the tree and the document
// frame inside the main frameset.
constexpr const char* kLoaded =
    "(function () {"
    "  function done(w) {"
    "    if (w.document.readyState != 'complete' || !w.performance.timing.loadEventEnd) return false;"
    "    for (var i = 0; i < w.frames.length; ++i) if (!done(w.frames[i])) return false;"
    "    return true;"
    "  }"
    "  var m = window.frames.kivomain;"
    "  return window.frames.kivotbar && m && m.frames.kivotree && m.frames.kivodoc && done(window);"
    "})()";

// Milliseconds from the navigation's start to the latest load event end of
// any frame.
constexpr const char* kLoadTime =
    "var end = 0;"
    "(function walk(w) {"
    "  end = Math.max(end, w.performance.timing.loadEventEnd);"
    "  for (var i = 0; i < w.frames.length; ++i) walk(w.frames[i]);"
    "})(window);"
    "return end - performance.timing.navigationStart;";

// The addresses of every document and resource the frames loaded.
constexpr const char* kAddresses =
    "var urls = [];"
    "(function walk(w) {"
    "  urls.push(w.location.href);"
    "  w.performance.getEntriesByType('resource').forEach(function (e) { urls.push(e.name); });"
    "  for (var i = 0; i < w.frames.length; ++i) walk(w.frames[i]);"
    "})(window);"
    "return urls.join('\\n');";

int fail(const std::string& what) {
  std::fprintf(stderr, "frameset_bench: %s\n", what.c_str());
  return 1;
}

std::string extensionFor(const std::string& contentType) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"text/html", ".html"},      {"javascript", ".js"}, {"text/css", ".css"},  {"image/gif", ".gif"},
      {"image/png", ".png"},       {"image/jpeg", ".jpg"}, {"image/svg", ".svg"}, {"text/plain", ".txt"},
      {"image/x-icon", ".ico"}};
  for (const auto& [type, ext] : kinds)
    if (contentType.find(type) != std::string::npos) return ext;
  return ".bin";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// An nginx map key or value in double quotes.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  kivo::bench::takeSetupOptions(argc, argv);
  std::printf("%s\n", kivo::bench::setupText().c_str());
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!kivo::test::fileExists(kNginx)) {
    std::fprintf(stderr, "frameset_bench: installing nginx\n");
    kivo::test::run("/usr/bin/apt-get", {"install", "-y", "-q", "nginx-light"}, {{"DEBIAN_FRONTEND", "noninteractive"}},
                    600s);
    if (!kivo::test::fileExists(kNginx)) return fail("nginx is missing and could not be installed");
  }
  if (!kivo::test::fileExists(kChromium)) return fail("chromium is missing (./setup.sh installs it)");

  // The whole system on the sample libraries, as the run command starts it.
  kivo::test::TempDir temp, home, annotations;
  kivo::bench::System system(temp.path(), home.path());
  if (std::string failed = system.start(kivo::bench::program("libraries"), kivo::bench::System::kAll,
                                        "AnswerBroadcasts no\nAnnotationDb \"" + annotations.path() + "\"\n");
      !failed.empty())
    return fail(failed);
  kivo::test::TempDir profile, site;
  DevToolsBrowser browser;
  if (!browser.start(kChromium, profile.path())) return fail("chromium did not start");
  std::string tab = browser.openPage("about:blank");
  if (tab.empty() || !browser.disableCache(tab)) return fail("no tab with the cache off");

  // Once through the system, to learn what a load asks for.
  const std::string ours = "http://127.0.0.1:" + std::to_string(system.ports.web);
  if (!browser.navigate(tab, ours + kFrameset) || !browser.waitFor(tab, kLoaded, 60s))
    return fail("the frameset did not load through kivoweb");
  std::set<std::string> targets;
  std::string addresses = browser.evaluate(tab, kAddresses).value_or("");
  for (size_t at = 0; at < addresses.size();) {
    size_t end = addresses.find('\n', at);
    if (end == std::string::npos) end = addresses.size();
    std::string url = addresses.substr(at, end - at);
    at = end + 1;
    if (url.rfind(ours + "/", 0) == 0) targets.insert(url.substr(ours.size()));
  }

  // The same responses as files for nginx, addressed by the whole request
  // target; links back to kivoweb's port point to nginx's.
  const int peerPort = kivo::bench::takePort();
  const std::string peer = "http://127.0.0.1:" + std::to_string(peerPort);
  std::string map, empty;
  int n = 0;
  for (const std::string& target : targets) {
    kivo::test::HttpReply reply = kivo::test::parseHttpReply(system.get(target));
    if (reply.statusLine.find(" 204") != std::string::npos) {  // the icon
      empty += "    " + quoted(target) + " 1;\n";
      continue;
    }
    if (reply.statusLine.find(" 200") == std::string::npos) return fail(target + ": " + reply.statusLine);
    std::string type = header(reply, "Content-Type");
    std::string body = reply.body;
    if (type.find("text") != std::string::npos || type.find("javascript") != std::string::npos) {
      replaceAll(body, "127.0.0.1:" + std::to_string(system.ports.web), "127.0.0.1:" + std::to_string(peerPort));
      replaceAll(body, "localhost:" + std::to_string(system.ports.web), "127.0.0.1:" + std::to_string(peerPort));
    }
    std::string file = "/f" + std::to_string(++n) + extensionFor(type);
    kivo::test::writeFile(site.path() + file, body);
    map += "    " + quoted(target) + " " + quoted(file) + ";\n";
  }
  kivo::test::writeFile(site.path() + "/nginx.conf",
                        "daemon off;\nworker_processes 1;\npid " + site.path() + "/nginx.pid;\nerror_log " +
                            site.path() + "/error.log;\nevents {}\nhttp {\n  include /etc/nginx/mime.types;\n"
                            "  access_log off;\n  map_hash_bucket_size 256;\n  map_hash_max_size 65536;\n  client_body_temp_path " + site.path() + ";\n  proxy_temp_path " +
                            site.path() + ";\n  fastcgi_temp_path " + site.path() + ";\n  uwsgi_temp_path " +
                            site.path() + ";\n  scgi_temp_path " + site.path() + ";\n  map $request_uri $captured {\n"
                            "    default \"/missing\";\n" + map + "  }\n  map $request_uri $empty {\n    default 0;\n" + empty +
                            "  }\n  server {\n    listen 127.0.0.1:" + std::to_string(peerPort) + ";\n    root " +
                            site.path() + ";\n    location / {\n      if ($empty) { return 204; }\n"
                            "      try_files $captured =404;\n    }\n  }\n}\n");
  kivo::test::Process nginx;
  if (!nginx.start(kNginx, {"-p", site.path(), "-c", site.path() + "/nginx.conf"}, {}, site.path()) ||
      !kivo::test::waitUntil([&] { return kivo::test::connectTcp(peerPort, 200ms) >= 0; }, 30s, 50ms))
    return fail("nginx did not start: " + nginx.err() + kivo::test::readFile(site.path() + "/error.log"));

  // nginx must answer every captured target as it was captured. It keeps an
  // HTTP/1.1 connection open, and the exchange reads to the close.
  for (const std::string& target : targets) {
    kivo::test::HttpReply reply = kivo::test::parseHttpReply(
        kivo::test::httpExchange(peerPort, kivo::test::getRequest(peerPort, target, "Connection: close\r\n")));
    if (reply.statusLine.find(" 200") == std::string::npos && reply.statusLine.find(" 204") == std::string::npos)
      return fail("nginx answers " + target + " with " + reply.statusLine);
  }

  // Loads in turns, so that a change of the machine's load meets both.
  std::vector<double> oursMs, peerMs;
  for (int round = 0; round <= rounds; ++round) {
    for (const auto& [base, times] : {std::pair{ours, &oursMs}, {peer, &peerMs}}) {
      if (!browser.navigate(tab, "about:blank") || !browser.waitFor(tab, "location.href == 'about:blank'"))
        return fail("the tab does not leave the frameset");
      if (!browser.navigate(tab, base + kFrameset) || !browser.waitFor(tab, kLoaded, 60s))
        return fail("the frameset did not load from " + base);
      std::optional<std::string> ms = browser.evaluate(tab, kLoadTime);
      if (!ms) return fail("no load time from " + base);
      if (round > 0) times->push_back(std::atof(ms->c_str()));  // the first round warms up
    }
  }
  nginx.stop();

  std::printf("A library frameset in headless Chromium, cache off: %zu requests, median of %d loads\n",
              targets.size(), rounds);
  std::printf("%-44s %12s %12s %8s\n", "", "ours", "peer", "ratio");
  std::printf("%-44s %9.1f ms %9.1f ms %7.3fx\n", "to the last frame's load event (nginx peer)", median(oursMs),
              median(peerMs), median(peerMs) > 0 ? median(oursMs) / median(peerMs) : 0.0);
  std::printf("%s\n", kivo::bench::whenText().c_str());
  return 0;
}
