// Result pages of searches: the filters, the list page, the single-hit,
// redirect, too-many and no-hit pages, over hand-made replies and a daemon
// that knows the libraries' labels.
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/tests/resultformat.h"
#include "docserver/search/searchresultfmt.h"
#include "docserver/search/tests/labeldaemon.h"
#include "docserver/search/tests/madehits.h"
#include "docserver/search/tests/searchfixture.h"
#include "base/util/urltext.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kivo::embedded {
// The pinned output of NoHitPagesWhole and ResultPagesWhole. Each test joins the pages of its
// cases into one string and compares that once, so the order of the cases is part of the pinned
// text, and a new case needs its page at the same place there.
extern const std::string_view nohit_pages_txt, result_pages_txt;
}

namespace kivo::test {
namespace {

// Each test fills in the search state by hand, makes up the hits and calls page(), so no search
// runs and only the formatting is under test. The state belongs to the fixture and outlives a
// call, while the request and its handler are made anew for each one. A test that calls page()
// several times therefore either relies on the fields it set before or assigns a fresh SearchState
// first.
class ResultPage : public ResultFormatTest {
 protected:
  // Runs the page of the hits for the query against a daemon that knows
  // the labels; the page text (or the reply stream for redirects).
  std::string page(const std::string& query, std::vector<SearchHit> hits,
                   std::map<std::string, std::string> labels = {{"docset.kvo", "Documentation Set [KVO 1]"}},
                   int resultOption = 0, long* result = nullptr) {
    // Declared first so that it is destroyed last: the labels have to stay available for as long
    // as the formatter and the handler may ask for them.
    LabelDaemon daemon(std::move(labels));
    request(query);
    // The request already exists here, so the address goes into its state as well as into the
    // settings, as SearchFixture does it.
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = daemon.address();
    auto kivo = newKivoHandler(*cgi);
    // resultFmtFor overwrites state.query with what it reads from the request. Query parameters
    // must therefore come through the query string; the other fields, such as typeBits, pattern
    // and passes, are not derived from it here and must be set by the test to match.
    auto fmt = resultFmtFor(state, *cgi, 1);
    UzReply reply(kUzVxsrch);
    reply.hits = std::move(hits);
    // A page is built up in the request's document buffer, but a redirect is written straight to
    // the output stream. A temporary file in place of stdout catches the second kind, so the two
    // can be told apart below.
    std::FILE* stream = std::tmpfile();
    cgi->state().out = stream;
    long r = fmt->formatResults(kivo.get(), reply, resultOption, nullptr);
    if (result) *result = r;
    // Zero means failure for every kind of page, the no-hit page included. This is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value, and because the
    // stream and the request below still have to be cleaned up.
    EXPECT_NE(r, 0) << fmt->errorText();
    error = fmt->errorText();
    // Text and capacity are copied out now because the buffer belongs to the request, which is
    // gone after cgi.reset().
    pageText = std::string(cgi->state().doc.text());
    pageCapacity = cgi->state().doc.capacity();
    // A stream open for both writing and reading must be flushed or repositioned before the
    // direction changes; without that the reads below would be undefined.
    std::fflush(stream);
    std::rewind(stream);
    std::string streamed;
    char buffer[4096];
    // Appending by the returned length rather than as a C string keeps a zero byte in the output
    // from cutting the text short.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) streamed.append(buffer, n);
    std::fclose(stream);
    // The request must not keep a pointer to the closed file, since resetting the handler and the
    // request follows. Nothing may be written between the close and this line.
    cgi->state().out = stdout;
    remaining = reply.hits;
    // The handler was made from the request object and goes before it.
    kivo.reset();
    cgi.reset();
    // If the stream got anything, that is the answer, as for a redirect; otherwise it is the
    // buffered page. Output that strays to the stream would therefore hide the page from the test.
    return streamed.empty() ? pageText : streamed;
  }
  void TearDown() override { ResultFormatTest::TearDown(); }

  // Handed to the formatter by reference, so a test sets it up before page() and must not count on
  // it being reset afterwards.
  SearchState state;
  std::string pageText, error;
  // The space the page buffer had reserved, not the length of the text:
  // PageBufferFollowsTheRowsWritten puts a bound on it.
  size_t pageCapacity = 0;
  std::vector<SearchHit> remaining;
};

// Two hits on the same member, one by title and one by body text, must give a count of 1 and a
// single row. That row opens the document with ST=Title although the request asked for FULLTEXT,
// so the link follows the hit that was kept and not the request.
TEST_F(ResultPage, FullTextCountsEachDocumentOnceAndShowsTheTitleHit) {
  state.typeBits = kSearchFulltext | kSearchTitle;
  state.pattern = "pump";
  std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump",
                          {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump guide"),
                           makeHit("docset.kvo", kDesc, kSearchFulltext, "Pump guide")});
  EXPECT_TRUE(contains(text, "<td class=\"td_sy\"><b>1</b> document matching <b>pump</b></td>")) << text;
  EXPECT_TRUE(contains(text, "<b>1</b> document matching <b>pump</b></td></tr>\n"));
  // Each result row has one tdT title cell, so counting those cells counts rows. The ++at steps
  // past the match just found; without it the loop would find the same cell for ever.
  size_t rows = 0;
  for (size_t at = 0; (at = text.find("<td class=\"tdT\">", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 1u);
  EXPECT_TRUE(contains(text, "&amp;ST=Title\">"));
  EXPECT_TRUE(contains(text, "<title>Kivo - Search Results - [KIVOwin]</title>"));
  EXPECT_TRUE(contains(text, "var helpID = 'kivo_help.ahx';\nvar helpCount = 1;"));
  EXPECT_TRUE(contains(text, "function sortdisplayMulti(url, order, column, base)"));
  // The size is tested first because size() - 7 would wrap round on a shorter text and substr
  // would throw. Ending in the closing tag shows that the page was neither cut off nor written on
  // after its end.
  EXPECT_TRUE(text.size() > 7 && text.substr(text.size() - 7) == "</html>");
}

// A full-text search whose passes found more than the daemon lists answers
// with count lines: the pages those lines stand for are counted once, not
// once per pass (the title and the body of one page).
TEST_F(ResultPage, FullTextCountLinesCountEachDocumentOnce) {
  // Makes a line that stands for a number of pages instead of one: no member, no title, no
  // comment, isHitLine off, and the number in count.
  auto counted = [](const std::string& library, int hitType, long count) {
    SearchHit h = makeHit(library, "", hitType, "");
    h.comment.clear();
    h.isHitLine = false;
    h.count = count;
    return h;
  };
  // documents is the total expected in the page's head, summed over the libraries.
  struct Case {
    const char* what;
    std::vector<SearchHit> hits;
    long documents;
  };
  // Within a library the expected number is the largest that one pass accounts for, not the sum of
  // the passes; libraries are then added up. So 1900 and 1880 give 1900 rather than 3780, and two
  // listed titles beside a body count of 900 give 900. Three listed titles beside a count of 2
  // give 3, as listed documents are known to exist. With two libraries, a gives 800 and b gives
  // 600, its one listed title being covered, which makes 1400.
  const std::vector<Case> cases = {
      {"body and title both counted", {counted("a.kvo", kSearchFulltext, 1900), counted("a.kvo", kSearchTitle, 1880)},
       1900},
      {"title counted above the body", {counted("a.kvo", kSearchFulltext, 600), counted("a.kvo", kSearchTitle, 700)},
       700},
      {"body counted, titles listed",
       {makeHit("a.kvo", member(1), kSearchTitle, "Pump"), makeHit("a.kvo", member(2), kSearchTitle, "Pump set"),
        counted("a.kvo", kSearchFulltext, 900)},
       900},
      {"more listed than counted",
       {makeHit("a.kvo", member(1), kSearchTitle, "One"), makeHit("a.kvo", member(2), kSearchTitle, "Two"),
        makeHit("a.kvo", member(3), kSearchTitle, "Three"), counted("a.kvo", kSearchFulltext, 2)},
       3},
      {"two libraries add up",
       {counted("a.kvo", kSearchFulltext, 800), counted("a.kvo", kSearchTitle, 800),
        counted("b.kvo", kSearchFulltext, 600), makeHit("b.kvo", member(4), kSearchTitle, "Four")},
       1400},
      {"no count line", {makeHit("a.kvo", member(1), kSearchTitle, "One"), makeHit("a.kvo", member(1), kSearchFulltext, "One")},
       1},
  };
  const std::map<std::string, std::string> labels = {{"a.kvo", "Alpha [A 1]"}, {"b.kvo", "Beta [B 1]"}};
  for (const Case& c : cases) {
    // The previous case's page worked on this same object, so each case begins with a new one.
    state = SearchState{};
    state.typeBits = kSearchFulltext | kSearchTitle;
    state.pattern = "pump";
    const std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump", c.hits, labels);
    // The singular belongs to exactly one document, which only the last case has.
    const std::string noun = c.documents == 1 ? " document" : " documents";
    EXPECT_TRUE(contains(text, "<b>" + std::to_string(c.documents) + "</b>" + noun + " matching <b>pump</b></td>"))
        << c.what << "\n" << text;
  }
}

// The body hit of the first document comes before its title hit, so the title hit must win by its
// kind and not by its place in the reply.
TEST_F(ResultPage, ThinningWithAnOrderKeepsTheBestHitOfEachDocument) {
  state.typeBits = kSearchFulltext | kSearchTitle;
  // With merging off, equal hits of a document stay apart while a poorer kind gives way to a
  // better one. The first document shrinks from two hits to its title hit and the second keeps
  // both body hits, which makes the three rows expected below.
  state.mergeDuplicates = 0;
  std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump&OD=8&BA=TITLE",
                          {makeHit("docset.kvo", kDesc, kSearchFulltext, "Pump guide"),
                           makeHit("docset.kvo", kDesc, kSearchTitle, "Pump guide"),
                           makeHit("docset.kvo", member(2), kSearchFulltext, "Other"),
                           makeHit("docset.kvo", member(2), kSearchFulltext, "Other")});
  size_t rows = 0;
  for (size_t at = 0; (at = text.find("<td class=\"tdT\">", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 3u) << text;
  // The row of the first document must link by its title; the next check makes sure that its body
  // hit did not get a row as well.
  EXPECT_TRUE(contains(text, "FN=" + std::string(kDesc) + "&amp;PA=pump&amp;ST=Title\">"));
  EXPECT_FALSE(contains(text, "FN=" + std::string(kDesc) + "&amp;PA=pump&amp;ST=FULLTEXT"));
}

// Both hits come from the same library and the same pass, and apart from their titles they differ
// in the member name, made with 19082 for one and 1551 for the other. DO=COD has to keep the first
// and drop the second.
TEST_F(ResultPage, DocumentClassFilter) {
  state.typeBits = kSearchTitle;
  std::string text = page("AC=SEARCH&ST=Title&PA=pump&DO=COD",
                          {makeHit("docset.kvo", member(1, "19082"), kSearchTitle, "Cod doc"),
                           makeHit("docset.kvo", member(2, "1551"), kSearchTitle, "Desc doc")});
  EXPECT_TRUE(contains(text, "Cod doc"));
  EXPECT_FALSE(contains(text, "Desc doc"));
}

TEST_F(ResultPage, TooManyResultsInADocumentSearch) {
  state.advanced = 1;
  state.typeBits = kSearchFulltext;
  std::vector<SearchHit> hits;
  // Each hit gets a member of its own, so none can be merged away and 3001 hits are also 3001
  // documents.
  for (int i = 0; i < 3001; ++i) hits.push_back(makeHit("docset.kvo", member(i), kSearchTitle, "T"));
  long result = 0;
  // The labels and the option repeat the defaults of page() only because the result pointer comes
  // after them.
  std::string text = page("AC=SEARCH&ST=DocSearch&PA=pump&PAOR=pump", std::move(hits),
                          {{"docset.kvo", "Documentation Set [KVO 1]"}}, 0, &result);
  // The formatter returns the full number found even though it lists no rows, which the last check
  // of this test confirms.
  EXPECT_EQ(result, 3001);
  EXPECT_TRUE(contains(text, "<b>&nbsp; Total 3001 matching document(s) were found with search pattern:pump</b>"));
  EXPECT_TRUE(contains(text, "Please refine your search by selecting fewer libraries"));
  // The library table is still written, with the whole count beside the library, so the reader can
  // see where to narrow the search. The library's name appears there without its bracketed
  // identity.
  EXPECT_TRUE(contains(text, "<td align=\"right\" class=\"c4\"><b>3001</b> &nbsp;</td>"));
  EXPECT_TRUE(contains(text, "<span class='a3'>&nbsp;&nbsp;Documentation Set</span>"));
  EXPECT_FALSE(contains(text, "class=\"tdT\""));
}

// The page buffer follows the rows a page writes: a count the daemon gave
// for a common word reserves nothing per document, and rows longer than
// the estimate grow the page instead of being cut off.
TEST_F(ResultPage, PageBufferFollowsTheRowsWritten) {
  // mostCapacity is an upper bound in bytes on what the buffer may have reserved once the page is
  // done.
  struct Case {
    const char* name;
    long counted;        // documents of the daemon's count line; 0: none
    int rows;            // title hits
    size_t titleLength;
    size_t mostCapacity;
  };
  // In the first case even one byte per counted document would need 1,000,000 bytes, far over the
  // bound of 65,536, so reserving by the count fails. In the second, 100 titles of more than 1000
  // characters come to over 100,000 bytes of titles alone, and the bound of 1,048,576 leaves room
  // for growth but not for runaway growth.
  const Case cases[] = {
      {"a count of a million documents beside two rows", 1000000, 2, 10, 64 * 1024},
      {"rows longer than the estimate", 0, 100, 1000, 1024 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = SearchState();
    state.typeBits = kSearchFulltext | kSearchTitle;
    state.pattern = "pump";
    std::vector<SearchHit> hits;
    // The blank after the number keeps the titles apart: "Guide 1 " does not occur within "Guide
    // 10 ". The filler gives each title its length, so a cut title is not found below.
    for (int i = 0; i < c.rows; ++i)
      hits.push_back(makeHit("docset.kvo", member(i), kSearchTitle,
                             "Guide " + std::to_string(i) + " " + std::string(c.titleLength, 'x')));
    if (c.counted) {
      // The count line goes behind the listed hits and names no member, so it must add to the
      // count without producing a row.
      SearchHit count = makeHit("docset.kvo", "", kSearchFulltext, "");
      count.comment.clear();
      count.isHitLine = false;
      count.count = c.counted;
      hits.push_back(count);
    }
    const std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump", std::move(hits));
    EXPECT_LE(pageCapacity, c.mostCapacity);
    // The titles are built again from the index because the hits were moved into page() and can no
    // longer be read.
    for (int i = 0; i < c.rows; ++i) {
      EXPECT_TRUE(contains(text, "Guide " + std::to_string(i) + " " + std::string(c.titleLength, 'x'))) << i;
    }
    // The count must still be shown to the reader, although it no longer decides how much space is
    // reserved.
    if (c.counted) {
      EXPECT_TRUE(contains(text, std::to_string(c.counted) + " documents found in body text search"));
    }
    EXPECT_TRUE(text.size() > 7 && text.substr(text.size() - 7) == "</html>");
  }
}

// One hit in a search over several libraries gives a small page whose script moves on to the
// document, unless SW=1 asks for the list. Both calls use the state set on the next line, as
// page() makes a new request but does not reset the state.
TEST_F(ResultPage, SingleHitPageOfAMultiLibrarySearchAndSw) {
  state.advanced = 1;
  std::string text = page("AC=SEARCH&ST=AdvSearch&MLIDS=docset.kvo&PA=pump&PAOR=pump&SL=a'b",
                          {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump")});
  EXPECT_TRUE(contains(text, "<TITLE>\n Generating Test Results\n</TITLE>")) << text;
  // The address stands inside a quoted script string, so the quote in SL=a'b comes out as \' and
  // each ampersand as \x26. A bare quote would end the string early and break the script.
  EXPECT_TRUE(contains(text, "DB=docset.kvo\\x26FN=" + std::string(kDesc) + "\\x26SL=a\\'b\\x26AC=LINKEXT';")) << text;
  EXPECT_TRUE(contains(text, "top.location.replace(url);"));

  // The same hit with SW=1 must give the ordinary list with its one row instead of the moving
  // page.
  text = page("AC=SEARCH&ST=AdvSearch&MLIDS=docset.kvo&PA=pump&PAOR=pump&SW=1",
              {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump")});
  EXPECT_FALSE(contains(text, "Generating Test Results"));
  size_t rows = 0;
  for (size_t at = 0; (at = text.find("<td class=\"tdT\">", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 1u);
  // The library header of the multi-library page.
  EXPECT_TRUE(contains(text, "<a name=\"docset.kvo|KVO 1\">Documentation Set</a>"));
}

// The answer is a redirect, so page() returns what went to the output stream. PAOR carries an
// encoded line break followed by a header-like text, to show what becomes of it in the Location
// line.
TEST_F(ResultPage, DirectRedirectFromADocumentLink) {
  state.typeBits = kSearchFulltext;
  std::string reply = page("ac=search&LD=1&ST=FULLTEXT&PA=pump&PAOR=pump%0D%0ALocation:x",
                           {makeHit("docset.kvo", kDesc, kSearchFulltext, "Pump")});
  EXPECT_TRUE(contains(reply, "Location:")) << reply;
  EXPECT_TRUE(contains(reply, "#SearchMatch1")) << reply;
  // Were the pattern's line break written out decoded, the rest of it would start a header line of
  // its own in the reply.
  EXPECT_FALSE(contains(reply, "\nLocation:x"));
  // Either form will do: the parameters encoded once more as part of another value, where the
  // equals sign becomes %3D, or the plain parameter with its line break still encoded.
  EXPECT_TRUE(contains(reply, "PA%3D") || contains(reply, "PA=pump%0D%0ALocation")) << reply;
}

// The three labels cover an ordinary library, one with a plus sign after its identity, and one
// without any bracketed identity. The passage after the bar in each link is the identity taken
// from the brackets.
TEST_F(ResultPage, LibraryTableIconsAndMissingIdentity) {
  state.typeBits = kSearchTitle;
  std::string text = page("AC=SEARCH&ST=Title&PA=pump",
                          {makeHit("a.kvo", member(1), kSearchTitle, "One"), makeHit("b.kvo", member(2), kSearchTitle, "Two"),
                           makeHit("c.kvo", member(3), kSearchTitle, "Three")},
                          {{"a.kvo", "Alpha [A 1]"}, {"b.kvo", "Beta collection [B 1]+"}, {"c.kvo", "Gamma"}});
  EXPECT_TRUE(contains(text, "href=\"#a.kvo|A 1\"><img class=\"m5\" border=\"0\" align=\"top\" alt=\"\" "
                             "src=\"voz:/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=87\"/><span class='a2'>&nbsp;&nbsp;Alpha</span>"))
      << text;
  // Beta, with the plus sign behind its brackets, gets image 89 where Alpha gets 87.
  EXPECT_TRUE(contains(text, "href=\"#b.kvo|B 1\"><img class=\"m5\" border=\"0\" align=\"top\" alt=\"\" "
                             "src=\"voz:/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=89\"/>"));
  // Without brackets in the label the identity is written as a pair of quotes, escaped because it
  // stands inside an attribute. The link keeps its shape of file, bar and identity.
  EXPECT_TRUE(contains(text, "href=\"#c.kvo|&quot;&quot;\""));
  EXPECT_TRUE(contains(text, "Click to scroll down to hits from this library - Right-click to open it"));
  // Libraries in title order.
  EXPECT_LT(text.find("#a.kvo|"), text.find("#b.kvo|"));
  EXPECT_LT(text.find("#b.kvo|"), text.find("#c.kvo|"));
}

// The head line has limited room for the patterns. Three patterns, one of them long, are replaced
// as a whole by three dots rather than cut somewhere in the middle.
TEST_F(ResultPage, AdvancedSummaryWithinItsBudget) {
  state.advanced = 1;
  state.typeBits = kSearchTitle | kSearchCatchword;
  std::string text = page("AC=SEARCH&ST=AdvSearch&PAT=a%20rather%20long%20title%20pattern&PAC=valve&PAD=%3Cx%3E",
                          {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump")});
  EXPECT_TRUE(contains(text, "<td class=\"td_sy\"><b>1</b> document matching <b>...</b></td>")) << text;
  // A single short pattern fits, so the head names it together with the field it was sought in.
  text = page("AC=SEARCH&ST=AdvSearch&PAT=pump", {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump")});
  EXPECT_TRUE(contains(text, "document matching <b>pump</b> in title</td>")) << text;
  // The bottom summary shows each pattern as text.
  text = page("AC=SEARCH&ST=AdvSearch&PAT=%3Cscript%3E&PAD=%22x%22", {makeHit("docset.kvo", kDesc, kSearchTitle, "Pump")});
  // The pattern is escaped for the page, and the next check makes sure that it does not turn up as
  // a real tag anywhere else either.
  EXPECT_TRUE(contains(text, "<tr><td class=\"sf\">title:</td><td class=\"c4\"><b> &lt;script&gt; </b>&nbsp;</td></tr>"));
  EXPECT_FALSE(contains(text, "<script>"));
}

// A quick search of a quoted phrase counts documents in its head and its
// foot alike, one in the singular.
TEST_F(ResultPage, PhraseSearchCountsDocumentsInHeadAndFoot) {
  // Head and foot are worded separately, so both have to switch between singular and plural, the
  // foot in its verb too.
  struct Case {
    int documents;
    const char *head, *foot;
  } cases[] = {
      {1, "<b>1</b> document matching search phrase", "<b>1</b> document was found with search phrase"},
      {2, "<b>2</b> documents matching search phrase", "<b>2</b> documents were found with search phrase"},
  };
  for (const Case& k : cases) {
    state = SearchState{};
    state.typeBits = kSearchFulltext;
    // The pattern keeps its quotes and quoted is set beside it: the state describes the phrase
    // twice, and here both must be set by hand to agree with the PA of the query.
    state.pattern = "\"pump set\"";
    state.passes = 1;
    state.quoted = 1;
    std::vector<SearchHit> hits;
    // Separate members make the number of hits equal to the number of documents.
    for (int i = 1; i <= k.documents; ++i) hits.push_back(makeHit("docset.kvo", member(i), kSearchFulltext, "Pump set"));
    std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=%22pump%20set%22&PAOR=%22pump%20set%22&ID=docset.kvo", hits);
    EXPECT_TRUE(contains(text, k.head)) << k.documents << "\n" << text;
    EXPECT_TRUE(contains(text, k.foot)) << k.documents << "\n" << text;
  }
}

// Each case names texts that the no-hit page must contain and texts it must leave out, so a hint
// that shows up where it does not fit fails as surely as one that is missing.
TEST_F(ResultPage, NoHitHints) {
  struct Case {
    const char* query;
    const char* pattern;
    int passes;
    std::vector<std::string> present, absent;
  };
  // The offer to search anywhere in a word puts an asterisk at both ends of the pattern, so
  // "pump." is retried as *pump.* in the link. It is made for "pump" and for "pump." but not for
  // "pump.valve", whose dot stands between two words, nor for an empty pattern, which gets its own
  // message.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=FULLTEXT&PA=pump.valve", "pump.valve", 1,
       {"The character '.' in your search expression is treated as a separator by the indexer.",
        "<p><b>Please avoid using the characters:</b></p>"},
       {"anywhere in a word"}},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump.&ID=42", "pump.", 1,
       {"The character '.' in your", "<p>Search for documents matching <a href='http://localhost:9032/kivoserv?PA=*pump.*"
        "&amp;AC=SEARCH&amp;ST=FULLTEXT&amp;ID=42&amp;OD=0&amp;BA=TITLE&amp;MT=1&amp;SP=1'><b>pump.</b></a> anywhere "
        "in a word.</p>"},
       {}},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump", "pump", 1, {"anywhere in a word", "No documents matching <b>pump</b>."}, {}},
      {"AC=SEARCH&ST=FULLTEXT&PA=", "", 1, {"No search expression was provided"}, {"anywhere in a word"}},
      {"AC=SEARCH&ST=FULLTEXT&PA=a%26b", "a&b", 2,
       {"In case of a simple search, spaces are converted into logical AND operators."}, {}},
      {"AC=SEARCH&ST=Title&PA=pump", "pump", 1,
       {"By adding '*' at the first and last position in the expression"}, {}},
  };
  for (const Case& c : cases) {
    state = SearchState{};
    // Only the last case becomes a title search; the comparison is case-sensitive and looks for
    // "Title" in the query. The case with two passes stays a full-text search.
    state.typeBits = c.passes == 1 && std::string(c.query).find("Title") != std::string::npos ? kSearchTitle : kSearchFulltext;
    state.passes = c.passes;
    state.pattern = c.pattern;
    // An empty hit list is what leads to the no-hit page.
    std::string text = page(c.query, {});
    SCOPED_TRACE(c.query);
    for (const std::string& p : c.present) EXPECT_TRUE(contains(text, p)) << p << "\n" << text;
    for (const std::string& p : c.absent) EXPECT_FALSE(contains(text, p)) << p;
    // A simple search opens the help at DBsearching through top.openHelp; a document search uses
    // another chapter, as NoHitPageShowsHostilePatternsAsText shows.
    EXPECT_TRUE(contains(text, "onclick=\"top.openHelp('http://localhost:9032/kivoserv?VR=R12A&amp;FN=help.html&amp;"
                               "CH=DBsearching')\">Help</a>"));
  }
}

// Whole result pages of each kind, byte for byte from the first body tag
// (tests/data/result_pages.txt): counting, filters, library order and
// table, one row per document, the single-hit, redirect, too-many and
// no-hit pages, the summaries, sorted and grouped lists, count lines and
// context lines.
TEST_F(ResultPage, ResultPagesWhole) {
  // The cases are filled in by position, so the order of these fields matters: advanced, typeBits
  // and resultOption are all plain ints and a swap would still compile. The last three have
  // defaults, which lets most cases stop at the pattern.
  struct Case {
    const char* query;
    std::vector<SearchHit> hits;
    std::map<std::string, std::string> labels;
    int advanced, typeBits, resultOption;
    const char* pattern;
    int passes = 0, quoted = 0, mergeDuplicates = 1;
  };
  // Three kinds of label: plain, with the plus sign of a collection, and with P1A in the identity,
  // which a library table marks as preliminary.
  const std::map<std::string, std::string> three = {
      {"a.kvo", "Alpha [A 1]"}, {"b.kvo", "Beta collection [B 1]+"}, {"c.kvo", "Gamma [C 1 P1A]"}};
  // For the filter column: one label with category and status, one with a category only, and one
  // with neither.
  const std::map<std::string, std::string> filtered = {
      {"a.kvo", "Alpha [A 1] CAT: KVOCAT,0|1 STA:REL"}, {"b.kvo", "Beta [B 1] CAT: KVOCAT,0|0"}, {"c.kvo", "Gamma [C 1]"}};
  // More hits than a page lists, all on different members. Used for the document search and again
  // for the second step.
  std::vector<SearchHit> many;
  for (int i = 0; i < 3001; ++i) many.push_back(makeHit("a.kvo", member(i), kSearchTitle, "T"));
  // A hit that names the keyword it was found by. The catchword search and the search from a link
  // both use it.
  SearchHit keyword = makeHit("a.kvo", member(7), kSearchCatchword, "Seal guide", "1");
  keyword.keywordList = {"seal ring"};
  // Changes a copy of a hit and returns it, so that a hit with extra fields can be written inside
  // an initializer list. The change has to take its hit by reference, or it would be lost.
  auto with = [](SearchHit h, auto change) {
    change(h);
    return h;
  };
  // A line the daemon only counted (a relayed summary).
  auto counted = [](const std::string& library, int hitType, long count) {
    SearchHit h = makeHit(library, "", hitType, "");
    h.comment.clear();
    h.isHitLine = false;
    h.count = count;
    return h;
  };
  // The hits of one library as a grouped full-text search finds them: a
  // title, a keyword, a topic and body text with context lines.
  const std::vector<SearchHit> grouped = {
      with(makeHit("a.kvo", member(1), kSearchTitle, "Pump guide"),
           [](SearchHit& h) { h.comment += " SUBTITLE: \"Sub <1>\" ENGTITLE: \"English guide\""; }),
      with(makeHit("a.kvo", member(2), kSearchOtherCatchword, "Seal book", "1"),
           [](SearchHit& h) { h.keywordList = {"pump seal|seal ring"}; }),
      with(makeHit("a.kvo", member(3), kSearchTopic, "Pump manual"),
           [](SearchHit& h) {
             // One string holds two topics, each followed by its own target, with bars between all
             // the parts.
             h.topicRank = "1";
             h.topicList = {"Pump start|c4|Pump stop|c5"};
           }),
      with(makeHit("a.kvo", member(1), kSearchFulltext, "Pump guide"),
           [](SearchHit& h) { h.context = "... the <b>pump</b> starts ..."; }),
      with(makeHit("a.kvo", member(4), kSearchFulltext, "Valve list"),
           [](SearchHit& h) {
             h.context = "... a <b>pump</b> valve ...";
             h.comment += " CTW: \"Valve\" EXTN: \"xls\"";
           }),
      with(makeHit("a.kvo", member(5, "19082"), kSearchFulltext, "Short"), [](SearchHit& h) { h.context = "abc"; }),
  };
  // After the labels a case reads advanced, typeBits, resultOption and pattern, then optionally
  // passes, quoted and mergeDuplicates. The ending "pump", 4, 0, 0 of the grouped cases thus means
  // four passes, no phrase and no merging. Only the single-hit title search over a.kvo sets
  // resultOption.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump&ID=a.kvo",
       {makeHit("a.kvo", kDesc, kSearchTitle, "Pump guide"), makeHit("a.kvo", kDesc, kSearchFulltext, "Pump guide"),
        makeHit("a.kvo", member(2), kSearchFulltext, "Other pump")},
       three, 0, kSearchFulltext | kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=Title&PA=pump&OD=9&BA=TITLE",
       {makeHit("c.kvo", member(3), kSearchTitle, "Three"), makeHit("a.kvo", member(1), kSearchTitle, "One"),
        makeHit("b.kvo", member(2), kSearchTitle, "Two"), makeHit("a.kvo", member(4), kSearchTitle, "Four")},
       three, 0, kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=DocSearch&PROFILE=0&LIBIDS=%22c.kvo%20b.kvo%20a.kvo%20%22&PAT=pump&SP=1",
       {makeHit("b.kvo", member(1), kSearchTitle, "Pump"), makeHit("b.kvo", member(2), kSearchTitle, "Valve")}, three,
       1, kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=AdvSearch&MLIDS=a.kvo&PA=pump&PAOR=pump&SL=a'b",
       {makeHit("a.kvo", kDesc, kSearchTitle, "Pump")}, three, 1, kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=Title&PA=pump&ID=a.kvo", {makeHit("a.kvo", kDesc, kSearchTitle, "Pump")}, three, 0, kSearchTitle,
       1, "pump"},
      {"ac=search&LD=1&ST=FULLTEXT&PA=pump&PAOR=pump&FT=x", {makeHit("a.kvo", kDesc, kSearchFulltext, "Pump")}, three,
       0, kSearchFulltext, 0, "pump"},
      {"AC=SEARCH&ST=DocSearch&PA=pump&PAOR=pump", many, three, 1, kSearchFulltext, 0, "pump"},
      {"AC=SEARCH&ST=Title&PA=pump&DO=COD&MT=1",
       {makeHit("a.kvo", member(1, "19082"), kSearchTitle, "Cod doc"),
        makeHit("a.kvo", member(2, "1551"), kSearchTitle, "Desc doc")},
       three, 0, kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=Catchword&PA=seal",
       {makeHit("a.kvo", member(7), kSearchOtherCatchword, "Seal guide"), keyword,
        makeHit("a.kvo", member(8), kSearchCatchword, "Cap")},
       three, 0, kSearchCatchword, 0, "seal"},
      {"AC=SEARCH&ST=FULLTEXT&PA=%A4%DD%A4%F3&PAOR=%A4%DD%A4%F3&EX=html",
       {makeHit("a.kvo", kDesc, kSearchFulltext, "Pump"), makeHit("a.kvo", "1_1551-KVO7654321_1Uen.A.pdf", kSearchFulltext, "Pdf")},
       three, 0, kSearchFulltext, 0, "\xa4\xdd\xa4\xf3"},
      // The no-hit page whole, of a simple and of a document search.
      {"AC=SEARCH&ST=FULLTEXT&PA=pump%20valve&PAOR=pump%20valve&ID=a.kvo", {}, three, 0, kSearchFulltext, 0,
       "pump valve", 1},
      {"AC=SEARCH&ST=DocSearch&PROFILE=0&LIBIDS=%22a.kvo%20b.kvo%20%22&PA=pump&PAOR=pump&PAT=guide", {}, three, 1,
       kSearchFulltext | kSearchTitle, 0, "pump", 2},
      // An advanced search over two libraries: its library table with the
      // filter column, the heads of the libraries and every pattern in the
      // summaries.
      {"AC=SEARCH&ST=AdvSearch&SL=s&ID=%22a.kvo%20b.kvo%20%22&PA=pump%20valve&PAOR=pump%20valve&PAT=guide&PAC=seal&PAD=1551",
       {makeHit("a.kvo", member(1), kSearchTitle, "Pump guide"), makeHit("b.kvo", member(2), kSearchFulltext, "Valve"),
        makeHit("a.kvo", member(3), kSearchFulltext, "Seal")},
       filtered, 1, kSearchFulltext | kSearchTitle | kSearchCatchword | kSearchDocno, 0, "pump valve", 1},
      // An advanced search of a quoted phrase in body text only.
      {"AC=SEARCH&ST=AdvSearch&PA=%22pump%20set%22&PAOR=%22pump%20set%22&DB=a.kvo",
       {with(makeHit("a.kvo", member(1), kSearchFulltext, "Pump set"), [](SearchHit& h) { h.context = "the pump set"; })},
       three, 1, kSearchFulltext, 0, "\"pump set\"", 1, 1},
      // A quick search of a quoted phrase with one hit: its head and foot
      // count it as one.
      {"AC=SEARCH&ST=FULLTEXT&PA=%22pump%20set%22&PAOR=%22pump%20set%22&ID=a.kvo",
       {with(makeHit("a.kvo", member(1), kSearchFulltext, "Pump set"), [](SearchHit& h) { h.context = "the pump set"; })},
       three, 0, kSearchFulltext, 0, "\"pump set\"", 1, 1},
      // Grouped by index, with context lines and all titles, and the same
      // hits sorted by type.
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump&ID=a.kvo&STB=1&SP=1&MT=1", grouped, three, 0,
       kSearchFulltext | kSearchTitle | kSearchCatchword | kSearchTopic, 0, "pump", 4, 0, 0},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump&ID=a.kvo&OD=9&BA=TYPE&SP=1", grouped, three, 0,
       kSearchFulltext | kSearchTitle | kSearchCatchword | kSearchTopic, 0, "pump", 4, 0, 0},
      // A second step over three libraries, by identity, with the lines the
      // daemon only counted.
      {"AC=SEARCH&ST=Title&PA=pump&STB=2&OD=1&BA=IDENTITY",
       {makeHit("b.kvo", member(9), kSearchTitle, "Pump nine"), makeHit("a.kvo", member(2), kSearchTitle, "Pump two"),
        counted("c.kvo", kSearchFulltext, 40), makeHit("a.kvo", member(1), kSearchTitle, "Pump one"),
        counted("c.kvo", kSearchTitle, 7), counted("a.kvo", kSearchCatchword, 3), counted("b.kvo", kSearchDocno, 2)},
       three, 0, kSearchTitle, 0, "pump"},
      // A search from a link (title and keyword, no action).
      {"TI=pump&CW=seal", {makeHit("a.kvo", member(1), kSearchTitle, "Pump"), keyword}, three, 0,
       kSearchTitle | kSearchCatchword, 0, "pump"},
      // A document search over every library: no filter column.
      {"AC=SEARCH&ST=DocSearch&PROFILE=0&LIBIDS=*.kvo&PA=pump&PAOR=pump",
       {makeHit("a.kvo", member(1), kSearchFulltext, "One"), makeHit("c.kvo", member(2), kSearchFulltext, "Two")},
       filtered, 1, kSearchFulltext, 0, "pump", 1},
      // Too many in a second step.
      {"AC=SEARCH&ST=Title&PA=pump&STB=2", many, three, 0, kSearchTitle, 0, "pump"},
      // An advanced search over title and keyword keeps what both found.
      {"AC=SEARCH&ST=AdvSearch&PAT=pump&PAC=seal&DB=a.kvo",
       {makeHit("a.kvo", member(1), kSearchTitle, "Both"), makeHit("a.kvo", member(1), kSearchCatchword, "Both"),
        makeHit("a.kvo", member(2), kSearchTitle, "Title only")},
       three, 1, kSearchTitle | kSearchCatchword, 0, "pump", 2},
      // A Japanese document makes the page EUC-JP.
      {"AC=SEARCH&ST=Title&PA=pump", {makeHit("a.kvo", "1_1551-KVO1234567_1Uja.A.html", kSearchTitle, "Pump")},
       three, 0, kSearchTitle, 0, "pump"},
  };
  std::string all;
  for (const Case& k : cases) {
    state = SearchState{};
    state.advanced = k.advanced;
    state.typeBits = k.typeBits;
    state.pattern = k.pattern;
    state.passes = k.passes;
    state.quoted = k.quoted;
    state.mergeDuplicates = k.mergeDuplicates;
    long result = 0;
    // The hits are copied from the case, and the returned number goes into the case's head line,
    // so a changed return value shows up even when the page stays the same.
    const std::string text = page(k.query, k.hits, k.labels, k.resultOption, &result);
    // Everything before the body tag is left out, so the page's head is not pinned here. A
    // redirect has no body tag and is kept whole, header lines included.
    const size_t body = text.find("<body");
    all += std::string("==CASE ") + k.query + " -> " + std::to_string(result) + "\n" +
           (body == std::string::npos ? text : text.substr(body)) + "\n";
  }
  EXPECT_EQ(all, embedded::result_pages_txt);
}

// The no-hit part of the page of each kind of search, byte for byte
// (tests/data/nohit_pages.txt): its summary, hints, retry link, notes and
// help link.
TEST_F(ResultPage, NoHitPagesWhole) {
  // No hits and no labels here, as the pages are empty and the daemon is given no library to know.
  // The order differs from the cases of ResultPagesWhole: passes comes before typeBits.
  struct Case {
    const char* query;
    int advanced, passes, typeBits, quoted;
    const char* pattern;
  };
  // The pattern has to be the decoded PA of the query, since the state is not filled from the
  // request for it: a%26b goes with "a&b", and the escaped Japanese bytes go with the same bytes
  // written as hex.
  const std::vector<Case> cases = {
      {"AC=SEARCH&ST=FULLTEXT&PA=pump&ID=42&MT=0", 0, 1, kSearchFulltext, 0, "pump"},
      {"AC=SEARCH&ST=FULLTEXT&PA=pump.valve&DB=a.kvo", 0, 1, kSearchFulltext, 0, "pump.valve"},
      {"AC=SEARCH&ST=FULLTEXT&PA=a%26b", 0, 2, kSearchFulltext | kSearchTitle, 0, "a&b"},
      {"AC=SEARCH&ST=FULLTEXT&PA=%22two%20words%22&PAOR=%22two%20words%22&STB=1", 0, 1, kSearchFulltext, 1,
       "\"two words\""},
      {"AC=SEARCH&ST=FULLTEXT&PA=", 0, 1, kSearchFulltext, 0, ""},
      {"AC=SEARCH&ST=Title&PA=pump", 0, 1, kSearchTitle, 0, "pump"},
      {"AC=SEARCH&ST=Title&PA=*pump", 0, 1, kSearchTitle, 0, "*pump"},
      {"AC=SEARCH&ST=DOCNO&PA=123", 0, 1, kSearchDocno, 0, "123"},
      {"AC=SEARCH&ST=CATCHWORD&PA=valve", 0, 1, kSearchCatchword, 0, "valve"},
      {"AC=SEARCH&ST=FULLTEXT&PA=%A4%DD%A4%F3&PAOR=%A4%DD%A4%F3", 0, 1, kSearchFulltext, 0, "\xa4\xdd\xa4\xf3"},
      {"AC=SEARCH&ST=AdvSearch&PA=pump&PAT=t%3Cx&PAC=k&PAD=1*&SL=s&DB=a.kvo", 1, 1, kSearchFulltext, 0, "pump"},
      {"AC=SEARCH&ST=DocSearch&PA=pump&PAOR=pump&LIBIDS=%22a.kvo%20%22&SP=0", 1, 1, kSearchFulltext, 0, "pump"},
      {"AC=SEARCH&ST=DocSearch&PA=a%20b&PAOR=a%20%7C%20b", 1, 2, kSearchFulltext | kSearchTitle, 0, "a b"},
      {"AC=SEARCH&ST=AdvSearch&PA=x&PAOR=%22q%20r%22&LLF=1&PAT=y", 1, 1, kSearchFulltext, 1, "x"},
      {"AC=SEARCH&ST=AdvSearch&PA=a%20%26%20b&PAOR=a%20%26%20b", 1, 1, kSearchFulltext, 0, "a & b"},
      {"AC=SEARCH&ST=FULLTEXT&PA=a%22b%20c%22%7Cd", 0, 1, kSearchFulltext, 0, "a\"b c\"|d"},
      {"AC=SEARCH&ST=FULLTEXT&PA=x.%22y%20z%22", 0, 1, kSearchFulltext, 0, "x.\"y z\""},
  };
  std::string all;
  for (const Case& k : cases) {
    state = SearchState{};
    state.advanced = k.advanced;
    state.passes = k.passes;
    state.typeBits = k.typeBits;
    state.quoted = k.quoted;
    state.pattern = k.pattern;
    const std::string text = page(k.query, {}, {});
    // The part compared starts at this row; what stands above it on the page is not pinned.
    const size_t from = text.find("<tr><td class=\"zR\" colspan=\"3\">");
    // Stops the test here because substr would throw when given npos. page() has already cleaned
    // up its request, so nothing is left open.
    ASSERT_NE(from, std::string::npos) << k.query;
    all += std::string("==CASE ") + k.query + "\n" + text.substr(from) + "\n";
  }
  EXPECT_EQ(all, embedded::nohit_pages_txt);
}

// state.pattern stays empty on purpose for reading this test: the patterns shown come from the
// request through state.query. For the body text the page shows PAOR and not PA, which is only x
// here.
TEST_F(ResultPage, NoHitPageShowsHostilePatternsAsText) {
  state.advanced = 1;
  state.passes = 2;
  std::string text = page("AC=SEARCH&ST=DocSearch&PA=x&PAOR=%3C%2Fscript%3E%22&PAT=%3Cimg%20src%3Dx%3E&PAC=%27k%27",
                          {});
  EXPECT_TRUE(contains(text, "<b>No documents matching search pattern:</b>")) << text;
  EXPECT_TRUE(contains(text, "<tr><td class=\"sf\">document body text: <b> &lt;/script&gt;&quot; </b>&nbsp;</td></tr>"));
  EXPECT_TRUE(contains(text, "<tr><td class=\"sf\">title: <b> &lt;img src=x&gt; </b>&nbsp;</td></tr>"));
  // Single quotes are escaped as well, so a pattern cannot end an attribute or a script string
  // written in single quotes.
  EXPECT_TRUE(contains(text, "keyword: <b> &#39;k&#39; </b>"));
  // The check includes the quote that follows in the pattern, because a page may well contain
  // plain closing script tags of its own.
  EXPECT_FALSE(contains(text, "</script>\""));
  EXPECT_FALSE(contains(text, "<img src=x>"));
  // Help of document searches follows the help setting.
  EXPECT_TRUE(contains(text, "onclick=\"openHelp('http://localhost:9032/kivoserv?VR=R12A&amp;FN=help.html&amp;CH=LBmultiple')\""));
}

// Only b.kvo has hits, but the libraries without any were chosen too and must still be listed,
// with a count of 0. The list names them as c, b, a, so the order checked below, Alpha, Beta,
// Gamma, must come from their titles.
TEST_F(ResultPage, ChosenLibrariesWithoutHitsAndLinkMode) {
  state.advanced = 1;
  state.typeBits = kSearchTitle;
  std::string text = page("AC=SEARCH&ST=DocSearch&PROFILE=0&LIBIDS=%22c.kvo%20b.kvo%20a.kvo%20%22&PAT=pump",
                          {makeHit("b.kvo", member(1), kSearchTitle, "Pump"), makeHit("b.kvo", member(2), kSearchTitle, "Valve")},
                          {{"a.kvo", "Alpha [A 1]"}, {"b.kvo", "Beta [B 1]"}, {"c.kvo", "Gamma [C 1 P1A]"}});
  const size_t a = text.find("Alpha</span>"), b = text.find("#b.kvo|B 1"), g = text.find("Gamma</span>");
  // The positions are asserted before they are compared: npos is the largest value of its type, so
  // a missing Beta would otherwise pass the first comparison.
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(g, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, g);
  EXPECT_TRUE(contains(text, "<td class=\"c3\" align=\"right\"><b>0</b> &nbsp;</td>"));
  // The P1A in Gamma's identity brings the preliminary mark, and the identity itself is left out
  // of the name shown.
  EXPECT_TRUE(contains(text, "Gamma</span>\n<span class='a3'> &nbsp;<font color='#ee4444'>[Preliminary]</font></span>"));
  // In this kind of search the documents open through LINKEXT, which carries the library's
  // identity with its blank written as a plus sign. The right-click hint of the ordinary library
  // table must be absent.
  EXPECT_TRUE(contains(text, "<a href=\"voz:/kivo?AC=LINKEXT&amp;LI=B+1&amp;DB=b.kvo&amp;FN="));
  EXPECT_FALSE(contains(text, "Right-click to open it"));
}

TEST_F(ResultPage, JapaneseNoteInTheCharacterSetOfThePage) {
  // Two bytes for each character, the same six bytes that the query below carries percent-encoded.
  const std::string hiragana = "\xa4\xdd\xa4\xf3\xa4\xd7";  // three hiragana in EUC-JP
  state.typeBits = kSearchFulltext;
  state.pattern = hiragana;
  std::string text = page("AC=SEARCH&ST=FULLTEXT&PA=%A4%DD%A4%F3%A4%D7&PAOR=%A4%DD%A4%F3%A4%D7",
                          {makeHit("docset.kvo", kDesc, kSearchFulltext, "Pump")});
  // The only hit is not a Japanese document, so the character set of the page follows from the
  // pattern here.
  EXPECT_TRUE(contains(text, "charset=euc-jp"));
  EXPECT_TRUE(contains(text, "<tr><td class=\"ca\">Please note that search query contained Hiragana/Kanji"));
  EXPECT_TRUE(contains(text, "<tr><td class=\"ca\">\xa1\xca"));  // the note in parentheses, EUC-JP
  // The same hit with an ASCII pattern must bring no note, which shows that the note depends on
  // the pattern and not on the document. typeBits is still set from above.
  state.pattern = "pump";
  text = page("AC=SEARCH&ST=FULLTEXT&PA=pump&PAOR=pump", {makeHit("docset.kvo", kDesc, kSearchFulltext, "Pump")});
  EXPECT_FALSE(contains(text, "Hiragana"));
}

}  // namespace
}  // namespace kivo::test
