// kivoserv keeps its daemon session from one page to the next: a daemon
// started again meanwhile and a library replaced on disk must both show in
// the very next pages, never an error for the ended session or the old text.
#include "tests/e2e/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const char* const kPage = "/kivoserv?AC=LINK&DB=e2enote.kvo&FN=note.html";

std::string noteLibrary(const std::string& source) {
  return "archive e2enote.kvo\n"
         "comment E2E Note [1553-EEN 901 01/1]\n"
         "title E2E Note\n"
         "folder 1 Notes\n"
         "file note.html " + source + "\n";
}

std::string notePage(const std::string& edition) {
  return "<html><head><title>Note</title></head><body><p>The " + edition + " of the note.</p></body></html>\n";
}

class KeptSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The daemon looks for changed archives often, so the test need not wait long.
    ::setenv("VEXA_SCAN_INTERVAL_MS", "200", 1);
    ::setenv("VEXA_STABLE_WAIT_MS", "50", 1);
    writeFile(system.temp.file("note1.html"), notePage("first edition"));
    ASSERT_EQ(system.start({noteLibrary("note1.html")}), "");
  }
  void TearDown() override {
    ::unsetenv("VEXA_SCAN_INTERVAL_MS");
    ::unsetenv("VEXA_STABLE_WAIT_MS");
  }
  std::string page() { return system.get(kPage).body; }

  RunningSystem system;
};

TEST_F(KeptSession, DaemonStartedAgainServesTheNextPage) {
  ASSERT_NE(page().find("The first edition of the note."), std::string::npos);
  system.daemon.stop();
  ASSERT_EQ(system.restartDaemon(), "");
  ASSERT_TRUE(waitForPort(system.daemonPort, kWaitLimit));
  // The first page after the restart, on a session of the new daemon.
  std::string next = page();
  EXPECT_NE(next.find("The first edition of the note."), std::string::npos) << next;
  EXPECT_NE(page().find("The first edition of the note."), std::string::npos);
}

TEST_F(KeptSession, ReplacedLibraryShowsItsNewText) {
  ASSERT_NE(page().find("The first edition of the note."), std::string::npos);
  // The new archive is built aside and put in place in one rename.
  TempDir aside;
  writeFile(system.temp.file("note2.html"), notePage("second edition"));
  std::string manifest = system.temp.file("note2.txt");
  writeFile(manifest, noteLibrary("note2.html"));
  RunResult made = run(binPath("kivomklib"), {manifest, aside.path()}, {});
  ASSERT_EQ(made.code, 0) << made.err;
  ASSERT_EQ(std::rename((aside.path() + "/e2enote.kvo").c_str(), (system.libraries.path() + "/e2enote.kvo").c_str()),
            0);
  // Until the daemon has read the new archive it says the library is being
  // updated; the old text never comes back.
  std::string last;
  bool renewed = waitUntil(
      [&] {
        last = page();
        EXPECT_EQ(last.find("first edition"), std::string::npos) << last;
        return last.find("The second edition of the note.") != std::string::npos;
      },
      kWaitLimit, 50ms);
  EXPECT_TRUE(renewed) << last;
}

}  // namespace
}  // namespace kivo::test
