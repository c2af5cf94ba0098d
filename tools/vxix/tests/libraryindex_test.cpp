/*
 * Checks the library index builder from both ends. The first tests feed it small in-memory
 * members, parse a page or build every index, and open the resulting bytes with the daemon's own
 * reader, so builder and reader must agree on the format. The SampleLibrary tests instead read
 * finished indexes out of a zip archive made by the build. In both groups most searches go through
 * describe(), which turns an answer into one string to compare.
 */
#include "tools/vxix/libraryindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zip.h>

#include <string>

#include "daemon/search/vxix.h"
#include "tests/support/testsupport.h"

namespace kivo::tools {
namespace {

using daemon::Vxix;

// A page as the sample library builder writes it.
const char* kPage =
    "<html lang=\"en\">\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    "<title>Alarm &amp; Fault List</title>\n<meta name=\"DOCNO\" content=\"11/1543-KVO 110 01\">\n</head>\n<body>\n"
    "<a name=\"TOP\"></a>\n<!--@BODY-->\n<h1 class=\"DOCTITLE\"><span class=\"DOCTITLE\">Alarm List</span></h1>\n"
    "<a name=\"KW:ALARM\"></a><a name=\"KW:ALARM_CODES\"></a>\n"
    "<h1><span class=\"CHAPNUMBER\">1 &#160; </span><span class=\"CHAPTITLE\"><a name=\"CHAPTER1\" href=\"#TOP\" "
    "class=\"CHAPLINK\">Alarm Codes</a></span></h1>\n<ul>\n<li>A01 Low inlet level: the pumps&nbsp;stop.</li>\n</ul>\n"
    "<h2><span class=\"CHAPNUMBER\">1.1 &#160; </span><span class=\"CHAPTITLE\"><a name=\"CHAPTER1.1\">Reset</a>"
    "</span></h2>\n<script>var hidden = 1;</script><p>Press RESET &lt;twice&gt;.</p>\n<!--@/BODY-->\n"
    "<p>outside</p></body>\n</html>\n";

// The page puts each parsing rule next to its counterexample. The underscore in KW:ALARM_CODES
// becomes a space, the &#160; after a chapter number is dropped, and &nbsp; becomes a plain space,
// so "pumps stop" can be found. Entities are decoded without the result being taken for markup,
// which is why "<twice>" survives. Script content and anything after the closing BODY marker stay
// out of the text.
TEST(LibraryIndex, ReadsAPage) {
  HtmlDocument doc = readHtmlDocument(kPage);
  EXPECT_EQ(doc.title, "Alarm & Fault List");
  EXPECT_EQ(doc.docno, "11/1543-KVO 110 01");
  EXPECT_EQ(doc.catchwords, (std::vector<std::string>{"ALARM", "ALARM CODES"}));
  ASSERT_EQ(doc.topics.size(), 2u);
  EXPECT_EQ(doc.topics[0], (std::pair<std::string, std::string>{"1", "Alarm Codes"}));
  EXPECT_EQ(doc.topics[1], (std::pair<std::string, std::string>{"1.1", "Reset"}));
  EXPECT_NE(doc.text.find("pumps stop"), std::string::npos);
  EXPECT_NE(doc.text.find("<twice>"), std::string::npos);
  EXPECT_EQ(doc.text.find("hidden"), std::string::npos);
  EXPECT_EQ(doc.text.find("outside"), std::string::npos);
  EXPECT_FALSE(doc.euc);
  // The charset in the meta element is enough to set the flag; no title or body is needed.
  EXPECT_TRUE(readHtmlDocument("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">").euc);
}

TEST(LibraryIndex, FolderPages) {
  EXPECT_TRUE(isFolderPage("h_1.html"));
  EXPECT_TRUE(isFolderPage("h_12.html"));
  // At least one digit must stand between "h_" and ".html", and nothing but digits.
  EXPECT_FALSE(isFolderPage("h_.html"));
  EXPECT_FALSE(isFolderPage("h_1a.html"));
  EXPECT_FALSE(isFolderPage("index.html"));
}

// Joins the hit names in the order the reader returns them, so an expected string checks the order
// too. A null answer becomes "null/" and the count, which covers both no match ("null/0") and more
// matches than a nonzero maximum.
std::string describe(Vxix& v, const char* expression, int maximum = 0) {
  const daemon::VxixHits* hits = v.evaluate(expression, maximum);
  if (!hits) return "null/" + std::to_string(v.count());
  std::string out;
  for (const daemon::VxixSearchResult& h : *hits) out += (out.empty() ? "" : " ") + h.name;
  return out;
}

TEST(LibraryIndex, IndexesOfMembers) {
  auto indexes = buildLibraryIndexes({{"index.html", "<title>Start</title><body>pump</body>"},
                                      {"h_1.html", "<title>Safety Rules</title>"},
                                      {"11_1543-KVO11001Uen.A.html", kPage},
                                      {"logo.gif", "GIF89a pump"}});
  // Six .vxx indexes, opened below, and the five _metadata.txt members that MetadataMembers
  // compares.
  ASSERT_EQ(indexes.size(), 11u);
  auto open = [&](const char* name) {
    // A reference, so the pointer given to the reader is into the map's own string, which lives
    // until the test ends. A missing member makes at() throw and fails the test.
    const std::string& bytes = indexes.at(name);
    return Vxix::NewVxix(bytes.data(), bytes.size(), name);
  };
  auto fulltext = open("fulltext.vxx");
  ASSERT_TRUE(fulltext);
  // Only the numbered page counts as a document: the start page, the folder page and the image add
  // nothing here, though two of them contain "pump".
  EXPECT_EQ(fulltext->listDocuments().size(), 1u);
  EXPECT_EQ(describe(*fulltext, "pumps & a01 & reset"), "11_1543-KVO11001Uen.A.html");
  EXPECT_EQ(describe(*fulltext, "outside | hidden | start"), "null/0");
  auto title = open("title.vxx");
  // The leading star lets the phrase begin inside the title "Alarm & Fault List".
  EXPECT_EQ(describe(*title, "\"*fault list\""), "11_1543-KVO11001Uen.A.html");
  auto ctw = open("ctw.vxx");
  EXPECT_EQ(describe(*ctw, "\"alarm codes\""), "11_1543-KVO11001Uen.A.html");
  auto docno = open("docno.vxx");
  EXPECT_EQ(describe(*docno, "11_1543-KVO11001"), "11_1543-KVO11001Uen.A.html");
  auto topics = open("topictitle.vxx");
  EXPECT_EQ(describe(*topics, "*RESET*"), "11_1543-KVO11001Uen.A.html");
  // Each matching topic comes back quoted as title, bar, number, bar, with " | " between topics.
  EXPECT_EQ(topics->evaluate("*", 0)->front().tokens, "\"Alarm Codes|1|\" | \"Reset|1.1|\"");
  auto folder = open("folder.vxx");
  EXPECT_EQ(describe(*folder, "*safety*"), "h_1.html");
}

// A PDF is in the title index by its comment's title, after the pages and
// in no other index or metadata member; one without a title is in none.
TEST(LibraryIndex, PdfMembersByTheirTitles) {
  LibraryIndexBuilder builder;
  // Added before the page, so the order expected from the title index below cannot simply be the
  // order of adding.
  builder.addMember("card._.pdf", "%PDF-1.4 pump", "TITLE: \"Start-up Card\" CAT:\"Operation\"");
  builder.addMember("11_1543-KVO11001Uen.A.html", kPage);
  builder.addMember("other.pdf", "%PDF-1.4 pump", "CAT:\"Operation\"");
  auto indexes = builder.build();
  auto open = [&](const char* name) {
    const std::string& bytes = indexes.at(name);
    return Vxix::NewVxix(bytes.data(), bytes.size(), name);
  };
  auto title = open("title.vxx");
  ASSERT_TRUE(title);
  EXPECT_EQ(describe(*title, "\"start-up card\""), "card._.pdf");
  EXPECT_EQ(describe(*title, "*"), "11_1543-KVO11001Uen.A.html card._.pdf");
  auto fulltext = open("fulltext.vxx");
  // The star is needed to reach the page's "pumps". The PDF's bytes hold "pump" and still give no
  // hit.
  EXPECT_EQ(describe(*fulltext, "pump*"), "11_1543-KVO11001Uen.A.html");
  EXPECT_EQ(std::count(indexes.at("title_metadata.txt").begin(), indexes.at("title_metadata.txt").end(), '\n'), 1);
}

// One line per folder page and document, in archive order, in every
// metadata member.
TEST(LibraryIndex, MetadataMembers) {
  LibraryIndexBuilder builder;
  builder.addMember("index.html", "<title>Start</title>");
  builder.addMember("h_1.html", "<title>Safety Rules</title>", "CAT:\"Safety\"");
  builder.addMember("11_1543-KVO11001Uen.A.html", kPage, "CAT:\"3|1\" alarm list");
  // The line break in the title must turn into a space, or this page would take two lines in the
  // metadata. The name also has no revision letter.
  builder.addMember("2_1543-KVO11001Uen.htm", "<title>Plain\nPage</title>");
  builder.addMember("logo.gif", "GIF89a");
  auto members = builder.build();
  EXPECT_EQ(members.at("title_metadata.txt"), "Safety Rules\nAlarm & Fault List\nPlain Page\n");
  // Pages without catchwords still get an empty line, so line n means the same page in every
  // metadata member.
  EXPECT_EQ(members.at("ctw_metadata.txt"), "\nALARM|ALARM CODES\n\n");
  // Topic titles come first, then "$", then the anchor names in the same order.
  EXPECT_EQ(members.at("topictitle_metadata.txt"), "\nAlarm Codes|Reset|$|CHAPTER1|CHAPTER1.1\n\n");
  // Only the quoted CAT value is kept; the words after it in the member comment are dropped.
  EXPECT_EQ(members.at("btm_metadata.txt"), "Safety\n3|1\n\n");
  // The number follows the member name, with its first underscore as a slash, and not the DOCNO
  // meta with its spaces. The last field is the folder page's title or the letter after the dot,
  // empty when the name has none.
  EXPECT_EQ(members.at("docno_metadata.txt"),
            "0|h_1|Safety Rules\n1|11/1543-KVO11001Uen|A\n4|2/1543-KVO11001Uen|\n");
}

// The sample library as the build made it.
std::string member(const std::string& archive, const char* name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return "";
  std::string data;
  zip_stat_t st;
  // The size must be known before reading, as it sets the buffer. A missing archive, a missing
  // member and a short read all give the empty string.
  if (zip_stat(zip, name, 0, &st) == 0) {
    zip_file_t* f = zip_fopen(zip, name, 0);
    data.resize(st.size);
    if (!f || zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size)) data.clear();
    if (f) zip_fclose(f);
  }
  zip_close(zip);
  return data;
}

// Keeps the bytes of each opened index for the whole test. Map entries do not move when others are
// added, so one test can hold readers on several indexes; opening the same name twice would
// replace the bytes under the first reader.
class SampleLibrary : public ::testing::Test {
 protected:
  std::unique_ptr<Vxix> open(const char* name) {
    bytes_[name] = member(test::binPath("libraries/opsmanual.kvo"), name);
    const std::string& b = bytes_[name];
    return Vxix::NewVxix(b.data(), b.size(), name);
  }
  std::map<std::string, std::string> bytes_;
};

TEST_F(SampleLibrary, FullTextSearches) {
  auto v = open("fulltext.vxx");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind(), daemon::kVxixFulltext);
  // A space means AND, and "!" excludes. "pump" matches 13 pages, over its maximum of 5, so only
  // the count comes back, while "horn" with one match and a maximum of 1 is still listed. Page 7
  // has only the plural: it comes first in the OR's list but last in that of "strain*".
  const struct {
    const char* expression;
    int maximum;
    const char* members;
  } cases[] = {
      {"strainer", 0, "8_1543-KVO11001Uen.A.html 11_1543-KVO11001Uen.A.html 12_1543-KVO11001Uen.A.html"},
      {"Strainer | strainers", 0, "7_1543-KVO11001Uen.A.html 8_1543-KVO11001Uen.A.html 11_1543-KVO11001Uen.A.html 12_1543-KVO11001Uen.A.html"},
      {"bearing vibration", 0, "13_1543-KVO11001Uen.A.html"},
      {"bearing & vibration", 0, "13_1543-KVO11001Uen.A.html"},
      {"bearing !alarm", 0, "5_1543-KVO11001Uen.A.html 9_1543-KVO11001Uen.A.html 13_1543-KVO11001Uen.A.html"},
      {"horn", 0, "11_1543-KVO11001Uen.A.html"},
      {"strain*", 0, "8_1543-KVO11001Uen.A.html 11_1543-KVO11001Uen.A.html 12_1543-KVO11001Uen.A.html 7_1543-KVO11001Uen.A.html"},
      {"pump", 5, "null/13"},
      {"horn", 1, "11_1543-KVO11001Uen.A.html"},
      {"horn vibration", 0, "null/0"},
      {"zebra", 0, "null/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(*v, c.expression, c.maximum), c.members) << c.expression;
  const daemon::VxixHits* hits = v->evaluate("horn alarm", 0);
  ASSERT_TRUE(hits);
  // Tokens are the searched words in upper case, in the order of the expression.
  EXPECT_EQ(hits->front().tokens, "HORN ALARM");
}

TEST_F(SampleLibrary, PhrasesInTitlesAndTopics) {
  auto title = open("title.vxx");
  ASSERT_TRUE(title);
  EXPECT_EQ(describe(*title, "\"*suction strainers*\""), "8_1543-KVO11001Uen.A.html");
  // The start-up page's PDF counterpart has its title.
  EXPECT_EQ(describe(*title, "*station*"),
            "3_1543-KVO11001Uen.A.html 3_1543-KVO11001Uen.A._.pdf 4_1543-KVO11001Uen.A.html");
  // Stars inside the quotes apply to each word. Page 4 has "station" in its title but not the
  // whole phrase, so it drops out.
  EXPECT_EQ(describe(*title, "\"Starting* the* Station*\""),
            "3_1543-KVO11001Uen.A.html 3_1543-KVO11001Uen.A._.pdf");
  auto topics = open("topictitle.vxx");
  ASSERT_TRUE(topics);
  EXPECT_EQ(describe(*topics, "\"*pump does not*\""), "12_1543-KVO11001Uen.A.html");
  auto docno = open("docno.vxx");
  ASSERT_TRUE(docno);
  EXPECT_EQ(describe(*docno, "11_1543*"), "11_1543-KVO11001Uen.A.html");
}

TEST_F(SampleLibrary, Suggestions) {
  auto v = open("fulltext.vxx");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->suggest("pum", 10).tokens, "PUMP,PUMPING,PUMPS");
  // Three words fit the prefix; with a maximum of 2 the third is replaced by "...". The prefix's
  // case does not matter.
  EXPECT_EQ(v->suggest("Pum", 2).tokens, "PUMP,PUMPING,...");
  EXPECT_EQ(v->suggest("qqq", 10).tokens, "");
}

}  // namespace
}  // namespace kivo::tools
