// libtree_draw CHROMIUM URL CONDITION RUNS: how long headless Chromium
// takes from the start of loading the URL until the page's script
// expression CONDITION holds (the tree or table drawn), over RUNS loads in
// one fresh tab each. Prints the median and the slowest, in milliseconds.
#include "tests/support/devtools.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using kivo::test::DevToolsBrowser;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CHROMIUM URL CONDITION RUNS\n", argv[0]);
    return 2;
  }
  const std::string url = argv[2], condition = argv[3];
  const int runs = std::max(1, std::atoi(argv[4]));
  kivo::test::TempDir profile;
  DevToolsBrowser browser;
  if (!browser.start(argv[1], profile.path())) {
    std::fprintf(stderr, "chromium did not start\n");
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    std::string tab = browser.openPage("about:blank");
    if (tab.empty()) return 1;
    auto began = std::chrono::steady_clock::now();
    if (!browser.navigate(tab, url)) return 1;
    // Asked every few milliseconds: fine enough, and the page keeps the time.
    bool drawn = false;
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
      std::optional<std::string> v = browser.evaluate(tab, "return !!(" + condition + ");");
      if (v && *v == "true") {
        drawn = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!drawn) {
      std::fprintf(stderr, "not drawn within 60 s: %s\n", url.c_str());
      return 1;
    }
    times.push_back(took);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.0f ms, slowest %.0f ms over %d loads\n", times[times.size() / 2], times.back(), runs);
  return 0;
}
