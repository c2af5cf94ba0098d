/*
 * Tests StringList, a linked list that keeps short texts inside the node and longer ones on the
 * heap, and its reading and writing of files line by line. Nodes made by add belong to the list;
 * popFirst passes its node to the caller, who must release it with freeNode. takeAll takes over
 * the content of another list and leaves that one empty.
 */
#include "base/util/stringlist.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace kivo {
namespace {

using test::TempDir;

// Each text is read up to its first zero byte, so anything behind one would not appear in the
// result.
std::vector<std::string> lines(const StringList& list) {
  std::vector<std::string> out;
  for (auto* n = list.first(); n; n = n->next()) out.emplace_back(StringList::nodeText(n));
  return out;
}

// Tells where the text lives by address: inside the bytes of the node itself, or elsewhere.
bool storedInline(const StringList::Node* node) {
  auto* text = reinterpret_cast<const char*>(StringList::nodeText(node));
  auto* begin = reinterpret_cast<const char*>(node);
  return text >= begin && text < begin + sizeof(StringList::Node);
}

TEST(StringList, InlineUpTo256AndMarkerBytesAreJustText) {
  const std::string marker("\xFF\xFE\xFF\xFE\xFE\xFF\xFE\xFF", 8);  // the old long-text tag, either order
  // The sizes sit on both sides of the limit: the 8 marker bytes plus 248 make 256 and stay
  // inline, plus 249 make 257 and do not.
  struct Case {
    std::string text;
    bool inlineStored;
  } cases[] = {
      {"", true},
      {std::string(256, 'a'), true},
      {std::string(257, 'b'), false},
      {std::string(5000, 'c'), false},
      {marker + "12345678", true},
      {marker + std::string(248, 'd'), true},
      {marker + std::string(249, 'e'), false},
  };
  StringList list;
  for (const Case& c : cases) {
    auto* node = list.add(c.text.c_str());
    ASSERT_TRUE(node);
    EXPECT_EQ(std::string(StringList::nodeText(node)), c.text) << c.text.size();
    EXPECT_EQ(storedInline(node), c.inlineStored) << c.text.size();
  }
  EXPECT_EQ(list.count(), std::size(cases));

  // Replacing moves the text between node and heap both ways.
  auto* node = list.first();
  StringList::setNodeText(node, std::string(300, 'x').c_str());
  EXPECT_EQ(std::string(StringList::nodeText(node)), std::string(300, 'x'));
  StringList::setNodeText(node, "short");
  EXPECT_STREQ(StringList::nodeText(node), "short");
  EXPECT_TRUE(storedInline(node));
  StringList::setNodeText(node, nullptr);
  EXPECT_STREQ(StringList::nodeText(node), "");

  // addText keeps exactly the bytes given, zero bytes included.
  auto* raw = list.addText("ab\0cd", 5);
  // Compares six bytes, not five, to include the zero that must follow the text.
  EXPECT_EQ(std::memcmp(StringList::nodeText(raw), "ab\0cd", 6), 0);
  // Null adds no node, unlike "", which adds an empty text.
  EXPECT_EQ(list.add(nullptr), nullptr);
  EXPECT_EQ(StringList::nodeText(nullptr), nullptr);
}

TEST(StringList, LoadSplitsLinesAndKeepsALastLineWithoutEnd) {
  struct Case {
    std::string content;
    bool ok;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\n", true, {"one", "two"}},
      {"one\ntwo", true, {"one", "two"}},
      {"\n\n", true, {"", ""}},
      {"dos\r\nline", true, {"dos\r", "line"}},
      {std::string("a\0b\n", 4), true, {"a", "b"}},
      {std::string(300, 'L') + "\nx", true, {std::string(300, 'L'), "x"}},
      {"", false, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("in.txt");
    ASSERT_TRUE(test::writeFile(path, c.content));
    StringList list;
    // An empty file counts as a failed load, just like a missing one. A zero byte ends a line as a
    // newline does, so "a\0b" gives two lines, while a carriage return stays part of its line.
    EXPECT_EQ(list.load(path.c_str()), c.ok ? 1 : 0) << c.content;
    EXPECT_EQ(lines(list), c.lines) << c.content;
  }
  StringList list;
  EXPECT_EQ(list.load(dir.file("missing").c_str()), 0);
}

TEST(StringList, SaveLoadRoundTripAndAppend) {
  TempDir dir;
  // Holds an empty line, a text one byte over the inline limit and a trailing carriage return, all
  // of which must survive the way through the file.
  const std::vector<std::string> texts = {"first", "", std::string(257, 'z'),
                                          std::string("\xFF\xFE\xFF\xFEtagged"), "last \r"};
  StringList list;
  for (const auto& t : texts) list.add(t.c_str());
  std::string path = dir.file("out.txt");
  ASSERT_EQ(list.save(path.c_str()), 1);
  StringList back;
  ASSERT_EQ(back.load(path.c_str()), 1);
  EXPECT_EQ(lines(back), texts);

  ASSERT_EQ(list.appendToFile(path.c_str()), 1);
  StringList twice;
  ASSERT_EQ(twice.load(path.c_str()), 1);
  EXPECT_EQ(twice.count(), 2 * texts.size());
}

TEST(StringList, FailedWritesLoseNoEarlierContent) {
  TempDir dir;
  std::string path = dir.file("log.txt");
  // With 100 bytes in place and a limit of 150, an append has room for only 50 of its 300 or more,
  // so a part already written must be taken back.
  const std::string earlier(100, 'e');
  ASSERT_TRUE(test::writeFile(path, earlier));
  ASSERT_TRUE(test::writeFile(dir.file("saved.txt"), "old\n"));
  StringList list;
  list.add(std::string(300, 'n').c_str());

  // Files may grow to 150 bytes: every write below falls short.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 150;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int appended = list.appendToFile(path.c_str());
  std::string saveTarget = dir.file("saved.txt");
  int saved = list.save(saveTarget.c_str());
  // Restored before the first check below, so that test output going to a file is not held to 150
  // bytes.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(appended, 0);
  EXPECT_EQ(test::readFile(path), earlier);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(test::readFile(saveTarget), "old\n");
}

TEST(StringList, ListOperations) {
  StringList a;
  EXPECT_EQ(a.popFirst(), nullptr);
  a.add("only");
  auto* n = a.popFirst();
  EXPECT_STREQ(StringList::nodeText(n), "only");
  // The popped node must no longer point into the list, and the list, now empty, must have dropped
  // both its first and last node.
  EXPECT_EQ(n->next(), nullptr);
  EXPECT_EQ(a.first(), nullptr);
  EXPECT_EQ(a.last(), nullptr);
  StringList::freeNode(n);

  a.add("1");
  auto* two = a.add("2");
  StringList b;
  EXPECT_EQ(a.takeAll(&b), 1);  // an empty other list changes nothing
  EXPECT_EQ(a.takeAll(nullptr), 1);
  EXPECT_EQ(lines(a), (std::vector<std::string>{"1", "2"}));

  b.add("3");
  b.add("4");
  EXPECT_EQ(a.takeAll(&b), 1);
  EXPECT_EQ(lines(a), (std::vector<std::string>{"1", "2", "3", "4"}));
  // Both ends must be cleared, or b would still reach nodes that now belong to a.
  EXPECT_EQ(b.first(), nullptr);
  EXPECT_EQ(b.last(), nullptr);

  // Removing the last node moves the end back; appending still works.
  EXPECT_EQ(a.remove(a.last()), 1);
  a.add("5");
  EXPECT_EQ(a.remove(two), 1);
  EXPECT_EQ(lines(a), (std::vector<std::string>{"1", "3", "5"}));
  StringList other;
  auto* foreign = other.add("x");
  // A node of another list is refused with 0 and stays where it is.
  EXPECT_EQ(a.remove(foreign), 0);
  EXPECT_EQ(other.count(), 1u);
}

}  // namespace
}  // namespace kivo
