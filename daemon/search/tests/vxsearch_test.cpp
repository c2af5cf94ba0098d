#include "daemon/search/vxsearch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "daemon/search/vxixwriter.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace kivo::daemon {
namespace {

TEST(VxSearch, Arguments) {
  EXPECT_FALSE(parseVxsrchArgs({"a", "b"}));
  auto a = parseVxsrchArgs({"pump", "12 abc*", "fulltext.vxx"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->maximum, 0);
  EXPECT_FALSE(a->filter);
  a = parseVxsrchArgs({"pump", "1", "*.vxx", "500", "0|4"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->maximum, 500);
  EXPECT_EQ(a->filter, "0|4");
  EXPECT_FALSE(parseVxsrchsgsArgs({"pu", "1", "fulltext.vxx"}));
  auto s = parseVxsrchsgsArgs({"pu", "1", "fulltext.vxx", "500"});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->maximum, 500);
}

TEST(VxSearch, IllegalTerms) {
  const struct {
    const char* pattern;
    const char* term;
  } cases[] = {{"!", "!"}, {"a !b", nullptr}, {"a * b", "*"}, {"?", "?"}, {"a*", nullptr}, {"\"*\"", "*"}, {"", nullptr}};
  for (const auto& c : cases) {
    auto t = illegalPatternTerm(c.pattern);
    if (c.term) EXPECT_EQ(t, c.term) << c.pattern;
    else EXPECT_FALSE(t) << c.pattern;
  }
}

TEST(VxSearch, CategoryFilter) {
  const struct {
    const char* category;
    const char* filter;
    int match;
  } cases[] = {
      {"1|6", "0|4", 1}, {"1|2", "0|4", 0}, {"1", "0|4", 0},  {"1||6", "0|4", 1}, {"F", "1", 1},
      {"2", "1", 0},     {"", "0", 1},      {"3|1", "", 1},   {"a|ff", "A|100", 0}, {"a|1ff", "A|100", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(categoryMatches(c.category, c.filter), c.match) << c.category << " / " << c.filter;
}

class VxSearchLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    VxixWriter w(kVxixFulltext, 2);
    for (const char* name : {"a.html", "b.html", "c.html"}) w.addDocument(name, 4, 0);
    for (uint32_t d : {0u, 1u, 2u}) w.addWord("PUMP", d);
    w.addWord("VALVE", 1);
    tools::ZipWriter zip;
    zip.add("fulltext.vxx", w.build(), 0);
    zip.add("a.html", "<p>pump</p>", 8, "CAT:\"1|6\" first page");
    zip.add("b.html", "<p>pump valve</p>", 8, "CAT:\"1|2\"");
    zip.add("c.html", "<p>pump</p>");
    zip.add("broken.vxx", "not an index");
    load(zip, "lib.kvo");
  }

  // Writes the archive and reads it as library 7.
  void load(const tools::ZipWriter& zip, const std::string& name) {
    path_ = dir_.file(name);
    ASSERT_TRUE(zip.write(path_));
    library_ = NewZipFile(path_, 0);
    ASSERT_TRUE(library_);
    library_->id = 7;
  }

  std::vector<std::string> search(const char* pattern, int maximum = 0, std::optional<std::string> filter = {},
                                   const char* members = "fulltext.vxx", bool with349 = true) {
    VxsrchArgs args{pattern, "7", members, maximum, filter};
    std::vector<std::string> lines;
    const CentralHeader* member = nullptr;
    EXPECT_EQ(vxSearchLibrary(*library_, args, "Node", with349,
                              [&](const std::string& l) { lines.push_back(l); return true; }, member),
              VxLibraryResult::kDone);
    return lines;
  }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<ZipStructure> library_;
};

TEST_F(VxSearchLibrary, HitLines) {
  EXPECT_EQ(search("valve"), (std::vector<std::string>{"300 \"lib.kvo\" 7 \"b.html\" HTML 0 [VALVE] \"CAT:\\\"1|2\\\"\"\n"}));
  std::vector<std::string> all = search("pump");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], "300 \"lib.kvo\" 7 \"a.html\" HTML 0 [PUMP] \"CAT:\\\"1|6\\\" first page\"\n");
  EXPECT_EQ(all[2], "300 \"lib.kvo\" 7 \"c.html\" HTML 0 [PUMP]\n");
  EXPECT_EQ(search("pump !valve").size(), 2u);
}

// The index is read once per library record and kept for the searches of
// every session thread; the file is checked after each search, so a record
// whose file was replaced sends nothing (kChanged) and a new record reads
// its own index.
TEST_F(VxSearchLibrary, IndexIsKeptWithTheLibraryRecord) {
  const std::vector<std::string> first = search("pump");
  ASSERT_EQ(first.size(), 3u);
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = search("pump"); });
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, first);
  threads.clear();

  // Replaced by a new file renamed over it: the kept index still maps the
  // old one, but what it finds is no longer the library's.
  ASSERT_TRUE(tools::ZipWriter::writeBytes(path_, "gone"));
  std::vector<VxLibraryResult> outcomes(4);
  for (size_t i = 0; i < outcomes.size(); ++i)
    threads.emplace_back([&, i] {
      std::vector<std::string> lines;
      VxsrchArgs args{"pump", "7", "fulltext.vxx", 0, {}};
      const CentralHeader* member = nullptr;
      outcomes[i] = vxSearchLibrary(*library_, args, "Node", true,
                                    [&](const std::string& l) { lines.push_back(l); return true; }, member);
      results[i] = lines;
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i], VxLibraryResult::kChanged);
    EXPECT_TRUE(results[i].empty());
  }

  VxixWriter w(kVxixFulltext, 3);
  w.addDocument("new.html", 4, 0);
  w.addWord("PUMP", 0);
  tools::ZipWriter zip;
  zip.add("fulltext.vxx", w.build(), 0);
  load(zip, "lib.kvo");
  EXPECT_EQ(search("pump"), (std::vector<std::string>{"300 \"lib.kvo\" 7 \"new.html\" HTML 0 [PUMP]\n"}));
}

TEST_F(VxSearchLibrary, MaximumAndNoHits) {
  EXPECT_EQ(search("pump", 2), (std::vector<std::string>{"348 \"Node\" \"lib.kvo\" 7 3\n"}));
  EXPECT_EQ(search("pump", 3).size(), 3u);
  EXPECT_EQ(search("zebra"), (std::vector<std::string>{"349 \"Node\" \"lib.kvo\" 7\n"}));
  // A syntax error answers as an index without hits.
  EXPECT_EQ(search("pump &"), (std::vector<std::string>{"349 \"Node\" \"lib.kvo\" 7\n"}));
  // Found by name: no 349 line, but the 348 line.
  EXPECT_TRUE(search("zebra", 0, {}, "fulltext.vxx", false).empty());
  EXPECT_EQ(search("pump", 1, {}, "fulltext.vxx", false).size(), 1u);
}

TEST_F(VxSearchLibrary, CategoryFilterKeepsAndDropsMembers) {
  std::vector<std::string> kept = search("pump", 0, std::string("0|4"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("\"a.html\""), std::string::npos);
  EXPECT_EQ(search("pump", 0, std::string("1")).size(), 2u);  // c.html has no category
}

TEST_F(VxSearchLibrary, EveryIndexMemberAndABrokenOne) {
  std::vector<std::string> lines = search("valve", 0, {}, "*.vxx");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[VALVE]"), std::string::npos);
  EXPECT_EQ(lines[1], "310-Failed to create VXIX object from " + path_ + " broken.vxx\n");
}

TEST_F(VxSearchLibrary, SendFailureEndsTheSearch) {
  VxsrchArgs args{"pump", "7", "fulltext.vxx", 0, {}};
  const CentralHeader* member = nullptr;
  EXPECT_EQ(vxSearchLibrary(*library_, args, "Node", true, [](const std::string&) { return false; }, member),
            VxLibraryResult::kSendFailed);
}

TEST_F(VxSearchLibrary, Suggestions) {
  std::vector<std::string> lines;
  auto collect = [&](const std::string& l) { lines.push_back(l); return true; };
  const CentralHeader* member = nullptr;
  VxsrchsgsArgs args{"p", "7", "fulltext.vxx", 10};
  EXPECT_EQ(vxSuggestLibrary(*library_, args, false, collect, member), VxLibraryResult::kDone);
  member = nullptr;
  args.prefix = "x";
  EXPECT_EQ(vxSuggestLibrary(*library_, args, true, collect, member), VxLibraryResult::kDone);
  EXPECT_EQ(lines, (std::vector<std::string>{"300 \"lib.kvo\" \"PUMP\"\n", "300 \"lib.kvo\" \"\" \n"}));
}

// The stored index is mapped from the archive; the archive rewritten in
// place under the kept mapping (cut to nothing, cut short, or the same
// length of other bytes, as cp does) must neither kill the process nor
// give hits: the search and the suggestions end with kChanged, sending
// nothing, and so do the searches after it.
TEST_F(VxSearchLibrary, ArchiveRewrittenInPlaceUnderTheMapping) {
  const struct {
    const char* how;
    size_t keep;  // bytes of the old file left; npos: the whole length, other bytes
  } cases[] = {{"cut to nothing", 0}, {"cut short", 100}, {"same length", std::string::npos}};
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(search("pump").size(), 3u) << c.how;
    const std::string old = test::readFile(path_);
    const std::string now = c.keep == std::string::npos ? std::string(old.size(), 'x') : old.substr(0, c.keep);
    {
      // In place: the same inode, truncated, then written.
      std::FILE* f = std::fopen(path_.c_str(), "r+");
      ASSERT_TRUE(f);
      ASSERT_EQ(::ftruncate(::fileno(f), 0), 0);
      ASSERT_EQ(std::fwrite(now.data(), 1, now.size(), f), now.size());
      ASSERT_EQ(std::fclose(f), 0);
    }
    for (int round = 0; round < 2; ++round) {
      std::vector<std::string> lines;
      auto collect = [&](const std::string& l) { lines.push_back(l); return true; };
      const CentralHeader* member = nullptr;
      VxsrchArgs args{"pump*", "7", "fulltext.vxx", 0, {}};
      EXPECT_EQ(vxSearchLibrary(*library_, args, "Node", true, collect, member), VxLibraryResult::kChanged) << c.how;
      member = nullptr;
      VxsrchsgsArgs suggest{"p", "7", "fulltext.vxx", 10};
      EXPECT_EQ(vxSuggestLibrary(*library_, suggest, false, collect, member), VxLibraryResult::kChanged) << c.how;
      EXPECT_TRUE(lines.empty()) << c.how << ": " << ::testing::PrintToString(lines);
    }
  }
}

// A file found unchanged is not asked again for the reads of the next few
// milliseconds; rewritten in place within them, what the first search reads
// is another archive's member, no index. That must not be kept as the
// record's "no index": once the file is back as it was, to the time, the
// search finds the hits again.
TEST_F(VxSearchLibrary, IndexReadFromAChangedFileIsNotKept) {
  const std::string old = test::readFile(path_);
  struct stat was;
  ASSERT_EQ(::stat(path_.c_str(), &was), 0);
  auto writeInPlace = [&](const std::string& bytes) {
    std::FILE* f = std::fopen(path_.c_str(), "r+");
    ASSERT_TRUE(f);
    ASSERT_EQ(::ftruncate(::fileno(f), 0), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  };
  // The same first member, of the same length, holding no index.
  const CentralHeader* index = library_->findMember("fulltext.vxx");
  ASSERT_TRUE(index);
  tools::ZipWriter other;
  other.add("fulltext.vxx", std::string(index->uncompressedSize, 'x'), 0);
  const std::string otherBytes = other.build().bytes;
  // Written over the start, the length kept: quick, within the check's time.
  const int fd = ::open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  library_->close(library_->open());  // the record keeps its descriptor
  ASSERT_TRUE(library_->unchanged());
  const bool written = ::pwrite(fd, otherBytes.data(), otherBytes.size(), 0) == static_cast<ssize_t>(otherBytes.size());
  ::close(fd);
  ASSERT_TRUE(written);
  std::vector<std::string> lines;
  VxsrchArgs args{"pump", "7", "fulltext.vxx", 0, {}};
  const CentralHeader* member = nullptr;
  // Within the check's time the read is of the other bytes (kChanged); a
  // slower run is refused the descriptor (kUnzipFailed). Nothing is sent.
  const VxLibraryResult r = vxSearchLibrary(*library_, args, "Node", true,
                                            [&](const std::string& l) { lines.push_back(l); return true; }, member);
  EXPECT_TRUE(r == VxLibraryResult::kChanged || r == VxLibraryResult::kUnzipFailed) << static_cast<int>(r);
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);

  writeInPlace(old);
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  ASSERT_TRUE(library_->unchanged());
  const std::vector<std::string> hits = search("pump");
  EXPECT_EQ(hits.size(), 3u) << ::testing::PrintToString(hits);
}

TEST_F(VxSearchLibrary, VanishedArchiveStopsAtItsMember) {
  // Replaced by a new file renamed over it, as archives always are: the
  // kept index maps the old one.
  ASSERT_TRUE(tools::ZipWriter::writeBytes(path_, "gone"));
  VxsrchArgs args{"pump", "7", "*.vxx", 0, {}};
  const CentralHeader* member = nullptr;
  EXPECT_EQ(vxSearchLibrary(*library_, args, "Node", true, [](const std::string&) { return true; }, member),
            VxLibraryResult::kUnzipFailed);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->name, "fulltext.vxx");
}

// The member texts of a hit line are looked up once per document and kept:
// every search, filtered or not, must still give each document's own. A
// document the archive lacks gets no comment and passes any filter; a
// member name that needs quoting is quoted.
TEST_F(VxSearchLibrary, DocumentsWithAndWithoutMembers) {
  VxixWriter w(kVxixFulltext, 3);
  for (const char* name : {"gone.html", "two words.html", "kvo.html"}) w.addDocument(name, 4, 0);
  for (uint32_t d : {0u, 1u, 2u}) w.addWord("PUMP", d);
  w.addWord("VALVE", 2);
  tools::ZipWriter zip;
  zip.add("fulltext.vxx", w.build(), 0);
  zip.add("two words.html", "<p>pump</p>", 8, "CAT:\"4\"");
  zip.add("kvo.html", "<p>pump valve</p>", 8, "plain");
  load(zip, "abc.kvo");
  const std::vector<std::string> all = {
      "300 \"abc.kvo\" 7 \"gone.html\" HTML 0 [PUMP]\n",
      "300 \"abc.kvo\" 7 \"two words.html\" HTML 0 [PUMP] \"CAT:\\\"4\\\"\"\n",
      "300 \"abc.kvo\" 7 \"kvo.html\" HTML 0 [PUMP] plain\n",
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(search("pump"), all);
    EXPECT_EQ(search("valve"), (std::vector<std::string>{"300 \"abc.kvo\" 7 \"kvo.html\" HTML 0 [VALVE] plain\n"}));
    EXPECT_EQ(search("pump", 0, std::string("4")), (std::vector<std::string>{all[0], all[1]}));
    EXPECT_EQ(search("pump", 0, std::string("1")), (std::vector<std::string>{all[0]}));
  }
}

}  // namespace
}  // namespace kivo::daemon
