// The instant search of a library of 10,000 entries (generated metadata) in
// headless Chromium: the time from a keystroke (the search field changed and
// the search started, as the toolbar does) to the rows laid out in the
// document frame. The peer, in the same page and run, is the plainest
// instant search: a substring filter over the titles writing the same 25
// rows. Compare the manual times (the ratio ours/peer is printed at the
// end); the goal is under 50 ms per keystroke.
//
// Starts kivovexa, kivoserv and kivoweb from build/bin and /usr/bin/chromium.
// Run: build/bench/instant_bench [--bin=DIR] [--ports=FIRST] [benchmark options]
// (programs and ports: bench/support/setup.h)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/gbench.h"
#include "bench/support/system.h"
#include "tests/support/devtools.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;

// Builds a library from four generated metadata files, serves it to headless Chromium and times
// single keystrokes inside the page, either through the library's own search or through a plain
// title filter. The first benchmark to run creates the shared Fixture, which does the set-up and
// leaves a message in failure if a step goes wrong. Both benchmarks go through run(), which
// replays one list of patterns and takes the times from the page's own clock. The means end up in
// g_meanMs, from which main prints the ratio.
constexpr int kEntries = 10000;
const char* const kChromium = "/usr/bin/chromium";

const char* const kWords[] = {"pump", "valve", "flange", "seal", "motor", "cable", "gauge", "filter", "bearing",
                              "coupling", "sensor", "panel", "relay", "switch", "inlet", "outlet", "housing",
                              "impeller", "shaft", "gasket", "controller", "manifold", "actuator", "nozzle"};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

// The text of four metadata files. Line n of each belongs to the same entry, so code that adds a
// line to one must add a line to the other three, even a blank one.
struct Metadata {
  std::string ctw, topics, titles, docnos;
};

// Gives the same text on each run, because the seed is fixed. Every hundredth entry, from 0 on, is
// a folder and the rest are documents: 100 folders and 9,900 documents.
Metadata generate() {
  Metadata m;
  unsigned x = 12345;
  // The low bits of such a generator repeat after a short cycle, so only the upper 16 are used.
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < kEntries; ++i) {
    if (i % 100 == 0) {
      std::string folder = "Group " + std::to_string(i / 100);
      m.ctw += "\n";
      m.topics += "\n";
      m.titles += folder + "\n";
      m.docnos += "0|h_" + std::to_string(i / 100 + 1) + "|" + folder + "\n";
      continue;
    }
    std::string a = kWords[next() % kWordCount], b = kWords[next() % kWordCount], c = kWords[next() % kWordCount];
    m.ctw += a + " " + b + "|" + c + "|" + kWords[next() % kWordCount] + "\n";
    m.topics += "Removing the " + b + "|Fitting the " + c + "|Checks|$|CHAPTER1|CHAPTER2|CHAPTER3\n";
    m.titles += "The " + a + " of the " + b + " " + std::to_string(i) + "\n";
    char docno[64];
    // Entry 2345 becomes 1|546/1543-KVO12345Uen|A: 2345 % 900 + 1 is 546, and 10000 + 2345 is
    // 12345.
    std::snprintf(docno, sizeof docno, "1|%d/1543-KVO%05dUen|A\n", i % 900 + 1, 10000 + i % 90000);
    m.docnos += docno;
  }
  return m;
}

struct Fixture {
  // The order of the members matters: system takes the paths of dir and logs when it is built, and
  // since destruction runs backwards, browser and system go before the folders they work in.
  kivo::test::TempDir dir, libraries, logs, profile;
  kivo::bench::System system{dir.path(), logs.path()};
  kivo::test::DevToolsBrowser browser;
  std::string tab, failure;

  Fixture() {
    Metadata m = generate();
    kivo::test::writeFile(dir.file("ctw.txt"), m.ctw);
    kivo::test::writeFile(dir.file("topics.txt"), m.topics);
    kivo::test::writeFile(dir.file("titles.txt"), m.titles);
    kivo::test::writeFile(dir.file("docnos.txt"), m.docnos);
    kivo::test::writeFile(dir.file("bench.txt"),
                          "archive instbench.kvo\ncomment Instant Bench [1553-KVO 900 01/1]\ntitle Instant Bench\n"
                          "folder 1 Parts\nfile ctw_metadata.txt ctw.txt\nfile topictitle_metadata.txt topics.txt\n"
                          "file title_metadata.txt titles.txt\nfile docno_metadata.txt docnos.txt\n");
    if (kivo::test::run(kivo::bench::program("kivomklib"), {dir.file("bench.txt"), libraries.path()}, {}, 300s).code != 0) {
      failure = "kivomklib failed";
      return;
    }
    failure = system.start(libraries.path(), kivo::bench::System::kServ | kivo::bench::System::kWeb,
                           "AnswerBroadcasts no\n");
    if (!failure.empty()) return;
    const int webPort = system.ports.web;
    if (!browser.start(kChromium, profile.path())) { failure = "chromium did not start"; return; }
    tab = browser.openPage("http://127.0.0.1:" + std::to_string(webPort) + "/kivoserv?AC=LINK&DB=instbench.kvo");
    // Each frame is tested before anything inside it is read, so a frame that is not there yet
    // makes the condition false instead of raising a script error.
    if (tab.empty() ||
        !browser.waitFor(tab, "top.instantState == 4 && window.frames.kivotbar && window.frames.kivotbar.document.forms.lib && "
                              "window.frames.kivomain && window.frames.kivomain.frames.kivodoc && "
                              "window.frames.kivomain.frames.kivodoc.document.readyState == 'complete'", 180s)) {
      failure = "the library's instant search did not load";
      return;
    }
    // The peer: titles that hold the pattern, the first 25 as rows.
    browser.evaluate(tab, R"(
      window.peerSearch = function (pattern) {
        var p = pattern.toLowerCase(), rows = '', hits = 0;
        for (var i = 0; i < top.title.length; i++) {
          if (top.title[i].toLowerCase().indexOf(p) < 0) continue;
          if (++hits <= 25) rows += "<tr class='instantrow'><td><a href='#'>" + top.escapeHtmlText(top.title[i]) + '</a></td><td>' +
                                    top.escapeHtmlText(top.docID[i]) + '</td></tr>';
        }
        var l = top.kivomain.kivodoc.document.getElementById('search_list_is');
        l.innerHTML = '<table>' + rows + '</table><p>' + hits + ' hits found</p>';
      };
      return 1;)");
    // The first search writes the results page; keystrokes come after it.
    keystroke("instantSearch", "p");
  }

  // One keystroke's time in ms (search and layout), or -1.
  double keystroke(const std::string& how, const std::string& pattern) {
    // Any name other than peer starts the library's search. That call carries no pattern; the
    // pattern is put in the form field below.
    std::string call = how == "peer" ? "window.peerSearch(" + kivo::test::DevToolsBrowser::jsonString(pattern) + ")"
                                     : "top.startInstantSearch()";
    // The field is set before t0 in both cases, so its assignment is not timed. Reading
    // offsetHeight forces the browser to lay out the new rows at once; without it the layout could
    // fall after the second clock reading.
    auto ms = browser.evaluate(tab, "var f = top.kivotbar.document.forms.lib.elements.PA; f.value = " +
                                        kivo::test::DevToolsBrowser::jsonString(pattern) +
                                        "; var t0 = performance.now(); " + call +
                                        "; var l = top.kivomain.kivodoc.document.getElementById('search_list_is');"
                                        " if (!l) return -1; void l.offsetHeight; return performance.now() - t0;");
    return ms ? std::stod(*ms) : -1;
  }


};

// Built on first use, which run() makes before its timed loop, and then shared by both benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The keystrokes of typing a few words, one after another.
const std::vector<std::string>& keystrokes() {
  // The KVO patterns occur in the generated document numbers, not in the titles: KVO123 fits
  // entries 2300 to 2399 except 2300, which is a folder.
  static const std::vector<std::string> list = {"f", "fl", "fla", "flan", "flang", "flange", "v", "va", "val",
                                                "valv", "valve", "valve s", "valve se", "valve sea", "valve seal",
                                                "c", "ca", "cab", "cabl", "cable", "KVO1", "KVO123", "KVO12345"};
  return list;
}

// Index 0 is the instant search, 1 the peer. Zero means no result, and main then prints no ratio.
double g_meanMs[2] = {0, 0};

void run(benchmark::State& state, const std::string& how) {
  Fixture& f = fixture();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  size_t at = 0;
  double total = 0;
  int64_t count = 0;
  for (auto _ : state) {
    // The patterns come round in order: 230 iterations over 23 patterns make ten full rounds.
    double ms = f.keystroke(how, keystrokes()[at++ % keystrokes().size()]);
    if (ms < 0) {
      state.SkipWithError("no result list");
      return;
    }
    // The benchmark library takes manual times in seconds, so 12 ms is passed as 0.012.
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    ++count;
  }
  state.counters["ms_per_keystroke"] = count ? total / count : 0;
  g_meanMs[how == "peer" ? 1 : 0] = count ? total / count : 0;
  state.counters["entries"] = kEntries;
}

void BM_InstantSearchKeystroke(benchmark::State& state) { run(state, "instantSearch"); }
void BM_PeerTitleFilterKeystroke(benchmark::State& state) { run(state, "peer"); }

BENCHMARK(BM_InstantSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(230);
BENCHMARK(BM_PeerTitleFilterKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(230);

}  // namespace

int main(int argc, char** argv) {
  if (!kivo::bench::startBenchmarks(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (g_meanMs[0] > 0 && g_meanMs[1] > 0)
    std::printf("keystroke to rows, %d entries: instant search %.2f ms, peer %.2f ms, ours/peer %.2f\n", kEntries,
                g_meanMs[0], g_meanMs[1], g_meanMs[0] / g_meanMs[1]);
  return kivo::bench::endBenchmarks();
}
