/*
 * Generates page text from fixed word lists and one seeded random engine, and runs and times the
 * programs and calls measured over it. The Corpus constructor does the generating: it builds
 * sentences into pages and counts, per upper-cased word, the pages that hold it. The two query
 * pickers read only those counts, while the HTML and TSV writers work from the stored pages. The
 * rest stands apart from the corpus: running a child program under GNU time, reading a process's
 * resident size, taking medians and printing table rows.
 */
#include "bench/support/corpus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/util/ascii.h"
#include "base/util/latin1.h"

// Handed to posix_spawn so that the measured program runs with this process's environment.
extern char** environ;

namespace kivo::bench {

namespace {

const char* const kNouns[] = {
    "pump", "valve", "motor", "seal", "bearing", "shaft", "housing", "filter", "pressure", "flow", "sensor",
    "controller", "cable", "terminal", "fuse", "relay", "switch", "panel", "display", "module", "board", "port",
    "adapter", "bracket", "screw", "bolt", "nut", "washer", "gasket", "hose", "pipe", "tank", "reservoir", "inlet",
    "outlet", "nozzle", "impeller", "rotor", "stator", "winding", "coil", "capacitor", "resistor", "circuit",
    "signal", "channel", "input", "output", "setting", "parameter", "value", "limit", "range", "alarm", "warning",
    "fault", "error", "message", "code", "menu", "button", "key", "lever", "handle", "cover", "lid", "door",
    "frame", "base", "foot", "wheel", "belt", "pulley", "chain", "gear", "clutch", "brake", "spring", "piston",
    "cylinder", "chamber", "coupling", "flange", "joint", "thread", "surface", "edge", "corner", "side", "front",
    "rear", "top", "bottom", "interval", "schedule", "inspection", "maintenance", "service", "repair", "part",
    "spare", "kit", "tool", "wrench", "manual", "chapter", "section", "table", "figure", "step", "procedure",
    "operator", "technician", "user", "supplier", "station", "system", "unit", "device", "machine", "plant",
    "line", "network", "supply", "voltage", "current", "power", "energy", "temperature", "heat", "cooling",
    "water", "oil", "air", "gas", "fluid", "level", "speed", "torque", "load", "weight", "size", "length",
    "width", "height", "diameter", "volume", "capacity", "efficiency", "noise", "vibration", "wear", "damage",
    "leak", "crack", "corrosion", "dirt", "dust", "moisture", "label", "plate", "mark", "record", "log", "report"};
const char* const kVerbs[] = {
    "check", "replace", "remove", "install", "tighten", "loosen", "clean", "inspect", "adjust", "measure",
    "record", "connect", "disconnect", "open", "close", "start", "stop", "reset", "test", "calibrate", "lubricate",
    "drain", "fill", "mount", "align", "secure", "release", "lock", "unlock", "select", "enter", "confirm",
    "verify", "monitor", "protect", "isolate", "store", "transport", "lift", "lower", "turn", "rotate", "press",
    "hold", "set", "read", "note", "compare", "report", "order", "label", "seal", "fit", "attach"};
const char* const kAdjectives[] = {
    "new", "old", "worn", "damaged", "clean", "dry", "wet", "hot", "cold", "loose", "tight", "correct", "wrong",
    "main", "auxiliary", "upper", "lower", "inner", "outer", "left", "right", "front", "rear", "small", "large",
    "high", "low", "maximum", "minimum", "nominal", "rated", "standard", "optional", "suitable", "approved",
    "original", "spare", "faulty", "safe", "electrical", "mechanical", "hydraulic", "thermal", "digital",
    "manual", "automatic", "remote", "local", "daily", "weekly", "monthly", "annual", "first", "second", "last"};
const char* const kAdverbs[] = {"carefully", "slowly", "firmly", "gently", "always", "never", "only", "again",
                                "then", "first", "finally", "immediately", "regularly", "fully", "evenly"};
const char* const kPrepositions[] = {"on", "in", "at", "from", "to", "under", "over", "behind", "near", "with",
                                     "without", "through", "between", "against", "along"};
// Plain lower-case letters only, so that joined syllables stay one word for the page count in the
// Corpus constructor.
const char* const kSyllables[] = {"ka", "ve", "lo", "tri", "mon", "sa", "der", "qui", "bra", "nel", "fo",
                                  "zu", "pa", "ren", "tal", "mi", "cor", "dex", "vo", "ra", "li", "gan",
                                  "te", "su", "bel", "kor", "an", "is", "ul", "ex", "or", "im", "ta", "ne",
                                  "ro", "vi", "pel", "stra", "gri", "ton"};

template <size_t N>
const char* pick(const char* const (&list)[N], std::mt19937& rng) {
  // The distribution includes both of its bounds, hence N - 1: with N, the index could fall one
  // past the array.
  return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Ranked made-up terms (names of parts, materials, places) drawn with a
// Zipf-like skew: a few are common, most are rare.
class Terms {
 public:
  // Duplicates are kept. There are 40 syllables, so two-syllable terms have at most 1600
  // spellings, far fewer than the draws made for a large `count`; a spelling that sits at several
  // ranks is drawn with the sum of their weights.
  Terms(size_t count, std::mt19937& rng) {
    std::uniform_int_distribution<int> syllables(2, 4);
    std::uniform_int_distribution<size_t> syllable(0, std::size(kSyllables) - 1);
    while (terms_.size() < count) {
      std::string t;
      for (int n = syllables(rng); n > 0; --n) t += kSyllables[syllable(rng)];
      terms_.push_back(t);
    }
    std::vector<double> weights(count);
    // Rank 0 weighs 1, rank 1 about 0.48 and rank 9 about 0.09. The weights need not add up to 1,
    // as discrete_distribution scales them itself.
    for (size_t r = 0; r < count; ++r) weights[r] = 1.0 / std::pow(static_cast<double>(r + 1), 1.05);
    skew_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }
  // Not const, because drawing from a standard distribution is a non-const call. The reference
  // points into `terms_` and lives as long as this object.
  const std::string& draw(std::mt19937& rng) { return terms_[skew_(rng)]; }

 private:
  std::vector<std::string> terms_;
  // Yields indexes into `terms_`, so it must be built from exactly as many weights as there are
  // terms.
  std::discrete_distribution<size_t> skew_;
};

std::string capitalized(std::string s) {
  if (!s.empty()) s[0] = latin1Upper(s[0]);
  return s;
}

// Picks one of eight templates with equal chance and fills it from the lists. Each pick advances
// the shared engine, so one draw more or less here changes all the text that follows for the same
// seed. The words hold only letters and digits, which Corpus::html relies on when it inserts them
// without escaping.
std::string sentence(std::mt19937& rng, Terms& terms, int page) {
  auto noun = [&] { return std::string(pick(kNouns, rng)); };
  auto term = [&] { return terms.draw(rng); };
  auto code = [&] {
    char buffer[16];
    // Zero-padded to a fixed width: 42 gives KVX0042. Without a space or hyphen the code counts as
    // a single word.
    std::snprintf(buffer, sizeof buffer, "KVX%04d", std::uniform_int_distribution<int>(0, 9999)(rng));
    return std::string(buffer);
  };
  std::string s;
  switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
    case 0:
      s = std::string(pick(kVerbs, rng)) + " the " + pick(kAdjectives, rng) + " " + noun() + " before you " +
          pick(kVerbs, rng) + " the " + term() + " " + noun();
      break;
    case 1:
      s = "the " + noun() + " of the " + term() + " " + noun() + " is " + pick(kAdjectives, rng) + " when the " +
          noun() + " is " + pick(kAdjectives, rng);
      break;
    case 2:
      s = std::string(pick(kAdverbs, rng)) + " " + pick(kVerbs, rng) + " the " + noun() + " " +
          pick(kPrepositions, rng) + " the " + pick(kAdjectives, rng) + " " + noun() + " of model " + code();
      break;
    case 3:
      s = "if the " + noun() + " is " + pick(kAdjectives, rng) + " " + pick(kVerbs, rng) + " the " + term() + " and " +
          pick(kVerbs, rng) + " the " + noun() + " " + pick(kPrepositions, rng) + " the " + noun();
      break;
    case 4:
      s = "use only " + std::string(pick(kAdjectives, rng)) + " " + term() + " parts from kit " + code() +
          " for the " + noun();
      break;
    case 5:
      // Maps the page number to a section from 1 to 40: page 85 gives 85 % 40 + 1 = 6.
      s = "see section " + std::to_string(page % 40 + 1) + " for the " + pick(kAdjectives, rng) + " " + noun() +
          " and the " + term() + " " + noun() + " " + pick(kPrepositions, rng) + " the " + noun();
      break;
    case 6:
      s = "a " + std::string(pick(kAdjectives, rng)) + " " + noun() + " can " + pick(kVerbs, rng) + " the " +
          term() + " " + pick(kPrepositions, rng) + " " + std::to_string(rng() % 500) + " hours";
      break;
    default:
      s = "the " + term() + " " + noun() + " and the " + term() + " " + noun() + " must " + pick(kAdverbs, rng) +
          " be " + pick(kAdjectives, rng);
      break;
  }
  return capitalized(s) + ".";
}

std::string upper(std::string s) {
  upperCase(s);
  return s;
}

}  // namespace

Corpus::Corpus(int pages, int words, unsigned seed) {
  std::mt19937 rng(seed);
  // Drawn before any page from the same engine, so a change in the number of terms also changes
  // every page.
  Terms terms(400000, rng);
  std::uniform_int_distribution<int> paragraphs(2, 8);
  std::normal_distribution<double> pageWords(words, words / 3.0);
  for (int p = 0; p < pages; ++p) {
    Page page;
    char name[32];
    // Five digits keep the names in page order when sorted as text, up to p99999.
    std::snprintf(name, sizeof name, "p%05d.html", p);
    page.name = name;
    page.title = capitalized(std::string(pick(kAdjectives, rng)) + " " + terms.draw(rng) + " " + pick(kNouns, rng));
    // Turns a word count into bytes at about six a word, the space included: a draw of 300 asks
    // for 1800 bytes. The floor of 40 words (240 bytes) also catches negative draws, which must
    // not be converted to size_t. The page ends with the sentence that reaches the target, so it
    // may run somewhat over.
    const size_t target = static_cast<size_t>(std::max(40.0, pageWords(rng))) * 6;
    int inParagraph = paragraphs(rng);
    while (page.text.size() < target) {
      page.text += sentence(rng, terms, p);
      if (--inParagraph == 0) {
        page.text += "\n\n";
        inParagraph = paragraphs(rng);
      } else {
        page.text += ' ';
      }
    }
    // Made anew for each page, so that a word repeated on a page adds one to its count and not one
    // per occurrence.
    std::unordered_map<std::string, bool> seen;
    std::string word;
    const std::string all = page.title + " " + page.text;
    // Runs one step past the end, where `c` becomes a space, so that a word ending with the text
    // is counted too.
    for (size_t i = 0; i <= all.size(); ++i) {
      char c = i < all.size() ? all[i] : ' ';
      if (isAsciiAlnum(c)) {
        word += c;
      } else if (!word.empty()) {
        // Looked up in upper case, so "Pump" and "pump" on one page are the same word.
        if (!seen[upper(word)]) {
          seen[upper(word)] = true;
          ++pageCount_[upper(word)];
        }
        word.clear();
      }
    }
    // Counts the text alone, without title or markup, and must come before the move below, which
    // leaves `page.text` unspecified.
    bytes_ += page.text.size();
    pages_.push_back(std::move(page));
  }
}

// Compares every word's count with `hits`. The map's order is unspecified, so ties go to the
// alphabetically first word to keep the answer stable: for 10 hits, words with counts 8 and 12 are
// equally near. The start value -1 lets the first word in; with no words the result is an empty
// string and -1.
std::pair<std::string, int> Corpus::wordWithHits(int hits) const {
  std::pair<std::string, int> best{"", -1};
  for (const auto& [word, count] : pageCount_) {
    int d = std::abs(count - hits), bd = std::abs(best.second - hits);
    if (best.second < 0 || d < bd || (d == bd && word < best.first)) best = {word, count};
  }
  return best;
}

// Counts distinct words per prefix, not pages. Only words longer than `length` that begin with a
// letter take part, so numbers are left out and a match always has something after the prefix.
// Ties go to the smaller prefix; the result is empty when no word is long enough.
std::string Corpus::busyPrefix(size_t length) const {
  std::unordered_map<std::string, int> prefixes;
  for (const auto& [word, count] : pageCount_)
    if (word.size() > length && isAsciiLetter(word[0])) ++prefixes[word.substr(0, length)];
  std::pair<std::string, int> best{"", 0};
  for (const auto& [prefix, count] : prefixes)
    if (count > best.second || (count == best.second && prefix < best.first)) best = {prefix, count};
  return best.first;
}

std::string Corpus::html(const Page& page) {
  std::string out = "<html><head><title>" + page.title + "</title></head><body><!--@BODY-->\n<h1>" + page.title +
                    "</h1>\n<p>";
  for (char c : page.text) {
    // A paragraph break is two newlines: the first closes the paragraph and opens the next, the
    // second finds "<p>" already at the end and adds nothing.
    if (c == '\n')
      out += out.compare(out.size() - 3, 3, "<p>") == 0 ? "" : "</p>\n<p>";
    else
      out += c;
  }
  out += "</p>\n<!--@/BODY--></body></html>\n";
  return out;
}

bool writeCorpusFiles(const Corpus& corpus, const std::string& dir) {
  ::mkdir((dir + "/pages").c_str(), 0755);
  std::ofstream tsv(dir + "/corpus.tsv", std::ios::binary);
  for (const Page& page : corpus.pages()) {
    // The temporary stream is closed at the end of this statement, so one page file is open at a
    // time.
    std::ofstream(dir + "/pages/" + page.name, std::ios::binary) << Corpus::html(page);
    // The title is a heading of the body, as in the page.
    std::string flat = page.title + " " + page.text;
    // A newline inside the text would split the page over several lines of the table.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    tsv << page.name << '\t' << flat << '\n';
  }
  // Flushed before the test, so that an error in writing the last buffered lines shows in the
  // stream's state.
  return static_cast<bool>(tsv.flush());
}

RunCost runMeasured(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                    const std::string& inputFile) {
  // The defaults, with code -1, are what the caller gets when the report file cannot be made or
  // the spawn fails.
  RunCost cost;
  // GNU time reports the peak of its own child: a child of this process
  // would start from this process's size, which the peak then keeps.
  char report[] = "/tmp/kivobench-rss-XXXXXX";
  // mkstemp writes the final name into the array, which is why `report` is a writable array. Only
  // the name is needed afterwards, as time opens the file itself.
  int reportFd = ::mkstemp(report);
  if (reportFd < 0) return cost;
  ::close(reportFd);
  std::vector<std::string> words = {"/usr/bin/time", "-f", "%M", "-o", report, program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in `words`, which must not grow or change from here until
  // the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so a relative `inputFile` is opened from the
  // caller's directory, before the change to `workDir`. A relative program path is resolved after
  // that change.
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // Taken before the spawn, so the figure includes starting both time and the program.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc == 0 && ::waitpid(pid, &status, 0) == pid) {
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A death by signal is given as a shell gives it: signal 9 becomes 137.
    cost.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(report);
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;  // a failing program leaves a line of its own first
    cost.maxRssKb = std::atol(last.c_str());
  }
  ::unlink(report);
  return cost;
}

// Skips the six characters of "VmRSS:"; atol then passes over the blanks and stops before the
// unit. A process that is gone has no status file, so the loop reads nothing and 0 is returned.
long residentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// `runs` must be at least 1, since an element is always read. With an even number the upper of the
// two middle times is taken: 1, 2, 3 and 9 give 3.
double medianMs(int runs, const std::function<void()>& call) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The medians come back in the order of `calls`. As in medianMs, an even number of rounds takes
// the upper middle time; zero rounds give 0 for each call.
std::vector<double> medianMsInTurn(int rounds, const std::vector<std::function<void()>>& calls) {
  std::vector<std::vector<double>> ms(calls.size());
  for (int i = 0; i < rounds; ++i) {
    for (size_t k = 0; k < calls.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      calls[k]();
      ms[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& times : ms) {
    std::sort(times.begin(), times.end());
    medians.push_back(times.empty() ? 0.0 : times[times.size() / 2]);
  }
  return medians;
}

// The two columns of 12 match printRow, where a number of 9, a space and a unit of 2 fill the same
// width.
void printHeader(const char* title) {
  std::printf("\n%s\n%-44s %12s %12s %8s\n", title, "", "ours", "peer", "ratio");
}

void printRow(const std::string& what, double ours, double peer, const char* unit) {
  std::printf("%-44s %9.3f %-2s %9.3f %-2s %8.3fx\n", what.c_str(), ours, unit, peer, unit,
              peer > 0 ? ours / peer : 0.0);
  // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
  std::fflush(stdout);
}

}  // namespace kivo::bench
