/*
 * Checks how configuration text ends up in a running daemon, looking mostly at the objects that
 * use a value (network server, zip list, scanner) and less at the parsed keyword. The DaemonTest
 * cases build a daemon from a text or a file path, then compare its getters and the log text
 * collected in logged. The remaining two tests call the value parsers and the file lookup without
 * a daemon. Expected paths come from the fixture's folders, the temp folder or KIVO_BIN_DIR, so
 * nothing depends on one machine's layout.
 */
#include "daemon/core/config.h"
#include "daemon/core/flags.h"
#include "daemon/tests/daemontest.h"
#include "platform/folders.h"

#include <functional>

namespace kivo::daemon {
namespace {

std::vector<std::string> includes(Daemon& d) { return d.zipList()->scanner()->includePatterns(); }

// One row of the keyword table. A null check is skipped, while the texts in logged are searched
// for whether or not the daemon starts.
struct KeywordCase {
  const char* what;
  std::string conf;
  bool starts;
  std::function<void(Daemon&)> check;  // when it starts
  std::vector<std::string> logged;     // texts that must have been logged
};

TEST_F(DaemonTest, KeywordTable) {
  // The two variables name each other, so expansion never settles and must be stopped by its
  // limit. KV_PART completes "#Com" to "#Comment"; the row that uses them compares just those
  // eight characters, since what the loop leaves behind is not fixed here.
  env.set("KV_LOOP_A", "$KV_LOOP_B");
  env.set("KV_LOOP_B", "$KV_LOOP_A");
  env.set("KV_PART", "ment");
  // Suffixes are powers of 1024: 9K is 9 * 1024 = 9216 and 2M is 2 * 1024 * 1024 = 2097152. Of the
  // rows, only the unquoted IPMask must keep the daemon from starting; a wrong word inside the
  // quotes is logged and yields no mask, and a repeated single keyword keeps its first value.
  const std::vector<KeywordCase> cases = {
      {"defaults", "", true,
       [](Daemon& d) {
         EXPECT_EQ(d.networkServer()->port(), 9239);
         // The fallback -1 differs from the expected 1, so this passes only if the keyword really
         // has a default.
         EXPECT_EQ(d.config()->number("MaxLogBackups", -1), 1);
         EXPECT_TRUE(d.zipList()->flags() & FOLDNAMES);
         EXPECT_TRUE(d.networkServer()->flags() & NetworkServer::kNoUdp);
         EXPECT_EQ(d.logLevel(), 5);
         EXPECT_EQ(includes(d), (std::vector<std::string>{"*.ahx", "*.[kK][vV][oO]", "*.[aA][nN][xX]"}));
       },
       {}},
      {"K suffix", "WellKnownPort 9K\n", true, [](Daemon& d) { EXPECT_EQ(d.networkServer()->port(), 9216); }, {}},
      {"M suffix", "MaxLogSize 2M\n", true,
       [](Daemon& d) { EXPECT_EQ(d.config()->number("MaxLogSize", 0), 2097152); }, {}},
      {"name in other case", "wellknownport 9300\n", true,
       [](Daemon& d) { EXPECT_EQ(d.networkServer()->port(), 9300); }, {}},
      {"BOOL no", "FoldNames no\n", true, [](Daemon& d) { EXPECT_FALSE(d.zipList()->flags() & FOLDNAMES); }, {}},
      {"BOOL 0", "FoldNames 0\n", true, [](Daemon& d) { EXPECT_FALSE(d.zipList()->flags() & FOLDNAMES); }, {}},
      {"BOOL off", "FoldNames off\n", true, [](Daemon& d) { EXPECT_FALSE(d.zipList()->flags() & FOLDNAMES); }, {}},
      {"BOOL ON", "FoldNames ON\n", true, [](Daemon& d) { EXPECT_TRUE(d.zipList()->flags() & FOLDNAMES); }, {}},
      {"BOOL yes", "VerboseMode yes\n", true,
       [](Daemon& d) { EXPECT_TRUE(d.networkServer()->flags() & NetworkServer::kVerbose); }, {}},
      {"BOOL 2", "AnswerBroadcasts 2\n", true,
       [](Daemon& d) { EXPECT_FALSE(d.networkServer()->flags() & NetworkServer::kNoUdp); }, {}},
      {"quoted IPMask", "IPMask \"Allow 10.0.0.1\"\nIPMask \"deny 10.0.0.*\"\n", true,
       [](Daemon& d) {
         const auto& m = d.networkServer()->masks();
         // An ASSERT, because the lines below index both masks.
         ASSERT_EQ(m.size(), 2u);
         EXPECT_TRUE(m[0].allow);
         // The leading blank belongs to the result: only the word "Allow" is taken off the value.
         EXPECT_EQ(m[0].text, " 10.0.0.1");
         EXPECT_FALSE(m[1].allow);
         EXPECT_EQ(m[1].text, " 10.0.0.*");
       },
       {}},
      {"unquoted IPMask", "IPMask Allow 10.0.0.1\n", false, nullptr,
       {"Value for \"IPMask\" keyword should be enclosed in double quotes.", "applyConfig failed"}},
      {"IPMask with a word other than Allow/Deny", "IPMask \"Permit 10.0.0.1\"\n", true,
       [](Daemon& d) { EXPECT_TRUE(d.networkServer()->masks().empty()); },
       {"Unknown IPmask keyword, ALLOW/DENY expected: Permit 10.0.0.1"}},
      {"unknown keyword", "Bogus 1\nWellKnownPort 9301\n", true,
       [](Daemon& d) { EXPECT_EQ(d.networkServer()->port(), 9301); },
       {"Warn: Unknown configuration keyword ignored: <Bogus>"}},
      {"repeated single keyword", "CentralServer first:1\nCentralServer second:2\n", true,
       [](Daemon& d) { EXPECT_EQ(d.centralServer().value_or(""), "first:1"); },
       {"Multiple definitions for keyword not allowed: <CentralServer>"}},
      {"IncludePattern twice", "IncludePattern *.zip\nIncludePattern \"*.zdf\"\n", true,
       [](Daemon& d) {
         // The file's patterns replace the default "*.[kK][vV][oO]" and keep their order; the
         // first and last entries are the same as in the defaults row.
         EXPECT_EQ(includes(d), (std::vector<std::string>{"*.ahx", "*.zip", "*.zdf", "*.[aA][nN][xX]"}));
       },
       {}},
      {"environment expansion, bounded", "ServerComment \"#Com$KV_PART $KV_LOOP_A\"\n", true,
       [](Daemon& d) { EXPECT_EQ(d.networkServer()->comment().substr(0, 8), "#Comment"); }, {}},
      {"LogLevel", "LogLevel Warn\n", true, [](Daemon& d) { EXPECT_EQ(d.logLevel(), 4); }, {}},
      {"comment lines and blank lines", "# WellKnownPort 1\n\n   \nWellKnownPort 9302\n", true,
       [](Daemon& d) { EXPECT_EQ(d.networkServer()->port(), 9302); }, {}},
  };
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with an emptied temp folder, so that no cache or log of the previous daemon
    // can affect it.
    test::removeTree(tmp());
    platform::resetTempFolder();
    auto d = build(c.conf);
    // Tests both directions, so a daemon that starts when it must not fails as well. ASSERT ends
    // the whole test, and the rows after a mismatch do not run.
    ASSERT_EQ(d != nullptr, c.starts) << logged;
    if (d && c.check) c.check(*d);
    // EXPECT, unlike the ASSERT above, goes on, so one run reports every missing text of the row.
    for (const std::string& text : c.logged) EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
  }
}

TEST_F(DaemonTest, LibraryPathDirectoryFileAndMissing) {
  // A quoted value ending in a backslash keeps a quote, which is cut off.
  auto d = buildFrom("LibraryPath \"" + libs() + "\\\"\n");
  ASSERT_TRUE(d) << logged;
  // The exact comparison would catch a quote or backslash left at the end of the path.
  EXPECT_EQ(d->zipList()->scanner()->nonRecursiveDirs(), std::vector<std::string>{libs()});

  test::writeFile(dir.file("structure.conf"), "Name: x\n");
  // A LibraryPath that names an existing file is taken as the structure file and shows up in
  // multiLevelConfig.
  d = buildFrom("LibraryPath " + dir.file("structure.conf") + "\n");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->zipList()->multiLevelConfig(), dir.file("structure.conf"));

  // A missing path does not stop the daemon; it must start and say in the log what it did not
  // find.
  d = buildFrom("LibraryPath " + dir.file("nowhere") + "\n");
  ASSERT_TRUE(d);
  EXPECT_NE(logged.find("Filesystem object specified by LibraryPath not found: " + dir.file("nowhere")),
            std::string::npos)
      << logged;
}

TEST_F(DaemonTest, DefaultCommentNamesTheLibraryFolderInUse) {
  // Must exist before the second case runs, or its path would count as missing and the comment
  // would name the default folder.
  test::writeFile(dir.file("structure.conf"), "Name: x\n");
  struct Case {
    const char* what;
    std::string conf;
    std::string comment;
  } cases[] = {
      {"a library folder", "LibraryPath \"" + libs() + "\"\n", "#Libraries in " + libs()},
      {"a structure file", "LibraryPath " + dir.file("structure.conf") + "\n", "#Libraries in " + dir.file("structure.conf")},
      {"a missing folder: the default one", "LibraryPath " + dir.file("nowhere") + "\n",
       "#Libraries in " + platform::defaultLibraryFolder()},
      {"no LibraryPath", "", "#Libraries in " + platform::defaultLibraryFolder()},
      {"a comment of the file's own", "LibraryPath " + libs() + "\nServerComment \"#Manuals of ABC\"\n",
       "#Manuals of ABC"},
  };
  for (const Case& c : cases) {
    auto d = buildFrom(c.conf);
    ASSERT_TRUE(d) << c.what << "\n" << logged;
    // The comment follows the folder in use, not the configured text: for "nowhere" it names the
    // default folder. A ServerComment in the file wins over both.
    EXPECT_EQ(d->networkServer()->comment(), c.comment) << c.what;
  }
}

TEST_F(DaemonTest, MissingFileGivesDefaults) {
  // The file is deliberately not created, so every value below comes from the daemonKeywords
  // table.
  auto d = NewDaemon("vexadaemon", dir.file("absent.conf"), daemonKeywords(), 0, false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->networkServer()->port(), 9239);
  EXPECT_EQ(d->cacheFile().value_or(""), tmp() + "/vexaknown.cache");
  EXPECT_EQ(d->logPath(), tmp() + "/vexadaemon.log");
  // The annotation folder defaults to the temp folder, scanned as writable.
  EXPECT_EQ(d->zipList()->scanner()->writableDirs(), std::vector<std::string>{tmp()});
}

TEST_F(DaemonTest, ShippedConfigurationReadsCleanly) {
  // Reads the copy in KIVO_BIN_DIR, so the build must have put it there before the test runs.
  auto d = buildFrom(test::readFile(std::string(KIVO_BIN_DIR) + "/vexadaemon.conf"));
  ASSERT_TRUE(d) << logged;
  // A keyword in the shipped file that is no longer registered would be logged as a "Warn" line
  // and fail here.
  EXPECT_EQ(logged.find("Warn"), std::string::npos) << logged;
  EXPECT_EQ(d->networkServer()->port(), 9239);
  EXPECT_EQ(d->config()->number("MaxLogSize", 0), 10);
  // It names the sample libraries built beside it.
  EXPECT_EQ(d->networkServer()->comment(), std::string("#Libraries in ") + KIVO_BIN_DIR + "/libraries");
}

// The same text can differ by origin: "-1" is true as a file value but false as a default, which
// must be above zero when it is a number.
TEST(ConfigValues, BoolDefaultsNeedAPositiveNumber) {
  EXPECT_TRUE(parseBoolValue("-1", false));
  EXPECT_FALSE(parseBoolValue("-1", true));
  EXPECT_TRUE(parseBoolValue("y", true));
  EXPECT_FALSE(parseBoolValue("", false));
  // 3 * 1024; together with the "9K" row this covers both cases of the suffix letter.
  EXPECT_EQ(parseIntValue("3k"), 3072);
  EXPECT_EQ(parseIntValue("12"), 12);
}

TEST(FindConfigFile, VexaHomeThenBareName) {
  test::TempDir d;
  test::ScopedEnv env;
  env.set("VEXAHOME", d.path());
  EXPECT_EQ(findConfigFile("vexadaemon.conf"), d.path() + "/vexadaemon.conf");  // not tested for existence
  // Here the folder itself does not exist, and the lookup moves on. Above, the folder existed and
  // only the file was absent, which was enough to get the path.
  env.set("VEXAHOME", d.path() + "/missing");
  env.set("HOME", d.path());
  // Unset so that values from the machine running the test cannot add places to look.
  env.unset("PRERELHOME");
  env.unset("APSHOME");
  // The unusual name keeps a real file in /usr/local/etc from being found instead.
  EXPECT_EQ(findConfigFile("vexadaemon-none.conf"), "vexadaemon-none.conf");
  platform::makeFolders(d.path() + "/.apstools/vexatool");
  // VEXAHOME still names the missing folder, so the hit has to come through HOME. In this place
  // the file must exist, but an empty one will do.
  test::writeFile(d.path() + "/.apstools/vexatool/v.conf", "");
  EXPECT_EQ(findConfigFile("v.conf"), d.path() + "/.apstools/vexatool/v.conf");
}

}  // namespace
}  // namespace kivo::daemon
