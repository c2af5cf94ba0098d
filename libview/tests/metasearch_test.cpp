// The library metadata search: its query texts, dates and descriptions,
// the order, duplicates and highlighting of the result rows, and the form
// and the search against a scripted daemon.
#include "libview/metasearch.h"

#include "base/util/address.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "libview/tests/libviewfixture.h"
#include "tests/support/fakedaemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

// Noon UTC: the same local date in every time zone a machine is likely in.
constexpr int64_t kNoon = 1700049600;  // 2023-11-15
// One day in seconds. Shifting a time by it changes the date but not the hour, so noon stays noon.
constexpr int64_t kDay = 86400;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every part of `shown` is in the page, none of `absent`; `what` names the case.
void expectParts(const std::string& what, const std::string& page, const std::vector<std::string>& shown,
                 const std::vector<std::string>& absent) {
  // The whole page is printed only for a missing part, where the reader needs to see what came
  // instead.
  for (const std::string& part : shown) EXPECT_TRUE(has(page, part)) << what << ": " << part << "\n" << page;
  for (const std::string& part : absent) EXPECT_FALSE(has(page, part)) << what << ": " << part;
}

// Counts matches that don't overlap, as the search resumes behind each match. The part must not be
// empty, or the position would never advance.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Makes one search result. Without an id it takes the next number from 100 on, from a counter
// shared by the tests of this program, so such ids never repeat; tests that look for an id in the
// page pass a small one themselves.
UzSystem library(const std::string& file, const std::string& comment, long size = 4096, int64_t time = kNoon,
                 const std::string& path = "Plant / Pumps", int id = 0) {
  static int next = 100;
  UzSystem s;
  s.fileName = file;
  s.idText = std::to_string(id ? id : next++);
  s.comment = comment;
  s.time = time;
  s.path = path;
  s.size = size;
  s.published = "FALSE";
  return s;
}

// Blanks and quotes vanish, a plus between words becomes &, a minus becomes !, and operators at
// either end are dropped. In a run of operators the first one counts: "a & | b" gives "a&b". Bytes
// above 0x7F survive, control characters do not. The literal after \x01 is split because the c of
// "ctl" would otherwise be read as a further hex digit.
TEST(QueryText, NormalisedAndCleaned) {
  struct Case {
    const char* typed;
    const char* sent;
  };
  for (const Case& c : {Case{"+A -B", "A!B"}, Case{"red pump -old", "redpump!old"}, Case{"+ - |", ""},
                        Case{"  & |", ""}, Case{"a & | b", "a&b"}, Case{"pump |", "pump"},
                        Case{"\"big\" pump", "bigpump"}, Case{"a!b", "ab"}, Case{"tab\tand\x01" "ctl", "tabandctl"},
                        Case{"Pump\xC4 \xE9", "Pump\xC4\xE9"}, Case{"a -b | c", "a!b|c"}})
    EXPECT_EQ(preparedQuery(c.typed), c.sent) << c.typed;
}

// Separators are dropped without padding the parts, so "2001-1-5" gives "200115" and not a full
// date. A short year gets its century: 7 becomes 2007, 80 becomes 1980. Seven digits get a zero
// before the last one, so "2001015" becomes "20010105".
TEST(QueryText, Dates) {
  struct Case {
    const char* typed;
    const char* date;
  };
  for (const Case& c : {Case{"2001-01-05", "20010105"}, Case{"01-01-05", "20010105"}, Case{"2001015", "20010105"},
                        Case{"20010105", "20010105"}, Case{"2001-1-5", "200115"}, Case{"99-3-7", "199937"},
                        Case{"7", "2007"}, Case{"80", "1980"}, Case{"201", "2010"}, Case{"2005", "2005"},
                        Case{"200103", "200103"}, Case{"2001 3", "20013"}, Case{"x", ""}, Case{"", ""},
                        // Never more than eight digits, whatever follows.
                        Case{"2001-1234567", "20011234"}, Case{"200101051234", "20010105"},
                        Case{"2001-01-05-2002-02-02", "20010105"}, Case{"12345678901234567890", "12345678"}})
    EXPECT_EQ(normaliseDate(c.typed), c.date) << c.typed;
}

// Takes the cleaned query, not the typed one: & reads "and", | reads "or" and ! reads "and not".
// Terms are escaped before they are set in bold. The literals are split after \xDF because the
// following e is itself a hex digit.
TEST(QueryText, Descriptions) {
  struct Case {
    const char* query;
    const char* text;
  };
  for (const Case& c : {Case{"redpump!old", "<b>redpump</b> and not <b>old</b>"},
                        // Shown as typed: no case folding, which would make Latin-1 ß a ÿ.
                        Case{"A&B|C", "<b>A</b> and <b>B</b> or <b>C</b>"}, Case{"!x", "and not <b>x</b>"},
                        Case{"F\xD6RDER|Stra\xDF" "e", "<b>F\xD6RDER</b> or <b>Stra\xDF" "e</b>"},
                        Case{"<i>'", "<b>&lt;i&gt;&#39;</b>"}, Case{"", ""}})
    EXPECT_EQ(describeQuery(c.query), c.text) << c.query;
}

// The four libraries differ in one respect at a time. Titles compare without case: by bytes "Beta"
// would come before "alpha", yet the expected sign is 1. When the chosen key ties, the comment
// decides, as for the two libraries of the same noon at the end of the cases.
TEST(ResultOrder, Comparisons) {
  const UzSystem empty = library("a.kvo", "Beta [KVO 2]", 0, kNoon);
  const UzSystem small = library("b.kvo", "alpha [KVO 9]", 50 * 1024, kNoon + kDay);
  const UzSystem big = library("c.kvo", "Gamma [KVO 1]", 3 * 1048576, kNoon - kDay);
  const UzSystem bare = library("d.kvo", "Delta", 4096, kNoon);
  struct Case {
    const UzSystem& a;
    const UzSystem& b;
    SortKey key;
    int sign;
  };
  const Case cases[] = {
      // 0 bytes and 50 KB both read 0.1 MB: equal, then by the comment.
      {empty, small, SortKey::Size, 1},
      {small, big, SortKey::Size, -1},
      {empty, small, SortKey::Title, 1},
      {small, empty, SortKey::Title, -1},
      {empty, small, SortKey::Identity, -1},
      {big, empty, SortKey::Identity, -1},
      // Without a bracket: by the comments.
      {bare, empty, SortKey::Identity, 1},
      {big, empty, SortKey::Date, -1},
      {small, empty, SortKey::Date, 1},
      {empty, bare, SortKey::Date, -1},
  };
  // The size of the result carries no meaning, so it is reduced to -1, 0 or 1 before comparing.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases)
    EXPECT_EQ(sign(compareResults(c.a, c.b, c.key)), c.sign) << c.a.comment << " / " << c.b.comment;
  // A library must compare equal to itself, or a sort using this comparison would have no
  // consistent order.
  EXPECT_EQ(compareResults(empty, empty, SortKey::Size), 0);

  struct Key {
    const char* ba;
    SortKey key;
  };
  // Key names are matched without case, and a name that is empty, null or "name" falls back to the
  // title.
  for (const Key& k : {Key{"size", SortKey::Size}, Key{"SIZE", SortKey::Size}, Key{"Date", SortKey::Date},
                       Key{"identity", SortKey::Identity}, Key{"name", SortKey::Title}, Key{"", SortKey::Title}})
    EXPECT_EQ(sortKeyOf(k.ba), k.key) << k.ba;
  EXPECT_EQ(sortKeyOf(nullptr), SortKey::Title);
}

// A (0 bytes) and C (50 KB) both count as 0.1 MB, so their comments decide between them, and B
// with 3 MB is largest. Ascending gives ACB. Descending reverses the tie as well and gives BCA. A
// missing OD means ascending.
TEST(ResultOrder, SortAscendingAndDescending) {
  const std::vector<UzSystem> list = {library("a.kvo", "B [X 1]", 3 * 1048576), library("b.kvo", "A [X 2]", 0),
                                      library("c.kvo", "C [X 3]", 50 * 1024)};
  for (const char* od : {"", "&OD=0", "&OD=1"}) {
    ViewRequest view;
    ASSERT_TRUE(view.request(std::string("BA=size") + od));
    // No session is passed: sorting needs the request, for the direction in OD, but no daemon.
    std::unique_ptr<MetaSearch> search = newMetaSearch(0, view.cgi.get(), nullptr);
    // The key is set by hand because no search runs here that could take it from the request.
    search->sortKey = sortKeyOf(view.cgi->param("BA"));
    // Only the pointers are reordered. The list itself stays as it is and must outlive them.
    std::vector<const UzSystem*> entries = {&list[0], &list[1], &list[2]};
    ASSERT_EQ(search->sort(entries), 1);
    std::string order;
    for (const UzSystem* e : entries) order += e->comment.substr(0, 1);
    EXPECT_EQ(order, std::string(od) == "&OD=1" ? "BCA" : "ACB") << od;
  }
}

// Terms are split at the operators, without empty ones, and put longest first. That order lets
// "pumps" be tried before "pump", which would otherwise mark only the first four letters of
// "Pumps".
TEST(Highlighting, TermsAndMarks) {
  struct Terms {
    const char* query;
    std::vector<std::string> terms;  // longest first
  };
  for (const Terms& t : {Terms{"pump|pumps!old", {"pumps", "pump", "old"}}, Terms{"a&&b||", {"a", "b"}},
                         Terms{"", {}}})
    EXPECT_EQ(distinctTerms(t.query), t.terms) << t.query;
  // Forty different terms go in and 25 come out: the number of terms to highlight is capped.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "t" + std::to_string(i) + "|";
  EXPECT_EQ(distinctTerms(many).size(), 25u);

  struct Case {
    const char* text;
    const char* query;
    const char* html;
  };
  // Matching works on the raw text and the output is escaped around the marks, so "script" is
  // found inside the angle brackets without letting them through as markup. Only blanks may lie
  // inside a match: the ampersand in "p&ump" breaks it. The query "a&b" is two terms, so the
  // ampersand of the text stays outside the bold parts.
  const Case cases[] = {
      // The cleaned query has no blanks: blanks of the text lie inside a match.
      {"Red Pump guide", "redpump", "<b>Red Pump</b> guide"},
      {"Pumps and pump", "pump|pumps", "<b>Pumps</b> and <b>pump</b>"},
      {"pump pump", "pump", "<b>pump</b> <b>pump</b>"},
      // A match inside bold text is not marked again.
      {"Pumpset", "pumpset|pump", "<b>Pumpset</b>"},
      {"Spare list & parts", "parts", "Spare list &amp; <b>parts</b>"},
      {"a&b", "a&b", "<b>a</b>&amp;<b>b</b>"},
      {"p&ump", "pump", "p&amp;ump"},
      {"<script>pump", "script", "&lt;<b>script</b>&gt;pump"},
      {"2023-11-15", "2023", "<b>2023</b>-11-15"},
      {"none here", "pump", "none here"},
      {"", "pump", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(highlightTerms(c.text, distinctTerms(c.query)), c.html) << c.text;
}

// The first four libraries share one identity, since case is ignored. The newest day wins first,
// which rules out R1A and R9Z; R2B and R2A share that day and the later title, R2B, stays.
// Libraries without an identity are never duplicates of each other, and [A1] is not one of [XA1].
TEST(Duplicates, WholeIdentityWithoutCaseNewestListed) {
  const int64_t day = 86400;
  // In the order of a result page: the one listed need not come first.
  const std::vector<UzSystem> list = {
      library("r1a.kvo", "Guide R1A [KVO 1/1]", 1, kNoon),
      library("r2b.kvo", "Guide R2B [kvo 1/1]", 1, kNoon + day),
      library("r2a.kvo", "Guide R2A [KVO 1/1]", 1, kNoon + day),  // same day: the later title stays
      library("old.kvo", "Guide R9Z [KVO 1/1]", 1, kNoon - day),   // an older day loses to any title
      library("x.kvo", "Set [XA1]"),
      library("a.kvo", "Part [A1]"),  // only the end of an earlier identity
      library("n1.kvo", "No identity one"),
      library("n2.kvo", "No identity two"),
      library("long1.kvo", "Long [" + std::string(300, 'k') + "]"),  // long identities are kept whole
      library("long2.kvo", "Long [" + std::string(299, 'k') + "]"),
  };
  // All libraries must be added before the first is asked about. With a single loop r1a.kvo would
  // be listed, as the newer r2b.kvo behind it would not be known yet.
  DuplicateKeys keys;
  for (const UzSystem& s : list) keys.add(s);
  std::string listed;
  for (const UzSystem& s : list)
    if (!keys.isDuplicate(s)) listed += s.fileName + " ";
  EXPECT_EQ(listed, "r2b.kvo x.kvo a.kvo n1.kvo n2.kvo long1.kvo long2.kvo ");
  // On the same day the title decides, here R2B over R2A, and swapping the two turns the answer
  // round.
  EXPECT_TRUE(newerLibrary(list[1], list[2]));
  EXPECT_FALSE(newerLibrary(list[2], list[1]));
  // The day outweighs the title: R1A is newer than R9Z, which is one day older.
  EXPECT_TRUE(newerLibrary(list[0], list[3]));

  struct Cookie {
    const char* header;
    int mode;
  };
  // Only the value 1 shows duplicates; an empty or unknown value hides them. A missing cookie has
  // its own mode, so the page can tell "never chosen" from "hidden".
  for (const Cookie& c : {Cookie{"KIVO_DUPLIB=1", kDuplicatesShown}, Cookie{"a=b; KIVO_DUPLIB=0", kDuplicatesHidden},
                          Cookie{"KIVO_DUPLIB=yes", kDuplicatesHidden}, Cookie{"KIVO_DUPLIB=", kDuplicatesHidden},
                          Cookie{"OTHER=1", kNoDuplicateCookie}, Cookie{"", kNoDuplicateCookie}})
    EXPECT_EQ(duplicateModeOf(c.header), c.mode) << c.header;
  EXPECT_EQ(duplicateModeOf(nullptr), kNoDuplicateCookie);
}

// The table of a result page from a reply made here.
class ResultTable : public ::testing::Test {
 protected:
  // Builds a result page without a daemon: the request is parsed, a new search is made on it, and
  // a finished reply is handed over together with its ownership. Returns the number of libraries
  // found. The search must be made after the request, because each request replaces the CgiData
  // that the search points to.
  int page(const std::vector<UzSystem>& systems, const std::string& query = "", const std::string& cookie = "") {
    EXPECT_TRUE(view.request(query, cookie));
    search = newMetaSearch(0, view.cgi.get(), nullptr);
    auto reply = std::make_unique<UzReply>(kUzSystems);
    reply->status = 200;
    reply->systems = systems;
    return search->resultPage(std::move(reply));
  }
  // Declared before the search so that it is destroyed after it: the search holds a pointer to the
  // CgiData in here.
  ViewRequest view;
  std::unique_ptr<MetaSearch> search;
};

// Of eight libraries the help library and the one without a file name are dropped, which leaves
// six. The first two of those share an identity apart from case, and "Spare pump guide" sorts
// behind "Pump guide", so the latter is the copy.
TEST_F(ResultTable, DuplicatesHiddenOrShown) {
  const std::vector<UzSystem> list = {
      library("a.kvo", "Spare pump guide [KVO 200 01 R1A]"), library("b.kvo", "Pump guide [kvo 200 01 r1a]"),
      library("c.kvo", "Pump parts [A1]"),             library("d.kvo", "Pump set [XA1]"),
      library("e.kvo", "No identity one"),             library("f.kvo", "No identity two"),
      library("kivo_help.AHX", "Help [KVX 1]"),        library("", "Nameless [KVO 5]"),
  };
  struct Case {
    const char* cookie;
    int mode;
    bool copyShown;
  };
  for (const Case& c : {Case{"", kNoDuplicateCookie, false}, Case{"KIVO_DUPLIB=0", kDuplicatesHidden, false},
                        Case{"KIVO_DUPLIB=1", kDuplicatesShown, true}}) {
    // The count is 6 in each mode: a hidden duplicate still counts as found, only its row is
    // missing.
    EXPECT_EQ(page(list, "PI=zzz", c.cookie), 6) << c.cookie;
    const std::string p = view.page();
    EXPECT_EQ(search->duplicateMode, c.mode);
    // Only the identity in other case is a duplicate, shown or not; of the
    // two of the same day the title that sorts last is listed.
    EXPECT_EQ(search->hiddenDuplicates, 1) << c.cookie;
    // The capital P makes this text match the copy alone; the title that stays has "pump guide" in
    // lower case.
    EXPECT_EQ(has(p, "Pump guide"), c.copyShown) << c.cookie;
    EXPECT_TRUE(has(p, "Spare pump guide"));
    for (const char* shown : {"Pump parts", "Pump set", "No identity one", "No identity two"})
      EXPECT_TRUE(has(p, shown)) << shown;
    EXPECT_FALSE(has(p, "KVX 1")) << "a help library is never listed";
    EXPECT_FALSE(has(p, "Nameless"));
    // The total appears twice in the page, and the blanks around the second number tell the two
    // places apart.
    EXPECT_TRUE(has(p, "<b>6</b> libraries found"));
    EXPECT_TRUE(has(p, "<b> 6 </b> libraries found"));
  }
}

// The one library found is a help library, so the page counts as empty: it says 0 and has neither
// column heads nor the second total. The file extension is in lower case here and in upper case in
// the test above, and both are recognised.
TEST_F(ResultTable, OnlyHelpLibrariesListNothing) {
  EXPECT_EQ(page({library("kivo_help.ahx", "Help [KVX 1]")}, "PN=help"), 0);
  const std::string p = view.page();
  EXPECT_TRUE(has(p, "<b>0</b> libraries found"));
  EXPECT_FALSE(has(p, "id='controlCheck'")) << "no column heads";
  EXPECT_FALSE(has(p, "<b> 0 </b>"));
}

TEST_F(ResultTable, RowsAndColumns) {
  // Quotes, an ampersand and a closing script tag stand in the title, the identity and the path,
  // since each reaches the page through a different kind of escaping.
  UzSystem hostile = library("x.zdf", "Valve \"q\" </script><b>b</b> & 'x' [ABC 'x' <1>]", 20 * 1048576, kNoon,
                             "Plant / Val'ves \" & </script> %22", 7);
  UzSystem draft = library("draft.kvo", "Pump draft [KVO 200 02 P1A]+", 4096, kNoon, "Plant / Pumps", 8);
  // Published, but the first page is made without libstate, so nothing of this may show until it
  // is set further down.
  draft.published = "TRUE";
  UzSystem html = library("page.z", "Pump pages [KVO 7]", 4096, kNoon, "", 9);
  // The cookies choose the columns, identity off and size on. The three libraries have the same
  // time, so the descending order comes from their titles: Valve, Pump pages, Pump draft, that is
  // ids 7, 9 and 8 with row classes alternating b1, b2, b1.
  ASSERT_EQ(page({hostile, draft, html}, "PA=pump&BA=date&OD=1", "KIVO_CID=0; KIVO_CSZ=1"), 3);
  const std::string p = view.page();
  // A path inside an onclick attribute is escaped twice, first for the script string and then for
  // HTML. The quote in "Val'ves" becomes \' and then \&#39;, while the ampersand becomes \x26,
  // which HTML leaves alone. In a title attribute the HTML step alone is enough.
  const std::vector<std::string> shown = {
      "Valve &quot;q&quot; &lt;/script&gt;&lt;b&gt;b&lt;/b&gt; &amp; &#39;x&#39;",
      "openFolder(&quot;Plant / Val\\&#39;ves \\&quot; \\x26 \\x3C/script\\x3E %22&quot;)",
      "title='Click to open folder Plant / Val&#39;ves &quot; &amp; &lt;/script&gt; %22'",
      // The terms in bold in title, identity and date; the preliminary mark.
      // The title is a link as the icon is.
      "&nbsp;&nbsp;<a href='#' onclick='parent.vL(&quot;8&quot;,1); return false;'><b>Pump</b> draft</a>"
      "<span class='c4'> &nbsp;<font color='#ee4444'>[Preliminary] </font>",
      "onclick='parent.vL(&quot;8&quot;,1); return false;'><img src='http://localhost:9032/kivo?VR=R19A"
      "&amp;AC=TBIMG&amp;IM=64' alt='Click to open the library' title='Click to open the library' />",
      "IM=28' alt='Click to open the document'",
      // An HTML package has no link; an empty path is a blank.
      "<td><img src='http://localhost:9032/kivo?VR=R19A&amp;AC=TBIMG&amp;IM=29' alt='' />&nbsp;&nbsp;<b>Pump</b> "
      "pages &nbsp;</td>",
      "openFolder(&quot; &quot;)",
      "name='cl1' value='8' onclick='return pick(this,&quot;8&quot;,1,1)'",
      // Size shown, sorted by date descending: its link turns the order back.
      "20 MB &nbsp;",
      "<a href=\"javascript:sortDisplay('DATE','0')\">Date <img src='http://localhost:9032/kivo?VR="
      "R19A&amp;AC=TBIMG&amp;IM=68'",
      "<a href=\"javascript:sortDisplay('TITLE','0')\">Title</a>",
      "<tr class='b1' onmousedown='parent.highlight(this, event)' data-id='7'>",
      "<tr class='b2' onmousedown='parent.highlight(this, event)' data-id='9'>",
      "<tr class='b1' onmousedown='parent.highlight(this, event)' data-id='8'>",
  };
  // Nothing of a comment or path reaches the page as markup; no extranet
  // column without Libstate.
  expectParts("rows", p, shown, {"</script><b>", "<1>", "rowNo"});
  // The identity column is hidden.
  EXPECT_EQ(count(p, "<td style='display:none'>"), 4u);

  // The configuration outlives the single request, so the page made next sees this value, and the
  // draft marked as published now gets its icon and its hidden field.
  view.config->libstate = "Publish";
  ASSERT_EQ(page({draft}, "PN=pump"), 1);
  expectParts("published", view.page(),
              {"IM=63' alt='Published'", "<input type='hidden' name='rowNo1' value='true' />",
               "title='Library published on ZUB Extranet'", "<td width='65%'>",
               "IM=67' alt='' id='sortarrow'"},  // ascending by title
              {});
}

// Tests both sides of the limit: the box starts out disabled from 50 libraries on. Every library
// has its own identity, so no row is hidden as a duplicate.
TEST_F(ResultTable, SelectAllBoxFromFiftyOn) {
  for (int n : {49, 50}) {
    std::vector<UzSystem> list;
    for (int i = 0; i < n; ++i) list.push_back(library("l" + std::to_string(i) + ".kvo", "Lib [KVO " + std::to_string(i) + "]"));
    ASSERT_EQ(page(list, "PN=lib"), n);
    EXPECT_EQ(has(view.page(), "id='controlCheck' disabled='disabled' "), n >= 50) << n;
  }
}

// Dates are normalised before they are split for display, so "2002-3-4" becomes 200234 and reads
// 2002-34. An operator alone leaves no heading at all. The plus signs are written %2B because a
// bare plus in a form-encoded query means a blank.
TEST(Heading, DescriptionBudget) {
  struct Case {
    const char* query;
    const char* text;
  };
  const Case cases[] = {
      {"PN=red%20pump%20-old", "matching <b>redpump</b> and not <b>old</b> in title"},
      {"PI=KVO", "matching <b>KVO</b> in identity"},
      {"PN=a&PI=b", "matching <b>a</b> in title, and <b>b</b> in identity"},
      {"PF=2001&PT=2002", "matching from date <b>2001</b> to <b>2002</b>"},
      {"PF=2001-01-05&PT=2002", "matching from date <b>2001</b>-<b>01</b>-<b>05</b><b>...</b>"},
      {"PT=2002-3-4", "matching to date <b>2002</b>-<b>34</b>"},
      {"PN=a&PT=2002", "matching <b>a</b> in title, and to date <b>2002</b>"},
      {"PA=%2Bpump%20-old", "matching <b>pump</b> and not <b>old</b>"},
      // Past 45 characters the other parts give way to one ellipsis.
      {"PN=centrifugal%20pump%20-old&PI=KVO&PF=2001",
       "matching <b>centrifugalpump</b> and not <b>old</b> in title<b>...</b>"},
      {"PN=a&PI=abcdefghijklmnop&PF=2001&PT=2002",
       "matching <b>a</b> in title, and <b>abcdefghijklmnop</b> in identity<b>...</b>"},
      {"PN=%3Cx%3E", "matching <b>&lt;x&gt;</b> in title"},
      {"PN=%2B%20-", ""},
  };
  for (const Case& c : cases) {
    ViewRequest view;
    ASSERT_TRUE(view.request(c.query));
    EXPECT_EQ(headingDescription(*view.cgi), c.text) << c.query;
  }
}

// The form and the search against a scripted daemon.
class SearchAction : public ::testing::Test {
 protected:
  // Writes the whole script before the daemon starts, then connects a client to it. Exchanges are
  // matched in the order given, and an empty line accepts whatever command comes. The ASSERT
  // macros need a function returning void, so the session is left in a member.
  void serve(const std::vector<std::pair<std::string, std::string>>& exchanges) {
    daemon.greet();
    for (const auto& [line, reply] : exchanges) {
      if (line.empty()) daemon.expectAnyLine();
      else daemon.expect(line);
      daemon.send(reply);
    }
    daemon.start();
    client = newUzClient("kivo", "KVX 1", "R1A", 0);
    uint32_t ip = 0;
    int port = 0;
    ASSERT_TRUE(parseAddress(daemon.address(), ip, port));
    session = client->addSession(daemon.address().c_str(), ip, port);
    ASSERT_NE(session, nullptr);
  }
  // Each run makes a new request and a new search on the same session, so the commands of several
  // runs follow one another in a single script. The error is copied because its text belongs to
  // the search, which the next run replaces.
  int run(const std::string& query, bool form = false, const std::string& cookie = "") {
    EXPECT_TRUE(view.request(query, cookie));
    search = newMetaSearch(0, view.cgi.get(), session);
    int result = form ? search->searchForm() : search->search();
    error = search->getError();
    return result;
  }
  // Must come last in a test. Dropping the sessions sends the QUIT that ends the script, without
  // which the daemon would not finish; the session pointer is not valid afterwards. Then the
  // script is checked and the received lines are returned.
  std::vector<std::string> commands() {
    client->dropSessions();
    EXPECT_TRUE(daemon.waitDone());
    EXPECT_EQ(daemon.failures(), std::vector<std::string>{});
    return daemon.received();
  }
  // The second letter tells the two commands apart, P in MPSRCH and S in MSRCH, and picks the
  // matching head of the listing. The closing status line names the command as well.
  static std::string systems(const std::string& lines, const char* command = "MPSRCH") {
    return std::string(command[1] == 'P' ? vez::kMpsrchHead : vez::kMsrchHead) + lines + "200-" + command +
           " executed.\n";
  }
  static std::string pumpLine() {
    return vez::formatSystemLine("pump.kvo", 8, "Red Pump guide [KVO 200 01 R1A]", kNoon, "Plant / Pumps", 4096, false);
  }

  // The order of the members matters on destruction, which runs backwards: the search goes first,
  // then the request and the client it works with, and the daemon last. The session is owned by
  // the client, so it is a plain pointer.
  FakeDaemon daemon;
  std::unique_ptr<UzClient> client;
  UzSession* session = nullptr;
  ViewRequest view;
  std::unique_ptr<MetaSearch> search;
  std::string error;
};

// PA leads to MSRCH with one word, the other fields to MPSRCH with title, identity, both dates and
// folders in fixed places. Empty places are sent as "" so that later ones keep their position.
// Words of letters and digits go bare, while operators bring quotes.
TEST_F(SearchAction, CommandsSent) {
  serve({{"MSRCH \"A!B\"", systems(pumpLine(), "MSRCH")},
         {"MPSRCH \"\" \"\" \"\" \"\" \"\"", systems("")},
         {"MPSRCH \"RedPump&guide\" KVO 20010105 2002 \"3|4|\"", systems(pumpLine())},
         {"MPSRCH \"\" \"\" \"\" \"\" \"\" 5", systems("")},
         {"MPSRCH \"\" \"\" \"\" \"\" 5 5", systems("")},
         {"MSRCH pump 5", systems("", "MSRCH")},
         {"QUIT", "200 Bye\n"}});
  // Decodes to "+A -B", which is cleaned to A!B before it is sent. The heading spells the
  // operators out again.
  ASSERT_EQ(run("PA=%2BA%20-B"), 1) << error;
  EXPECT_TRUE(has(view.page(), "matching \n<b>A</b> and not <b>B</b> in library title/identity/date </td></tr>"))
      << view.page();
  // Operators only: the empty word.
  ASSERT_EQ(run("PN=%2B%20-%20%7C&PI=&PF=&PT=&PS="), 1) << error;
  // All five places are filled: the title loses its blanks and its plus becomes &, the first date
  // loses its dashes, and the folder list is passed on quoted. PRID=1 means no product, so no
  // sixth argument follows.
  ASSERT_EQ(run("PN=Red%20Pump%20%2Bguide&PI=KVO&PF=2001-01-05&PT=2002&PS=3|4|&PRID=1"), 1) << error;
  const std::string p = view.page();
  EXPECT_TRUE(has(p, "<b>Red Pump</b> <b>guide</b>")) << p;
  EXPECT_TRUE(has(p, "<tr><td class=\"c14\">library title:</td><td class=\"c15\"><b>RedPump</b> and <b>guide</b></td>"));
  EXPECT_TRUE(has(p, "<tr><td class=\"c14\">library identity:</td><td class=\"c15\"><b>KVO</b></td></tr>"));
  EXPECT_TRUE(has(p, "<td class=\"c14\">from date:</td><td class=\"c15\"><b>2001</b><b>-01</b><b>-05</b> to: "
                     "<b>2002</b></td></tr>"));
  // A product restriction: the node, and in place of the folders.
  for (const char* query : {"PN=&PRID=5", "PS=3|&PRID=5", "PA=pump&PRID=5"}) ASSERT_EQ(run(query), 1) << query << error;
  commands();
}

// The script allows a single search. A request that should be refused but still reached the daemon
// would use it up and show in the received lines at the end.
TEST_F(SearchAction, RefusedAndFailed) {
  serve({{"MPSRCH \"\" \"\" \"\" \"\" \"\"", "500-Invalid syntax of name pattern \"x<\"\n500-MPSRCH failed.\n"},
         {"QUIT", "200 Bye\n"}});
  // Too long to search: refused before the daemon is asked.
  for (const char* name : {"PA", "PN", "PI"}) {
    // 1024 characters are one too many. The next case uses 1023, which passes this check and is
    // refused for another reason.
    EXPECT_EQ(run(std::string(name) + "=" + std::string(1024, 'a')), 0) << name;
    EXPECT_TRUE(has(error, "too long")) << error;
  }
  // The %0A decodes to a line feed. Commands are single lines, so it would split this one in two,
  // and the search fails before anything is sent.
  EXPECT_EQ(run("PN=" + std::string(1023, 'a') + "&PS=x%0Ay"), 0);
  EXPECT_TRUE(has(error, "metasearch/7")) << error;
  EXPECT_EQ(run("PN="), 0);
  // Only the first line of the daemon's reply is looked for, without its status number, and its
  // quotes and angle bracket are escaped because the error ends up in a page.
  EXPECT_TRUE(has(error, "Failed to search on library meta data, Invalid syntax of name pattern &quot;x&lt;&quot;"))
      << error;
  EXPECT_TRUE(has(error, "metasearch/7"));
  // Just the empty search and the closing QUIT arrived, which proves that the four refusals above
  // never reached the daemon.
  EXPECT_EQ(commands(), (std::vector<std::string>{"MPSRCH \"\" \"\" \"\" \"\" \"\"", "QUIT"}));
}

TEST_F(SearchAction, HintsWhenNothingFound) {
  serve({{"", systems("")}, {"", systems("")}, {"", systems("")}, {"QUIT", "200 Bye\n"}});
  struct Case {
    const char* query;
    const char* cookie;
    bool useHelp;
    std::vector<std::string> shown, absent;
  };
  // The hints depend on the request: a view limited by the KIVO_FID cookie points to the
  // preferences, and configured help gives the search tips. In the link the separating ampersand
  // is \x26 for the script, while the one inside the product stays %26, so that it is not taken
  // for another separator.
  const Case cases[] = {
      {"PN=nothing", "", false, {"<b>&nbsp;No libraries found</b> matching</td></tr>"}, {"openHelp", "user preferences"}},
      // A limited view: the preferences hint alone.
      {"PN=nothing&PRID=x%26y",
       "KIVO_FID=3|",
       false,
       {"One reason for not getting any search results might be the limited view defined in the \n"
        "<a href='#' onclick='parent.openHelp(&quot;LBpreferences\\x26prid=x%26y&quot;); return false;'>"
        "user preferences</a>"},
       {"Tips for successful searching"}},
      {"PA=nothing&PRID=7",
       "",
       true,
       {"<b>&nbsp;No libraries found</b> containing \n<b>nothing</b> in library title/identity/date.",
        "To search for document contents", "parent.openHelp(&quot;Tips\\x26prid=7&quot;)",
        "Searching for Libraries.</a>"},
       {"user preferences"}},
  };
  for (const Case& c : cases) {
    // The configuration is shared by the cases, so the flag is set or cleared for each one, and
    // before run(), which builds the request from the configuration. The cast is needed because ~
    // widens its operand to int.
    if (c.useHelp) view.config->configuredFlags |= kFlagUseHelp;
    else view.config->configuredFlags &= static_cast<uint16_t>(~kFlagUseHelp);
    ASSERT_EQ(run(c.query, false, c.cookie), 1) << c.query << ": " << error;
    expectParts(c.query, view.page(), c.shown, c.absent);
  }
  commands();
}

// The second line has the same identity in lower case and is a day older, so it is the duplicate.
// Both notices are always in the page and the display style picks the one to see: the notice of a
// hidden library is inline without a cookie and switched off once duplicates are shown.
TEST_F(SearchAction, DuplicateNoticeAndSelectAll) {
  const std::string twice = pumpLine() + vez::formatSystemLine("copy.kvo", 9, "Spare copy [kvo 200 01 r1a]", kNoon - 86400,
                                                               "Plant", 4096, false);
  serve({{"", systems(twice)}, {"", systems(twice)}, {"QUIT", "200 Bye\n"}});
  struct Case {
    const char* cookie;
    std::vector<std::string> shown, absent;
  };
  const Case cases[] = {
      {"",
       {"<div style='display:inline'><table><tr style='display:inline'><td class='c10'><b>1</b>&nbsp;"
        "duplicate library was hidden",
        "<div style='display:none'><table><tr style='display:inline'><td class='c10'><a "
        "href='javascript:parent.duplicateSummaryAdvHide()'",
        "box.title = 'Click to select all listed libraries';"},
       {"Spare copy"}},
      {"KIVO_DUPLIB=1",
       {"Spare copy", "<div style='display:none'><table><tr style='display:inline'><td class='c10'><b>1</b>",
        "</html>\n"},
       {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run("PN=pump", false, c.cookie), 1) << c.cookie << ": " << error;
    expectParts(c.cookie, view.page(), c.shown, c.absent);
  }
  commands();
}

// Three forms are requested but only two listings are scripted, because a form for a product needs
// no folders and asks the daemon nothing. Of the four nodes just "Pumps" becomes an option: Plant
// is the root, Spares lies one level too deep, and the help library is left out.
TEST_F(SearchAction, Forms) {
  serve({{"MLLIST",
          std::string(vez::kMultilevelHead) + vez::formatNodeLine(0, 0, kNoon, "Plant") +
              vez::formatNodeLine(1, 3, kNoon, "Pumps & <Valves>") + vez::formatNodeLine(2, 4, kNoon, "Spares") +
              vez::formatNodeLine(1, 1, kNoon, "kivo_help.ahx") + "200-MLLIST executed.\n"},
         {"MLLIST", "500 Listing failed\n"},
         {"QUIT", "200 Bye\n"}});
  struct Case {
    const char* query;
    std::vector<std::string> shown, absent;
  };
  // The first query spells prid in lower case and the others in upper case, and both are
  // understood. Its value decodes to 5"> and must be escaped, or it would close the hidden input
  // field.
  const Case cases[] = {
      // A product: the tree's operator check, no folder list.
      {"AC=SEARCHADV&prid=5%22%3E",
       {"<title>Advanced Library Search - [KIVOwin]</title>", "top.checkOperatorValidity(value)",
        "<input type=\"hidden\" name=\"PRID\" value=\"5&quot;&gt;\" />", "onclick=\"parent.openHelp('LBadvanced')\"",
        "alert('Please enter something to search for!');"},
       {"function checkOperatorValidity", "name='sys'", "@"}},
      // Product 1 is none: the form's own check and the top-level folders.
      {"AC=SEARCHADV&PRID=1",
       {"function checkOperatorValidity(text)",
        "<select name='sys' size='5' multiple='multiple'>\n<option value='3'>&nbsp;Pumps &amp; "
        "&lt;Valves&gt;&nbsp;</option>\n</select>",
        "<input type=\"hidden\" name=\"AC\" value=\"SEARCHLIB\" />",
        "<form method=\"get\" name=\"queryform\" action=\"http://localhost:9032/kivo\">"},
       {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.query, true), 1) << c.query << ": " << error;
    expectParts(c.query, view.page(), c.shown, c.absent);
  }
  // Without the folder listing there is no form.
  EXPECT_EQ(run("AC=SEARCHADV", true), 0);
  // The second listing is answered with status 500. The error names the failed step, and the form
  // is not delivered with an empty folder list.
  EXPECT_TRUE(has(error, "Failed to list multilevel libraries on")) << error;
  EXPECT_TRUE(has(error, "metasearch/20"));
  commands();
}

}  // namespace
}  // namespace kivo::test
