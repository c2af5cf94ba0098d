// The library registry: IDs, the name and number lists, the corrupt list and
// records shared across changes.
#include "daemon/registry/tests/registrytest.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>

namespace kivo::daemon {
namespace {

std::vector<std::string> names(const std::function<Library(const ZipStructure*)>& next) {
  std::vector<std::string> out;
  for (Library l = next(nullptr); l; l = next(l.get())) out.push_back(l->fileName);
  return out;
}

TEST(ZipListId, HashOfBothTexts) {
  // Characters times rising powers of ten, per text, masked to 15 bits.
  EXPECT_EQ(ZipList::hashId("ab", ""), 'a' + 10 * 'b');
  EXPECT_EQ(ZipList::hashId("a", "b"), 'a' + 'b');
  EXPECT_EQ(ZipList::hashId("", ""), 0);
  // Signed bytes and 32-bit wrap-around.
  EXPECT_EQ(ZipList::hashId("\xff", ""), static_cast<int>(static_cast<uint32_t>(-1) & 0x7FFF));
  std::string longText(40, 'z');
  int h = ZipList::hashId(longText, "x");
  EXPECT_GE(h, 0);
  EXPECT_LT(h, kIdCount);
}

TEST_F(RegistryTest, CollidingLibrariesGetConsecutiveIdsInScanOrder) {
  // (u,a) and (k,b) at the same place add up to the same hash.
  writeLibrary(libs() + "/ua.kvo", "Same [X1]");
  writeLibrary(libs() + "/kb.kvo", "Same [X1]");
  ASSERT_EQ(ZipList::hashId(libs() + "/ua.kvo", "Same [X1]"), ZipList::hashId(libs() + "/kb.kvo", "Same [X1]"));
  auto zl = makeRegistry();
  ASSERT_EQ(capture([&] { return zl->loadSystemStructure(); }), 2) << logged;
  Library kb = zl->findDatabase("kb.kvo"), ua = zl->findDatabase("ua.kvo");
  ASSERT_TRUE(kb && ua);
  int hash = ZipList::hashId(libs() + "/kb.kvo", "Same [X1]");
  EXPECT_EQ(kb->id, hash == 0 ? 1 : hash);
  EXPECT_EQ(ua->id, (kb->id + 1) & 0x7FFF);
  EXPECT_EQ(zl->view()->libraryById(ua->id), ua);
  EXPECT_EQ(zl->view()->idKind(ua->id), IdKind::kLibrary);
}

TEST_F(RegistryTest, NewIdGivesUpWhenNoIdIsFree) {
  auto zl = makeRegistry();
  capture([&] { return zl->loadSystemStructure(); });
  {
    ZipList::Batch batch(*zl);
    for (int i = 0; i < kIdCount; ++i) zl->addNode(1, "n" + std::to_string(i), "-", "-", "-", true);
  }
  // Root, help node and 32766 of the new nodes fill the table.
  EXPECT_EQ(capture([&] { return zl->newId("one", "more"); }), -1);
  EXPECT_NE(logged.find("No free ID left for 'one'"), std::string::npos) << logged;
  EXPECT_EQ(zl->view()->root()->children.size(), static_cast<size_t>(kIdCount - 1));
}

TEST_F(RegistryTest, FindDatabaseByNameAndPattern) {
  for (const char* n : {"ABC.KVO", "Axe.kvo", "alpha.kvo", "beta.kvo", "1x.kvo"})
    writeLibrary(libs() + "/" + n, std::string("Lib [") + n + "]");
  struct Case {
    unsigned flags;
    const char* name;
    std::vector<std::string> found;  // successive calls with the previous result
  } cases[] = {
      // Without FOLDNAMES the search starts at the first library with a
      // lower-case a, behind ABC.KVO.
      {0, "abc.kvo", {}},
      {0, "ABC.KVO", {"ABC.KVO"}},
      {FOLDNAMES, "abc.kvo", {"ABC.KVO"}},
      {0, "ALPHA.kvo", {"alpha.kvo"}},  // plain names always ignore case
      {0, "a*", {"alpha.kvo"}},
      {FOLDNAMES, "a*", {"ABC.KVO", "Axe.kvo", "alpha.kvo"}},
      {0, "*.kvo", {"1x.kvo", "Axe.kvo", "alpha.kvo", "beta.kvo"}},
      {0, "1*", {"1x.kvo"}},
      {0, "?x*", {"1x.kvo", "Axe.kvo"}},
      {0, "zzz.kvo", {}},
  };
  for (const Case& c : cases) {
    auto zl = makeRegistry(c.flags);
    ASSERT_EQ(capture([&] { return zl->loadSystemStructure(); }), 5);
    auto view = zl->view();
    EXPECT_EQ(names([&](const ZipStructure* after) { return view->findDatabase(c.name, after); }), c.found)
        << c.name << " flags " << c.flags;
  }
}

TEST_F(RegistryTest, FindByNumberInBrackets) {
  writeLibrary(libs() + "/a.kvo", "Manual [abc 123 456]");
  writeLibrary(libs() + "/b.kvo", "Guide [ABC12R1]");
  writeLibrary(libs() + "/c.kvo", "Other [XYZ 1]");
  writeLibrary(libs() + "/d.kvo", "Other again [XYZ 1]");
  auto zl = makeRegistry();
  capture([&] { return zl->loadSystemStructure(); });
  auto view = zl->view();
  EXPECT_EQ(view->findByNumber("Manual [abc 123 456]")->fileName, "a.kvo");
  auto all = [&](const char* name) {
    return names([&](const ZipStructure* after) { return view->findByNumber(name, after); });
  };
  EXPECT_EQ(all("x[ABC 12*]"), (std::vector<std::string>{"a.kvo", "b.kvo"}));
  EXPECT_EQ(all("[abc12*]"), (std::vector<std::string>{"a.kvo", "b.kvo"}));  // the key is upper-cased
  EXPECT_EQ(all("[xyz 1]"), (std::vector<std::string>{"c.kvo", "d.kvo"}));
  EXPECT_EQ(all("[ABC12]"), std::vector<std::string>{});
  EXPECT_EQ(view->findByNumber("no brackets"), nullptr);
  EXPECT_EQ(view->firstByNumber()->libraryNumber, "ABC123456");
}

TEST_F(RegistryTest, AnnotationArchiveHasNoIdAndNoNode) {
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  auto zl = makeRegistry();
  zl->scanner()->addWritableNonRecursiveDir(tmp());
  writeLibrary(tmp() + "/annot.anx", "");
  capture([&] { return zl->loadSystemStructure(); });
  auto view = zl->view();
  Library annot = view->findDatabase("annot.anx");
  ASSERT_TRUE(annot);
  EXPECT_EQ(annot->id, 0);
  EXPECT_TRUE(annot->flags & kZipWritable);
  EXPECT_EQ(view->nodeOf(*annot), nullptr);
  Library manual = view->findDatabase("manual.kvo");
  ASSERT_TRUE(manual);
  EXPECT_GT(manual->id, 0);
  ASSERT_NE(view->nodeOf(*manual), nullptr);
  EXPECT_EQ(view->nodeOf(*manual), view->root());
  EXPECT_EQ(view->findByPath(libs() + "/manual.kvo"), manual);
}

TEST_F(RegistryTest, CorruptArchiveIsListedAndNotServedUntilRepaired) {
  writeBroken(libs() + "/broken.kvo");
  writeLibrary(libs() + "/good.kvo", "Good [G1]");
  // Files that never were archives are passed over without a word.
  ASSERT_TRUE(test::writeFile(libs() + "/notes.kvo", std::string(300, 'n')));
  ASSERT_TRUE(test::writeFile(libs() + "/tiny.kvo", "PK\x03\x04"));
  auto zl = makeRegistry();
  capture([&] { return zl->loadSystemStructure(); });
  EXPECT_NE(logged.find("Registered a corrupt ZIP file '" + libs() + "/broken.kvo'"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("notes.kvo"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("tiny.kvo"), std::string::npos) << logged;
  EXPECT_EQ(zl->count(), 1u);
  EXPECT_EQ(zl->findDatabase("broken.kvo"), nullptr);
  ASSERT_EQ(zl->corruptList().size(), 1u);
  FileStamp stamp;
  ASSERT_TRUE(fileStamp(libs() + "/broken.kvo", stamp));
  EXPECT_TRUE(zl->isCorrupt(libs() + "/broken.kvo", stamp));

  // Offered again unchanged, with another stamp, and repaired.
  EXPECT_EQ(capture([&] { return zl->registerCorruptZip(libs() + "/broken.kvo", stamp); }), 1);
  EXPECT_NE(logged.find("ZIP file is still corrupt '"), std::string::npos) << logged;
  FileStamp other = stamp;
  other.size += 1;
  capture([&] { return zl->registerCorruptZip(libs() + "/broken.kvo", other); });
  EXPECT_NE(logged.find("Updated a corrupt ZIP file '" + libs() + "/broken.kvo' size"), std::string::npos) << logged;
  EXPECT_FALSE(zl->isCorrupt(libs() + "/broken.kvo", stamp));

  writeLibrary(libs() + "/broken.kvo", "Fixed [F1]");
  EXPECT_EQ(capture([&] { return zl->addFoundFile(libs() + "/broken.kvo", false); }), 1);
  EXPECT_NE(logged.find("Corrupt ZIP has been repaired '"), std::string::npos) << logged;
  EXPECT_TRUE(zl->corruptList().empty());
  EXPECT_TRUE(zl->findDatabase("broken.kvo"));
}

TEST_F(RegistryTest, HeldRecordsAndViewsOutliveChanges) {
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  auto zl = makeRegistry();
  capture([&] { return zl->loadSystemStructure(); });
  std::shared_ptr<const ZipListView> before = zl->view();
  Library held = zl->findDatabase("manual.kvo");
  const MultiLevelLibrary* node = before->nodeOf(*held);
  ASSERT_TRUE(held && node);
  int id = held->id;

  capture([&] {
    zl->forgetDatabase(*held);
    return 0;
  });
  EXPECT_NE(logged.find(libs() + "/manual.kvo removed from " + libs() + " node"), std::string::npos) << logged;
  // A fresh view no longer has it; the held view and record are unchanged.
  EXPECT_EQ(zl->findDatabase("manual.kvo"), nullptr);
  EXPECT_EQ(zl->view()->libraryById(id), nullptr);
  EXPECT_EQ(before->findDatabase("manual.kvo"), held);
  EXPECT_EQ(node->libraries.size(), 1u);
  EXPECT_EQ(held->fileName, "manual.kvo");
  EXPECT_FALSE(held->members.empty());
  // Iteration goes on from a record of an older view.
  writeLibrary(libs() + "/nav.kvo", "Nav [N1]");
  capture([&] { return zl->addFoundFile(libs() + "/nav.kvo", false); });
  EXPECT_EQ(zl->findDatabase("*.kvo", held.get())->fileName, "nav.kvo");
}

TEST_F(RegistryTest, DuplicateDirectoriesRegisterOnce) {
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  auto zl = makeRegistry();
  zl->scanner()->addRecursiveDir(libs());
  capture([&] { return zl->loadSystemStructure(); });
  EXPECT_EQ(zl->count(), 1u);
}

TEST_F(RegistryTest, LongPathSkipsOnlyThatEntry) {
  std::string deep = libs() + "/" + std::string(200, 'd');
  ASSERT_TRUE(platform::makeFolders(deep));
  std::string longName = std::string(kMaxScanPath - deep.size(), 'x') + ".kvo";
  writeLibrary(deep + "/" + longName, "Long [L1]");
  writeLibrary(deep + "/a.kvo", "Short [S1]");
  writeLibrary(deep + "/zz.kvo", "Short [S2]");
  auto zl = makeRegistry();
  zl->scanner()->addRecursiveDir(libs());
  std::string all;
  for (int load = 0; load < 2; ++load) {
    capture([&] { return zl->loadSystemStructure(); });
    all += logged;
  }
  // Once, like the loops: a refresh every minute says it no more.
  EXPECT_EQ(countOf(all, "Path too long, skipped: " + deep + "/" + longName), 1u) << all;
  EXPECT_TRUE(zl->findDatabase("a.kvo"));
  EXPECT_TRUE(zl->findDatabase("zz.kvo"));
  EXPECT_EQ(zl->count(), 2u);
}

// Links that lead back up a tree (as documentation trees often hold), out
// of it to "/" and to the kernel's pseudo file systems, and a folder
// configured again under another name: every folder of the tree is read
// once, every library registered once under the name of its configured
// folder, no folder above the tree nor of /proc or /sys is read, and each
// loop or special file is logged once over the loads.
TEST_F(RegistryTest, ScannerReadsEachFolderOnce) {
  const std::string docs = dir.path() + "/docs", tree = docs + "/tree";
  ASSERT_TRUE(platform::makeFolders(tree + "/sub"));
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  writeLibrary(tree + "/a.kvo", "A [A1]");
  writeLibrary(tree + "/sub/b.kvo", "B [B1]");
  writeLibrary(docs + "/c.kvo", "C [C1]");
  ASSERT_EQ(::symlink(".", (tree + "/self").c_str()), 0);
  ASSERT_EQ(::symlink("../..", (tree + "/sub/up").c_str()), 0);    // docs
  ASSERT_EQ(::symlink("/", (tree + "/root").c_str()), 0);
  ASSERT_EQ(::symlink("/proc", (tree + "/proc").c_str()), 0);
  ASSERT_EQ(::symlink("/sys/kernel", (tree + "/sys").c_str()), 0);
  ASSERT_EQ(::symlink(libs().c_str(), (tree + "/libs").c_str()), 0);  // a configured folder
  ASSERT_EQ(::symlink(".", (libs() + "/again").c_str()), 0);
  ASSERT_EQ(::mkfifo((libs() + "/pipe.kvo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (libs() + "/null.kvo").c_str()), 0);
  auto zl = makeRegistry();
  zl->scanner()->addRecursiveDir(tree);
  zl->scanner()->addNonRecursiveDir(libs() + "/again");
  zl->scanner()->addWritableNonRecursiveDir(tree + "/self/");
  std::string all;
  for (int load = 0; load < 3; ++load) {
    EXPECT_EQ(capture([&] { return zl->loadSystemStructure(); }), 3) << logged;
    all += logged;
  }
  std::vector<std::string> paths;
  for (const Library& l : zl->view()->libraries()) paths.push_back(l->path);
  // docs holds the tree: its library is reached by no loop.
  EXPECT_EQ(paths, (std::vector<std::string>{tree + "/a.kvo", tree + "/sub/b.kvo", libs() + "/manual.kvo"}));
  char real[PATH_MAX];
  ASSERT_TRUE(::realpath(docs.c_str(), real));
  const std::string above = "leads back to " + std::string(real) + ", above " + tree + ": a loop, not followed";
  struct Line {
    std::string text;
    size_t count;
  } lines[] = {
      {"Folder " + tree + "/self leads back to " + tree + ", read once", 1},
      {"Folder " + tree + "/sub/up " + above, 1},
      {"Folder " + tree + "/root leads back to /, above " + tree + ": a loop, not followed", 1},
      {"Folder " + tree + "/proc is on the pseudo file system proc, which holds no libraries: not read", 1},
      {"Folder " + tree + "/sys is on the pseudo file system sysfs, which holds no libraries: not read", 1},
      {"sub/up/tree", 0},
      {"File " + libs() + "/pipe.kvo is not a regular file, left out of the libraries", 1},
      {"File " + libs() + "/null.kvo is not a regular file, left out of the libraries", 1},
      {"leads back to " + libs(), 0},  // reached by its link, read under its own name
      {"Path too long", 0},
  };
  for (const Line& line : lines) EXPECT_EQ(countOf(all, line.text), line.count) << line.text << "\n" << all;
}

// One file name in two folders: both are registered, a request by name
// opens the first, and the second is said once, not at every load.
TEST_F(RegistryTest, ASecondLibraryOfTheSameNameIsLogged) {
  const std::string extra = dir.path() + "/extra";
  ASSERT_TRUE(platform::makeFolders(extra));
  writeLibrary(libs() + "/manual.kvo", "Manual [M1]");
  writeLibrary(extra + "/manual.kvo", "Other manual [M2]");
  writeLibrary(extra + "/other.kvo", "Other [O1]");
  auto zl = makeRegistry();
  zl->scanner()->addNonRecursiveDir(extra);
  std::string all;
  for (int load = 0; load < 2; ++load) {
    capture([&] { return zl->loadSystemStructure(); });
    all += logged;
  }
  EXPECT_EQ(zl->count(), 3u);
  Library byName = zl->findDatabase("manual.kvo");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->path, libs() + "/manual.kvo");
  EXPECT_EQ(countOf(all, "Library " + extra + "/manual.kvo is not opened by name: " + libs() +
                             "/manual.kvo has the same file name"),
            1u)
      << all;
  EXPECT_EQ(countOf(all, "is not opened by name"), 1u) << all;
}

TEST_F(RegistryTest, ScannerPhasesPatternsAndRecursion) {
  platform::makeFolders(libs() + "/sub/skip");
  writeLibrary(libs() + "/top.kvo", "");
  writeLibrary(libs() + "/sub/inner.KVO", "");
  writeLibrary(libs() + "/sub/skip/hidden.kvo", "");
  writeLibrary(libs() + "/sub/other.zip", "");
  writeLibrary(tmp() + "/annot.anx", "");
  FilesysScanner s(0);
  s.addIncludePattern("*.[kK][vV][oO]");
  s.addIncludePattern("*.[aA][nN][xX]");
  s.addExcludePattern("*/SKIP");
  s.addRecursiveDir(libs() + "/sub");
  s.addNonRecursiveDir(libs());
  s.addWritableNonRecursiveDir(tmp());
  std::vector<std::string> seen;
  ASSERT_TRUE(s.setCallback([&](const std::string& path, bool writable, void*) {
    seen.push_back(std::to_string(s.phase()) + (writable ? "w " : " ") + path.substr(dir.path().size()));
    return 0;
  }));
  EXPECT_EQ(capture([&] { return s.scan(nullptr); }), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 /libs/sub/inner.KVO", "2 /libs/top.kvo", "3w /tmp/annot.anx"}));
  EXPECT_EQ(s.phase(), 2);
  // With FOLDNAMES the include patterns ignore case; the excludes always do.
  EXPECT_FALSE(s.includePattern("/x/a.KVX"));
  FilesysScanner folded(FOLDNAMES);
  folded.addIncludePattern("*.kvo");
  EXPECT_TRUE(folded.includePattern("/x/A.KVO"));
  EXPECT_FALSE(FilesysScanner(0).setCallback(nullptr));
}

}  // namespace
}  // namespace kivo::daemon
