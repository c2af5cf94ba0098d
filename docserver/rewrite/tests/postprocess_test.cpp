// Post-processing of document pages in process: small fixture pages in, the
// exact page out.
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/tests/pagerequest.h"
#include "docserver/rewrite/highlight.h"
#include "docserver/rewrite/linkrewrite.h"
#include "docserver/rewrite/postprocess.h"
#include "docserver/rewrite/treescript.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kivo {
namespace {

// Expected links begin with this address. No test sets it before processing a page, so the handler
// from test::pageRequest has to report the same one.
const std::string kSelf = "http://localhost:9032/kivoserv";
// Phrase hits open with this fixed tag, although request() sets <em> for the highlight. Only the
// marks of single words take the highlight texts of the settings.
const std::string kMarkStart = "<font style=\"background-color:#ffeeaa\">";

// A parsed request without frame synchronisation or body attributes, so
// that expected pages stay short; highlight texts <em> and </em>.
test::PageHandler request(const std::string& query, uint32_t flags = kKivoservFlags & ~kFlagFrameSync) {
  // The flags argument replaces the whole set. A test that needs frame synchronisation passes
  // kKivoservFlags itself, and one that adds a flag has to repeat the masking of the default.
  auto h = test::pageRequest(query, flags);
  h.settings->highlightStart = "<em>";
  h.settings->highlightEnd = "</em>";
  return h;
}

// Loads a page as the response document and may be called again on the same handler. ASSERT_EQ
// needs a void function and leaves only this helper when it fails, so a caller still runs on after
// a failed allocation.
void setDocument(CgiHandler& h, const std::string& page) {
  ASSERT_EQ(h.allocDocBuffer(page.size()), 1);
  std::memcpy(h.state().doc.data(), page.data(), page.size());
}

// The post-processed page, or "FAILED: <error>".
std::string processed(CgiHandler& h, const std::string& page) {
  // The search is read from the request itself; tests that hand over another one call postprocess
  // directly. The output is copied into a string, so the result outlives the handler, which the
  // overload below destroys on return.
  setDocument(h, page);
  if (!postprocess(h, SearchQuery::fromRequest(h))) return std::string("FAILED: ") + h.state().errorText();
  return std::string(h.state().output.text());
}

// A new handler for each call, so no flags or settings pass from one page to the next.
std::string processed(const std::string& query, const std::string& page) {
  auto h = request(query);
  return processed(*h, page);
}

// The query is a bare pointer, so a string whose c_str() is used in a row has to live until
// runTable returns, as q does in LinkPlaceholders.
struct Case {
  const char* name;
  const char* query;
  std::string page;
  std::string expected;
};

// Uses EXPECT_EQ, so one failing row does not hide the rows after it; the name tells which row
// failed.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(processed(c.query, c.page), c.expected) << c.name;
  }
}

// A "voz:/kivo?" link becomes the server's own address, completed with the ID and DB of the
// request unless the link brings its own. Inside a tag the added separators are written "&amp;",
// inside a script "&"; the link's own "&" stays as it is. So "AC=LINK&FN=a.html" in an href
// becomes "?ID=12&amp;DB=LIB1&amp;AC=LINK&FN=a.html".
TEST(Postprocess, LinkPlaceholders) {
  const std::string q = "ID=12&DB=LIB1&FN=x.html";
  // A built-in image name turns into its number, here CL.gif into IM=106; a name that is too long
  // or unknown falls back to the ordinary completion. A path other than lower-case "kivo" only has
  // "voz:" changed to "http:". With OP=100 in the request, the whole link shrinks to the file name
  // in its FN.
  runTable({
      {"quoted href", q.c_str(), "<a href=\"voz:/kivo?AC=LINK&FN=a.html\">a</a>",
       "<a href=\"" + kSelf + "?ID=12&amp;DB=LIB1&amp;AC=LINK&FN=a.html\">a</a>"},
      {"inside a script", q.c_str(), "<script>var u='voz:/kivo?AC=LINK&FN=a.html';</script>",
       "<script>var u='" + kSelf + "?ID=12&DB=LIB1&AC=LINK&FN=a.html';</script>"},
      {"own ID, DB and OP", q.c_str(), "<a href=\"voz:/kivo?ID=3&DB=x&OP=1&FN=a\">",
       "<a href=\"" + kSelf + "?ID=3&DB=x&OP=1&FN=a\">"},
      {"IM gets neither ID nor DB", q.c_str(), "<img src=\"voz:/kivo?AC=TBIMG&IM=5\">",
       "<img src=\"" + kSelf + "?AC=TBIMG&IM=5\">"},
      {"built-in image", q.c_str(), "<img src='voz:/kivo?ac=image&FN=CL.gif'>",
       "<img src='" + kSelf + "?VR=R12A&amp;AC=TBIMG&amp;IM=106'>"},
      {"image name too long", q.c_str(), "<img src='voz:/kivo?ac=image&FN=ABCDEFGHIJK.gif'>",
       "<img src='" + kSelf + "?ID=12&amp;DB=LIB1&amp;ac=image&FN=ABCDEFGHIJK.gif'>"},
      {"unknown image", q.c_str(), "<img src='voz:/kivo?ac=image&FN=CLX.gif'>",
       "<img src='" + kSelf + "?ID=12&amp;DB=LIB1&amp;ac=image&FN=CLX.gif'>"},
      {"toolbar", q.c_str(), "<a href=\"voz:/kivo?AC=TOOLBAR&TB=0\">", "<a href=\"" + kSelf + "?AC=TOOLBAR&TB=0\">"},
      {"upper-case KIVO", q.c_str(), "<a href=\"voz:/KIVO?AC=LINK\">", "<a href=\"http:/KIVO?AC=LINK\">"},
      {"not kivo", q.c_str(), "<a href=\"voz:/other/x.html\">", "<a href=\"http:/other/x.html\">"},
      {"http:/kivo completes too", q.c_str(), "<a href=\"http:/kivo?FN=a\">",
       "<a href=\"" + kSelf + "?ID=12&amp;DB=LIB1&amp;FN=a\">"},
      {"option bits", "ID=12&OP=80", "<a href=\"voz:/kivo?FN=a\">", "<a href=\"" + kSelf + "?OP=80&amp;ID=12&amp;FN=a\">"},
      {"export", "DB=x&OP=100", "<a href=\"voz:/kivo?AC=LINK&FN=b.html&DB=x\">b</a>", "<a href=\"b.html\">b</a>"},
      {"export without DB", "OP=100", "<a href=\"voz:/kivo?AC=LINK&FN=b.html\">b</a>", "<a href=\"b.html\">b</a>"},
  });
}

TEST(Postprocess, NoPlaceholderReachesTheBrowser) {
  // Covers the forms that are easy to miss: an upper-case prefix, an href without quotes, and a
  // doubled prefix in plain text, where replacing the first must not leave the second behind.
  std::string page = "<html><head><script>var a='voz:/kivo?AC=X';</script></head><body>"
                     "<a href=\"VOZ:/kivo?FN=1\">1</a><a href=voz:/kivo?FN=2>2</a>voz:/voz:/kivo</body></html>";
  std::string out = processed("DB=lib", page);
  EXPECT_EQ(out.find("voz:"), std::string::npos) << out;
  EXPECT_EQ(out.find("VOZ:"), std::string::npos) << out;
  // A value without quotes still counts as inside a tag, so the added separator is "&amp;" here
  // too.
  EXPECT_NE(out.find("<a href=" + kSelf + "?DB=lib&amp;FN=2>2</a>"), std::string::npos) << out;
}

// Numbering begins at the <!--@BODY--> comment; headings before it get no anchor and use up no
// number. In the third row the deleted heading gets _DC2 and the next ordinary one still gets _C2,
// so a deleted heading does not advance the ordinary count.
TEST(Postprocess, ChapterAnchorsAfterTheBodyMarkerOnly) {
  const std::string chapter = "<h2><span class=\"CHAPNUMBER\">1</span> One</h2>";
  // The expected tag reads "<body >" because the pass puts a space after the tag name, where body
  // attributes go, even when there are none.
  runTable({
      {"no marker", "", "<body>" + chapter + "</body>", "<body >" + chapter + "</body>"},
      {"before and after the marker", "",
       "<body><h1><span class=\"CHAPNUMBER\">0</span></h1><!--@BODY-->" + chapter,
       "<body ><h1><span class=\"CHAPNUMBER\">0</span></h1><!--@BODY--><h2><a name=\"_C1\"></a><span "
       "class=\"CHAPNUMBER\">1</span> One</h2>"},
      {"deleted headings count apart", "",
       "<body><!--@BODY--><h2><span class=\"CHAPNUMBER\">1</span></h2><del class=\"atictdel\"><h2><span "
       "class=\"CHAPNUMBER\">2</span></h2></del><h3><a class=\"reference\" href=\"#r\">R</a></h3>",
       "<body ><!--@BODY--><h2><a name=\"_C1\"></a><span class=\"CHAPNUMBER\">1</span></h2><del "
       "class=\"atictdel\"><h2><a name=\"_DC2\"></a><span class=\"CHAPNUMBER\">2</span></h2></del><h3><a "
       "class=\"reference\" href=\"#r\"><a name=\"_C2\"></a>R</a></h3>"},
      {"glossary class", "", "<body><!--@BODY--><h4><a class=\"glossary\">G</a></h4>",
       "<body ><!--@BODY--><h4><a class=\"glossary\"><a name=\"_C1\"></a>G</a></h4>"},
  });
}

// Hits are numbered in page order, not in the order of the query: "pump valve" on the text "valve
// pump" gives valve number 1. Only whole words count, and a hyphen joins a word, so "safety-valve"
// is no hit for "valve".
TEST(Postprocess, SearchWordMarks) {
  // Builds the usual mark, a numbered anchor around the word inside the highlight. Two rows
  // differ: within a link the anchor stands empty before the link, as anchors cannot nest, and an
  // instant search leaves out the highlight.
  auto marked = [](int n, const std::string& word) {
    return "<em><a name=\"SearchMatch" + std::to_string(n) + "\" class=\"csm\">" + word + "</a></em>";
  };
  // Some literals are split after \xFC because the letter f that follows would otherwise be read
  // as another digit of the hex escape.
  runTable({
      {"plain word", "FT=valve", "<body><p>Valve, VALVE, valves, safety-valve.</p></body>",
       "<body ><p>" + marked(1, "Valve") + ", " + marked(2, "VALVE") + ", valves, safety-valve.</p></body>"},
      {"trailing wildcard", "FT=val*", "<body>valve values oval</body>",
       "<body >" + marked(1, "valve") + " " + marked(2, "values") + " oval</body>"},
      {"leading wildcard", "FT=*lve", "<body>a valve</body>", "<body >a " + marked(1, "valve") + "</body>"},
      {"negated word", "FT=ab%20!cd", "<body>AB cd</body>", "<body >" + marked(1, "AB") + " cd</body>"},
      {"two words", "FT=pump%20valve", "<body>valve pump</body>",
       "<body >" + marked(1, "valve") + " " + marked(2, "pump") + "</body>"},
      // The hits of titles, topics and keywords open marked as body-text hits.
      {"PA of a title hit", "PA=pump&ST=Title", "<body>pump</body>", "<body >" + marked(1, "pump") + "</body>"},
      {"PA of a topic hit", "PA=pump&ST=Topictitle", "<body>pump</body>", "<body >" + marked(1, "pump") + "</body>"},
      {"PA of a keyword hit", "PA=pump&ST=Catchword", "<body>pump</body>", "<body >" + marked(1, "pump") + "</body>"},
      {"PA of a document number hit", "PA=110&ST=DocNo", "<body>110</body>", "<body >110</body>"},
      {"FT with a title search", "FT=pump&ST=Title", "<body>pump</body>", "<body >" + marked(1, "pump") + "</body>"},
      {"not in tags or before the body", "FT=pump", "<title>pump</title><body><a title=\"pump\">x</a></body>",
       "<title>pump</title><body ><a title=\"pump\">x</a></body>"},
      {"not in scripts", "FT=pump", "<body><script>var pump = 1;</script></body>",
       "<body ><script>var pump = 1;</script></body>"},
      {"inside a link", "FT=pump", "<body><a href=\"p.html\">the pump</a></body>",
       "<body ><a name=\"SearchMatch1\" class=\"csm\"></a><a href=\"p.html\">the <em>pump</em></a></body>"},
      {"not in an entity", "FT=amp", "<body>a &amp; amp</body>", "<body >a &amp; " + marked(1, "amp") + "</body>"},
      {"only after the body marker", "FT=pump", "<body>pump<!--@BODY-->pump</body>",
       "<body >pump<!--@BODY-->" + marked(1, "pump") + "</body>"},
      // Latin-1 text: accented letters fold and belong to their words.
      {"accented word", "FT=%E9t%E9", "<body>\xC9t\xE9 \xE9t\xE9s</body>",
       "<body >" + marked(1, "\xC9t\xE9") + " \xE9t\xE9s</body>"},
      {"German words, sent as UTF-8", "FT=pr%C3%BCfen%20St%C3%B6r*",
       "<body>Pr\xFC" "fen Sie die St\xF6rmeldungen, nicht die Pr\xFC" "fung.</body>",
       "<body >" + marked(1, "Pr\xFC" "fen") + " Sie die " + marked(2, "St\xF6rmeldungen") + ", nicht die Pr\xFC" "fung.</body>"},
      {"no hit inside an accented word", "FT=fung", "<body>Pr\xFC" "fung</body>", "<body >Pr\xFC" "fung</body>"},
      {"instant search: numbered only", "FT=pump&ST=instant", "<body>pump</body>",
       "<body ><a name=\"SearchMatch1\" class=\"csm\">pump</a></body>"},
  });
}

// A request of a system set to EUC-JP text.
std::string processedEuc(const std::string& query, const std::string& page) {
  // Without these two settings the text is taken as Latin-1, where the second byte of a pair can
  // be folded like a letter: the Preparation test shows %C6%FC becoming \xC6\xDC there.
  auto h = request(query);
  h.settings->charEncodingSet = true;
  h.settings->charEncoding = "EUC-JP";
  return processed(*h, page);
}

// Kanji need no word boundary: the hit is marked although another character follows it directly.
TEST(Postprocess, EucJapaneseWords) {
  // "nihon" (two kanji) in a page of EUC-JP pairs.
  const std::string nihon = "\xC6\xFC\xCB\xDC";
  // The same four bytes as nihon, percent-encoded; the two have to change together.
  const std::string query = "FT=%C6%FC%CB%DC";
  // Hides the function of the same name for the rest of this test, so each call below runs with
  // the EUC-JP settings.
  auto processed = processedEuc;
  std::string out = processed(query, "<body><p>" + nihon + "\xB8\xEC</p></body>");
  EXPECT_EQ(out, "<body ><p><em><a name=\"SearchMatch1\" class=\"csm\">" + nihon + "</a></em>\xB8\xEC</p></body>");
  // The same bytes across two characters are no hit.
  std::string shifted = "<body><p>\xB0\xC6\xFC\xCB\xDC\xA1</p></body>";
  // The bytes pair up as B0C6, FCCB and DCA1, so the four bytes of the word start in the middle of
  // a character. substr(6) cuts off "<body>", which comes out as "<body >".
  EXPECT_EQ(processed(query, shifted), "<body >" + shifted.substr(6));
  // After the first "/h2" kanji words are no longer marked.
  std::string later = processed(query, "<body><h2>" + nihon + "</h2>" + nihon + "</body>");
  EXPECT_EQ(later.find("SearchMatch2"), std::string::npos) << later;
  EXPECT_NE(later.find("SearchMatch1"), std::string::npos) << later;
}

// A phrase matches across "&nbsp;", a line break or a tag, and without regard to case, but its
// last word has to be whole: "fuel pumps" is no hit. Titles and scripts are left alone, as with
// single words.
TEST(Postprocess, PhraseMarks) {
  // A phrase hit has an empty anchor in front of it, unlike a word hit, whose anchor encloses the
  // text.
  auto anchor = [](int n) { return "<a name=\"SearchMatch" + std::to_string(n) + "\" class=\"csm\"></a>"; };
  const std::string end = "</font>";
  std::string out = processed("FT=%22fuel%20pump%22",
                              "<html><title>fuel pump</title><body><script>x='fuel pump'</script>"
                              "fuel&nbsp;pump, Fuel\npump and fuel <b>pump</b>. fuel pumps</body></html>");
  // The third hit runs into a <b> element, so it gets two font elements, one on each side of the
  // tag, to keep the nesting valid. It still counts as one hit with one anchor.
  EXPECT_EQ(out, "<html><title>fuel pump</title><body ><script>x='fuel pump'</script>" + anchor(1) + kMarkStart +
                     "fuel&nbsp;pump" + end + ", " + anchor(2) + kMarkStart + "Fuel\npump" + end + " and " +
                     anchor(3) + kMarkStart + "fuel " + end + "<b>" + kMarkStart + "pump" + end + "</b>. fuel pumps</body></html>");
}

TEST(Postprocess, MarkingOff) {
  auto h = request("FT=pump", (kKivoservFlags & ~kFlagFrameSync) | kFlagNoMarking);
  EXPECT_EQ(processed(*h, "<body>pump</body>"), "<body >pump</body>");
  // The quotes (%22) make this a phrase, which is marked differently from single words, so the
  // flag has to stop both kinds. Neither highlight nor anchor may appear.
  auto phrase = request("FT=%22a%20pump%22", (kKivoservFlags & ~kFlagFrameSync) | kFlagNoMarking);
  EXPECT_EQ(processed(*phrase, "<body>a pump</body>"), "<body >a pump</body>");
}

TEST(Postprocess, ResponsesThatAreNotPages) {
  auto pdf = request("DB=x&FN=a.pdf");
  pdf->state().contentType = "application/pdf";
  std::string bytes("%PDF-1.4 voz:/kivo?x <body>\x00\x84", 28);
  setDocument(*pdf, bytes);
  // Another content type counts as success but makes no output: the response remains in doc, byte
  // for byte. Whoever sends the result has to check whether output exists.
  EXPECT_EQ(postprocess(*pdf, SearchQuery::fromRequest(*pdf)), 1);
  EXPECT_FALSE(pdf->state().output.exists());
  EXPECT_EQ(std::string(pdf->state().doc.text()), bytes);

  auto svg = request("DB=x");
  // SVG is not passed through like the PDF above: its links are completed by the same rules as
  // those of an HTML page.
  svg->state().contentType = "image/svg+xml";
  EXPECT_EQ(processed(*svg, "<svg><a href=\"voz:/kivo?FN=a\"/></svg>"),
            "<svg><a href=\"" + kSelf + "?DB=x&amp;FN=a\"/></svg>");
}

TEST(Postprocess, EdgesOfTheDocument) {
  EXPECT_EQ(processed("", ""), "");
  EXPECT_EQ(processed("", "x"), "x");
  EXPECT_EQ(processed("", "<"), "<");
  EXPECT_EQ(processed("", "voz:/"), "http:/");
  // The space after the tag name is written as soon as the name is recognised, without waiting for
  // a ">" that may never come.
  EXPECT_EQ(processed("", "<body"), "<body ");
  EXPECT_EQ(processed("FT=x", "<body>x"), "<body ><em><a name=\"SearchMatch1\" class=\"csm\">x</a></em>");
  // A document that is not from allocDocBuffer keeps its last byte too.
  auto h = request("");
  setDocument(*h, "abc");
  // Clearing the flag makes the buffer look as if it had come from elsewhere, although the bytes
  // are the same.
  h->state().flags &= ~kFlagDocAllocated;
  ASSERT_EQ(postprocess(*h, SearchQuery::fromRequest(*h)), 1);
  EXPECT_EQ(std::string(h->state().output.text()), "abc");

  // No document at all is an error, with return value 0 and an error text, whereas the empty
  // document at the top of this test succeeds with empty output.
  auto none = request("");
  EXPECT_EQ(postprocess(*none, SearchQuery::fromRequest(*none)), 0);
  EXPECT_NE(std::string(none->state().errorText()).find("cgihandler/12"), std::string::npos);
}

TEST(Postprocess, RulesAtEveryPlaceOfALongPlainText) {
  // Plain text is copied in runs of some kilobytes: a placeholder, a tag or
  // a line-drawing byte is found wherever it falls against a run's end, so
  // plain text before a piece never changes what becomes of the piece.
  const char* pieces[] = {"<a href=\"voz:/kivo?FN=a\">", "<a href=\"HTTP:/kivo?FN=a\">", "voz:/kivo?FN=a",
                          "Http:/kivo?FN=a", "VoZ:/kivo", "\x80:/h:voz", "http:x voz/ h2",
                          "</p><br/><h2>a/b</h2>x>y/>voz:/kivo"};
  // Moves each piece forward one byte at a time, from 4070 to 4109. The test says something only
  // while these offsets lie around the end of a copied run, so the range depends on the length of
  // a run.
  for (size_t offset = 4070; offset < 4110; ++offset) {
    std::string text(offset, 'h');
    // Every eleventh byte from 7 on becomes a blank, or "v" where the index divides by 3: 7 is a
    // blank, 18 a "v", 29 a blank. With "h" elsewhere, the filler is full of the first letters of
    // "http:" and "voz:" without containing either.
    for (size_t i = 7; i < text.size(); i += 11) text[i] = i % 3 ? ' ' : 'v';
    // The expected text comes from processing the piece alone, so this checks independence from
    // position; the result of each piece itself is covered by other tests.
    for (const char* piece : pieces) EXPECT_EQ(processed("DB=lib", text + piece), text + processed("DB=lib", piece))
        << offset << " " << piece;
  }
}

TEST(Postprocess, TagsCutOffByTheEndOfThePage) {
  // Copied as they are.
  for (const char* tail : {"<", "</", "<a", "</A", "<H2", "</h", "</HTM", "<!--@", "<SCRIPT", "<DIV cla"})
    EXPECT_EQ(processed("", std::string("x") + tail), std::string("x") + tail) << tail;
  // The body tag is the exception: it gets its space even when cut off, and keeps its spelling.
  EXPECT_EQ(processed("", "x<BoDy"), "x<BoDy ");
  // A comment that opens with "@@" is removed up to its "-->", or up to the end of the page when
  // that is missing. A single "@", as in the list above, is not enough.
  EXPECT_EQ(processed("", "x<!--@@"), "x");
  EXPECT_EQ(processed("", "a<!--@@ KVO-1 -->b"), "ab");
}

// Byte by byte: 80 becomes "|", 81 "+", 82 a backslash, 84 "-", 89 and 8A "/". The neighbours 7F,
// 8B and FF pass unchanged, and a request with OP=80 keeps the byte 84 as well.
TEST(Postprocess, LineDrawingCharacters) {
  EXPECT_EQ(processed("", "\x80\x81\x82\x84\x89\x8A\x8B"), "|+\\-//\x8B");
  // The same bytes and their neighbours inside long plain text.
  const std::string pad(37, 'a');
  EXPECT_EQ(processed("", pad + "\x7F\x80" + pad + "\x8A\x8B\xFF" + pad + "\x89" + pad),
            pad + "\x7F|" + pad + "/\x8B\xFF" + pad + "/" + pad);
  EXPECT_EQ(processed("OP=80", "\x84"), "\x84");
}

TEST(Postprocess, GrowsLargePages) {
  // Many hits and links: the page grows far beyond its first buffer.
  std::string page = "<body>";
  // Each round adds 36 bytes with one hit and one link, 720,000 bytes in all. Finding match number
  // 20000 in the output shows that no hit was lost while the buffer grew.
  for (int i = 0; i < 20000; ++i) page += "pump <a href=\"voz:/kivo?FN=a\">x</a> ";
  std::string out = processed("FT=pump&DB=lib", page);
  EXPECT_NE(out.find("SearchMatch20000\""), std::string::npos);
  EXPECT_EQ(out.find("voz:"), std::string::npos);
}

// The same request value lands in attributes and in script strings, and in each it must not be
// able to end the surrounding quotes or element. Frame synchronisation stays on here, unlike in
// most tests.
TEST(Postprocess, HostileRequestValuesStayInTheirPlace) {
  // The DB value decodes to a quote, an event attribute and a script tag.
  const char* query = "DB=x%22onmouseover%3Dalert(1)%3E%3Cscript%3E&FN=a.html&TI=1&SL=%27%3B&AC=LINK";
  auto h = request(query, kKivoservFlags);
  docRequest(*h).collectionMembers = {"AB12|R1A|Library"};
  docRequest(*h).collectionFlag = true;
  docRequest(*h).collectionLabel = "L\"');</script>";
  docRequest(*h).collectionTitle = "T</script><b>";
  h->state().showMissingLibs = "Yes";
  std::string out = processed(*h, "<html><head><script>var x=1;</script></head><body><a "
                                  "href=\"voz:/kivo?AC=LINK&FN=b\">b</a><script>u=\"voz:/kivo?FN=c\"</script>"
                                  "</body></html>");
  EXPECT_EQ(out.find("\"onmouseover"), std::string::npos) << out;
  EXPECT_EQ(out.find("<script>alert"), std::string::npos) << out;
  EXPECT_EQ(out.find("</script><b>"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"');"), std::string::npos) << out;
  // DB is encoded anew from its decoded value: the parentheses were sent plain and come out as %28
  // and %29. Only the separator differs by place, "&amp;" in the attribute and "&" in the script.
  EXPECT_NE(out.find("DB=x%22onmouseover%3Dalert%281%29%3E%3Cscript%3E&amp;AC=LINK&FN=b"), std::string::npos) << out;
  EXPECT_NE(out.find("DB=x%22onmouseover%3Dalert%281%29%3E%3Cscript%3E&FN=c"), std::string::npos) << out;

  // The current URL of a hostile query cannot end a script string.
  auto current = request("FN=x.html&Q=%22'%3C/script%3E");
  // Replaces the raw query string with one that holds the characters unencoded. Quotes and angle
  // brackets come out percent-encoded, while the slash stays.
  current->setForwardedVariable("QUERY_STRING", "FN=x.html&Q=\"'</script>");
  std::string url = buildCurrentUrl(*current, "");
  EXPECT_EQ(url, kSelf + "?FN=x.html&Q=%22%27%3C/script%3E");
}

TEST(Postprocess, LibraryMetaLinesFromTheDaemon) {
  test::FakeDaemon daemon;
  // The daemon's side of the talk, in the order the pass must follow: the version first, then the
  // list for the LI value of the request. In the title, the part in brackets becomes LIBID and the
  // rest, with its markup escaped, LIBTIT.
  daemon.greet()
      .expect("VER")
      .send("200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n")
      .expect("MLLIST AB12")
      .send("300-Type Level Name\n300   DB     0 \"lib1.kvo\"  \"kv|42|lib1.kvo|\" 1234 12 1700000000 "
            "\"Pumps <b>&co [AB 12]\" 1\n200-MLLIST executed.\n")
      .waitClose();
  daemon.start();
  auto h = request("IX=filter_libtit&LI=AB12");
  // The address goes into both the settings and the state of the request, and is read only after
  // the daemon has started.
  h.settings->configuredDaemonAddress = h->state().daemonAddress = daemon.address();
  std::string out = processed(*h, "<head><title>T</title></head>");
  h.reset();  // its daemon session ends with it
  EXPECT_EQ(out, "<head><title>T</title>\n<META NAME=LIBID CONTENT=\"AB 12\">\n<META NAME=LIBTIT "
                 "CONTENT=\"Pumps &lt;b&gt;&amp;co\"></head>");
  // The daemon's script ends with waiting for the connection to close, so the handler has to be
  // gone before this call.
  EXPECT_TRUE(daemon.waitDone());
  for (const std::string& f : daemon.failures()) ADD_FAILURE() << f;
}

// The second argument replaces the value of FN in its place, and an empty one keeps the query as
// it is. A request without FN gives an empty URL, and one for a PDF stops after "?FN=".
TEST(Postprocess, CurrentUrl) {
  auto h = request("FN=x.html&DB=y");
  EXPECT_EQ(buildCurrentUrl(*h, "kivotree.html"), kSelf + "?FN=kivotree.html&DB=y");
  EXPECT_EQ(buildCurrentUrl(*h, ""), kSelf + "?FN=x.html&DB=y");
  auto noFn = request("DB=y");
  EXPECT_EQ(buildCurrentUrl(*noFn, "kivotree.html"), "");
  auto pdf = request("FN=x.pdf&DB=y");
  EXPECT_EQ(buildCurrentUrl(*pdf, "kivotree.html"), kSelf + "?FN=");
}

TEST(Postprocess, BodyTag) {
  const std::string attributes = "bgcolor=\"#FFFFFF\"";
  // The pages of script browsers (class 16) differ.
  const char* const kScriptBrowser = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
  // Sets the attributes, the browser and a retrieval number on a new handler; the number 7 turns
  // up again in the onload script as togBnew(7).
  auto body = [&](const std::string& query, uint32_t flags, const std::string& page, const char* agent = "") {
    auto h = request(query, flags);
    h.settings->bodyAttributes = attributes;
    h->setForwardedVariable("HTTP_USER_AGENT", agent);
    h->state().retrievalNumber = 7;
    return processed(*h, page);
  };
  const uint32_t sync = kKivoservFlags;
  std::string plain = body("", sync, "<body>x</body>");
  // rfind with position 0 tests whether the text starts with the argument.
  EXPECT_EQ(plain.rfind("<body " + attributes + " ", 0), 0u) << plain;
  EXPECT_NE(plain.find("onload=\"if(self.name=='kivodoc'"), std::string::npos) << plain;
  EXPECT_NE(plain.find("m.togBnew(7)"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("b4"), std::string::npos) << plain;
  EXPECT_NE(body("", sync, "<body>", kScriptBrowser).find("hasPDFCounterPart()"), std::string::npos);

  // A page with its own onload keeps it and gets no second one, even with synchronisation on. The
  // pass also clears kFlagNoFrames on the handler, so later code cannot read it from there.
  auto own = request("", sync);
  own->state().flags |= kFlagNoFrames;
  std::string ownOnload = processed(*own, "<body onload=\"go()\">x");
  EXPECT_EQ(ownOnload, "<body  onload=\"go()\">x");
  EXPECT_FALSE(own->state().flags & kFlagNoFrames);

  // With OP=100 the tag gets the attributes but no scripts, although synchronisation is on.
  EXPECT_EQ(body("OP=100", sync, "<body>"), "<body " + attributes + ">");
  std::string search = body("TI=pump", sync & ~kFlagFrameSync, "<body>");
  // A request with TI but no FN gets the id "srchBody" and a mouse handler, whose condition
  // depends on the browser. Adding FN, as in the last such case, takes both away.
  EXPECT_EQ(search, "<body " + attributes +
                        "  id=\"srchBody\" onmousedown=\"if(self.name=='kivodoc'){ top.whichElement(event); }\">");
  EXPECT_EQ(body("TI=pump", sync & ~kFlagFrameSync, "<body>", kScriptBrowser),
            "<body " + attributes + "  id=\"srchBody\" onmousedown=\"if(top.whichElement){ top.whichElement(event); }\">");
  EXPECT_EQ(body("TI=pump&FN=a", sync & ~kFlagFrameSync, "<body>", kScriptBrowser), "<body " + attributes + " >");
  EXPECT_NE(body("AC=info", sync, "<body>").find("id=\"cmenu-doc\""), std::string::npos);
}

// The page flags are a by-product of the pass: they are read after processing, and the page itself
// is ignored. notesPage and docMenuPage follow from the request here, while swfPage comes from a
// text inside the page.
TEST(Postprocess, DocumentPageFlags) {
  auto h = request("AC=LINK&FN=1_15431-ABC123_1Uen.B.html");
  processed(*h, "<body>x</body>");
  EXPECT_TRUE(h->pageFlags().notesPage);
  EXPECT_FALSE(h->pageFlags().swfPage);
  auto swf = request("AC=LINK&FN=1_15431-ABC123_1Uen.B.html");
  processed(*swf, "<body>var SWF_FILE_NAME;</body>");
  EXPECT_TRUE(swf->pageFlags().swfPage);
  // Each request holds its own: the first one's stay as they were.
  EXPECT_FALSE(h->pageFlags().swfPage);
  auto frame = request("FN=kivodoc.html");
  processed(*frame, "<body>x</body>");
  EXPECT_TRUE(frame->pageFlags().docMenuPage);
  EXPECT_FALSE(frame->pageFlags().notesPage);
}

// The values are gathered from the meta tags of the head and written at the start of the body:
// name, line break, then number and revision, "MANUAL<br />1/1553 B". The TOP anchor moves into
// the new paragraph. A page without these tags gets no block.
TEST(Postprocess, IdentityBlock) {
  const std::string head = "<head><meta name=\"GENERATOR\" content=\"ZOVOdezo 2\"><meta name=\"DOCNAME\" "
                           "content=\"MANUAL\"><meta name=\"DOCNO\" content=\"1/1553\"><meta name=\"REV\" "
                           "content=\"B\"></head>";
  std::string out = processed("", head + "<body><a name=\"TOP\">&nbsp;</a>text</body>");
  EXPECT_NE(out.find("<body ><p align=\"right\" class=\"IDENTITY\"><a name=\"TOP\">&nbsp;</a><font "
                     "size=\"2\">MANUAL<br />1/1553 B</font><hr align=\"right\" size=\"1\" width=\"200\"></p>\ntext"),
            std::string::npos)
      << out;
  EXPECT_EQ(processed("", "<body>text</body>"), "<body >text</body>");
}

// The functions go inside the first script element of the page, ahead of its end tag, so they are
// defined before the second script runs.
TEST(Postprocess, FramesetScriptsBeforeTheFirstScriptEnd) {
  std::string out = processed("FN=kivo.html&DB=lib", "<html><script>var a=1;</script><script>b</script></html>");
  size_t first = out.find("</script>");
  size_t toc = out.find("function generateDTOC(");
  ASSERT_NE(toc, std::string::npos);
  EXPECT_LT(toc, first);
  for (const char* name : {"renderNodeCollection", "generateTOCToolbar", "changeSRC", "getCurrentTOCType",
                           "isTOCLoaded", "clickOnChapter", "scrollToPos", "adjustDiv", "generateCTOC",
                           "dwfiltersRefresh", "dummyfilter", "overlay", "overlayheader", "hideOverlay",
                           "resetFilters", "hide_overlay_hide", "doMoveRight", "doMoveLeft", "treeStatusCheck",
                           "treeInitialize", "handlePDFback", "handlePDFforward", "treeRender",
                           "clickOnFolderRecnew", "disableBold", "disableColBold", "togBnew", "keySearch",
                           "onkeySearch", "clickOnCollectionRecnew"}) {
    // A missing function fails too: find then returns npos, the largest size_t, which is not less
    // than first.
    size_t at = out.find(std::string("function ") + name + "(");
    EXPECT_LT(at, first) << name;
  }
  EXPECT_NE(out.find(" var NotesEnabled=0; var currentTOCType = 'LTOC';"), std::string::npos);
  // Inside a script string the separator is written as the escape \x26 rather than "&" or "&amp;".
  EXPECT_NE(out.find(kSelf + "?VR=R12A\\x26AC=TBIMG\\x26IM=95'"), std::string::npos);
  EXPECT_EQ(out.find("@IMG"), std::string::npos);
  // Only one set of scripts, and not on other pages.
  EXPECT_EQ(out.find("function generateDTOC(", toc + 1), std::string::npos);
  EXPECT_EQ(processed("FN=a.html", "<script>a</script>"), "<script>a</script>");
}

TEST(Postprocess, CollectionTree) {
  auto h = request("FN=kivo.html");
  docRequest(*h).collectionFlag = true;
  // The second entry has no separators and is skipped, so only C0 appears and no C1. Without a
  // collection label there is no root node either. The 13 characters of the library's path are
  // shown in groups, as libraryPathDisplay gives them.
  docRequest(*h).collectionMembers = {"ABCDEF|GHIJKLM|Missing one", "no separator"};
  h->state().showMissingLibs = "yes";
  std::string out = processed(*h, "<script>x</script>");
  EXPECT_NE(out.find("\nvar nextNodeIdCol = 0;\nvar cfT = 0;\n var colTreeStatus = 1;\n"), std::string::npos);
  EXPECT_EQ(out.find("cfT=cNCol("), std::string::npos) << out;
  EXPECT_NE(out.find("\n  C0 = aNCol(cfT, cNCol(\"ABCDEF GHI J KLM\", \"#ABCDEFGHIJKLM\", 1));"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("C1 ="), std::string::npos);
  EXPECT_NE(out.find("function cNCol(text,file,prof)"), std::string::npos);
  // The pass empties the list as it writes the tree, so the members have to be set again before
  // the handler processes another page.
  EXPECT_TRUE(docRequest(*h).collectionMembers.empty());

  // With "No" the missing library is left out, but the label still brings a root node. Lacking a
  // title, that node is called "No Title" and points to "kivodoc"; with one, as in the next case,
  // it points to the label.
  auto hidden = request("FN=kivo.html");
  docRequest(*hidden).collectionFlag = true;
  docRequest(*hidden).collectionMembers = {"ABCDEF|GHIJKLM|Missing one"};
  docRequest(*hidden).collectionLabel = "COL1";
  hidden->state().showMissingLibs = "No";
  std::string without = processed(*hidden, "<script>x</script>");
  EXPECT_NE(without.find("  cfT=cNCol(\"No Title\", \"kivodoc\",0xFFFF);"), std::string::npos) << without;
  EXPECT_EQ(without.find("C0 ="), std::string::npos);

  auto titled = request("FN=kivo.html");
  docRequest(*titled).collectionFlag = true;
  docRequest(*titled).collectionMembers = {"A|B|C"};
  docRequest(*titled).collectionLabel = "COL1";
  docRequest(*titled).collectionTitle = "Pumps";
  EXPECT_NE(processed(*titled, "<script>x</script>").find("  cfT=cNCol(\"Pumps\", \"COL1\",0xFFFF);"),
            std::string::npos);

  auto empty = request("FN=a.html");
  docRequest(*empty).collectionFlag = true;
  std::string nothing = processed(*empty, "<script>x</script>");
  EXPECT_EQ(nothing.find("nextNodeIdCol"), std::string::npos);
}

// Case does not matter in image names, and 0 stands for an unknown one. The path display splits 13
// characters into groups of 6, 3, 1 and 3.
TEST(Postprocess, ToolbarImageNames) {
  EXPECT_EQ(toolbarImageNumber("cl.GIF"), 106);
  EXPECT_EQ(toolbarImageNumber("CLX.gif"), 0);
  EXPECT_EQ(toolbarImageNumber("fil_153x19.gif"), 113);
  EXPECT_EQ(toolbarImageNumber("HD.gif"), 10);
  EXPECT_EQ(libraryPathDisplay("ABCDEFGHIJKLM"), "ABCDEF GHI J KLM");
}

TEST(SearchWords, Helpers) {
  // A negated term goes from the "!" to the next blank or comma, which stays; hence the two blanks
  // here.
  EXPECT_EQ(stripNegatedTerms("ab !cd ef"), "ab  ef");
  EXPECT_EQ(stripNegatedTerms("!x,y"), ",y");
  // Returns 0 for a match, as strcmp does. The text may be longer than the pattern but not
  // shorter, and "?" stands for one character. Patterns are given in upper case, the form
  // prepareSearchWords produces.
  EXPECT_EQ(compareWildPrefix("VAL", "valve"), 0);
  EXPECT_NE(compareWildPrefix("VAL", "va"), 0);
  EXPECT_EQ(compareWildPrefix("V?L", "vAlve"), 0);
  EXPECT_NE(compareWildPrefix("V?L", "vAX"), 0);
  EXPECT_EQ(findWildText("the Valve", "VALVE"), 4u);
  // In a text search "?" matches the letter x but not a hyphen.
  EXPECT_EQ(findWildText("a-b", "A?B"), std::string::npos);
  EXPECT_EQ(findWildText("axb", "A?B"), 0u);
  EXPECT_EQ(findWildText("ab", ""), 0u);
  EXPECT_EQ(findWildText("ab", "abc"), std::string::npos);
}

TEST(SearchWords, Preparation) {
  // Joins the patterns with a "|" after each, so an empty result means that there is nothing to
  // mark.
  auto words = [](const std::string& query) {
    auto h = request(query);
    std::string all;
    for (const std::string& p : prepareSearchWords(*h, SearchQuery::fromRequest(*h)).patterns) all += p + "|";
    return all;
  };
  EXPECT_EQ(words("FT=fuel%20pump"), "FUEL|PUMP|");
  // FT wins over PA, and commas and semicolons separate words like blanks. Further down, SYPA also
  // wins over PA.
  EXPECT_EQ(words("FT=a,b;c&PA=x"), "A|B|C|");
  EXPECT_EQ(words("PA=x"), "X|");
  EXPECT_EQ(words("SYPA=seal&PA=x"), "SEAL|");  // the tool bar's synonym is the pattern
  EXPECT_EQ(words("PA=x&ST=DocNo"), "");
  // Only the first four words are kept.
  EXPECT_EQ(words("FT=a%20b%20c%20d%20e"), "A|B|C|D|");
  EXPECT_EQ(words("FT=%26nbsp%3Bpump"), "PUMP|");
  EXPECT_EQ(words("FT=,.;"), "");
  // Latin-1 text: upper-cased, UTF-8 taken as Latin-1.
  EXPECT_EQ(words("FT=%C6%FC"), "\xC6\xDC|");
  EXPECT_EQ(words("FT=St%C3%B6r*%20pr%C3%BCfen"), "ST\xD6R*|PR\xDC" "FEN|");
  EXPECT_EQ(words("FT=pr%FCfen"), "PR\xDC" "FEN|");
  // EUC-JP text keeps its pairs.
  auto h = request("FT=%C6%FC");
  h.settings->charEncodingSet = true;
  h.settings->charEncoding = "EUC-JP";
  std::vector<std::string> euc = prepareSearchWords(*h, SearchQuery::fromRequest(*h)).patterns;
  EXPECT_EQ(euc, std::vector<std::string>{"\xC6\xFC"});
}

// The pass marks the words of the search it is handed (the handler's), not
// what the page's list says: a search settles its own.
TEST(SearchWords, OfTheRequestsSearch) {
  // On its own this request yields no words, because of the DocNo type, so the patterns below can
  // come only from the search handed over.
  auto h = request("PA=x&ST=DocNo");
  SearchQuery settled;
  settled.body = "seal";
  settled.type = "FULLTEXT";
  EXPECT_EQ(prepareSearchWords(*h, settled).patterns, std::vector<std::string>{"SEAL"});
  // Set but empty differs from not set: an empty markedText marks nothing, while without one the
  // words come from body.
  settled.markedText = "";  // FT sent empty: nothing to mark
  EXPECT_TRUE(prepareSearchWords(*h, settled).patterns.empty());
  settled.markedText.reset();
  setDocument(*h, "<body>x seal");
  ASSERT_EQ(postprocess(*h, settled), 1);
  EXPECT_EQ(std::string(h->state().output.text()), "<body >x <em><a name=\"SearchMatch1\" class=\"csm\">seal</a></em>");
  // An instant search's hits are numbered, not highlighted.
  settled.type = "Instant";
  // The handler is used a second time, and the numbering starts at 1 again.
  setDocument(*h, "<body>x seal");
  ASSERT_EQ(postprocess(*h, settled), 1);
  EXPECT_EQ(std::string(h->state().output.text()), "<body >x <a name=\"SearchMatch1\" class=\"csm\">seal</a>");
}

TEST(PagePieces, ContextMenuScript) {
  auto h = request("AC=JSCMENU");
  // The category holds a quote and an end tag. Below, the quote comes out with a backslash and the
  // angle brackets as \x3C and \x3E, so the value stays within its script string.
  h.settings->notesCategory = "cat\"</script>";
  h->state().flags |= kFlagUseInfo;
  ASSERT_EQ(h->contextMenuScript(), 1);
  // This script is the whole response and is written to doc, not to output as a processed page is.
  std::string script(h->state().doc.text());
  EXPECT_EQ(script.rfind(" var enableCustContextMenu = true;", 0), 0u);
  EXPECT_NE(script.find(" var notes_cat_inline = \"cat\\\"\\x3C/script\\x3E\""), std::string::npos) << script;
  EXPECT_NE(script.find("var flag_info = 1;"), std::string::npos);
  EXPECT_NE(script.find("var info_enabled = 1;"), std::string::npos);
  EXPECT_NE(script.find("var ContextMenu = {"), std::string::npos);
  for (const char* op : {"refresh:", "init:", "set:", "hide:"}) EXPECT_NE(script.find(op), std::string::npos) << op;
  EXPECT_EQ(script.find('@'), std::string::npos);
}

TEST(PagePieces, ScriptsNeedASelfUrl) {
  auto h = request("");
  h->state().selfUrl.clear();
  // The output buffer has to exist before the scripts are written. It starts with 16 bytes and the
  // scripts exceed 1000, so writing them also makes it grow.
  ASSERT_EQ(h->allocOutBuffer(16), 1);
  EXPECT_EQ(h->tocScripts(), 0u);
  EXPECT_EQ(h->treeStatusScript(), 0u);
  // This is kSelf without its leading "http:/". While it is empty, both functions return 0.
  h->state().selfUrl = "/localhost:9032/kivoserv";
  EXPECT_GT(h->tocScripts(), 1000u);
  EXPECT_GT(h->treeStatusScript(), 1000u);
  EXPECT_NE(std::string(h->state().output.text()).find("function treeStatusCheck("), std::string::npos);
}

}  // namespace
}  // namespace kivo
