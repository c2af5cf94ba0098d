// Another library or encoding for a running system: the configuration files
// the launcher writes (read back with the daemon's and the page servers'
// own readers), and which servers start again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "base/web/tests/testidentity.h"
#include "daemon/core/config.h"
#include "desktop/shell.h"
#include "launcher/confwriter.h"
#include "launcher/tests/launcherfixture.h"

namespace {

using namespace launchertest;

// Runs the launcher's own code that rewrites vexadaemon.conf and kivo.conf in the launcher's temp
// folder, then reads the results back both as raw bytes and through the servers' parsers. The
// first tests call the writers on a window without servers. The later ones start the servers,
// change the library through ApplyLibraryPath, a hand-over message or the command line, and tell
// from start counts and process ids which server was replaced. The expected files are the kept old
// lines followed by a freshly written block, so writing the same choice twice must give the same
// bytes.
std::string VexaBlock(const std::string& comment, const std::string& path) {
  return "\nServerComment\t\"#Libraries in " + comment + "\"\n\nLibraryPath\t\"" + path + "\"\n";
}

// What the daemon reads from a vexadaemon.conf.
struct DaemonView {
  std::string libraryPath, serverComment;
  long port;
};
// A line missing from the file comes back as "(none)" or port -1, so a lost setting shows up as a
// failed comparison in the calling test.
DaemonView ReadAsDaemon(const std::string& path) {
  kivo::daemon::Config config(path);
  config.registerKeywords(kivo::daemon::daemonKeywords());
  config.readFile();
  return {config.text("LibraryPath").value_or("(none)"), config.text("ServerComment").value_or("(none)"),
          config.number("WellKnownPort", -1)};
}

// What kivoserv reads from a kivo.conf.
kivo::test::PageHandler ReadAsKivoserv(const std::string& path) {
  // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns a handler.
  kivo::test::PageHandler h(kivo::test::kTestServer);
  EXPECT_EQ(h->readConfig(*h.settings, path.c_str(), nullptr), 1);
  return h;
}

// Writes in the temp folder fail while it lives: the folder is read-only,
// and for root, whom that does not stop, files cannot grow beyond a few
// bytes.
class FailingWrites {
 public:
  explicit FailingWrites(const std::string& folder) : folder_(folder) {
    // Mode 0500 still allows listing and reading, but creating, renaming or removing an entry in
    // the folder fails.
    chmod(folder_.c_str(), 0500);
    if (geteuid() == 0) {
      getrlimit(RLIMIT_FSIZE, &saved_);
      // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond
      // the limit returns an error that the writer under test can handle.
      previous_ = signal(SIGXFSZ, SIG_IGN);
      rlimit small = saved_;
      // Only the soft limit goes down; the hard one stays, so the destructor can raise it again.
      // The limit applies to every file this process writes, not just those in the folder, so keep
      // the object's scope short.
      small.rlim_cur = 8;
      setrlimit(RLIMIT_FSIZE, &small);
    }
  }
  // The size limit is lifted before the signal's old handling returns; the other way round, a
  // write in between could end the test program.
  ~FailingWrites() {
    if (geteuid() == 0) {
      setrlimit(RLIMIT_FSIZE, &saved_);
      signal(SIGXFSZ, previous_);
    }
    chmod(folder_.c_str(), 0700);
  }

 private:
  std::string folder_;
  // Filled only when running as root; the destructor reads it under the same condition.
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

class Reconfigure : public Supervisor {
 protected:
  // A launcher window that runs no servers: for the writers alone.
  void idle() {
    // The folder is made here because these tests never call start(). A failing ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(kivo::platform::makeFolders(tmp));
    win = new TKivoWin;
    ASSERT_TRUE(win->Create());
  }
  std::string vexaConf() { return tmp + "/vexadaemon.conf"; }
  // A second start's command line, as it comes: the window posts the
  // hand-over's command itself.
  void handOver(const std::string& file) {
    // Two arguments, each closed by its own zero byte, and size() counts both zeros: for
    // "/x/a.kvo" that is 8 + 1 + 8 + 1 = 18 bytes.
    std::string line = std::string("kivomain") + '\0' + file + '\0';
    COPYDATASTRUCT data{kHandoverTag, DWORD(line.size()), line.data()};
    // SendMessage returns only after the window has handled the message, so the local buffer lives
    // long enough. The posted command itself runs later, when the test pumps messages.
    ASSERT_EQ(SendMessageA(win->hWnd, WM_COPYDATA, 0, LPARAM(&data)), 1);
  }
  // Gives -1 both when no process runs the server's executable and when several do, so a
  // comparison with an earlier pid also catches a leftover second process.
  pid_t pidOf(int server) {
    auto pids = kivo::test::processesOfExecutable(home.file(kServers[server]));
    return pids.size() == 1 ? pids[0] : -1;
  }
  kivo::test::TempDir other;
};

TEST_F(Reconfigure, VexaConfKeepsEveryOtherLineOnceAndNamesTheNewLibrary) {
  struct Case {
    const char* what;
    // nullopt means no file on disk at all, which is different from an empty one.
    std::optional<std::string> old;
    // Blank lines at the end of the old file are not expected back, because the new block brings
    // its own leading blank line. Otherwise each rewrite would add some: dropping the old block
    // from "MaxLogSize 10", blank, ServerComment, blank, LibraryPath leaves two trailing blanks.
    std::string kept;  // what comes back of the old file
    std::string subsystem;  // a configuration file for multiple directories, with this text
    std::string comment;    // its name, when there is one
  } cases[] = {
      {"no old file", std::nullopt, "", "", ""},
      {"comments with and without a second word",
       "# The library folder\n#\n#----\n#LogLevel Debug\n#   spaced    words \n",
       "# The library folder\n#\n#----\n# LogLevel Debug\n# spaced words \n", "", ""},
      {"commented library lines are dropped, written or not",
       "# LibraryPath \"/old/libs\"\n#ServerComment \"#Libraries in /old\"\nWellKnownPort 9239\n#libraryPATH x\n",
       "WellKnownPort 9239\n", "", ""},
      {"keys with tabs keep one blank; a key without value stays",
       "WellKnownPort\t\t9239\nLogLevel\tNotice\nAnswerBroadcasts\n",
       "WellKnownPort 9239\nLogLevel Notice\nAnswerBroadcasts\n", "", ""},
      {"the old library lines go in any case; blank lines between others stay",
       "libraryPATH /x\n\nServerComment \"#Libraries in /x\"\nMaxLogSize 10\n\n\n", "\nMaxLogSize 10\n", "", ""},
      {"line ends of another system", "WellKnownPort 9239\r\nLogLevel Info\r\n", "WellKnownPort 9239\nLogLevel Info\n",
       "", ""},
      {"a configuration file names the library by its first Name:", "WellKnownPort 9240\n", "WellKnownPort 9240\n",
       "# KVX plant structure\nLabel: \"Plant documents\"\nName: KVO-Plant\nLevel: 0\nName: Second\n", "KVO-Plant"},
      {"a configuration file without Name: names it by its path", std::nullopt, "", "Label: x\n", ""},
  };
  idle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case wrote, so that the case without an old file really starts
    // without one.
    std::remove(vexaConf().c_str());
    if (c.old) {
      ASSERT_TRUE(writeFile(vexaConf(), *c.old));
    }
    // The blank in the folder name checks that the path is quoted in a way the daemon reads back
    // whole.
    std::string library = other.path() + "/KVO manuals";
    if (!c.subsystem.empty()) {
      // Here the library is the configuration file itself, so LibraryPath must name that file and
      // not its folder.
      library = other.file("sys_structure.conf");
      ASSERT_TRUE(writeFile(library, c.subsystem));
    }
    ASSERT_EQ(win->Supervisor().writeVexaConf(library), 1);
    std::string comment = c.comment.empty() ? library : c.comment;
    std::string first = readFile(vexaConf());
    EXPECT_EQ(first, c.kept + VexaBlock(comment, library));
    DaemonView daemon = ReadAsDaemon(vexaConf());
    EXPECT_EQ(daemon.libraryPath, library);
    EXPECT_EQ(daemon.serverComment, "#Libraries in " + comment);
    // Once more: the same bytes, no line gained or lost.
    ASSERT_EQ(win->Supervisor().writeVexaConf(library), 1);
    EXPECT_EQ(readFile(vexaConf()), first);
  }
  // The installed file keeps its port through two changes of the library.
  ASSERT_TRUE(writeFile(vexaConf(), readFile(home.file("vexadaemon.conf"))));
  ASSERT_EQ(win->Supervisor().writeVexaConf(other.path()), 1);
  ASSERT_EQ(win->Supervisor().writeVexaConf(libraries.path()), 1);
  DaemonView daemon = ReadAsDaemon(vexaConf());
  // A value of -1 here would mean that the rewriting lost the port line.
  EXPECT_EQ(daemon.port, 9239);
  EXPECT_EQ(daemon.libraryPath, libraries.path());
}

TEST_F(Reconfigure, PathsThatAConfigurationLineCannotHoldAreRefusedAndNothingIsWritten) {
  // This path is harmless in itself; the quote sits in the Name: text, which would go into the
  // quoted ServerComment. The name has to be checked as well as the path.
  const std::string quotedName = other.file("quoted.conf");
  ASSERT_TRUE(writeFile(quotedName, "Name: KVO\"\nAnnotationDb /tmp/x\n"));
  const std::string cases[] = {
      other.path() + "/a\"b",
      other.path() + "/a\nAnnotationDb \"/tmp/x",
      other.path() + "/a\rb",
      other.path() + "/a\\",
      other.path() + "/$HOME",
      quotedName,
  };
  idle();
  const std::string before = readFile(home.file("vexadaemon.conf"));
  ASSERT_TRUE(writeFile(vexaConf(), before));
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    boxes.clear();
    EXPECT_EQ(win->Supervisor().writeVexaConf(path), 0);
    EXPECT_EQ(readFile(vexaConf()), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find("KIVO Error: vexadaemon.conf cannot hold\n\n"), 0u) << boxes[0];
    // The heading with its two line ends is 41 characters long, so the search starts at the path's
    // first character. The next line end must be the one before the explanation, even for the path
    // that contains a line end.
    EXPECT_EQ(boxes[0].find('\n', 41), boxes[0].find("\n\nA library path")) << "the path is shown on one line";
  }
  // No partly written or temporary file may stay beside the old one.
  EXPECT_EQ(kivo::test::folderEntries(tmp), (std::set<std::string>{"vexadaemon.conf"}));
}

TEST_F(Reconfigure, AFailedWriteKeepsTheOldFiles) {
  idle();
  const std::string vexa = readFile(home.file("vexadaemon.conf")), kivo = readFile(home.file("kivo.conf"));
  ASSERT_TRUE(writeFile(vexaConf(), vexa));
  ASSERT_TRUE(writeFile(tmp + "/kivo.conf", kivo));
  // Switched on so that the new kivo.conf would differ from the old one.
  win->Prefs().settings().bJapanese = 1;
  {
    // The inner block ends before the comparisons, so the folder's rights and the limits are back
    // by then.
    FailingWrites failing(tmp);
    EXPECT_EQ(win->Supervisor().writeVexaConf(other.path()), 0);
    EXPECT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 0);
  }
  EXPECT_EQ(readFile(vexaConf()), vexa);
  EXPECT_EQ(readFile(tmp + "/kivo.conf"), kivo);
  EXPECT_EQ(kivo::test::folderEntries(tmp), (std::set<std::string>{"kivo.conf", "vexadaemon.conf"}));
}

TEST_F(Reconfigure, KivoConfGainsAndLosesTheJapaneseLinesAndKeepsTheRest) {
  idle();
  const std::string conf = tmp + "/kivo.conf";
  const std::string installed = "# kivo.conf\nHttpdPort       :9032\nKivoservPort\t:9035\n#CharEncoding ISO-8859-1\n"
                                "LanguageCodes   en=English;de=German\nUseHelp No\n\n";
  // The old LanguageCodes line and the commented CharEncoding line are both gone, runs of blanks
  // shrink to one, and the trailing blank line is dropped.
  const std::string kept = "# kivo.conf\nHttpdPort :9032\nKivoservPort :9035\nUseHelp No\n";
  const std::string japanese = "\nCharEncoding\t EUC-JP \n\nLanguageCodes\t ja=Japanese(JA); \n";
  ASSERT_TRUE(writeFile(conf, installed));

  win->Prefs().settings().bJapanese = 1;
  ASSERT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 1);
  const std::string chosen = readFile(conf);
  EXPECT_EQ(chosen, kept + japanese);
  auto h = ReadAsKivoserv(conf);
  EXPECT_TRUE(h->settings().charEncodingSet);
  EXPECT_EQ(h->settings().charEncoding, "EUC-JP");
  // The file says "ja" while the lookup uses "JA". ASSERT is needed because the next line
  // dereferences the result.
  ASSERT_NE(h->languageCodes().find("JA"), nullptr);
  EXPECT_STREQ(h->languageCodes().find("JA")->text(), "Japanese(JA)");
  EXPECT_EQ(h->languageCodes().find("DE"), nullptr);
  EXPECT_EQ(h->settings().portText, ":9032");
  EXPECT_FALSE(h->state().flags & kivo::kFlagUseHelp);
  ASSERT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 1);
  EXPECT_EQ(readFile(conf), chosen);

  // Switching back does not restore the earlier English and German codes: the result is the kept
  // lines, not the installed file.
  win->Prefs().settings().bJapanese = 0;
  ASSERT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 1);
  EXPECT_EQ(readFile(conf), kept);
  h = ReadAsKivoserv(conf);
  EXPECT_FALSE(h->settings().charEncodingSet);
  EXPECT_EQ(h->languageCodes().find("JA"), nullptr);
  ASSERT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 1);
  EXPECT_EQ(readFile(conf), kept);

  // Without an old file only the Japanese lines are written.
  std::remove(conf.c_str());
  win->Prefs().settings().bJapanese = 1;
  ASSERT_EQ(win->Supervisor().writeKivoConf(win->Prefs().settings().bJapanese != 0), 1);
  EXPECT_EQ(readFile(conf), japanese);
}

TEST_F(Reconfigure, ANewFolderRestartsOnlyTheDaemonWithIt) {
  start();
  ASSERT_FALSE(quit());
  pid_t daemon = pidOf(SRV_KIVOVEXA), kivoserv = pidOf(SRV_KIVOSERV), kivoweb = pidOf(SRV_KIVOWEB);
  // The path is passed with a trailing slash, and both the file and libraryPath() must show it
  // without one.
  EXPECT_EQ(win->ApplyLibraryPath(other.path() + "/"), 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(quit());
  // gtest evaluates the streamed text only when the check fails, so boxes[0] is read only if there
  // is a box.
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(ReadAsDaemon(vexaConf()).libraryPath, other.path());
  EXPECT_EQ(win->Supervisor().libraryPath(), other.path());
  // The count includes the first start, so 2 means exactly one restart.
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 2);
  for (int s : {SRV_KIVO, SRV_KIVOSERV, SRV_KIVOHINT, SRV_KIVOWEB}) EXPECT_EQ(win->Supervisor().starts(s), 1) << kServers[s];
  EXPECT_NE(pidOf(SRV_KIVOVEXA), daemon);
  // Needed beside the line above, since -1 for a daemon that is gone would also differ from the
  // old pid.
  EXPECT_NE(pidOf(SRV_KIVOVEXA), -1);
  EXPECT_EQ(pidOf(SRV_KIVOSERV), kivoserv);
  EXPECT_EQ(pidOf(SRV_KIVOWEB), kivoweb);
  EXPECT_EQ(int(win->Supervisor().busy()), 0);
}

TEST_F(Reconfigure, ARefusedOrMissingFolderLeavesTheDaemonRunning) {
  struct Case {
    const char* what;
    std::string path;
    std::string box;
  } cases[] = {
      {"a quote", other.path() + "/a\"b", "KIVO Error: vexadaemon.conf cannot hold"},
      {"no such folder", other.file("gone"), "KIVO Error: " + other.file("gone") + " was not found."},
  };
  start();
  const std::string before = readFile(vexaConf());
  pid_t daemon = pidOf(SRV_KIVOVEXA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    // 1 reports that nothing was changed; the accepted folders in the other tests return 0.
    EXPECT_EQ(win->ApplyLibraryPath(c.path), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].find(c.box), 0u) << boxes[0];
    EXPECT_EQ(readFile(vexaConf()), before);
    EXPECT_EQ(pidOf(SRV_KIVOVEXA), daemon);
    EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 1);
  }
}

TEST_F(Reconfigure, AnUnreadableOldFileIsReportedAndTheDaemonComesBackAsItWas) {
  start();
  // A folder in the place of the file: it cannot be read, even by root.
  std::remove(vexaConf().c_str());
  ASSERT_EQ(mkdir(vexaConf().c_str(), 0700), 0);
  // Unlike a refused path, a failed update still returns 0 and restarts the daemon, which is why
  // the count below is 2.
  EXPECT_EQ(win->ApplyLibraryPath(other.path()), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"KIVO Error: Unable to update vexadaemon.conf file"});
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 2);
  struct stat st;
  EXPECT_TRUE(stat(vexaConf().c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  rmdir(vexaConf().c_str());
}

TEST_F(Reconfigure, LibraryFileOfASecondStartSwitchesTheDaemonToItsFolder) {
  start();
  // The start's own browser call first: the browser runs apart, and a later
  // call could otherwise log its line before this one.
  ASSERT_EQ(browserCalls(), std::vector<std::string>{"1|http://localhost:9032/kivo"});
  ASSERT_TRUE(kivo::platform::makeFolders(other.path() + "/data/max"));
  for (const char* name : {"a.kvo", "b.kvo"}) ASSERT_TRUE(writeFile(other.path() + "/data/max/" + name, "PK"));
  pid_t kivoserv = pidOf(SRV_KIVOSERV);
  handOver(other.path() + "/data/max/a.kvo");
  kivo::ui::pumpUntilIdle();
  EXPECT_FALSE(quit());
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(ReadAsDaemon(vexaConf()).libraryPath, other.path() + "/data/max");
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 2);
  EXPECT_EQ(pidOf(SRV_KIVOSERV), kivoserv);
  // The browser is a separate process that writes its log in its own time, so the line is waited
  // for and not expected at once.
  ASSERT_TRUE(waitUntil([&] { return lines(browserLog).size() == 2; }, 30s));
  EXPECT_EQ(lines(browserLog)[1], "1|http://localhost:9032/kivoserv?db=a.kvo");

  // A second file of the same folder only opens its page.
  handOver(other.path() + "/data/max/b.kvo");
  kivo::ui::pumpUntilIdle();
  // The folder is already the library, so the count stays at 2.
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 2);
  ASSERT_TRUE(waitUntil([&] { return lines(browserLog).size() == 3; }, 30s));
  EXPECT_EQ(lines(browserLog)[2], "1|http://localhost:9032/kivoserv?db=b.kvo");
}

TEST_F(Reconfigure, LibraryFileOnTheCommandLinePutsItsFolderIntoTheConfigurationBeforeTheDaemonStarts) {
  // The file is never created; only its path matters here, split into the folder for the
  // configuration and the name for the page address.
  start([&](TKivoWin& w) { w.ParseCmdLine({"kivomain", other.file("ABC-1.kvo")}); });
  EXPECT_FALSE(quit());
  EXPECT_EQ(ReadAsDaemon(vexaConf()).libraryPath, other.path());
  // A count of 1 shows that the folder was in place for the first start, with no restart to pick
  // it up.
  EXPECT_EQ(win->Supervisor().starts(SRV_KIVOVEXA), 1);
  // The document's page is the only call; the plain start page is not opened as well.
  EXPECT_EQ(browserCalls(), std::vector<std::string>{"1|http://localhost:9032/kivoserv?db=ABC-1.kvo"});
}

}  // namespace
