// The real kivovexa on a fixture tree of libraries: what the first scan finds
// and that IDs stay the same across a restart.
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class RegistryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = dir.path() + "/tmp";
    libs = dir.path() + "/libs";
    run("/bin/mkdir", {"-p", tmp, libs + "/manuals", libs + "/__drafts"});
    library(libs + "/alpha.kvo", "Alpha [AL 1]");
    library(libs + "/beta.kvo", "Beta [BE 1]");
    library(libs + "/manuals/pump.kvo", "Pump manual [PU 1]");
    library(libs + "/manuals/valve.kvo", "Valve manual [VA 1]");
    library(libs + "/__drafts/draft.kvo", "Draft [DR 1]");
    library(tmp + "/annot.anx", "");
    writeFile(libs + "/broken.kvo", std::string("PK\x03\x04", 4) + std::string(100, '-'));
    writeFile(structure(),
              "# the library tree\n"
              "Name: Plant\nLabel: \"Plant documents\"\nLevel: 0\nPath: " + libs + "\nIndexFile: -\n\n"
              "Name: Manuals\nLabel: Manuals\nLevel: 1\nPath: " + libs + "/manuals\nIndexFile: -\n\n"
              "Name: __drafts\nLabel: Drafts\nLevel: 1\nPath: " + libs + "/__drafts\nIndexFile: -\n");
    port = freePort();
    writeFile(conf(), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + structure() +
                          "\nLogLevel Debug\n");
  }

  static void library(const std::string& path, const std::string& comment) {
    tools::ZipWriter w;
    w.archiveComment = comment;
    w.add("index.html", "<html>" + comment + "</html>");
    ASSERT_TRUE(w.write(path));
  }
  std::string conf() const { return dir.file("vexadaemon.conf"); }
  std::string structure() const { return dir.file("structure.txt"); }
  std::string log() const { return readFile(tmp + "/vexadaemon.log"); }

  // One run up to the pid file and back down; its part of the log.
  std::string runOnce() {
    size_t before = log().size();
    Process daemon;
    std::map<std::string, std::string> env = {{"KIVO_TMP", tmp}, {"HOME", dir.path()}};
    EXPECT_TRUE(daemon.start(binPath("kivovexa"), {"-d", "-c", conf()}, env, dir.path()));
    EXPECT_TRUE(waitForFile(tmp + "/kivovexa.pid", kWaitLimit)) << log();
    EXPECT_TRUE(daemon.signal(SIGTERM));
    EXPECT_EQ(daemon.wait(kWaitLimit), std::optional<int>(0));
    return log().substr(before);
  }

  // "library name" or "node name" -> ID, from the registry dump.
  static std::map<std::string, int> ids(const std::string& text) {
    std::map<std::string, int> out;
    static const std::regex entry("Registry (library|node) (\\d+) (?:level \\d+ )?'([^']*)'");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
      out[(*it)[1].str() + " " + (*it)[3].str()] = std::stoi((*it)[2].str());
    return out;
  }

  TempDir dir;
  std::string tmp, libs;
  int port = 0;
};

TEST_F(RegistryE2E, FirstScanCountAndIdsStableAcrossRestart) {
  std::string first = runOnce();
  // Four libraries of the tree, the annotation archive, the help library
  // beside the program; not the broken one.
  EXPECT_NE(first.find("Note: Filesystem scan finished, found 7 databases"), std::string::npos) << first;
  EXPECT_NE(first.find("Registered a corrupt ZIP file '" + libs + "/broken.kvo'"), std::string::npos) << first;
  std::map<std::string, int> before = ids(first);
  EXPECT_EQ(before.count("library broken.kvo"), 0u);
  ASSERT_EQ(before.count("library pump.kvo"), 1u) << first;
  EXPECT_EQ(before["library annot.anx"], 0);
  EXPECT_EQ(before["node Plant"], 0);
  EXPECT_GT(before["node Manuals"], 0);
  EXPECT_GT(before["library pump.kvo"], 0);
  EXPECT_EQ(before.size(), 11u) << first;  // 7 libraries, 3 nodes and the help node

  std::string second = runOnce();
  EXPECT_NE(second.find("Note: Filesystem scan finished, found 7 databases"), std::string::npos) << second;
  EXPECT_EQ(ids(second), before);
}

}  // namespace
}  // namespace kivo::test
