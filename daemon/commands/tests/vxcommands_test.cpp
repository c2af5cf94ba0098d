// VXSRCH and VXSRCHSGS over a registry of real library archives.
#include "daemon/registry/tests/registrytest.h"

#include <algorithm>
#include <unistd.h>

#include "daemon/commands/vxcommands.h"
#include "daemon/search/vxixwriter.h"
#include "daemon/search/vxsearch.h"

namespace kivo::daemon {
namespace {

class VxCommands : public RegistryTest {
 protected:
  // A library whose full-text index finds each word in the documents given.
  void writeIndexedLibrary(const std::string& name, const std::string& comment,
                           const std::vector<std::pair<std::string, std::vector<int>>>& words, int documents = 3) {
    VxixWriter index(kVxixFulltext, 2);
    tools::ZipWriter zip;
    zip.archiveComment = comment;
    for (int d = 0; d < documents; ++d) {
      std::string page = "d" + std::to_string(d) + ".html";
      index.addDocument(page, 4, 0);
      zip.add(page, "<p/>", 8, d == 0 ? "CAT:\"1|6\"" : "CAT:\"1|2\"");
    }
    for (const auto& [word, docs] : words)
      for (int d : docs) index.addWord(word, static_cast<uint32_t>(d));
    zip.add("fulltext.vxx", index.build(), 0);
    zip.add("title.vxx", "not an index", 0);
    ASSERT_TRUE(zip.write(libs() + "/" + name));
  }

  void SetUp() override {
    RegistryTest::SetUp();
    writeIndexedLibrary("a.kvo", "Alpha [A1]", {{"PUMP", {0, 1}}, {"VALVE", {2}}});
    writeIndexedLibrary("b.kvo", "Beta [B1]", {{"PUMP", {0, 1, 2}}, {"PUMPING", {1}}});
    writeIndexedLibrary("h.kvo", "Hidden [//H1]", {{"PUMP", {0}}});
    registry = makeRegistry();
    ASSERT_EQ(capture([&] { return registry->loadSystemStructure(); }), 3) << logged;
    // The daemon's check, with its 577/578 line reduced to a mark.
    session.libraryState = [this](const ZipStructure& l) {
      FileStamp now;
      if (fileStamp(l.path, now) && now == stampOf(l)) return 0;
      states.push_back(l.fileName);
      return 1;
    };
    session.libraryChanged = [this](const ZipStructure& l) { states.push_back(l.fileName); };
    session.send = [this](const std::string& line) {
      lines.push_back(line);
      return sendOk;
    };
  }

  int id(const char* name) { return registry->findDatabase(name)->id; }
  std::string sid(const char* name) { return std::to_string(id(name)); }

  // The reply lines of one command; `result` gets its result.
  std::vector<std::string> run(bool suggest, const std::vector<std::string>& args, int* result = nullptr) {
    lines.clear();
    int r = capture([&] { return suggest ? runVxsrchsgs(*registry, args, session) : runVxsrch(*registry, args, session); });
    if (result) *result = r;
    return lines;
  }

  std::unique_ptr<ZipList> registry;
  VxSession session;
  std::vector<std::string> lines;
  std::vector<std::string> states;
  bool sendOk = true;
};

const char* kHead = "300-Database Filename Hash DocType Score Tokens Comment\n";
const char* kEnd = "200-VXSRCH executed.\n";

TEST_F(VxCommands, ById) {
  std::string a = sid("a.kvo");
  EXPECT_EQ(run(false, {"valve", a, "fulltext.vxx"}),
            (std::vector<std::string>{kHead, "300 \"a.kvo\" " + a + " \"d2.html\" HTML 0 [VALVE] \"CAT:\\\"1|2\\\"\"\n",
                                      kEnd}));
  // No hits: the 349 line names the library's node.
  std::string root = registry->view()->root()->name;
  EXPECT_EQ(run(false, {"zebra", a, "fulltext.vxx"}),
            (std::vector<std::string>{kHead, "349 \"" + root + "\" \"a.kvo\" " + a + "\n", kEnd}));
  // Over the maximum: the 348 line with the count.
  EXPECT_EQ(run(false, {"pump", a, "fulltext.vxx", "1"}),
            (std::vector<std::string>{kHead, "348 \"" + root + "\" \"a.kvo\" " + a + " 2\n", kEnd}));
  // The category filter keeps d0 (1|6) and drops d1 (1|2).
  std::vector<std::string> filtered = run(false, {"pump", a, "fulltext.vxx", "0", "0|4"});
  ASSERT_EQ(filtered.size(), 3u);
  EXPECT_NE(filtered[1].find("\"d0.html\""), std::string::npos);
  // A line a client takes for the end of the reply ends the command: no
  // further item, no "200-" line.
  EXPECT_EQ(run(false, {"pump", "32767", "fulltext.vxx"}),
            (std::vector<std::string>{kHead, "511 Invalid ID 32767\n"}));
  EXPECT_EQ(run(false, {"pump", "32767 " + a, "fulltext.vxx"}),
            (std::vector<std::string>{kHead, "511 Invalid ID 32767\n"}));
  // A member that is no index gives its 310 line; the search goes on.
  std::vector<std::string> both = run(false, {"valve", a, "*.vxx"});
  ASSERT_EQ(both.size(), 4u);
  EXPECT_NE(both[1].find("[VALVE]"), std::string::npos);
  EXPECT_EQ(both[2].rfind("310-Failed to create VXIX object from ", 0), 0u);
}

TEST_F(VxCommands, ItemsAfterANameAreNames) {
  std::string a = sid("a.kvo"), b = sid("b.kvo");
  // a by ID; b.kvo by name; the digits of b's ID after a name are a name too.
  std::vector<std::string> out = run(false, {"valve | pumping", a + " b.kvo " + b, "fulltext.vxx"});
  ASSERT_EQ(out.size(), 4u) << ::testing::PrintToString(out);
  EXPECT_NE(out[1].find("\"a.kvo\""), std::string::npos);
  EXPECT_NE(out[2].find("\"b.kvo\" " + b + " \"d1.html\" HTML 0 [PUMPING]"), std::string::npos);
  // By name there is no 349 line, but there is the 348 line.
  EXPECT_EQ(run(false, {"zebra", "b.kvo", "fulltext.vxx"}), (std::vector<std::string>{kHead, kEnd}));
  EXPECT_EQ(run(false, {"pump", "b.kvo", "fulltext.vxx", "2"}).size(), 3u);
}

TEST_F(VxCommands, HiddenLibrariesAndTheWholeStructure) {
  // "-.kvo" searches every node; the "//" library is left out there and by
  // pattern, but not when named by its own ID.
  std::vector<std::string> all = run(false, {"pump", "-.kvo", "fulltext.vxx"});
  std::string text;
  for (auto& l : all) text += l;
  EXPECT_NE(text.find("\"a.kvo\""), std::string::npos);
  EXPECT_NE(text.find("\"b.kvo\""), std::string::npos);
  EXPECT_EQ(text.find("\"h.kvo\""), std::string::npos);
  EXPECT_EQ(run(false, {"pump", "*.kvo", "fulltext.vxx"}).size(), 2u + 5u);
  EXPECT_EQ(run(false, {"pump", sid("h.kvo"), "fulltext.vxx"}).size(), 3u);
  // The root node by its ID 0 is the same walk.
  EXPECT_EQ(run(false, {"pump", "0", "fulltext.vxx"}).size(), 2u + 5u);
}

TEST_F(VxCommands, Refusals) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"pump", "1"}, "400 Syntax error in VXSRCH command. Try HELP VXSRCH\n"},
      {{"!", "1", "fulltext.vxx"}, "400 Illegal term \"!\" in pattern.\n"},
      {{"a * b", "1", "fulltext.vxx"}, "400 Illegal term \"*\" in pattern.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(false, c.args), (std::vector<std::string>{c.line}));
  EXPECT_EQ(run(false, {"a !b", sid("a.kvo"), "fulltext.vxx"}).front(), kHead);
}

TEST_F(VxCommands, ChangedLibraryIsReported) {
  std::string a = sid("a.kvo");
  shiftMtime(libs() + "/a.kvo", 10);
  // The 577 line (here the mark) is the reply's end: one end per command.
  EXPECT_EQ(run(false, {"pump", a + " " + sid("b.kvo"), "fulltext.vxx"}), (std::vector<std::string>{kHead}));
  EXPECT_EQ(states, (std::vector<std::string>{"a.kvo"}));
  states.clear();
  EXPECT_EQ(run(false, {"pump", "0", "fulltext.vxx"}), (std::vector<std::string>{kHead}));
  EXPECT_EQ(states, (std::vector<std::string>{"a.kvo"}));
}

// An extraction that fails because the file changed since it was read is
// answered as changed at once: a refresh then could meet it half written.
TEST_F(VxCommands, FailedExtractionOfAChangedFileAnswersItChanged) {
  std::string a = sid("a.kvo");
  int asked = 0;
  session.waitParentUpdate = [&] {
    ++asked;
    return 0;
  };
  // The file goes between the state check and the extraction.
  session.libraryAccess = nullptr;
  auto check = session.libraryState;
  bool removed = false;
  session.libraryState = [&](const ZipStructure& l) {
    if (removed) return check(l);
    removed = true;
    ::unlink((libs() + "/b.kvo").c_str());
    return 0;
  };
  EXPECT_EQ(run(false, {"pump", "b.kvo", "fulltext.vxx"}), (std::vector<std::string>{kHead}));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(states, (std::vector<std::string>{"b.kvo"}));
}

// A library file a refresh found broken is unknown by its name once it has
// lain unchanged for a while; changed since, or written a moment ago, it is
// a copy still under way, "being updated", alone or in a list of names,
// whose answer would otherwise look whole without it.
TEST_F(VxCommands, ABrokenFileThatChangesSinceIsBeingUpdated) {
  const std::string path = libs() + "/c.kvo";
  ASSERT_TRUE(test::writeFile(path, std::string("PK\3\4", 4) + std::string(100, 'x')));
  shiftMtime(path, -3600);
  capture([&] { return registry->loadSystemStructure(); });
  ASSERT_FALSE(registry->findDatabase("c.kvo")) << logged;
  EXPECT_EQ(run(false, {"pump", "c.kvo", "fulltext.vxx"}), (std::vector<std::string>{kHead, kEnd}));
  EXPECT_EQ(run(false, {"pump", "a.kvo c.kvo", "fulltext.vxx"}).back(), kEnd);
  ASSERT_TRUE(test::writeFile(path, std::string("PK\3\4", 4) + std::string(200, 'y')));
  const std::string busy = "577 Library \"c.kvo\" is being updated. Please perform this operation after some time.\n";
  EXPECT_EQ(run(false, {"pump", "c.kvo", "fulltext.vxx"}), (std::vector<std::string>{kHead, busy}));
  EXPECT_EQ(run(true, {"pu", "c.kvo", "fulltext.vxx", "10"}),
            (std::vector<std::string>{"300-Database Suggestions\n", busy}));
  // Listed again as it is now, but written a moment ago: by name, and in a
  // list of names before and after others, the answer ends with the 577.
  capture([&] { return registry->loadSystemStructure(); });
  ASSERT_FALSE(registry->findDatabase("c.kvo")) << logged;
  for (const char* list : {"c.kvo", "a.kvo c.kvo", "c.kvo a.kvo b.kvo", "a.kvo c.kvo b.kvo"}) {
    SCOPED_TRACE(list);
    const std::vector<std::string> out = run(false, {"pump", list, "fulltext.vxx"});
    EXPECT_EQ(out.back(), busy);
    EXPECT_EQ(std::count(out.begin(), out.end(), std::string(kEnd)), 0);
  }
  // A pattern names no one file.
  EXPECT_EQ(run(false, {"pump", "c.*", "fulltext.vxx"}), (std::vector<std::string>{kHead, kEnd}));
}

// A search by node while a library of the node's folder is being written
// (a refresh met it half written): the node's answer without it would look
// whole, so it is "being updated". A broken file that has lain unchanged
// for a while is no library, and the answer goes on without it.
TEST_F(VxCommands, ANodeWithALibraryBeingWrittenIsBeingUpdated) {
  const std::string path = libs() + "/c.kvo";
  const std::string busy = "577 Library \"c.kvo\" is being updated. Please perform this operation after some time.\n";
  int refreshes = 0;
  session.waitParentUpdate = [&] {
    ++refreshes;
    return 0;
  };
  ASSERT_TRUE(test::writeFile(path, std::string("PK\3\4", 4) + std::string(100, 'x')));
  shiftMtime(path, -3600);
  capture([&] { return registry->loadSystemStructure(); });
  ASSERT_FALSE(registry->findDatabase("c.kvo")) << logged;
  const std::vector<std::string> whole = run(false, {"pump", "0", "fulltext.vxx"});
  EXPECT_EQ(whole.size(), 2u + 5u);
  EXPECT_EQ(whole.back(), kEnd);
  EXPECT_EQ(refreshes, 0);
  // Written on: changed since the refresh listed it.
  ASSERT_TRUE(test::writeFile(path, std::string("PK\3\4", 4) + std::string(200, 'y')));
  EXPECT_EQ(run(false, {"pump", "0", "fulltext.vxx"}), (std::vector<std::string>{kHead, busy}));
  EXPECT_EQ(refreshes, 1);
  // Listed again as it is now, but written a moment ago.
  capture([&] { return registry->loadSystemStructure(); });
  EXPECT_EQ(run(false, {"pump", "0", "fulltext.vxx"}), (std::vector<std::string>{kHead, busy}));
  EXPECT_EQ(run(true, {"pu", "0", "fulltext.vxx", "5"}).back(), busy);
  // Named by a library's own ID, the library is answered alone.
  EXPECT_EQ(run(false, {"pump", sid("a.kvo"), "fulltext.vxx"}).back(), kEnd);
  // Whole again: the refresh reads it and the node is answered with it.
  writeIndexedLibrary("c.kvo", "Gamma [C1]", {{"PUMP", {1}}});
  session.waitParentUpdate = [&] {
    ++refreshes;
    registry->loadSystemStructure();  // inside run's capture of the log
    return 1;
  };
  const std::vector<std::string> again = run(false, {"pump", "0", "fulltext.vxx"});
  ASSERT_EQ(again.back(), kEnd);
  std::string text;
  for (const std::string& l : again) text += l;
  EXPECT_NE(text.find("\"c.kvo\""), std::string::npos) << text;
}

// A search that would take more than its bound answers so, and the command
// ends there.
TEST_F(VxCommands, ASearchTooLargeEndsWithItsLine) {
  std::string words;
  for (size_t i = 0; i <= Vxix::kMaxTerms; ++i) words += "pump ";
  const std::vector<std::string> tooMany = {
      kHead, "500 The search matches too many words; make it narrower.\n"};
  EXPECT_EQ(run(false, {words, sid("a.kvo") + " " + sid("b.kvo"), "fulltext.vxx"}), tooMany);
  EXPECT_EQ(run(false, {words, "*.kvo", "fulltext.vxx"}), tooMany);
  EXPECT_EQ(run(false, {words, "0", "fulltext.vxx"}), tooMany);
}

// A library named again, by ID, by name, by a pattern or in its node, is
// searched once: its hits come once, as when it is named once.
TEST_F(VxCommands, ALibraryNamedAgainIsSearchedOnce) {
  const std::string a = sid("a.kvo"), b = sid("b.kvo");
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += a + " ";
  const struct {
    const char* shape;
    std::string libraries, once;
  } cases[] = {
      {"by ID", sixty, a},
      {"by ID and name", a + " " + b + " " + a + " a.kvo b.kvo a.kvo", a + " " + b},
      {"by name and pattern", "a.kvo b.kvo *.kvo a.kvo", "a.kvo b.kvo"},
      {"in its node, then by name", "0 a.kvo b.kvo", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::vector<std::string> once = run(false, {"pump | valve", c.once, "fulltext.vxx"});
    ASSERT_GT(once.size(), 2u);
    EXPECT_EQ(run(false, {"pump | valve", c.libraries, "fulltext.vxx"}), once);
  }
}

// A client that has gone gets nothing more: the walk ends before the next
// library, with the session.
TEST_F(VxCommands, AClientGoneEndsTheWalk) {
  int asked = 0;
  session.gone = [&] { return ++asked > 1; };
  int result = 1;
  const std::vector<std::string> out = run(false, {"pump", "a.kvo b.kvo", "fulltext.vxx"}, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(out.size(), 1u + 2u) << ::testing::PrintToString(out);  // the head and a.kvo's two hits
  EXPECT_NE(out[1].find("\"a.kvo\""), std::string::npos);
  session.gone = nullptr;
  EXPECT_EQ(run(false, {"pump", "a.kvo b.kvo", "fulltext.vxx"}).size(), 1u + 2u + 3u + 1u);
}

TEST_F(VxCommands, LdapAccess) {
  registry->setFlags(registry->flags() | ZipList::kLdapAttributes);
  session.libraryAccess = [](const ZipStructure& l) { return l.fileName == "a.kvo" ? 1 : 0; };
  // Under "*" a library the user may not see is skipped; by its name it ends the item.
  std::vector<std::string> star = run(false, {"valve | pumping", "*", "fulltext.vxx"});
  EXPECT_EQ(star.size(), 3u);
  EXPECT_EQ(run(false, {"pumping", "b.kvo", "fulltext.vxx"}), (std::vector<std::string>{kHead, kEnd}));
  session.libraryAccess = [](const ZipStructure&) { return -1; };
  int result = 1;
  EXPECT_EQ(run(false, {"pump", sid("a.kvo"), "fulltext.vxx"}, &result),
            (std::vector<std::string>{kHead, "550-No LDAP username specified\n"}));
  EXPECT_EQ(result, 0);
}

TEST_F(VxCommands, SendFailureEndsTheSession) {
  sendOk = false;
  int result = 1;
  run(false, {"pump", sid("a.kvo"), "fulltext.vxx"}, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(VxCommands, Suggestions) {
  const char* head = "300-Database Suggestions\n";
  const char* end = "200-VXSRCHSGS executed.\n";
  std::string b = sid("b.kvo");
  EXPECT_EQ(run(true, {"pu", b, "fulltext.vxx", "500"}),
            (std::vector<std::string>{head, "300 \"b.kvo\" \"PUMP,PUMPING\"\n", end}));
  // The name passes the check in any case; members are then looked up as
  // every member is (with regard to case unless FOLDNAMES).
  EXPECT_EQ(run(true, {"pu", b, "FULLTEXT.VXX", "5"}), (std::vector<std::string>{head, end}));
  EXPECT_EQ(run(true, {"pu", "b.kvo", "fulltext.vxx", "1"}),
            (std::vector<std::string>{head, "300 \"b.kvo\" \"PUMP,...\" \n", end}));
  // Suggestions skip no hidden library.
  EXPECT_EQ(run(true, {"x", sid("h.kvo"), "fulltext.vxx", "5"}),
            (std::vector<std::string>{head, "300 \"h.kvo\" \"\"\n", end}));
  EXPECT_EQ(run(true, {"pu", "-.kvo", "fulltext.vxx", "5"}).size(), 2u + 3u);
  const struct {
    std::vector<std::string> args;
    const char* line;
  } refusals[] = {
      {{"pu", "1", "fulltext.vxx"}, "400 Syntax error in VXSRCHSGS command. Try HELP VXSRCHSGS\n"},
      {{"pu", "1", "title.vxx", "5"}, "511 Suggestions are not supported for title.vxx file\n"},
      {{"pu", "1", "fulltext.vxx", "0"}, "511 Suggestions are not provided for input value 0\n"},
      {{"!", "1", "fulltext.vxx", "5"}, "400 Illegal term \"!\" in pattern.\n"},
  };
  for (const auto& c : refusals) EXPECT_EQ(run(true, c.args), (std::vector<std::string>{c.line}));
}

}  // namespace
}  // namespace kivo::daemon
