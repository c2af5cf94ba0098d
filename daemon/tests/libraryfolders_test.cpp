// The real kivovexa with library folders beside LibraryPath: every library
// of every configured folder is listed and opens, whatever else is
// configured, and a fault of the structure is logged once, not at every
// refresh.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "daemon/tests/realdaemon.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::test {
namespace {

class LibraryFolders : public RealDaemon {
 protected:
  void SetUp() override {
    RealDaemon::SetUp();
    ::unlink((libs + "/manual.kvo").c_str());
    extra = dir.path() + "/extra";
    notes = dir.path() + "/notes";
    tree = dir.path() + "/tree";
    run("/bin/mkdir", {"-p", extra, notes, tree + "/deep", libs + "/sub"});
    library(libs + "/manual.kvo", "Manual");
    library(libs + "/sub/part.kvo", "Part");
    library(extra + "/extra.kvo", "Extra");
    library(notes + "/mine.kvo", "Mine");
    library(notes + "/annot.anx", "");
    library(tree + "/deep/deep.kvo", "Deep");
  }

  static void library(const std::string& path, const std::string& title) {
    tools::ZipWriter w;
    if (!title.empty()) w.archiveComment = title + " [KVO " + std::to_string(title.size()) + "]";
    w.add("index.html", "<html>" + title + "</html>");
    ASSERT_TRUE(w.write(path)) << path;
  }

  // MLLIST of the whole structure, one "SUB level name" or "DB level file"
  // a line.
  std::vector<std::string> structure(UzSession& s) {
    std::vector<std::string> out;
    UzReplyPtr r = s.mllist("");
    if (!r || r->status != 200) return {"<failed>"};
    for (const UzNode& n : r->nodes) {
      std::string name = n.isDatabase ? n.name.substr(n.name.find_first_not_of(' ')) : n.comment;
      out.push_back((n.isDatabase ? "DB " : "SUB ") + std::to_string(n.level) + " " + name);
    }
    return out;
  }

  // Asks for a refresh and waits until it is done.
  bool refresh() {
    size_t before = countOf(log(), "Refresh finished");
    if (!daemon.signal(SIGUSR1)) return false;
    return waitUntil([&] { return countOf(log(), "Refresh finished") > before; }, kWaitLimit, 10ms);
  }

  std::string extra, notes, tree;
};

TEST_F(LibraryFolders, EveryLibraryOfEveryFolderIsListedAndOpens) {
  const std::string structureFile = dir.file("structure.txt");
  writeFile(structureFile, "Name: Plant\nLabel: Plant\nLevel: 0\nPath: " + libs +
                               "\nIndexFile: -\n\nName: Sub\nLabel: Sub\nLevel: 1\nPath: " + libs +
                               "/sub\nIndexFile: -\n\nName: Gone\nLabel: Gone\nLevel: 1\nPath: " + libs +
                               "/gone\nIndexFile: -\n");
  // The help node, with the help library installed beside the daemon.
  const std::string help = "SUB 1 kivo_help.ahx", helpLibrary = "DB 1 kivo_help.ahx";
  struct Case {
    const char* what;
    std::string libraryPath, more;
    std::vector<std::string> listed;  // MLLIST, in order
    std::string fault;                // logged once over the refreshes
  } cases[] = {
      {"library folder, writable folder and a plain folder", libs,
       "NonRecursiveDir " + extra + "\nWritableNonRecursiveDir " + notes + "\n",
       {"SUB 0 " + libs, "DB 0 extra.kvo", "DB 0 manual.kvo", "DB 0 mine.kvo", help, helpLibrary}, ""},
      {"the plain folder named first", libs,
       "NonRecursiveDir " + extra + "/\nNonRecursiveDir " + libs + "/sub\n",
       {"SUB 0 " + libs, "DB 0 extra.kvo", "DB 0 manual.kvo", "DB 0 part.kvo", help, helpLibrary}, ""},
      {"library folder and writable folder", libs, "WritableNonRecursiveDir " + notes + "\n",
       {"SUB 0 " + libs, "DB 0 manual.kvo", "DB 0 mine.kvo", help, helpLibrary}, ""},
      {"recursive folder", libs, "RecursiveDir " + tree + "\n",
       {"SUB 0 " + libs, "DB 0 deep.kvo", "DB 0 manual.kvo", help, helpLibrary}, ""},
      {"structure file, writable folder and a plain folder", structureFile,
       "NonRecursiveDir " + extra + "\nWritableNonRecursiveDir " + notes + "\n",
       {"SUB 0 Plant", "DB 0 extra.kvo", "DB 0 manual.kvo", "DB 0 mine.kvo", "SUB 1 Sub", "DB 1 part.kvo", help, helpLibrary},
       "Path '" + libs + "/gone' specified in '" + structureFile + "' does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(conf(), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + c.libraryPath +
                          "\nLogLevel Debug\n" + c.more);
    ::unlink((tmp + "/vexadaemon.log").c_str());
    start({"-d", "-c", conf()});
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
    auto client = newUzClient("test", "1", "R11A", 0);
    UzSession* s = client->addSession(nullptr, 0x7F000001, port);
    // Twice: a refresh (as after every save) keeps every library in place.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> listed = structure(*s);
      EXPECT_EQ(listed, c.listed) << "pass " << pass;
      for (const std::string& entry : listed) {
        if (entry.rfind("DB ", 0) != 0) continue;
        std::string name = entry.substr(entry.rfind(' ') + 1);
        UzReplyPtr found = s->list(name);
        EXPECT_TRUE(found && found->libraries.size() == 1) << name;
        std::unique_ptr<std::string> page = s->fetchFile(name, "index.html");
        EXPECT_TRUE(page && page->find("</html>") != std::string::npos) << name << " " << s->errorText();
      }
      ASSERT_TRUE(refresh()) << log();
    }
    ASSERT_TRUE(refresh()) << log();
    std::string text = log();
    EXPECT_EQ(countOf(text, "Failed to add"), 0u) << text;
    if (!c.fault.empty()) {
      EXPECT_EQ(countOf(text, c.fault), 1u) << text;
    }
    daemon.stop();
  }
}

// A documentation tree with links back up (`self -> .`, and one level down
// `up -> ../..`), out of it (`root -> /`, `proc -> /proc`) and the library
// folder linked in as well: the daemon becomes ready, lists each library of
// the tree once, none above it nor of the machine, and logs each loop once
// over the refreshes, in a log that stays small.
TEST_F(LibraryFolders, LinksBackUpTheTreeAreReadOnce) {
  const std::string docs = dir.path() + "/docs", docTree = docs + "/tree";
  run("/bin/mkdir", {"-p", docTree + "/sub"});
  library(docTree + "/top.kvo", "Top");
  library(docTree + "/sub/inner.kvo", "Inner");
  library(docs + "/beside.kvo", "Beside");
  ASSERT_EQ(::symlink(".", (docTree + "/self").c_str()), 0);
  ASSERT_EQ(::symlink("../..", (docTree + "/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("/", (docTree + "/root").c_str()), 0);
  ASSERT_EQ(::symlink("/proc", (docTree + "/proc").c_str()), 0);
  ASSERT_EQ(::symlink(libs.c_str(), (docTree + "/sub/libs").c_str()), 0);
  ASSERT_EQ(::symlink(".", (libs + "/again").c_str()), 0);
  writeFile(conf(), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + libs + "\nLogLevel Info\n" +
                        "RecursiveDir " + docTree + "\nNonRecursiveDir " + libs + "/again\n");
  start({"-d", "-c", conf()});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log().substr(0, 4000);
  auto client = newUzClient("test", "1", "R11A", 0);
  UzSession* s = client->addSession(nullptr, 0x7F000001, port);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> listed = structure(*s);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"DB 0 inner.kvo", "DB 0 manual.kvo",
                                                "DB 0 top.kvo", "DB 1 kivo_help.ahx", "SUB 0 " + libs,
                                                "SUB 1 kivo_help.ahx"}))
        << "pass " << pass;
    for (const char* name : {"manual.kvo", "top.kvo", "inner.kvo"}) {
      UzReplyPtr found = s->list(name);
      ASSERT_TRUE(found && found->libraries.size() == 1) << name;
      std::unique_ptr<std::string> page = s->fetchFile(name, "index.html");
      EXPECT_TRUE(page && page->find("</html>") != std::string::npos) << name << " " << s->errorText();
    }
    ASSERT_TRUE(refresh()) << log().substr(0, 4000);
  }
  std::string text = log();
  EXPECT_LT(text.size(), 64u * 1024) << text.substr(0, 4000);
  EXPECT_EQ(countOf(text, "Folder " + docTree + "/self leads back to " + docTree + ", read once"), 1u) << text;
  for (const char* loop : {"/sub/up", "/root"})
    EXPECT_EQ(countOf(text, "Folder " + docTree + loop + " leads back to "), 1u) << loop << "\n" << text;
  EXPECT_EQ(countOf(text, "Folder " + docTree + "/proc is on the pseudo file system proc"), 1u) << text;
  for (const char* never : {"Path too long", "No free ID", "Failed to add"})
    EXPECT_EQ(countOf(text, never), 0u) << never;
}

}  // namespace
}  // namespace kivo::test
