// Language list and the session's ID list.
#include "daemon/net/idlist.h"
#include "daemon/registry/langlist.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo::daemon {
namespace {

// Checks how languages are counted and how a session's folder and library-kind limits admit or
// refuse a value. The helper here flattens a list's snapshot into pairs, so one comparison covers
// code, count and order together. Each test builds its own lists, and the steps within a test
// build on the state left by the earlier ones.
std::vector<std::pair<std::string, unsigned>> entries(LangList& list) {
  std::vector<std::pair<std::string, unsigned>> out;
  for (const auto& e : list.snapshot()) out.emplace_back(e.code, e.count);
  return out;
}

TEST(LangListTest, CountsNormalisedCodes) {
  LangList list;
  list.add("DE");
  list.add("x1");
  list.add("de");
  // "DE" and "de" fold into one entry with count 2, while "x1", which is no language code, counts
  // as "EN".
  EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, unsigned>>{{"de", 2}, {"EN", 1}}));
  EXPECT_EQ(list.hasNonEnglish(), 1);
  list.remove("DE");
  EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, unsigned>>{{"de", 1}, {"EN", 1}}));
  list.remove("de");
  list.remove("fr");  // not listed: nothing happens
  EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, unsigned>>{{"EN", 1}}));
  EXPECT_EQ(list.hasNonEnglish(), 0);
  list.add("en");
  EXPECT_EQ(list.hasNonEnglish(), 0);
  list.clear();
  EXPECT_TRUE(list.snapshot().empty());
}

TEST(LangListTest, LockIsHeldAgainstOtherThreads) {
  LangList list;
  list.add("ja");
  ASSERT_TRUE(list.lock());
  ASSERT_NE(list.first(), nullptr);
  EXPECT_EQ(list.first()->code, "ja");
  bool taken = true;
  // The try has to come from a second thread, since this one holds the lock. `taken` starts true,
  // so only a lock() that gave up after 10 ms passes.
  std::thread other([&] { taken = list.lock(std::chrono::milliseconds(10)); });
  other.join();
  EXPECT_FALSE(taken);
  list.unlock();
}

TEST(LangListTest, CodesAndPaths) {
  EXPECT_TRUE(isLanguageCode("de"));
  EXPECT_TRUE(isLanguageCode("DEU"));
  EXPECT_FALSE(isLanguageCode("d"));
  EXPECT_FALSE(isLanguageCode("d1"));
  EXPECT_EQ(languageOfPath("de/ABC 123"), "DE");
  EXPECT_EQ(languageOfPath("ABC 123"), "EN");
  EXPECT_EQ(languageOfPath("d/x"), "EN");
}

// Null, empty or a leading 0 admits every folder tried, but a 0 further on does not: "12|0|x|7"
// admits 12 and 7 and still refuses 1. A negative entry voids the list, so "3|-1" refuses even 3.
TEST(IdListTest, FolderIds) {
  struct Case {
    const char* text;
    std::vector<int> allowed, refused;
  } cases[] = {
      {nullptr, {1, 12, 999}, {}},
      {"", {1, 12}, {}},
      {"  0", {1, 12}, {}},
      {"12|0|x|7", {12, 7}, {0, 1, 70}},
      {" 3| 5", {3, 5}, {35}},
      {"3|-1", {}, {3, 1}},
      {"x|0", {}, {0, 1}},
  };
  for (const Case& c : cases) {
    IdList ids;
    ids.setIds(c.text);
    for (int id : c.allowed) EXPECT_EQ(ids.containsId(id), 1) << (c.text ? c.text : "null") << " " << id;
    for (int id : c.refused) EXPECT_EQ(ids.containsId(id), 0) << (c.text ? c.text : "null") << " " << id;
  }
  IdList fresh;  // no folder before setIds
  EXPECT_EQ(fresh.containsId(1), 0);
}

TEST(IdListTest, KindMask) {
  EXPECT_EQ(libraryKind("KVO"), 1);
  EXPECT_EQ(libraryKind("ahx"), 1);
  EXPECT_EQ(libraryKind("zgp"), 6);
  EXPECT_EQ(libraryKind("anx"), 0);
  IdList ids;
  EXPECT_EQ(ids.kindAllowed("zip"), 1);
  EXPECT_EQ(ids.kindAllowed("anx"), 1);  // every kind, known or not
  // With a mask set, "anx" (kind 0) is refused, though it passed before.
  ids.setKindMask("5");
  for (const char* ext : {"kvo", "ahx", "zip"}) EXPECT_EQ(ids.kindAllowed(ext), 1) << ext;
  for (const char* ext : {"z", "zdf", "anx"}) EXPECT_EQ(ids.kindAllowed(ext), 0) << ext;
  ids.setKindMask("0");
  EXPECT_EQ(ids.kindAllowed("kvo"), 0);
  ids.setKindMask("-3");
  EXPECT_EQ(ids.kindAllowed("zsw"), 1);
  ids.setKindMask(nullptr);
  EXPECT_EQ(ids.kindMask(), -1);
}

}  // namespace
}  // namespace kivo::daemon
