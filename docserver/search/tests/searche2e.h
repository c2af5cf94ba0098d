// The search's end-to-end fixture: the real kivovexa over a fixture library
// whose indexes the index tool builds, beside the sample libraries; and the
// kivoserv requests that run against it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "docserver/core/kivohandler.h"
#include "docserver/search/tests/searchfixture.h"
#include "tests/support/testsupport.h"
#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"
#include "tools/vxix/libraryindex.h"
#include "tools/zipwriter.h"

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

std::string page(const std::string& title, const std::string& body, const std::string& keywords = "") {
  return "<html><head><title>" + title + "</title></head><body><a name=\"TOP\"></a>" + keywords +
         "\n<!--@BODY-->\n" + body + "\n<!--@/BODY-->\n</body>\n</html>\n";
}

// "network planning" 30 characters into a body without headings; the same
// words apart; and under a chapter heading, far into its text.
const std::string kGuide = page("Network Planning Guide",
                                "<p>Operators read the page first network planning\n starts with a survey of the "
                                "site and ends with the cable plan.</p>",
                                "<a name=\"KW:NETWORK_PLANNING\"></a>");
const std::string kApart = page("network and planning", "<p>The network needs careful planning.</p>",
                                "<a name=\"KW:NETWORK\"></a>");
const std::string kChapter = page(
    "Cable Layout",
    "<h2><span class=\"CHAPNUMBER\">1 </span><span class=\"CHAPTITLE\">Cable Layout</span></h2>"
    "<p>Cables run in trays along the north wall of the hall and are labelled at both ends; "
    "the network planning fixes their routes.</p>");

constexpr int kManyPumps = 520;
std::string manyPumpsPage(int i) { return "m" + std::to_string(1000 + i) + ".html"; }

class SearchE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon = new Daemon; }
  static void TearDownTestSuite() {
    delete daemon;
    daemon = nullptr;
  }

  struct Daemon {
    Daemon() {
      tmp = dir.path() + "/tmp";
      libs = dir.path() + "/libs";
      run("/bin/mkdir", {"-p", tmp, libs});
      const std::vector<std::pair<std::string, std::string>> pages = {{"1_1551-KVX10001Uen.A.html", kGuide},
                                                                      {"2_1551-KVX10001Uen.A.html", kApart},
                                                                      {"3_1551-KVX10001Uen.A.html", kChapter}};
      const char* comments[] = {"CTW: \"NETWORK PLANNING\" TITLE: \"Network Planning Guide\"",
                                "TITLE: \"network and planning\" CTW: NETWORK", "TITLE: \"Cable Layout\""};
      tools::ZipWriter w;
      w.archiveComment = "Search Fixture [KVX 100 01]";
      for (size_t i = 0; i < pages.size(); ++i) w.add(pages[i].first, pages[i].second, 8, comments[i]);
      for (auto& [name, bytes] : tools::buildLibraryIndexes(pages)) w.add(name, bytes, 0);
      w.write(libs + "/search.kvo");
      w.archiveComment = "Filtered Fixture [KVX 100 02] CAT:=dwcat,0STA:REL";
      w.write(libs + "/filtered.kvo");
      writeWithoutWordOrder(pages, comments, libs + "/oldsearch.kvo");
      writeManyPumps(libs + "/pumps.kvo");
      run("/bin/cp", {binPath("libraries/opsmanual.kvo"), libs + "/opsmanual.kvo"});
      // The collection of the sample set and its member libraries.
      for (const char* name : {"docset.kvo", "install_r1a.kvo", "install_r2a.kvo", "install_r2b.kvo"})
        run("/bin/cp", {binPath(std::string("libraries/") + name), libs + "/" + name});
      port = freePort();
      writeFile(dir.file("vexadaemon.conf"),
                "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + libs + "\n");
      EXPECT_TRUE(process.start(binPath("kivovexa"), {"-d", "-c", dir.file("vexadaemon.conf")},
                                {{"KIVO_TMP", tmp}, {"HOME", dir.path()}}, dir.path()));
      EXPECT_TRUE(waitForFile(tmp + "/kivovexa.pid", kWaitLimit));
    }
    ~Daemon() { process.stop(); }

    // The same pages with a full-text index as the index tool wrote it
    // before it kept the word order.
    static void writeWithoutWordOrder(const std::vector<std::pair<std::string, std::string>>& pages,
                                      const char* const* comments, const std::string& path) {
      daemon::VxixWriter fulltext(daemon::kVxixFulltext, 3);
      for (const auto& [name, html] : pages) {
        const uint32_t doc = fulltext.addDocument(name, 1, 0);
        daemon::forEachVxixWord(tools::readHtmlDocument(html).text, false,
                                [&](const std::string& word) { fulltext.addWord(word, doc); });
      }
      tools::ZipWriter w;
      w.archiveComment = "Old Fixture [KVX 100 04]";
      for (size_t i = 0; i < pages.size(); ++i) w.add(pages[i].first, pages[i].second, 8, comments[i]);
      for (auto& [name, bytes] : tools::buildLibraryIndexes(pages))
        w.add(name, name == "fulltext.vxx" ? fulltext.build() : bytes, 0);
      w.write(path);
    }

    // More pages holding both words than a result page takes; the phrase
    // "pump valve" in every fifth: side by side, across a line break,
    // across markup, then side by side again; the others hold them apart.
    static void writeManyPumps(const std::string& path) {
      std::vector<std::pair<std::string, std::string>> pages;
      for (int i = 0; i < kManyPumps; ++i) {
        static const char* const kPhrase[] = {"the pump valve", "the pump\nvalve", "the <b>pump</b><br>valve",
                                              "a pump valve"};
        const std::string text = i % 5 == 0 ? kPhrase[(i / 5) % 4] : "the valve of the pump";
        pages.emplace_back(manyPumpsPage(i), page("Pump " + std::to_string(i), "<p>Check " + text + ".</p>"));
      }
      tools::ZipWriter w;
      w.archiveComment = "Pump Fixture [KVX 100 03]";
      for (const auto& [name, bytes] : pages) w.add(name, bytes, 8);
      for (auto& [name, bytes] : tools::buildLibraryIndexes(pages)) w.add(name, bytes, 0);
      w.write(path);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    TempDir dir;
    std::string tmp, libs;
    int port = 0;
    Process process;
  };
  static inline Daemon* daemon = nullptr;

  // A search of the fixture library through the request's session.
  static std::unique_ptr<SearchFixture> search(const std::string& query, int typeBits) {
    auto f = std::make_unique<SearchFixture>(query, daemon->address());
    f->state.mode = 1;
    f->state.typeBits = typeBits;
    return f;
  }
  // A kivoserv request of the query, read and pointed at the test daemon;
  // null when it could not be read.
  static test::PageHandler request(const std::string& query) {
    test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
    if (!cgi) return {};
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    if (cgi->CgiEntry() != 1) return {};
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = daemon->address();
    return cgi;
  }
  // The handler's output goes to a file of its own while this lives.
  class CapturedOutput {
   public:
    explicit CapturedOutput(CgiHandler& cgi) : cgi_(cgi), file_(std::tmpfile()) { cgi_.state().out = file_; }
    ~CapturedOutput() {
      cgi_.state().out = stdout;
      std::fclose(file_);
    }
    std::string text() {
      std::string out;
      std::rewind(file_);
      for (int c; (c = std::fgetc(file_)) != EOF;) out += char(c);
      return out;
    }

   private:
    CgiHandler& cgi_;
    std::FILE* file_;
  };
  // The first character of each hit's member, sorted: the daemon's order
  // within a pass is its own.
  static std::vector<std::string> files(const UzReply& r) {
    std::vector<std::string> out;
    for (const SearchHit& h : r.hits) out.push_back(h.fileName.substr(0, 1));
    std::sort(out.begin(), out.end());
    return out;
  }
};
// The number of a library label from the daemon's listing.
std::string labelNumber(CgiHandler& cgi, const std::string& label) {
  UzReplyPtr r = cgi.session()->mllist("[" + label + "]");
  return r && !r->nodes.empty() ? numberOfValue(r->nodes.front().pathText) : std::string();
}

}  // namespace
}  // namespace kivo::test
