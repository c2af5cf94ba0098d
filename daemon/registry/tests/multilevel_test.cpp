// The multilevel structure: the configuration file, node placement, the
// default structure and the fallback to the last good tree.
#include "daemon/registry/tests/registrytest.h"

namespace kivo::daemon {
namespace {

// Lays out six libraries in nested folders and lets a test write a structure file that turns some
// of those folders into nodes. The tests load the structure, often more than once on the same
// registry, and compare the resulting tree and the log. Without a file they get the default
// structure.
class MultiLevelTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    for (const char* sub : {"a", "a/deep", "secret", "other"}) platform::makeFolders(libs() + "/" + sub);
    writeLibrary(libs() + "/top.kvo", "Top [T1]");
    // The comments run against the file names: one.kvo sorts before two.kvo by name but behind it
    // by comment, so TreeFromTheFile can tell which order is used.
    writeLibrary(libs() + "/a/one.kvo", "b second [A1]");
    writeLibrary(libs() + "/a/two.kvo", "A first [A2]");
    writeLibrary(libs() + "/a/deep/d.kvo", "Deep [D1]");
    writeLibrary(libs() + "/secret/s.kvo", "Secret [S1]");
    // Lies below libs() but in a folder that goodStructure leaves out, so it shows whether a scan
    // strays beyond the nodes.
    writeLibrary(libs() + "/other/stray.kvo", "Stray [X1]");
  }

  static std::string record(const std::string& name, int level, const std::string& path,
                            const std::string& label = "\"A label\"") {
    return "Name: " + name + "\nLabel: " + label + "\nLevel: " + std::to_string(level) + "\nPath: " + path +
           "\nIndexFile: -\n\n";
  }
  // Deep asks for level 3 right behind a level 1 node, and __secret is expected to load as a
  // hidden node.
  std::string goodStructure() const {
    return "# library tree\n" + record("Root", 0, libs()) + record("A", 1, libs() + "/a") +
           record("Deep", 3, libs() + "/a/deep") + record("__secret", 1, libs() + "/secret");
  }

  // Only prepares the registry; the caller loads it inside capture so that the log can be checked.
  // Clearing the non-recursive folders keeps that list from bringing in libraries that no node
  // names.
  std::unique_ptr<ZipList> registryFor(const std::string& text) {
    test::writeFile(structure(), text);
    auto zl = makeRegistry(VERBOSE);
    zl->scanner()->setNonRecursiveDirs({});
    zl->setMultiLevelConfig(structure());
    return zl;
  }
  std::string structure() const { return dir.file("structure.txt"); }

  // Keeps the node's order, so comparing the result checks the sorting as well.
  static std::vector<std::string> libsOf(const MultiLevelLibrary& node) {
    std::vector<std::string> out;
    for (const Library& l : node.libraries) out.push_back(l->fileName);
    return out;
  }
};

TEST_F(MultiLevelTest, TreeFromTheFile) {
  auto zl = registryFor(goodStructure());
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  auto view = zl->view();
  const MultiLevelLibrary* root = view->root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "Root");
  EXPECT_EQ(root->id, 0);
  EXPECT_EQ(root->label, "A label");
  EXPECT_EQ(root->directory, libs() + "/");
  // A, __secret and the help node that the load appends; Deep is not counted here because it hangs
  // below A.
  ASSERT_EQ(root->children.size(), 3u);
  const MultiLevelLibrary& a = root->children[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.level, 1);
  // Level 3 behind a level-1 node: its child, with level 2.
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].name, "Deep");
  EXPECT_EQ(a.children[0].level, 2);
  EXPECT_TRUE(root->children[1].hidden());
  EXPECT_EQ(root->children[2].name, "kivo_help.ahx");
  EXPECT_EQ(root->children[2].directory, prog() + "/");

  // Libraries by directory, in comment order ignoring case.
  EXPECT_EQ(libsOf(*root), std::vector<std::string>{"top.kvo"});
  EXPECT_EQ(libsOf(a), (std::vector<std::string>{"two.kvo", "one.kvo"}));
  EXPECT_EQ(libsOf(a.children[0]), std::vector<std::string>{"d.kvo"});
  EXPECT_EQ(libsOf(root->children[1]), std::vector<std::string>{"s.kvo"});
  // Only node directories are scanned.
  EXPECT_EQ(view->findDatabase("stray.kvo"), nullptr);

  // Nodes in the ID table.
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(view->idKind(a.id), IdKind::kNode);
  EXPECT_EQ(view->nodeById(a.id), &a);
  EXPECT_EQ(view->nodeById(0), root);
  // Case is ignored and the deepest folder wins: the path lies in a and in a/deep, and the answer
  // is Deep. No x.kvo exists, so only the folder counts.
  EXPECT_EQ(view->findNodeByPath(libs() + "/A/DEEP/x.kvo"), &a.children[0]);
  EXPECT_NE(logged.find("Node 'Deep' added to multilevel configuration"), std::string::npos) << logged;
}

TEST_F(MultiLevelTest, RefusedAndSkippedRecords) {
  struct Case {
    const char* what;
    std::string text;
    bool loads;
    std::string message;
  } cases[] = {
      {"second root", record("Root", 0, libs()) + record("A", 1, libs() + "/a") + record("B", 0, libs() + "/other"),
       false, "Node 'B' wrongly defined as root"},
      {"wrong keyword", record("Root", 0, libs()) + "Name: A\nLevel: 1\n", false,
       "Unexpected keyword \"Level:\" on line 8 in '" + structure() + "', expected \"Label:\""},
      {"missing value", record("Root", 0, libs()) + "Name:\n", false,
       "Value for keyword \"Name:\" missing in '" + structure() + "'"},
      {"comment for a label", record("Root", 0, libs()) + "Name: A\n# no label\n" + record("C", 1, libs() + "/a"),
       true, "Node 'C' added"},
      {"missing path", record("Root", 0, libs()) + record("Gone", 1, libs() + "/none"), true,
       "Path '" + libs() + "/none' specified in '" + structure() + "' does not exist"},
      {"end inside a record", record("Root", 0, libs()) + "Name: A\nLabel: x\n", true,
       "Failed to read from multilevel config file '" + structure() + "'"},
  };
  for (const Case& c : cases) {
    // A new registry for each case has no good tree to fall back on, so a refused file makes the
    // load itself fail. BrokenRewriteKeepsTheLastGoodTree covers the other way.
    auto zl = registryFor(c.text);
    int found = capture([&] { return zl->loadSystemStructure(); });
    EXPECT_EQ(found >= 0, c.loads) << c.what << "\n" << logged;
    EXPECT_NE(logged.find(c.message), std::string::npos) << c.what << "\n" << logged;
    if (!c.loads) {
      EXPECT_NE(logged.find("Error in system structure configuration"), std::string::npos) << c.what;
    } else {
      auto root = zl->view()->root();
      ASSERT_TRUE(root) << c.what;
      EXPECT_EQ(root->children.back().name, "kivo_help.ahx") << c.what;
    }
  }
}

// A file of comments and blank lines is no fault. The help node, otherwise the root's last child,
// then becomes the root itself and takes ID 0.
TEST_F(MultiLevelTest, FileWithoutRecordsHasTheHelpNodeAsRoot) {
  auto zl = registryFor("# nothing here\n\n");
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  const MultiLevelLibrary* root = zl->view()->root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "kivo_help.ahx");
  EXPECT_EQ(root->id, 0);
  EXPECT_TRUE(root->children.empty());
}

TEST_F(MultiLevelTest, BrokenRewriteKeepsTheLastGoodTree) {
  auto zl = registryFor(goodStructure());
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  auto good = zl->view();
  int aId = good->root()->children[0].id;
  Library one = good->findDatabase("one.kvo");

  // A record has to begin with "Name:", so the second one here refuses the file. The load still
  // returns success, because the first load left a tree to go on with.
  test::writeFile(structure(), record("Root", 0, libs()) + "Label: wrong order\n");
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  EXPECT_NE(logged.find("Error in system structure configuration"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Attempting to proceed with last known good configuration"), std::string::npos) << logged;
  auto kept = zl->view();
  ASSERT_TRUE(kept->root());
  EXPECT_EQ(kept->root()->name, "Root");
  ASSERT_EQ(kept->root()->children.size(), 3u);
  EXPECT_EQ(kept->root()->children[0].id, aId);
  EXPECT_EQ(kept->nodeById(aId)->name, "A");
  EXPECT_EQ(libsOf(kept->root()->children[0]), (std::vector<std::string>{"two.kvo", "one.kvo"}));
  EXPECT_EQ(kept->findDatabase("one.kvo"), one);
  EXPECT_EQ(kept->count(), good->count());

  // A good file again: the new tree replaces it, libraries of dropped nodes go.
  test::writeFile(structure(), record("Root", 0, libs()) + record("Other", 1, libs() + "/other"));
  ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
  EXPECT_NE(logged.find("Releasing backup copies of multi-level structures"), std::string::npos) << logged;
  auto next = zl->view();
  EXPECT_EQ(next->findDatabase("one.kvo"), nullptr);
  // The new tree may use the old number for another node, so the check only rules out that it
  // still means A. idKind is asked first, which keeps the name from being read through an ID that
  // is no node.
  EXPECT_EQ(next->idKind(aId) == IdKind::kNode && next->nodeById(aId)->name == "A", false);
  EXPECT_TRUE(next->findDatabase("stray.kvo"));
  EXPECT_TRUE(next->findDatabase("top.kvo"));
}

// The scanner's own folders that no node claims list their libraries under
// the root, whatever the structure.
TEST_F(MultiLevelTest, ConfiguredFoldersWithoutANodeAreTheRoots) {
  platform::makeFolders(tmp() + "/notes");
  writeLibrary(tmp() + "/notes/mine.kvo", "Mine [W1]");
  // Its folder is scanned too, but this library is expected to belong to no node, unlike mine.kvo
  // beside it.
  writeLibrary(tmp() + "/notes/annot.anx", "");
  for (bool file : {true, false}) {
    auto zl = file ? registryFor(record("Root", 0, libs()) + record("A", 1, libs() + "/a")) : makeRegistry();
    zl->scanner()->addRecursiveDir(libs() + "/other");
    zl->scanner()->addWritableNonRecursiveDir(tmp() + "/notes/");
    // The second load meets libraries that are already registered and must place them again
    // without a complaint.
    for (int load = 0; load < 2; ++load) {
      ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
      EXPECT_EQ(logged.find("Failed to add"), std::string::npos) << logged;
      auto view = zl->view();
      for (const char* name : {"stray.kvo", "mine.kvo", "top.kvo"}) {
        Library lib = view->findDatabase(name);
        ASSERT_TRUE(lib) << name << " file " << file;
        EXPECT_EQ(view->nodeOf(*lib), view->root()) << name << " file " << file;
      }
      EXPECT_EQ(view->nodeOf(*view->findDatabase("annot.anx")), nullptr);
      // Only the file names A; in the default structure the first child is the help node.
      if (file) {
        EXPECT_EQ(libsOf(view->root()->children[0]), (std::vector<std::string>{"two.kvo", "one.kvo"}));
      }
    }
  }
}

// A library in no node and no folder of the scanner is reported once, not
// at every load.
TEST_F(MultiLevelTest, LibraryOutsideEveryFolderIsReportedOnce) {
  auto zl = makeRegistry();
  // Loads the default structure before stray.kvo is added by hand, so the first pass of the loop
  // is the first load to meet it.
  capture([&] { return zl->loadSystemStructure(); });
  ASSERT_TRUE(zl->addDatabase(libs() + "/other/stray.kvo", 0));
  const std::string fault = "Failed to add '" + libs() + "/other/stray.kvo' to multilevel configuration";
  for (int load = 0; load < 3; ++load) {
    ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << logged;
    EXPECT_EQ(countOf(logged, fault), load == 0 ? 1u : 0u) << load << logged;
    Library stray = zl->findDatabase("stray.kvo");
    ASSERT_TRUE(stray);
    EXPECT_EQ(zl->view()->nodeOf(*stray), nullptr);
  }
}

// Faults of the structure file are logged when they first show, and again
// only when they change.
TEST_F(MultiLevelTest, StructureFaultsAreLoggedOnce) {
  const std::string missing = "Path '" + libs() + "/none' specified in '" + structure() + "' does not exist";
  auto zl = registryFor(record("Root", 0, libs()) + record("Gone", 1, libs() + "/none"));
  // The numbers are how often each message shows in that one load. The same registry runs through
  // the steps: a fault is logged at first sight, is silent while the file stays, and shows again
  // when the reason changes. The last step brings back the missing path of the first, which counts
  // as new because other faults came between.
  struct Step {
    std::string text;  // written before the load; empty keeps the file
    size_t missing, error, proceed;
  } steps[] = {
      {"", 1, 0, 0},
      {"", 0, 0, 0},
      {record("Root", 0, libs()) + "Label: wrong order\n", 0, 1, 1},
      {"", 0, 0, 0},
      {record("Root", 0, libs()) + "Name:\n", 0, 1, 1},  // another reason
      {record("Root", 0, libs()) + record("Gone", 1, libs() + "/none"), 1, 0, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (!steps[i].text.empty()) test::writeFile(structure(), steps[i].text);
    ASSERT_GE(capture([&] { return zl->loadSystemStructure(); }), 0) << i << logged;
    EXPECT_EQ(countOf(logged, missing), steps[i].missing) << i << logged;
    EXPECT_EQ(countOf(logged, "Error in system structure configuration"), steps[i].error) << i << logged;
    EXPECT_EQ(countOf(logged, "Attempting to proceed with last known good configuration"), steps[i].proceed)
        << i << logged;
  }
}

TEST_F(MultiLevelTest, DefaultStructureIsTheLibraryFolderAndTheHelpNode) {
  writeLibrary(prog() + "/kivo_help.ahx", "Help [HELP]");
  auto zl = makeRegistry(VERBOSE);
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(capture([&] { return zl->loadSystemStructure(); }), 2) << logged;
    EXPECT_NE(logged.find("Root node added to multilevel configuration"), std::string::npos);
    auto view = zl->view();
    EXPECT_EQ(view->multiLevelConfig(), "default");
    const MultiLevelLibrary* root = view->root();
    ASSERT_TRUE(root);
    // With no file to name it, the root is called after its folder.
    EXPECT_EQ(root->name, libs());
    ASSERT_EQ(root->children.size(), 1u);
    // Libraries in subfolders stay out, since libs() is scanned without them.
    EXPECT_EQ(libsOf(*root), std::vector<std::string>{"top.kvo"});
    EXPECT_EQ(libsOf(root->children[0]), std::vector<std::string>{"kivo_help.ahx"});
    // The help folder is scanned once, however often the structure is built.
    EXPECT_EQ(zl->scanner()->nonRecursiveDirs(), (std::vector<std::string>{libs(), prog() + "/"}));
  }
}

}  // namespace
}  // namespace kivo::daemon
