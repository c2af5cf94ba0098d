// The library comparison of two generated libraries of 5,000 documents each
// (a tenth of them in a new revision, commands and printouts among them):
// COMPEXE through kivoweb (kivoweb > kivoserv > kivovexa) beside `diff` of
// the same two lists, and its parts apart: the RETR of both lists from the
// daemon (beside `unzip -p` of the same members) and the parsing of both
// lists; what remains of the request is the compare and its page. Medians
// of seven runs.
// Run: build/bench/compare_bench [--bin=DIR] [--ports=FIRST]
// (programs and ports: bench/support/setup.h)
#include <cstdio>
#include <string>
#include <unistd.h>

#include "bench/support/corpus.h"
#include "bench/support/daemonsession.h"
#include "bench/support/setup.h"
#include "bench/support/system.h"
#include "sgml/sdi.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDocuments = 5000;
constexpr int kRuns = 7;
const char* const kMember = "1553-KVO12001_sd1.sgml";

// The document list of a library: chapters of 100 rows; every twentieth
// document a command (matched by its name), the one after it a printout
// (matched by its title), the others installation instructions (matched
// by number). In the new list every tenth document has revision B.
std::string documentList(bool newer) {
  std::string d =
      "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF 1/JQX 514 07 R1//EN\">\n<seif>\n<meta-data>\n<doc-id>"
      "<doc-no type=\"registration\">1/10941-KVO 120 01</doc-no>\n<language code=\"en\">\n<rev>" +
      std::string(newer ? "R2A" : "R1A") +
      "</rev>\n</doc-id>\n<title>Bench Document List</title>\n</meta-data>\n<body>\n";
  for (int i = 0; i < kDocuments; ++i) {
    if (i % 100 == 0)
      d += "<chl1><title>Part " + std::to_string(i / 100 + 1) +
           "</title>\n<table>\n<tgroup cols=\"2\">\n<thead>\n<row>\n<entry>Title</entry>\n"
           "<entry>Document number</entry>\n</row>\n</thead>\n<tbody>\n";
    const std::string n = std::to_string(i + 1);
    const char revision = newer && i % 10 == 0 ? 'B' : 'A';
    std::string title, number;
    if (i % 20 == 0) {
      title = "CMD" + n + " Set Unit " + n;
      number = n + "/190 82-KVO 120 01 Uen ";
    } else if (i % 20 == 1) {
      title = "PRT" + n + " Unit Status " + n;
      number = n + "/190 83-KVO 120 01 Uen ";
    } else {
      title = "Installing Unit " + n + " of the Pump Station";
      number = n + "/1531-KVO 120 01 Uen ";
    }
    d += "<row>\n<entry>" + title + "</entry>\n<entry>" + number + revision + "</entry>\n</row>\n";
    if (i % 100 == 99 || i + 1 == kDocuments) d += "</tbody>\n</tgroup>\n</table>\n</chl1>\n";
  }
  return d + "</body>\n</seif>\n";
}

// kivovexa on the two libraries, with kivoserv and kivoweb in front.
struct System {
  kivo::test::TempDir dir;
  std::string lists[2];  // old, new
  kivo::bench::System servers{dir.file("tmp"), dir.path()};

  bool start() {
    const std::string libs = dir.file("libs");
    kivo::test::run("/bin/mkdir", {"-p", libs});
    const char* names[2] = {"benchold.kvo", "benchnew.kvo"};
    for (int i = 0; i < 2; ++i) {
      lists[i] = documentList(i == 1);
      kivo::test::writeFile(dir.file(std::string(names[i]) + ".sgml"), lists[i]);
      kivo::tools::ZipWriter w;
      w.archiveComment = std::string("Bench ") + (i ? "R2A" : "R1A") + " [1553-KVO 120 01/1]";
      w.add(kMember, lists[i]);
      w.write(libs + "/" + names[i]);
    }
    const std::string failed = servers.start(libs);
    if (!failed.empty()) std::fprintf(stderr, "compare_bench: %s\n", failed.c_str());
    return failed.empty();
  }

  std::string get(const std::string& target) { return servers.get(target); }
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  kivo::bench::takeSetupOptions(argc, argv);
  std::printf("%s\n", kivo::bench::setupText().c_str());
  System system;
  if (!system.start()) {
    std::fprintf(stderr, "compare_bench: the servers did not come up\n");
    return 1;
  }
  const std::string target = "/kivoserv?AC=COMPEXE&DB=benchnew.kvo&DC=benchold.kvo";
  const std::string page = system.get(target);
  // Every tenth document changed: a pair of rows each.
  const size_t pairs = count(page, "alt=\"Changed document (new)\"");
  if (pairs != kDocuments / 10 || count(page, "alt=\"Changed document (old)\"") != pairs) {
    std::fprintf(stderr, "compare_bench: %zu changed pairs, not %d\n%.2000s\n", pairs, kDocuments / 10, page.c_str());
    return 1;
  }

  const double compare = kivo::bench::medianMs(kRuns, [&] { system.get(target); });
  const std::string oldFile = system.dir.file("benchold.kvo.sgml"), newFile = system.dir.file("benchnew.kvo.sgml");
  const double diff = kivo::bench::medianMs(kRuns, [&] { kivo::bench::runMeasured("/usr/bin/diff", {oldFile, newFile}, system.dir.path()); });

  kivo::bench::DaemonSession session(system.servers.ports.daemon);
  const std::string pattern = std::string(" \"") + kMember + "\"";
  const double retr = kivo::bench::medianMs(kRuns, [&] {
    if (session.retr("benchnew.kvo" + pattern) <= 0 || session.retr("benchold.kvo" + pattern) <= 0)
      std::fprintf(stderr, "compare_bench: RETR failed\n");
  });
  const double unzip = kivo::bench::medianMs(kRuns, [&] {
    for (const char* name : {"benchnew.kvo", "benchold.kvo"})
      kivo::bench::runMeasured("/usr/bin/unzip", {"-p", system.dir.file("libs/") + name, kMember}, system.dir.path());
  });
  const double parse = kivo::bench::medianMs(kRuns, [&] {
    for (const std::string& list : system.lists) {
      auto sdi = kivo::sgml::newSdi(0);
      if (!sdi->registerInput(list.data(), list.size()) || !sdi->readMetaData() || !sdi->findBody())
        std::fprintf(stderr, "compare_bench: %s\n", sdi->errorText());
    }
  });

  kivo::bench::printHeader("Library compare, 2 x 5,000 documents, 500 changed (median of 7)");
  kivo::bench::printRow("COMPEXE through kivoweb / diff of the lists", compare, diff, "ms");
  kivo::bench::printRow("  RETR of both lists / unzip -p of both", retr, unzip, "ms");
  std::printf("  %-42s %9.3f ms\n", "parsing both lists", parse);
  std::printf("  %-42s %9.3f ms\n", "compare and page (the rest)", compare - retr - parse);
  std::printf("  %-42s %9zu bytes\n", "result page", page.size());
  std::printf("%s\n", kivo::bench::whenText().c_str());
  return 0;
}
