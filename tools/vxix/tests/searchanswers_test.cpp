// Prefix, count and phrase searches over a small generated library whose
// every answer follows from how its pages were made, through the index
// build tool's writer and the daemon's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"
#include "tools/vxix/libraryindex.h"

namespace kivo::tools {
namespace {

using daemon::Vxix;

constexpr int kPages = 40;

std::string pageName(int i) { return "p" + std::to_string(100 + i) + ".html"; }

// Page i holds:
//  - KATO<letter> when i is even (two such words on page 0), KATYDID on
//    page 5 and KAT alone on page 7;
//  - COMMON when i % 3 == 0;
//  - PUMP and VALVE by i % 4: 0 side by side, 1 both but apart and the
//    wrong way round, 2 with a line break between, 3 with markup between;
//  - on page 0 "pump valve seal"; on page 4 "pump valve" and "valve seal"
//    apart, which is not the three-word phrase.
std::string page(int i) {
  std::string body = "<p>Page number " + std::to_string(i) + " of the generated library.</p>\n";
  if (i % 2 == 0) body += "<p>Fit the kato" + std::string(1, static_cast<char>('a' + i / 2)) + " bracket.</p>\n";
  if (i == 0) body += "<p>Also the katox.</p>\n";
  if (i == 5) body += "<p>A katydid sits here.</p>\n";
  if (i == 7) body += "<p>The kat is short.</p>\n";
  if (i % 3 == 0) body += "<p>A common word.</p>\n";
  switch (i % 4) {
    case 0: body += "<p>Check the pump valve now.</p>\n"; break;
    case 1: body += "<p>The pump is new and the valve is old; valve pump.</p>\n"; break;
    case 2: body += "<p>Check the pump\nvalve now.</p>\n"; break;
    default: body += "<p>Check the <b>pump</b><br>valve now.</p>\n"; break;
  }
  if (i == 0) body += "<p>Replace the pump valve seal.</p>\n";
  if (i == 4) body += "<p>Close the pump valve. Then the valve seal.</p>\n";
  return "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n<!--@BODY-->\n" + body +
         "<!--@/BODY-->\n</body></html>\n";
}

std::string pagesWhere(const std::function<bool(int)>& holds) {
  std::string out;
  for (int i = 0; i < kPages; ++i)
    if (holds(i)) out += (out.empty() ? "" : " ") + pageName(i);
  return out;
}

class SearchAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < kPages; ++i) members.emplace_back(pageName(i), page(i));
    index_ = new std::string(buildLibraryIndexes(members).at("fulltext.vxx"));
  }
  static void TearDownTestSuite() {
    delete index_;
    index_ = nullptr;
  }
  void SetUp() override {
    reader_ = Vxix::NewVxix(index_->data(), index_->size(), "fulltext.vxx");
    ASSERT_TRUE(reader_);
  }

  // The hits' members in ascending order, or "null/<count>".
  std::string hits(const std::string& expression, int maximum = 0) {
    const daemon::VxixHits* found = reader_->evaluate(expression.c_str(), maximum);
    if (!found) return "null/" + std::to_string(reader_->count());
    std::set<std::string> names;
    for (const daemon::VxixSearchResult& h : *found) names.insert(h.name);
    EXPECT_EQ(names.size(), found->size()) << expression;
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
  }

  static std::string* index_;
  std::unique_ptr<Vxix> reader_;
};

std::string* SearchAnswers::index_ = nullptr;

TEST_F(SearchAnswers, Prefixes) {
  const std::string evens = pagesWhere([](int i) { return i % 2 == 0; });
  EXPECT_EQ(hits("kato*"), evens);
  EXPECT_EQ(hits("KATO*"), evens);
  EXPECT_EQ(hits("kat*"), pagesWhere([](int i) { return i % 2 == 0 || i == 5 || i == 7; }));
  EXPECT_EQ(hits("katy*"), pageName(5));
  // A prefix the key table knows but no word continues.
  EXPECT_EQ(hits("katz*"), "null/0");
  // Wildcards after the fixed part, and a prefix shorter than the key.
  EXPECT_EQ(hits("kato?"), evens);
  EXPECT_EQ(hits("ka*o*"), evens);
  EXPECT_EQ(hits("k*"), pagesWhere([](int i) { return i % 2 == 0 || i == 5 || i == 7; }));
  EXPECT_EQ(hits("katob"), pageName(2));
}

TEST_F(SearchAnswers, CountsWithAMaximum) {
  struct Case {
    const char* expression;
    int pages;
  } cases[] = {
      {"common", 14},          {"kato*", 20},          {"common & kato*", 7}, {"common | katydid", 15},
      {"common ! kato*", 7},   {"kat*", 22},           {"\"pump valve\"", 30}, {"common & \"pump valve\"", 11},
      {"\"pump valve seal\"", 1}, {"nothing", 0},
  };
  for (const Case& c : cases) {
    // Beyond the maximum only the count; at it, the hits themselves.
    if (c.pages > 1) {
      EXPECT_EQ(hits(c.expression, c.pages - 1), "null/" + std::to_string(c.pages)) << c.expression;
    }
    const std::string all = hits(c.expression, 0);
    EXPECT_EQ(hits(c.expression, c.pages ? c.pages : 1), all) << c.expression;
    const size_t listed = c.pages ? std::count(all.begin(), all.end(), ' ') + 1 : 0;
    EXPECT_EQ(listed, static_cast<size_t>(c.pages)) << c.expression << ": " << all;
  }
}

TEST_F(SearchAnswers, Phrases) {
  const struct {
    const char* expression;
    std::function<bool(int)> holds;
  } cases[] = {
      // Side by side, across a line break and across markup; not when apart.
      {"\"pump valve\"", [](int i) { return i % 4 != 1; }},
      {"\"PUMP  VALVE\"", [](int i) { return i % 4 != 1; }},
      // The other way round only where it stands so.
      {"\"valve pump\"", [](int i) { return i % 4 == 1; }},
      // Both pairs of a three-word phrase apart do not make it.
      {"\"pump valve seal\"", [](int i) { return i == 0; }},
      // The words alone, as the AND always found them.
      {"pump & valve", [](int) { return true; }},
      // A phrase beside other words, and of one word.
      {"\"pump valve\" & common", [](int i) { return i % 4 != 1 && i % 3 == 0; }},
      {"\"katob\"", [](int i) { return i == 2; }},
      {"\"pump nothing\"", [](int) { return false; }},
  };
  for (const auto& c : cases) {
    const std::string pages = pagesWhere(c.holds);
    EXPECT_EQ(hits(c.expression), pages.empty() ? "null/0" : pages) << c.expression;
  }
}

TEST(WordOrder, OnlyTheFullTextIndexHasPlaces) {
  std::map<std::string, std::string> built = buildLibraryIndexes({{"a.html", page(0)}});
  for (const auto& [name, bytes] : built) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".vxx") != 0) continue;
    EXPECT_EQ(bytes.rfind(name == "fulltext.vxx" ? "VXIX 3 " : "VXIX 1 ", 0), 0u) << name;
  }
}

TEST(WordOrder, WithoutItAPhraseIsItsWords) {
  // An index written word by word has no order (version 1).
  daemon::VxixWriter writer(daemon::kVxixFulltext, 3);
  for (const char* text : {"pump valve", "valve then pump"}) {
    const uint32_t doc = writer.addDocument(std::string(text) + ".html", 1, 0);
    for (const std::string& w : daemon::vxixWords(text, false)) writer.addWord(w, doc);
  }
  const std::string bytes = writer.build();
  ASSERT_EQ(bytes.rfind("VXIX 1 ", 0), 0u);
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "fulltext.vxx");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->hasWordOrder());
  const daemon::VxixHits* hits = v->evaluate("\"pump valve\"", 0);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 2u);
  // Each word its own token: the page server checks these hits itself.
  EXPECT_EQ(hits->front().tokens, "PUMP VALVE");
}

}  // namespace
}  // namespace kivo::tools
