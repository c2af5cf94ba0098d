// The pieces of result lists and comparison tables: page head, list header,
// compare rows, count lines and the simple rows, against the texts the
// pages and their scripts rely on.
#include "docserver/core/tests/resultformat.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::embedded {
// Declared here by hand, so name and type must match the definition of the embedded data;
// ListHeaderPagesWhole compares against it.
extern const std::string_view listheader_pages_txt;
}

namespace kivo::test {
namespace {

using Format = ResultFormatTest;

// Style and body are chosen separately. A search action, or CW or TI without any AC, brings the
// search style, but the search body needs more: AC=SEARCH has it with ST=Title and not with
// ST=DocSearch, and ADVSEARCH lacks it even with ST=Title.
TEST_F(Format, PageHeadStyleAndBodyFollowTheRequest) {
  struct Case {
    const char* query;
    bool searchStyle;
    bool searchBody;  // the body tag with id "srchBody"
  };
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=DocSearch", true, false},
      {"AC=SEARCH&ST=Title", true, true},
      {"AC=searchext", true, true},
      {"AC=ADVSEARCH&ST=Title", true, false},
      {"CW=pump", true, false},
      {"TI=manual", true, false},
      {"AC=LINK", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    request(c.query);
    format->pageHead("Kivo - Search Results", nullptr);
    std::string page = written();
    SCOPED_TRACE(c.query);
    // Finding the text at position 0, with the search limited to 0, means that the page starts
    // with it; nothing may come before the document type.
    EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\r\n", 0), 0u);
    EXPECT_TRUE(contains(page, "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">"));
    EXPECT_TRUE(contains(page, "<title>Kivo - Search Results - [KIVOwin]</title>\n"));
    EXPECT_EQ(contains(page, "#search_head"), c.searchStyle);
    // The rule .m5 marks the ordinary style, so together with the line above this shows that a
    // page gets one of the two styles and never both.
    EXPECT_EQ(contains(page, ".m5"), !c.searchStyle);
    EXPECT_EQ(contains(page, "id=\"srchBody\""), c.searchBody);
    // The search body handles clicks itself, while the other body calls the frames around it to
    // update the tool bar.
    EXPECT_TRUE(contains(page, c.searchBody ? "top.whichElement(event)" : "top.kivomain.togBnew(0);top.dynamicToolBar();"));
    EXPECT_FALSE(contains(page, "euc-jp"));
  }
}

// With a value in SL the head scrolls with the page and needs no room kept free. Without one it is
// fixed at the top, so the .s2 cells take up height (62px, with a margin of 52px) to keep the
// first rows from lying beneath it.
TEST_F(Format, SearchStyleHasSevenValuesThatDependOnSl) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"AC=SEARCH&ST=Title&SL=%5BKVO1%5D",
       {"#search_head { top:", "margin-top: -2px; width", "padding-top: 0px;", ".s2 { height: 0px; margin-top: 0px; }",
        ".img_srt { position:absolute;"}},
      {"AC=SEARCH&ST=Title",
       {"#search_head { position:fixed;top:", "margin-top: 0px; padding-top:3px;width", "#search_list { padding-top: 2px;",
        ".s2 { height: 62px; margin-top: 52px; }", ".img_srt { position:fixed;"}},
      // An empty SL is no search inside one library.
      {"AC=SEARCH&ST=Title&SL=", {"#search_head { position:fixed;top:", ".s2 { height: 62px; margin-top: 52px; }"}},
  };
  for (const auto& [query, parts] : cases) {
    request(query);
    format->pageHead("T", nullptr);
    std::string page = written();
    // The query and the missing piece are printed on failure, since one loop checks several pieces
    // for each request.
    for (const std::string& p : parts) EXPECT_TRUE(contains(page, p)) << query << ": " << p;
    EXPECT_TRUE(contains(page, "</style>\n</head>")) << query;
    EXPECT_TRUE(contains(page, ".s4 { font-size: 90%; }")) << query;
  }
}

TEST_F(Format, PageHeadTitleCutAndEscapedAndJapaneseCharset) {
  request("AC=SEARCH");
  format->pageHead(("<script>" + std::string(100, 'x')).c_str(), "uja");
  std::string page = written();
  // The title is cut to 80 characters before it is escaped: the 8 of "<script>" leave room for 72
  // of the 100 x. Cutting after escaping would count each entity as several characters and could
  // split one.
  EXPECT_TRUE(contains(page, "<title>&lt;script&gt;" + std::string(72, 'x') + " - [KIVOwin]</title>"));
  EXPECT_TRUE(contains(page, "<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\">\n"));
}

// The sort links: next order, base order and sort image.
TEST_F(Format, ListHeaderSortNumbers) {
  struct Case {
    const char* query;
    const char* titleCall;
    const char* sortImage;  // "" when no sort image is shown
    int sortImages;
  };
  // The arguments of titleCall are the order a click asks for, the column and the base order. In
  // these rows orders come in pairs of an even base and the odd number after it, and a click
  // switches within the pair: 3 gives 2, 8 gives 9 and 12 gives 13. A full-text search at order 0,
  // or without one, starts at 8 and shows an image on three columns.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=Title&OD=3&BA=TYPE", "sortdisplay(2,'TITLE',2)", "IM=97", 1},
      {"AC=SEARCH&ST=FULLTEXT&OD=8&BA=TITLE", "sortdisplay(9,'TITLE',8)", "IM=96", 1},
      {"AC=SEARCH&ST=FULLTEXT&OD=0", "sortdisplay(8,'TITLE',8)", "IM=98", 3},
      {"AC=SEARCH&ST=FULLTEXT", "sortdisplay(8,'TITLE',8)", "IM=98", 3},
      {"AC=SEARCH&ST=Title&OD=12&BA=identity", "sortdisplay(13,'TITLE',12)", "IM=96", 1},
      {"AC=SEARCH&ST=Title&OD=0&BA=x", "sortdisplay(1,'TITLE',0)", "", 0},
  };
  for (const Case& c : cases) {
    request(c.query);
    format->listHeader();
    std::string page = written();
    SCOPED_TRACE(c.query);
    EXPECT_TRUE(contains(page, c.titleCall));
    size_t images = 0;
    // The step past each hit keeps the loop from finding the same image again.
    for (size_t at = 0; (at = page.find("class=\"img_srt\"", at)) != std::string::npos; ++at) ++images;
    EXPECT_EQ(images, static_cast<size_t>(c.sortImages));
    if (*c.sortImage) {
      EXPECT_TRUE(contains(page, std::string("AC=tbimg&amp;") + c.sortImage + "\""));
    }
    EXPECT_EQ(format->icons()[12].image, 118);
  }
  request("AC=SEARCH&ST=Title&OD=3&BA=TYPE");
  format->listHeader();
  // The cell of the column that is sorted by, in full. The comparison is exact to the byte,
  // including the blank after the first comma in the first call, which the other two calls do not
  // have.
  EXPECT_TRUE(contains(written(), "<td class=\"sh1\"><b><a href=\"#\" title=\"Click to sort by Type\" "
                                  "onclick=\"sortdisplay(2, 'TYPE',2)\">Type</a></b><a href=\"#\" title=\"Click to "
                                  "sort by Type\" onclick=\"sortdisplay(2,'TYPE',2)\">&nbsp;<img class=\"img_srt\" "
                                  "src=\"voz:/kivo?VR=R12A&amp;AC=tbimg&amp;IM=97\" title=\"Click to sort by Type\" "
                                  "onclick=\"sortdisplay(2,'TYPE',2)\" name=\"sort_type\"/></a></td>\n"));
}

TEST_F(Format, ListHeaderVariants) {
  // Plain: neither AC nor ST; no sort images, no spacer row.
  request("PA=pump&OD=1&BA=TITLE");
  format->listHeader();
  std::string plain = written();
  // Order 1 is the odd half of the pair 0 and 1, so a click asks for 0, with base 0.
  EXPECT_TRUE(contains(plain, "<tr bgcolor=\"#e5e5e5\">\n<td class=\"ht\"><img class=\"img_df\" "
                              "src=\"voz:/kivo?VR=R12A&amp;AC=tbimg&amp;IM=99\" title=\"Document format\" />"
                              "<a href=\"#\" style='text-decoration:none;margin-left:2px;padding-left:0px;"
                              "vertical-align:top' title=\"Click to sort by Title\" onclick=\"sortdisplay(0,'TITLE',0)\">"
                              "Title</a>&nbsp;<input class=\"mt\""));
  EXPECT_FALSE(contains(plain, "img_srt"));
  EXPECT_FALSE(contains(plain, "search_list"));

  // Single library: the spacer row after the header, 52px high without SL.
  request("AC=SEARCH&ST=Title&BA=TITLE");
  format->listHeader();
  std::string single = written();
  // The image only holds the row open: 52px high and 200 wide here, but 0px and 236 when SL is
  // sent, as checked below. Its address begins with a line feed, which is part of the expected
  // text.
  EXPECT_TRUE(contains(single, "</tr>\n</table></div></div><div id=\"search_list\"><table width=\"100%\" "
                               "cellspacing=\"1\" cellpadding=\"1\"><tr style=\"height:0px\"><td class=\"s2\" "
                               "width=\"100%\"><img style=\"height:52px\" width=\"200\" src=\"\nhttp://"));
  EXPECT_TRUE(contains(single, "/kivoserv?VR=R12A&amp;AC=tbimg&amp;IM=124\" /></td><td class=\"s2\" width=\"176\">"));
  request("AC=SEARCH&ST=Title&SL=x");
  format->listHeader();
  EXPECT_TRUE(contains(written(), "<img style=\"height:0px\" width=\"236\""));

  // Multi-library: calls carry the refresh URL.
  request("AC=SEARCH&ST=DocSearch&DB=a.kvo&OD=1&BA=TITLE&PA=pump&MT=1&SP=0");
  format->listHeader();
  std::string multi = written();
  // The refresh URL has an order of its own and does not follow the request: BA comes before OD,
  // and PA goes last although it was sent ahead of MT. SS=Database and DB=*.kvo are added, the
  // latter even though the request names a DB already.
  const std::string url =
      "voz:/kivo?AC=SEARCH&amp;SS=Database&amp;DB=a.kvo&amp;ST=DocSearch&amp;BA=TITLE&amp;OD=1&amp;MT=1&amp;"
      "SP=0&amp;DB=*.kvo&amp;PA=pump";
  EXPECT_TRUE(contains(multi, "<td class=\"c7\"><img style=\"padding-top:1px;margin-left:3px\" "
                              "src=\"voz:/kivo?VR=R12A&amp;AC=tbimg&amp;IM=99\" title=\"Document format\" />"));
  EXPECT_TRUE(contains(multi, "onclick=\"sortdisplayMulti('" + url + "',0,'TITLE',0)\">Title</a>"));
  EXPECT_TRUE(contains(multi, "<img class=\"img_srt_multi\""));
  EXPECT_TRUE(contains(multi, "<td class=\"c8\"><a href=\"#\" title=\"Click to sort by Type\" onclick=\"sortdisplayMulti('" +
                                  url + "',0, 'TYPE',0)\">Type</a></td>\n"));
  // A click sends the opposite of what is shown: MT=1 gives a checked box that sends '0', and SP=0
  // an unchecked one that sends '1'.
  EXPECT_TRUE(contains(multi, "<input class=\"mt\" type=\"checkbox\" name=\"showAllTitles\" checked=\"checked\" "
                              "onclick=\"setCookieMulti('" + url + "','showAllTitles','0')\"/>"));
  EXPECT_TRUE(contains(multi, "name=\"showContext\" onclick=\"setCookieMulti('" + url + "','showContext','1')\"/>"));
  EXPECT_FALSE(contains(multi, "search_list"));

  // AC without ST is a multi-library list too; no sort image at order 0.
  request("AC=SEARCH&BA=TITLE");
  format->listHeader();
  std::string acOnly = written();
  // Without ST the refresh URL gets no DB=*.kvo, and parameters that were not sent are left out.
  EXPECT_TRUE(contains(acOnly, "sortdisplayMulti('voz:/kivo?AC=SEARCH&amp;SS=Database&amp;BA=TITLE',1,'TITLE',0)"));
  // The shorter text is also part of img_srt_multi, so this rules out both kinds of sort image.
  EXPECT_FALSE(contains(acOnly, "img_srt"));

  // The separator row of an advanced search over body text only.
  request("AC=SEARCH&ST=advsearch&PA=x&PAT=");
  format->listHeader();
  // PAT was sent empty, which counts as no title pattern, and the lower-case type is recognised
  // too. With PAT=y below the search is no longer over body text only, and the row goes.
  EXPECT_TRUE(contains(written(), "<td width=\"100px\" class=\"u2\">Hits in body text</td>"));
  request("AC=SEARCH&ST=AdvSearch&PA=x&PAT=y");
  format->listHeader();
  EXPECT_FALSE(contains(written(), "Hits in body text"));
}

TEST_F(Format, ListHeaderCheckBoxesFromCookiesAndRequest) {
  struct Case {
    const char* query;
    const char* cookies;
    bool titles, context;
  };
  // Cookie and request are alternatives, and either can check a box. MT=1 wins over a cookie of 0,
  // but MT=0 does not clear a cookie of 1. A cookie value of 10 counts as set.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=Title", "", false, false},
      {"AC=SEARCH&ST=Title", "showAllTitles=1; showContext=1", true, true},
      {"AC=SEARCH&ST=Title", "showAllTitles=0; showContext=10", false, true},
      {"AC=SEARCH&ST=Title&MT=1&SP=1", "showAllTitles=0; showContext=0", true, true},
      {"AC=SEARCH&ST=Title&MT=0", "showAllTitles=1", true, false},
  };
  for (const Case& c : cases) {
    request(c.query, c.cookies);
    format->listHeader();
    std::string page = written();
    SCOPED_TRACE(std::string(c.query) + " / " + c.cookies);
    // Both forms of the box are looked for, so a header with neither or with both fails. The
    // checked form must write 0 on a click and the unchecked one 1, to the tool bar's field and to
    // the cookie alike.
    EXPECT_EQ(contains(page, "name=\"showAllTitles\" checked=\"checked\" value = \"1\" "
                             "onclick=\"top.kivotbar.document.lib.MT.value='0';setCookie('showAllTitles','0')\"/>"),
              c.titles);
    EXPECT_EQ(contains(page, "name=\"showAllTitles\" value = \"0\" "
                             "onclick=\"top.kivotbar.document.lib.MT.value='1';setCookie('showAllTitles','1')\"/>"),
              !c.titles);
    EXPECT_EQ(contains(page, "name=\"showContext\" checked=\"checked\" value = \"1\" "
                             "onclick=\"top.kivotbar.document.lib.SP.value='0';setCookie('showContext','0')\"/>"
                             "<font class=\"mt_txt\">Show Context</font>\n"),
              c.context);
    EXPECT_EQ(contains(page, "onclick=\"top.kivotbar.document.lib.SP.value='1';setCookie('showContext','1')\"/>"),
              !c.context);
  }
}

// A multi-library search's MLIDS is the header's library list; the request
// keeps what was sent.
TEST_F(Format, ListHeaderTakesMlidsAsItsLibraries) {
  request("AC=SEARCH&ST=DocSearch&MLIDS=12%2034&PROFILE=&PA=pump");
  format->listHeader();
  // The header works on a changed copy of the query. Had it written the list back, MLIDS would be
  // gone here and LIBIDS present.
  EXPECT_EQ(param("MLIDS"), "12 34");
  EXPECT_EQ(param("LIBIDS"), "<absent>");
  std::string page = written();
  // The list 12 34 becomes "12 34 " in quotes, with a blank before the closing one, and is then
  // encoded: %22 for the quotes and + for the blanks. The empty PROFILE is passed on as 0.
  EXPECT_TRUE(contains(page, "&amp;LIBIDS=%2212+34+%22&amp;PROFILE=0&amp;PA=pump"));
}

// Request values reach the refresh URL encoded, apostrophes included, so
// that no value ends the script string or the attribute.
TEST_F(Format, ListHeaderHostileValuesAndLongUrl) {
  const std::string hostile = "%22%27%3C%2Fscript%3E%25%0D%0A";  // " ' </script> % CR LF
  request("AC=SEARCH&ST=DocSearch&PAT=" + hostile + "&PA=" + hostile + "&PAOR=" + hostile + "&DB=" + hostile);
  format->listHeader();
  std::string page = written();
  EXPECT_FALSE(contains(page, "</script>"));
  EXPECT_FALSE(contains(page, "\r"));
  // The value is decoded once and encoded once, so it comes out as it was sent; a second encoding
  // would turn %22 into %2522.
  EXPECT_TRUE(contains(page, "&amp;PAT=%22%27%3C%2Fscript%3E%25%0D%0A"));
  for (size_t at = 0; (at = page.find("sortdisplayMulti('", at)) != std::string::npos; ++at) {
    // 18 is the length of sortdisplayMulti(' so the argument starts right after the opening
    // apostrophe and ends before the next one that a comma follows. A raw apostrophe from the
    // request would either stay in the argument, where the check below finds it, or end it early.
    size_t end = page.find("',", at + 18);
    ASSERT_NE(end, std::string::npos);
    std::string arg = page.substr(at + 18, end - at - 18);
    EXPECT_EQ(arg.find_first_of("'\"<>\\"), std::string::npos) << arg;
  }

  // A refresh URL far beyond 1024 bytes is written whole.
  const std::string longValue(3000, 'k');
  request("AC=SEARCH&ST=DocSearch&PAT=" + longValue + "&PA=tail");
  format->listHeader();
  // PA is the last parameter, so finding it together with the closing apostrophe proves that
  // nothing was cut off behind the 3000 characters.
  EXPECT_TRUE(contains(written(), "&amp;PAT=" + longValue + "&amp;DB=*.kvo&amp;PA=tail',"));
}

TEST_F(Format, CompareRows) {
  struct Case {
    const char* query;
    const char* library;
    const char* member;
    int linkMode;
    int hitType;
    uint16_t flags;
    const char* changeCode;
    const char* link;
    int image;
  };
  // A numeric library is linked by ID and a file name by DB; link mode 1 changes LINK to LINKEXT
  // and adds a window target. The hit type replaces the request's ST: 128 is kSearchFulltext, 2048
  // kSearchTitle and 4096 kSearchCatchword. The anchor #SearchMatch1 needs the flag, a full-text
  // hit and an HTML member, so the PDF row, the row without the flag and the title hit lack it.
  // Change code 0 leaves the image to the member's extension.
  const std::vector<Case> cases = {
      {"", "42", "1_1551-KVO1234567_1Uen.A.html", 0, 0, 0, "1",
       "<a href=\"voz:/kivo?AC=LINK&amp;ID=42&amp;FN=1_1551-KVO1234567_1Uen.A.html\">", 21},
      {"", "docset.kvo", "1_1551-KVO1234567_1Uen.A.html", 1, 0, 0, "3",
       "<a target=\"KIVOcompdoc\" href=\"voz:/kivo?AC=LINKEXT&amp;DB=docset.kvo&amp;FN=1_1551-KVO1234567_1Uen.A.html\">",
       22},
      {"PA=pump%20valve&ST=FullText", "docset.kvo", "1_1551-KVO1234567_1Uen.A.html", 0, 128,
       KvoHtmlFormat::kMatchAnchor, "0",
       "&amp;FN=1_1551-KVO1234567_1Uen.A.html&amp;PA=pump+valve&amp;ST=FullText#SearchMatch1\">", 10},
      {"PA=pump&ST=FullText", "docset.kvo", "1_1551-KVO1234567_1Uen.A.PDF", 0, 128, KvoHtmlFormat::kMatchAnchor,
       "0", "&amp;PA=pump&amp;ST=FullText\">", 12},
      {"PA=pump&ST=FullText", "docset.kvo", "1_1551-KVO1234567_1Uen.A.html", 0, 128, 0, "6",
       "&amp;PA=pump&amp;ST=FullText\">", 24},
      {"PA=pump&ST=FullText", "docset.kvo", "1_1551-KVO1234567_1Uen.A.html", 0, 2048, KvoHtmlFormat::kMatchAnchor,
       "2", "&amp;PA=pump&amp;ST=Title\">", 23},
      {"PA=pump&ST=AdvSearch", "docset.kvo", "1_1551-KVO1234567_1Uen.A.mpg", 0, 4096, 0, "0",
       "&amp;PA=pump&amp;ST=Catchword\">", 11},
  };
  for (const Case& c : cases) {
    request(c.query);
    // The flags stay set on the format until the next assignment, so each case sets its own, 0
    // included.
    format->displayFlags = c.flags;
    EXPECT_EQ(format->compareRow(c.library, c.member, c.linkMode, 0, "Pump & <Valve>", "Sub", "A long note",
                                 c.hitType, 1, c.changeCode),
              0);
    std::string row = written();
    SCOPED_TRACE(c.member);
    EXPECT_EQ(row.rfind("<tr class=\"b2\">\n<td class=\"c1\">", 0), 0u);
    EXPECT_TRUE(contains(row, c.link)) << row;
    EXPECT_TRUE(contains(row, "IM=" + std::to_string(c.image) + "\""));
    EXPECT_TRUE(contains(row, "&nbsp; Pump &amp; &lt;Valve&gt; &nbsp;<br>"));
    EXPECT_TRUE(contains(row, "<font color=\"#505050\">Sub</font></a><br>"));
    EXPECT_TRUE(contains(row, "<font size=\"2\"><i>A long note</i></font></td>"));
    // The identity is taken from the member name: 1_1551-KVO1234567_1Uen.A has its underscores
    // turned into slashes, the digits split into 123 and 4567, Uen set apart from the 1, and the
    // revision A added after a fixed space.
    EXPECT_TRUE(contains(row, "<td nowrap=\"nowrap\" class=\"c3\" valign=\"top\">1/1551-KVO 123 4567/1 Uen&nbsp;A</td>\n</tr>\n"));
  }
  // A member without a document number gives no row; a short note is left out.
  request("");
  format->compareRow("1", "readme", 0, 0, "T", "", "", 0, 0, "0");
  EXPECT_EQ(written(), "");
  // The note "short" has 5 characters and is dropped, while the 11 of "A long note" above were
  // enough to be shown.
  format->compareRow("1", "1_1551-KVO1234567_1Uen.A.html", 0, 0, "T", "", "short", 0, 0, "0");
  EXPECT_FALSE(contains(written(), "short"));
}

TEST_F(Format, CountLinesAndSimpleRows) {
  request("");
  // The last argument 1 puts the 11px spacer row in front. The closing words of the hint are
  // recognised and replaced by a link to the form, so a changed wording of that hint would lose
  // the link.
  format->countLine("12 documents found in keyword search",
                    " - please refine the search or use the advanced search form", 1);
  EXPECT_EQ(written(),
            "<tr><td height=\"11\" colspan=\"4\"></td></tr>\n<tr bgcolor=\"#e5e5e5\">\n<td colspan=\"4\" class=\"c4\" "
            "height=\"22\"><b> 12 documents found in keyword search</b> &nbsp; &nbsp; - please refine the search or use "
            "<a href='javascript:top.selFunc(\"advsearch\")'>the Advanced Search form</a></td>\n</tr>\n");
  // Each call of written() gives only what was written since the call before, which is why whole
  // outputs can be compared one after another.
  format->countLine("Class 1551", "", 0);
  EXPECT_EQ(written(), "<tr bgcolor=\"#e5e5e5\">\n<td colspan=\"4\" class=\"c4\" height=\"22\"><b> Class 1551</b> "
                       "&nbsp; &nbsp;</td>\n</tr>\n");

  // The text goes out as it is: its tags are not escaped, so the caller must have done that where
  // needed, and its per cent sign is not read as a format.
  format->noteRow("<i>50%</i>");
  EXPECT_EQ(written(), "<tr><td colspan=\"3\" bgcolor=\"fcfcfc\"><table width=\"100%\"><tr><td width=\"20\"></td>"
                       "<td><i>50%</i></td></tr></table></td></tr>\n");

  // Writer and expected output stand side by side and run in this order on one format. The text
  // block with "5% b" again holds a per cent sign that must come through unchanged.
  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { format->pageFoot(); }, "<hr size=\"1\">\n</body></html>\n"},
      {[&] { format->tableStart(); }, "<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">\n"},
      {[&] { format->tableEnd(); }, "</table>"},
      {[&] { format->colourCell("ffcc00"); }, "<td bgcolor=\"#ffcc00\">&nbsp;</td>"},
      {[&] { format->rowStart(0); }, "<tr class=\"b1\">\n"},
      {[&] { format->textBlock("a 5% b", "h3", 1); }, "\n<h3 align=center>&nbsp;&nbsp;a 5% b</h3>\n"},
      {[&] { format->boldLine("Old:", "lib", 0); }, "\n<p>&nbsp;&nbsp;<b>Old:</b> lib</p>\n"},
      {[&] { format->titleRow("Changes", 1); },
       "<tr height=\"35\"><td colspan=\"2\" bgcolor=\"#e5e5e5\" class=\"c2\" align=\"center\">\n<b>&nbsp; Changes</b></td></tr>\n"},
      {[&] { format->emptyRow(); }, "<tr bgcolor=\"#fcfcfc\">\n<td colspan=\"3\" height=\"22\">&nbsp;</td>\n</tr>\n"},
      {[&] { format->titleIdentityHeader(); },
       "<tr bgcolor=\"#e5e5e5\">\n<td width=\"70%\" class=\"c3\" height=\"22\">Title</td>\n<td width=\"30%\" "
       "class=\"c3\" height=\"22\">Identity</td>\n</tr>\n<tr><td height=\"2\" colspan=\"2\"></td></tr>\n"},
  };
  for (const auto& [write, expected] : rows) {
    write();
    EXPECT_EQ(written(), expected);
  }
  EXPECT_EQ(format->estimatePageSize(3), 7000u);
  EXPECT_EQ(format->searchHead("Search Results", 3), 1);
  std::string head = written();
  // The width has to arrive as 100% with a single sign; a doubled one left in the page would mean
  // that the template was written without being formatted.
  EXPECT_TRUE(contains(head, "<div id=\"search_head\">") && contains(head, "width=\"100%\"") &&
              contains(head, "colspan=\"3\"") && !contains(head, "%%"));
  EXPECT_EQ(format->boxHead("Box"), 1);
  EXPECT_TRUE(contains(written(), "<b>Box</b>"));
}

TEST_F(Format, IconChoiceAndIconTexts) {
  // A change code from 1 to 6 decides alone: "1" with a.pdf gives 4, not the 1 of a PDF, and the
  // name may even be empty. With "0" or null the name decides, whatever the case of its extension,
  // and a name without a usable extension falls back to 0.
  const std::vector<std::tuple<const char*, const char*, size_t>> cases = {
      {"1", "a.pdf", 4},       {"2", "a.pdf", 6},         {"3", "", 5},         {"6", "h1", 7},
      {"0", "h12.F.html", 13}, {nullptr, "a.B.HTML", 0},  {"0", "a.B.Pdf", 1},  {"0", "a.*", 0},
      {"0", "a.B.xls", 2},     {"0", "nodot", 0},
  };
  for (const auto& [code, name, index] : cases) EXPECT_EQ(KvoHtmlFormat::iconIndex(code, name), index) << name;
  request("");
  // The 10 is an image number, not an index: icons 0 and 3 take the text, while icon 1, which
  // shows another image, does not. The text is kept beside the built-in label, which stays
  // unchanged.
  format->setIconText(10, "Page");
  EXPECT_EQ(format->icons()[0].ownedLabel.value_or(""), "Page");
  EXPECT_EQ(format->icons()[3].ownedLabel.value_or(""), "Page");
  EXPECT_STREQ(format->icons()[0].label, "HTML document");
  EXPECT_FALSE(format->icons()[1].ownedLabel);
}

TEST_F(Format, CompareHeader) {
  request("");
  // The old library is the first argument but the second row of the box; swapping the two names
  // would still give a well-formed page that says the opposite.
  format->compareHeader("Old & <lib>", "New lib");
  std::string box = written();
  EXPECT_TRUE(contains(box, "<td class=\"c4\">Changes in new library</td>\n<td class=\"c4\" align=\"left\"><b><font "
                            "color=\"#666666\">&nbsp; New lib</font></b></td>\n</tr>\n<tr><td class=\"c4\">compared "
                            "to old library</td>\n<td class=\"c4\" align=\"left\"><b><font color=\"#666666\">&nbsp; "
                            "Old &amp; &lt;lib&gt;</font></b></td>\n</tr>\n"));
}

// The whole list header of each kind of result page, byte for byte as the
// pages' scripts and styles have it (tests/data/listheader_pages.txt), with
// the LIBIDS that later readers of a multi-library search take.
TEST_F(Format, ListHeaderPagesWhole) {
  // Between them the cases reach the plain header, the single-library one with and without SL, and
  // the multi-library one with a list in MLIDS, with a DB and with neither.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PA=pump&OD=1&BA=TITLE", ""},
      {"AC=SEARCH&ST=Title&OD=3&BA=TYPE&SL=x", "showAllTitles=1"},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pu%20mp", "showContext=1"},
      {"AC=SEARCH&ST=DocSearch&MLIDS=a.kvo%20b.kvo&PROFILE=0&OD=9&BA=IDENTITY&PA=pump&PAOR=p%27ump&MT=1&SP=1&PAT=x", ""},
      {"AC=SEARCH&ST=DocSearch&OD=1&BA=TITLE&PA=pump&DO=COD", "showAllTitles=1; showContext=1"},
      {"AC=SEARCH&ST=AdvSearch&DB=a.kvo&OD=2&BA=TYPE&PA=pump", ""},
  };
  std::string all;
  for (const auto& [query, cookies] : cases) {
    request(query, cookies);
    format->listHeader();
    // The heading of each case goes into the compared text, so the query and the cookies are part
    // of the data too: changing, adding or reordering a case means changing the data file with it.
    // The closing line records what the request holds after the header was written.
    all += "==CASE " + query + " | " + cookies + "\n" + written() + "\n==PARAMS LIBIDS=" + param("LIBIDS") +
           " MLIDS=" + param("MLIDS") + "\n";
  }
  // One comparison covers all cases, and a difference is located by the nearest ==CASE line before
  // it.
  EXPECT_EQ(all, embedded::listheader_pages_txt);
}

}  // namespace
}  // namespace kivo::test
