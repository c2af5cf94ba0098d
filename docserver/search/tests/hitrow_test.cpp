// Search hit rows and the word conversions of their bold marks.
#include "docserver/core/tests/resultformat.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::embedded {
// Declared extern in a named namespace because a const object would otherwise have internal
// linkage, and the definition comes from another translation unit. RowsWhole compares its output
// with this text.
extern const std::string_view hitrow_rows_txt;
}

namespace kivo::test {
namespace {

using HitRow = ResultFormatTest;

// The rows show this name as the identity "1/1551-KVO 123 4567/1 Uen A": underscores turn into
// slashes and the number is split by blanks. The link tests also expect it unchanged after FN=, so
// a new value here means new expected texts throughout, including the embedded rows.
constexpr const char* kMember = "1_1551-KVO1234567_1Uen.A.html";

// Builds the plain row that the cases start from; fields not set here keep the defaults of
// HitRowArgs. Both ranks start at 2, and cases that need a catchword or topic match pass lower
// ones, such as 1 or 0. The anchor list is a single blank rather than an empty string.
HitRowArgs hit(int hitType, const char* title, int catchwordRank = 2, int topicRank = 2) {
  HitRowArgs a;
  a.library = "docset.kvo";
  a.member = kMember;
  a.title = title;
  a.hitType = hitType;
  a.typeName = "Description";
  a.catchwordRank = catchwordRank;
  a.topicRank = topicRank;
  a.anchorList = " ";
  return a;
}

// The row with the changes made to it.
template <typename Change>
HitRowArgs with(HitRowArgs a, Change change) {
  // The row was taken by value, so the change touches only this copy. That lets several cases be
  // derived from one shared row, such as bodyText from withContext, without affecting each other.
  change(a);
  return a;
}

// With row mark 2 the signs of a typed expression become the operators that boldMatches reads:
// blank, '+' and '*' give '&', a '-' after a blank gives '!', and '_' gives '/'. Marks 0 and 1
// leave "a_b" alone. Blanks around a sign merge with it, so "pump + valve" has one '&', but
// adjacent brackets do not merge: "{a}<b>" gives "&a&&b&".
TEST(HitRowWords, ExprToWords) {
  struct Case {
    const char* expression;
    int rowMark;
    bool titleWords;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"pump valve", 2, false, "pump&valve"},
      {"pump +valve", 2, false, "pump&valve"},
      {"pump + valve", 2, false, "pump&valve"},
      {"pump -valve", 2, false, "pump!valve"},
      {"pump - valve", 2, false, "pump!valve"},
      {"pump *valve", 2, false, "pump&valve"},
      {"*pump*", 2, false, "&pump&"},
      {"{a}<b>", 2, false, "&a&&b&"},
      {"a_b", 2, false, "a/b"},
      {"a_b", 1, false, "a_b"},
      {"a_b", 0, false, "a_b"},
      // '-' separates only in title words, and only between two words.
      {"x-ray", 2, false, "x-ray"},
      {"x-ray", 2, true, "x&ray"},
      {"-x", 2, true, "-x"},
      {"x -y", 2, true, "x!y"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the expression
  // printed with it tells which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(exprToWords(c.expression, c.rowMark, c.titleWords), c.words) << c.expression;
  // The same conversion after a title-word conversion: nothing is left over.
  EXPECT_EQ(exprToWords("x-ray", 2, false), "x-ray");
}

// Matching ignores case but keeps the letters of the text as they are. Words in the pattern are
// parted by '&' or '|', a quoted phrase matches as a whole, and parentheses are not part of a
// word, so "(b)" marks just the b. Character references are stepped over: "amp" must not match
// inside "&amp;", or the tag would break the reference.
TEST(HitRowWords, BoldMatches) {
  struct Case {
    const char* text;
    const char* pattern;
    // In title mode the part before the first colon stays unmarked, unless nothing follows the
    // colon, as in "Pump:". With skipBlanks a pattern without blanks also matches text that has
    // them: "1234567" marks "123 4567" with its blank inside the tag.
    bool titleMode, skipBlanks;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"Pump and pump", "pump", false, false, "<b>Pump</b> and <b>pump</b>"},
      {"Pump valve", "pump&valve", false, false, "<b>Pump</b> <b>valve</b>"},
      // Longer words first: "pumps" is not split by "pump".
      {"pumps", "pump|pumps", false, false, "<b>pumps</b>"},
      {"Tom &amp; Amp", "amp", false, false, "Tom &amp; <b>Amp</b>"},
      {"Pump: pump", "pump", true, false, "Pump: <b>pump</b>"},
      {"Pump:", "pump", true, false, "<b>Pump</b>:"},
      {"KVO 123 4567", "1234567", false, true, "KVO <b>123 4567</b>"},
      {"KVO 123 4567", "1234567", false, false, "KVO 123 4567"},
      {"the main pump", "\"main pump\"", false, false, "the <b>main pump</b>"},
      {"a (b)", "(b)", false, false, "a (<b>b</b>)"},
      {"nothing", "", false, false, "nothing"},
      {"", "x", false, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(boldMatches(c.text, c.pattern, c.titleMode, c.skipBlanks), c.result) << c.text << " / " << c.pattern;
}

// The last part of the title is the folder's own name and is dropped, leaving the path above it.
// Blanks become &nbsp;, and an empty path, as in "|Pumps", is shown as "/".
TEST(HitRowWords, FolderPathText) {
  EXPECT_EQ(folderPathText("Main folder|Sub folder|Pumps"), "Folder&nbsp;path:&nbsp;Main&nbsp;folder|Sub&nbsp;folder");
  EXPECT_EQ(folderPathText("|Pumps"), "Folder&nbsp;path:&nbsp;/");
}

// What a row written under a request holds and what it leaves out, for
// each kind of hit.
TEST_F(HitRow, WhatEachRowShows) {
  // The strings in holds and lacks are looked for one by one anywhere in the row, so their order
  // and the text between them are not checked here; RowsWhole does that.
  struct Case {
    const char* what;
    const char* query;
    const char* cookies;
    HitRowArgs row;
    uint16_t flags;
    std::vector<std::string> holds, lacks;
  };
  // A std::string, because the expected texts are joined with + and two plain literals or char
  // pointers cannot be added.
  const std::string member = kMember;
  // For a catchword hit the bar parts whole keywords. Each becomes a link whose anchor is the
  // keyword in capitals with '_' for a blank: "main pump" leads to #KW:MAIN_PUMP.
  const HitRowArgs keywords = with(hit(kSearchOtherCatchword, "Pump manual", 1, 2),
                                   [](HitRowArgs& a) { a.anchorList = "main pump|Valve"; });
  // Three parts with two bars: the first two go into the icon's title as the folder path, and
  // "Spare parts" alone is shown as the row's title.
  const HitRowArgs folder = with(hit(kSearchFolder, "Plant|Pumps & valves|Spare parts"),
                                 [](HitRowArgs& a) { a.typeName = "Folder"; });
  // Catchword rank 0 makes this a catchword match, so its link says ST=Catchword although the
  // request says AdvSearch. The context is filled in to prove that such a row leaves it out.
  const HitRowArgs withContext = with(hit(kSearchCatchword, "Pump", 0), [](HitRowArgs& a) {
    a.typeName = "ZUnknown";
    a.context = "... the pump is ...";
    a.subtitle = "Sub";
    a.englishTitle = "Eng";
  });
  // Same texts as withContext, now with rank 2 and the full-text type, so the context appears and
  // the link keeps the request's ST.
  const HitRowArgs bodyText = with(withContext, [](HitRowArgs& a) {
    a.catchwordRank = 2;
    a.hitType = kSearchFulltext;
  });
  // A few expected values need working out. In the German case the Latin-1 byte F6 is raised to
  // the capital D6 and then written as UTF-8, giving %C3%96. For a topic hit the anchor list holds
  // pairs of title and chapter, unlike the keyword list: "Safety|3.2" gives the text "Safety" and
  // the anchor #CHAPTER3.2. Topic rank 1 also turns the request's ST=FULLTEXT into ST=Topictitle
  // in the link.
  const std::vector<Case> cases = {
      {"a catchword-index hit: the title opens the document as the keywords below it open their places",
       "AC=SEARCH&ST=Catchword&PA=pump", "", keywords, 0,
       {"<td class=\"tdT\"><a href=\"voz:/kivo?AC=LINK&amp;DB=docset.kvo&amp;FN=" + member +
            "&amp;PA=pump&amp;ST=Catchword#KW:DOC_TITLE\"><img src=\"",
        "<div class=\"cx\"><font face=\"monospace\" size=\"2\"><a href=\"voz:/kivo?AC=LINK&amp;DB=docset.kvo&amp;FN=" +
            member + "&amp;PA=pump&amp;ST=Catchword#KW:MAIN_PUMP\" class=\"cy\" ><span title= 'Show topic'>main "
            "<b>pump</b></span></a> <br> ",
        "#KW:VALVE\" class=\"cy\" ><span title= 'Show topic'>Valve</span></a> <br> </font></div>"},
       {}},
      {"the same in a library opened in the browser", "AC=SEARCH&ST=Catchword&PA=pump&SL=%5BKVO%5D", "",
       with(keywords, [](HitRowArgs& a) { a.oneLibrary = "[KVO]"; }), 0,
       {"<td class=\"tdT\"><a href=\"#\" onclick=\"openDoc('voz:/kivo?AC=LINKEXT&amp;DB=docset.kvo&amp;FN=" + member +
            "&amp;SL=%5BKVO%5D&amp;PA=pump&amp;ST=Catchword#KW:DOC_TITLE')\">",
        "<a href=\"#\" onclick=\"openDoc('voz:/kivo?AC=LINKEXT&amp;DB=docset.kvo&amp;FN=" + member +
            "&amp;SL=%5BKVO%5D&amp;PA=pump&amp;ST=Catchword#KW:MAIN_PUMP')\" class=\"cy\" >"},
       {}},
      // The browser matches the anchor named in the link as UTF-8 with the
      // anchors of the page.
      {"a German keyword", "AC=SEARCH&ST=Catchword&PA=st%F6rung", "",
       with(hit(kSearchOtherCatchword, "St\xF6rungssuche", 1, 2), [](HitRowArgs& a) { a.anchorList = "St\xF6rung"; }), 0,
       {"#KW:ST%C3%96RUNG\" class=\"cy\" >"}, {}},
      {"a title hit: bold after the first colon only", "AC=SEARCH&ST=Title&PA=pump", "",
       hit(kSearchTitle, "Pump: the PUMP and its pumps"), 0,
       {"<div class=\"d1\"><small>\nPump: the <b>PUMP</b> and its <b>pump</b>s</small></div></a>",
        "&amp;PA=pump&amp;ST=Title\"><img src=\"voz:/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=10\" title=\"HTML document\"/>",
        "<td class=\"c1\">Description</td>\n<td class=\"c1\">1/1551-KVO 123 4567/1 Uen A</td>\n</tr>\n"},
       {}},
      {"a document-number hit matches across blanks", "AC=SEARCH&ST=DocNo&PA=1234567", "",
       hit(kSearchDocno, "Manual"), 0, {"<td class=\"c1\">1/1551-KVO <b>123 4567</b>/1 Uen A</td>"}, {}},
      {"only document-number hits mark the identity", "AC=SEARCH&ST=DocNo&PA=1234567", "", hit(kSearchTitle, "Manual"),
       0, {"<td class=\"c1\">1/1551-KVO 123 4567/1 Uen A</td>"}, {}},
      {"a folder hit with two bars", "AC=SEARCH&ST=FOLDER&PA=spare", "", folder, 0,
       {"&amp;ST=FOLDER\"><img src=\"voz:/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=10\" "
        "title=\"Folder&nbsp;path:&nbsp;Plant|Pumps&nbsp;&amp;&nbsp;valves\"/>",
        "<small>\nSpare parts</small>"},
       {}},
      {"a folder title without a path keeps an empty icon title", "AC=SEARCH&ST=FOLDER&PA=spare", "",
       with(folder, [](HitRowArgs& a) { a.title = "Spare parts"; }), 0, {"title=\"\"/>"}, {}},
      {"a catchword match: no context, an empty type cell, all titles", "AC=SEARCH&ST=AdvSearch&PA=pump&SP=1&MT=1", "",
       withContext, 0,
       {"<td class=\"c1\"></td>\n", "&amp;ST=Catchword\">",
        "</a><div class=\"cs\">Sub</div><div class=\"cs\">Eng</div>"},
       {"the pump is"}},
      {"a body-text hit: its context and the match anchor", "AC=SEARCH&ST=AdvSearch&PA=pump", "showContext=1", bodyText,
       KvoHtmlFormat::kMatchAnchor, {"<div class=\"cx\">... the pump is ...</div></td>", "&amp;ST=AdvSearch#SearchMatch1\">"},
       {"class=\"cs\""}},
      {"a PDF member never gets the match anchor", "AC=SEARCH&ST=AdvSearch&PA=pump", "",
       with(bodyText, [](HitRowArgs& a) { a.member = "1_1551-KVO1234567_1Uen.A.pdf"; }), KvoHtmlFormat::kMatchAnchor,
       {"&amp;ST=AdvSearch\"><img"}, {}},
      {"nor does an external file, which shows icon 12", "AC=SEARCH&ST=AdvSearch&PA=pump", "",
       with(bodyText, [](HitRowArgs& a) { a.extension = "xls"; }), KvoHtmlFormat::kMatchAnchor,
       {"&amp;ST=AdvSearch\"><img src=\"voz:/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=93\""}, {}},
      {"a topic-title hit: its chapter links", "AC=SEARCH&ST=FULLTEXT&PA=pump", "",
       with(hit(kSearchTopic, "Manual", 2, 1), [](HitRowArgs& a) { a.anchorList = "Safety|3.2|Pump start|4"; }), 0,
       {"<td class=\"tdT\"><a href=\"voz:/kivo?AC=LINK&amp;DB=docset.kvo&amp;FN=" + member +
            "&amp;PA=pump&amp;ST=Topictitle#CHAPTERDoc_Title\">",
        "<div class=\"cx\"><font size=\"2\"><a style=\"color: rgb(0, 68, 153); text-decoration: none;\" "
        "onmouseover=\"this.style.color='#6699cc'\" onmouseout=\"this.style.color='#004499'\" "
        "href=\"voz:/kivo?AC=LINK&amp;DB=docset.kvo&amp;FN=" + member +
            "&amp;PA=pump&amp;ST=Topictitle#CHAPTER3.2\" class=\"cy\" ><span title= 'Show topic'>Safety</span></a> <br> "},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The request must be in place before the row is written, since the links repeat its PA and ST
    // and the bold marks follow its pattern.
    request(c.query, c.cookies);
    format->displayFlags = c.flags;
    format->hitRow(c.row);
    const std::string row = written();
    for (const std::string& part : c.holds) EXPECT_TRUE(contains(row, part)) << part << "\n" << row;
    for (const std::string& part : c.lacks) EXPECT_FALSE(contains(row, part)) << part;
  }
}

// The request's "+pump -valve" has to reach the link as "pump !valve", which is written
// pump+!valve because '+' stands for a blank in a query. The library is given by number here, so
// the link carries it as ID, with identity and database in LI and DB.
TEST_F(HitRow, LinkParametersAndPatternNormalised) {
  HitRowArgs a = hit(kSearchFulltext, "Pump");
  a.library = "42";
  a.libraryDatabase = "docset.kvo";
  a.libraryIdentity = "KVO 1";
  a.linkMode = 1;
  // The plus is sent as %2B because a bare '+' would be decoded to a blank.
  request("AC=SEARCH&ST=DocSearch&PA=%2Bpump%20-valve&CH=3.2");
  format->hitRow(a);
  std::string row = written();
  EXPECT_TRUE(contains(row, "<a href=\"voz:/kivo?AC=LINKEXT&amp;LI=KVO+1&amp;ID=42&amp;FN=" + std::string(kMember) +
                            "&amp;DB=docset.kvo&amp;CH=3.2&amp;PA=pump+!valve&amp;ST=DocSearch\">"))
      << row;
  // Every row normalises the pattern once: the next row's "not" stays.
  format->hitRow(a);
  row = written();
  EXPECT_TRUE(contains(row, "&amp;PA=pump+!valve&amp;ST=DocSearch\">")) << row;
  EXPECT_EQ(param("PA"), "+pump -valve");  // the request keeps what was sent
}

// Request values and titles cannot leave their attribute, script string or
// element: quotes, apostrophes, "</script>", '%' and line ends.
TEST_F(HitRow, HostileValues) {
  // Decodes to a quote, an apostrophe, "</script>", a percent sign, CR and LF. It is sent as ST,
  // PA and CH alike.
  const std::string hostile = "%22%27%3C%2Fscript%3E%25%0D%0A";
  HitRowArgs a = hit(kSearchFulltext, "T \" ' </script> % \r\n");
  // A library opened in the browser makes the link an openDoc call in onclick, which the checks
  // further down look for. The value itself goes through the same characters.
  a.oneLibrary = "x\"'</script>%\r\n";
  // Shown in the row only because the request has MT=1.
  a.subtitle = "<script>alert(1)</script>";
  request("AC=SEARCH&ST=" + hostile + "&PA=" + hostile + "&CH=" + hostile + "&MT=1");
  format->hitRow(a);
  std::string row = written();
  EXPECT_FALSE(contains(row, "</script>")) << row;
  EXPECT_FALSE(contains(row, "<script>"));
  // Only CR is looked for in the whole row, since the row's own markup contains line feeds.
  EXPECT_FALSE(contains(row, "\r"));
  // Inside the onclick call every value is one encoded word.
  size_t at = row.find("openDoc('");
  // ASSERT, because the positions are used for arithmetic and substr below, which make no sense
  // with npos.
  ASSERT_NE(at, std::string::npos);
  size_t end = row.find("')\">", at);
  ASSERT_NE(end, std::string::npos);
  // "openDoc('" is 9 characters long, so the text starts at the first character of the argument
  // and ends before its closing apostrophe.
  std::string call = row.substr(at + 9, end - at - 9);
  // '&' is not in the set because the parameters are joined by &amp; in the attribute.
  EXPECT_EQ(call.find_first_of("'\"<>\\\r\n"), std::string::npos) << call;
  // Percent encoding matters here: a browser decodes character references in an attribute before
  // running the script, so an apostrophe written as &#39; would still end the string.
  EXPECT_TRUE(contains(call, "&amp;CH=%22%27%3C%2Fscript%3E%25%0D%0A"));
  EXPECT_TRUE(contains(row, "T &quot; &#39; &lt;/script&gt; %"));
}

// Whole rows of each kind of hit, byte for byte (tests/data/hitrow_rows.txt),
// with the PA that later rows of the page read.
TEST_F(HitRow, RowsWhole) {
  struct Case {
    const char* query;
    const char* cookies;
    HitRowArgs row;
    uint16_t flags;
  };
  // The order of the cases is part of the expected text, so a new case needs its block at the same
  // place in the rows file.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=FULLTEXT&PA=pump%20%20valve&PAOR=pump,valve", "", hit(kSearchFulltext, "Pump and valve guide"),
       KvoHtmlFormat::kMatchAnchor},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&SP=1&MT=1", "",
       with(hit(kSearchFulltext, "Pump"),
            [](HitRowArgs& a) {
              // The context brings its own bold tags, while the subtitle and the English title
              // hold characters that HTML reads as markup, so the rows file pins down how each of
              // them is written.
              a.context = "<b>pump</b> context line";
              a.subtitle = "Sub <x>";
              a.englishTitle = "English & title";
              a.typeName = "ZUnknown";
            }),
       0},
      {"AC=SEARCH&ST=Title&PA=pump&CH=ch1", "showAllTitles=1", hit(kSearchTitle, "Kvo: pump station"), 0},
      {"AC=SEARCH&ST=Title&PA=pump&PAC=seal", "",
       with(hit(kSearchTitle, "Seal: pump station"), [](HitRowArgs& a) { a.keywordPrefixed = 1; }), 0},
      {"AC=SEARCH&ST=Catchword&PA=seal&PAT=pump", "",
       with(hit(kSearchCatchword, "Seal: pump", 1),
            [](HitRowArgs& a) {
              a.keywordPrefixed = 1;
              // Here one pair of quotes encloses the whole list, bar included, unlike the unquoted
              // list in WhatEachRowShows.
              a.anchorList = "\"seal ring|seal cap\"";
            }),
       0},
      {"AC=SEARCH&ST=Catchword&PA=seal", "",
       with(hit(kSearchOtherCatchword, "Seal pump", 0), [](HitRowArgs& a) { a.oneLibrary = "coll'x"; }), 0},
      {"AC=SEARCH&ST=Topic&PA=pump", "",
       with(hit(kSearchTopic, "Topic pump", 2, 1), [](HitRowArgs& a) { a.anchorList = "Intro|c1|Pump use|c2"; }), 0},
      {"AC=SEARCH&ST=Topic&PA=pump", "",
       with(hit(kSearchTopic, "Topic pump", 2, 1), [](HitRowArgs& a) { a.oneLibrary = "sl"; }), 0},
      {"AC=SEARCH&ST=DocNo&PA=KVO*", "",
       with(hit(kSearchDocno, "Numbered"),
            [](HitRowArgs& a) {
              a.library = "42";
              a.libraryDatabase = "docset.kvo";
              a.libraryIdentity = "KVO 1";
              a.linkMode = 1;
            }),
       0},
      {"AC=SEARCH&ST=AdvSearch&PA=x&PAD=1551", "",
       with(hit(kSearchFolder, "top|middle section|lower part|Folder title"),
            [](HitRowArgs& a) { a.member = "h12.F.html"; }),
       0},
      {"AC=SEARCH&ST=FULLTEXT&PA=%22pump%20set%22", "",
       with(hit(kSearchFulltext, "Pump set"),
            [](HitRowArgs& a) {
              // The extension differs from that of the .html member, and the title has a pattern
              // of its own beside the quoted phrase in PA.
              a.extension = "pdf";
              a.titlePattern = "pump";
            }),
       KvoHtmlFormat::kMatchAnchor},
  };
  std::string all;
  for (const Case& c : cases) {
    request(c.query, c.cookies);
    format->displayFlags = c.flags;
    const int result = format->hitRow(c.row);
    // PA is read after hitRow, so a row that altered the request's pattern would show up in its
    // block. The heading also records the return value.
    all += std::string("==CASE ") + c.query + " | " + c.cookies + " -> " + std::to_string(result) + "\n" + written() +
           "\n==PA " + param("PA") + "\n";
  }
  // One comparison over all blocks, so a changed blank or line end in a single row fails the test.
  EXPECT_EQ(all, embedded::hitrow_rows_txt);
}

// A name like "readme" has no document number to build an identity from. hitRow then returns 0 and
// must not leave a half-written row on the page, hence the check of the output as well.
TEST_F(HitRow, MemberWithoutNumberGivesNoRow) {
  request("AC=SEARCH&ST=Title&PA=x");
  HitRowArgs a = hit(kSearchTitle, "T");
  a.member = "readme";
  EXPECT_EQ(format->hitRow(a), 0);
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace kivo::test
