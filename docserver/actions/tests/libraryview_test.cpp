// The library view of the document server in one process: template tags,
// library listings, the toolbar and the tree frame, each against a scripted
// daemon that gives exactly the listings under test.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo::embedded {
// The expected text of ToolbarPagesWhole: its three pages, each behind its "==CASE" line, in the
// order the test builds them.
extern const std::string_view toolbar_pages_txt;
}

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The last quoted field is the daemon's name: the servname tag and the no-match message are
// expected to show it as "Fake daemon".
const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

// A whole LIST answer: the header, the given lines in their order, and the 200 line that ends it.
// Each line must bring its own newline, as lib() does.
std::string listing(const std::vector<std::string>& lines) {
  std::string s = "300-Database     Size    Entries CTime \"Comment\"\n";
  for (const std::string& l : lines) s += l;
  return s + "200-LIST executed.\n";
}
// A LIST line as the daemon writes it (the name right-aligned in its quotes).
std::string lib(const std::string& name, long time, const std::string& comment) {
  // snprintf cuts a line at 511 characters, which would lose the closing quote and the newline, so
  // comments have to stay short. The width 13 pads a name but never cuts it: "beta.kvo" gets five
  // blanks in front, and the links expected below hold the name without them.
  char line[512];
  std::snprintf(line, sizeof line, "300 \"%13s\" %8lu %5u %10lu \"%s\"\n", name.c_str(), 1000ul, 10u,
                static_cast<unsigned long>(time), comment.c_str());
  return line;
}
// One MLLIST line, for a library or for a folder (SUB). A folder has no name of its own, so the
// name argument is ignored then. The value holds fields between bars, the second being the id:
// "S|77|-|" is what makes the rootid tag give 77.
std::string mlnode(bool library, int level, const std::string& name, const std::string& value,
                   const std::string& comment) {
  if (!library)
    return "300  SUB " + std::to_string(level) + "            - " + value + "\t\t\t-     - 1700000000 \"" + comment +
           "\"\n";
  return "300   DB " + std::to_string(level) + " \"" + name + "\"  \"" + value + "\" \t 1234 12 1700000000 \"" +
         comment + "\" FALSE\n";
}
// The MLLIST counterpart of listing(). The order of the lines matters: the rootid tag looks at the
// first root entry, and multilevelSelect() writes its options in this order.
std::string mllist(const std::vector<std::string>& lines) {
  std::string s = "300-Type Level Name         ID  Size\t\tEntries CTime    \"Comment\"\n";
  for (const std::string& l : lines) s += l;
  return s + "200-MLLIST executed.\n";
}

// A test scripts the daemon first, then calls request(), expands tags or dispatches actions, and
// ends with finish(), which closes the session and collects the daemon's complaints. Tests that
// need several requests or none of this daemon make handlers of their own.
class LibraryView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  // A value left in the caller's environment must not have a say in which daemon the tests talk
  // to.
  void SetUp() override { ::unsetenv("VEXA_ADDR"); }

  // A request to the handler, with the scripted daemon started.
  void request(const std::string& query, uint32_t flags = kKivoservFlags) {
    // The script has to be written before this point. A failing ASSERT further down leaves only
    // request(), not the test that called it.
    daemon.start();
    kivo.reset();  // it points at the handler it was made for
    cgi.make(kKivoservIdentity.withFlags(flags), newDocRequestState);
    ASSERT_TRUE(cgi);
    kivo = newKivoHandler(*cgi);
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    cgi->setForwardedVariable("HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0");
    ASSERT_EQ(cgi->CgiEntry(), 1);
    // Both the configured address and the request's own one name the fake daemon. They are set
    // after CgiEntry has read the request and before any tag or action can open a session.
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = daemon.address();
  }
  // What a tag writes into the output buffer, and its result.
  std::string tag(const std::string& text, int expectedResult) {
    // The buffer is made once per request and emptied before each tag, so the returned text is
    // that tag's alone. The 200 is only a starting size; the library tables are longer.
    if (!cgi->state().output.exists()) cgi->allocOutBuffer(200);
    cgi->state().output.length = 0;
    // The tag is given as it stands after the comment opening, up to and including "-->". In the
    // cases here 1 goes with a comment that is consumed and 0 with one that is kept.
    EXPECT_EQ(expandTemplateTag(*kivo, text.c_str()), expectedResult) << text;
    return std::string(cgi->state().output.text());
  }
  // usedDaemon false: the request's own daemon was never asked.
  void finish(bool usedDaemon = true) {
    // The page handler points into the request handler, so it has to go first.
    kivo.reset();
    cgi.reset();  // closes the session
    // A daemon that was never connected cannot reach the end of its script, so waiting for it is
    // left out.
    if (!usedDaemon) {
      EXPECT_EQ(daemon.connections(), 0);
      return;
    }
    // The script ends with waitClose(), so this wait can succeed only after the session was closed
    // above.
    EXPECT_TRUE(daemon.waitDone());
    for (const std::string& f : daemon.failures()) ADD_FAILURE() << f;
  }

  // Members are destroyed in reverse order: kivo, then cgi, then the daemon. A test that stops
  // early at an ASSERT thus still takes them down in the order finish() uses.
  FakeDaemon daemon;
  test::PageHandler cgi;
  std::unique_ptr<KivoPageHandler> kivo;
};

// Four rows, three of them .kvo. The daemon's order is beta, alpha, gamma; by title it is alpha,
// beta, gamma; by date, newest first, gamma, beta, alpha. The three orders differ, so no sort can
// pass by leaving the rows alone. The empty comment of gamma makes it the library without a label.
const std::string kThreeLibraries =
    listing({lib("beta.kvo", 1700000000, "Beta Guide [B 1]"), lib("alpha.kvo", 1600000000, "alpha manual [A 1]"),
             lib("gamma.kvo", 1750000000, ""), lib("delta.zip", 1710000000, "Delta [D 1]")});

TEST_F(LibraryView, ListDbTableInTheDaemonsOrderByTitleAndByDate) {
  daemon.greet().expect("VER").send(kVer);
  // Each of the three tags asks the daemon again; the listing is not kept between them.
  for (int i = 0; i < 3; ++i) daemon.expect("LIST \"*.kvo\"").send(kThreeLibraries);
  daemon.waitClose();
  request("DB=x.kvo&MP=a b&OP=0");
  // Upper case, no arguments: the current daemon's *.kvo libraries, rows in
  // the daemon's order; only .kvo names match.
  std::string table = tag("LISTDB--", 1);
  // The title link carries MP, with its blank as "+", and the short name's link does not; both
  // carry OP. The time 1700000000 is 2023-11-14 22:13:20 UTC, of which only the date is shown.
  const std::string row =
      "<tr>\n<td><b>\n<a href=\"http://localhost:9032/kivoserv?db=beta.kvo&amp;fn=index.html&amp;MP=a+b&amp;op=0\">"
      "Beta Guide [B 1]</a></b></td>\n<td align=\"left\">\n<a href=\"http://localhost:9032/kivoserv?db=beta.kvo&amp;"
      "fn=index.html&amp;op=0\">beta</a></td>\n<td align=\"right\">\n[2023-11-14]</td>\n</tr>\n";
  EXPECT_EQ(table.substr(0, 22), "<table width=\"100%\">\n<");
  EXPECT_NE(table.find(row), std::string::npos) << table;
  // The fake daemon sends delta.zip although it was asked for *.kvo, so this shows that the
  // handler matches the names itself.
  EXPECT_EQ(table.find("delta"), std::string::npos);
  // A library without a label shows its short name in both columns.
  EXPECT_NE(table.find(">gamma</a></b>"), std::string::npos);
  // Compares first occurrences. If the first name is missing, find gives npos, the largest value,
  // and the result is false.
  auto before = [](const std::string& t, const char* a, const char* b) { return t.find(a) < t.find(b); };
  EXPECT_TRUE(before(table, "beta.kvo", "alpha.kvo") && before(table, "alpha.kvo", "gamma.kvo"))  << table;

  // The word "default" stands where a daemon address could be. Case must not count in the sort: by
  // bytes "Beta Guide" would come before "alpha manual".
  std::string byTitle = tag("listdb default @sort_title-->", 1);
  EXPECT_TRUE(before(byTitle, "alpha.kvo", "beta.kvo") && before(byTitle, "beta.kvo", "gamma.kvo")) << byTitle;
  // Newest first: 1750000000, 1700000000, 1600000000.
  std::string byDate = tag("listdb default @sort_date-->", 1);
  EXPECT_TRUE(before(byDate, "gamma.kvo", "beta.kvo") && before(byDate, "beta.kvo", "alpha.kvo")) << byDate;
  finish();
}

TEST_F(LibraryView, ListDbPatternsOptionsAndNoMatch) {
  daemon.greet().expect("VER").send(kVer)
      .expect("LIST \"*.zip\"").send(kThreeLibraries)
      .expect("LIST \"*.kvo\"").send(listing({lib("a<b>.kvo", 1, "Say 'hi' & <go>")}))
      .expect("LIST \"none*\"").send(kThreeLibraries)
      .waitClose();
  request("DB=x.kvo");
  // The answer again holds all four libraries; only delta.zip fits the tag's pattern.
  std::string zip = tag("listdb default *.zip-->", 1);
  EXPECT_NE(zip.find("db=delta.zip"), std::string::npos) << zip;
  EXPECT_EQ(zip.find("beta"), std::string::npos);
  // Option elements, every text escaped.
  EXPECT_EQ(tag("cmplistdb-->", 1), "<option value=\"a&lt;b&gt;.kvo\">Say &#39;hi&#39; &amp; &lt;go&gt;</option>\n");
  // No match: message 77 written, the comment consumed.
  std::string none = tag("listdb default none*-->", 1);
  // The pattern goes to the daemon as written, and none of the four names sent back fits it. The
  // result is still 1, so an empty match does not count as a failure.
  EXPECT_EQ(none.rfind("No libraries matching \"none*\" on server \"Fake daemon\".", 0), 0u) << none;
  EXPECT_NE(none.find("kivohandler/62"), std::string::npos);
  finish();
}

TEST_F(LibraryView, ListDbReachesOnlyDaemonsOnThisMachine) {
  // A second daemon on loopback named by the tag: its own session, removed
  // afterwards.
  FakeDaemon other;
  // The QUIT belongs to the script because this session is closed as soon as the tag is done,
  // unlike the request's own, which lasts until finish().
  other.greet().expect("VER").send("200 Version: vexadaemon \"1\" R11A \"\"\n")
      .expect("LIST \"*.kvo\"").send(listing({lib("far.kvo", 1, "Far [F 1]")}))
      .expect("QUIT").send("200-See you later.\n").waitClose();
  other.start();
  request("DB=x.kvo");
  std::string far = tag("listdb " + other.address() + "-->", 1);
  EXPECT_NE(far.find("db=far.kvo"), std::string::npos) << far;
  // Waited for while the handler is still alive: the tag itself must have ended the session, not
  // the teardown.
  EXPECT_TRUE(other.waitDone());
  for (const std::string& f : other.failures()) ADD_FAILURE() << f;

  // Another host: refused before any connection, the comment kept.
  EXPECT_EQ(tag("listdb 10.1.2.3:9239-->", 0), "");
  // The tag writes nothing into the page; the refused address is found in the request's error text
  // instead.
  EXPECT_NE(std::string(cgi->state().errorText()).find("10.1.2.3:9239"), std::string::npos);
  // An address that cannot be read as host and port gets the same result: 0, and nothing written.
  EXPECT_EQ(tag("listdb bad:port:x-->", 0), "");
  finish(false);
}

TEST_F(LibraryView, SmallTags) {
  // Two MLLIST answers for the two rootid tags: the first listing starts with a library, the
  // second with folder 77.
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST").send(mllist({mlnode(true, 0, "a.kvo", "CD|5|a.kvo|", "A [A 1]")}))
      .expect("MLLIST").send(mllist({mlnode(false, 0, "", "S|77|-|", "root"), mlnode(true, 1, "a.kvo", "CD|5|a.kvo|", "A")}))
      .waitClose();
  request("DB=manual.kvo&AC=link");
  // The .kvo suffix is left off.
  EXPECT_EQ(tag("dbname-->", 1), "manual");
  EXPECT_EQ(tag("noprnt-->", 0), "");
  EXPECT_EQ(tag("/noprnt-->", 0), "");
  EXPECT_EQ(tag("rootid-->", 1), "");    // the first root entry is a library
  cgi->session()->forgetListings();       // as the next request does
  EXPECT_EQ(tag("rootid-->", 1), "77");
  EXPECT_EQ(tag("uzaddr-->", 1), daemon.address());
  EXPECT_EQ(tag("servname-->", 1), "Fake daemon");
  EXPECT_NE(tag("proginfo-->", 1).find("kivoserv KVX 172 1142/1 R12A [/kivoserv,"), std::string::npos);
  // kivomain: the parameters that re-enter the library, without DB.
  EXPECT_EQ(tag("kivomain-->", 1), "&amp;AC=LINK&amp;FN=kivomain.html");
  finish();

  // What the dbname tag shows for a request: DB without its .kvo, a DB without that suffix as it
  // is, the ID if there is no DB, and a fixed text if there is neither. An empty ID does not hide
  // DB. These handlers get no daemon address, since the name comes from the request alone.
  struct Case {
    const char* query;
    const char* shown;
  } cases[] = {{"DB=abcd", "abcd"}, {"ID=&DB=lib.kvo", "lib"}, {"ID=42", "42"}, {"FN=x", "[No Library]"},
               {"DB=%3Cb%3E.kvo", "&lt;b&gt;"}};
  for (const Case& c : cases) {
    test::PageHandler h(kKivoservIdentity, newDocRequestState);
    auto k = newKivoHandler(*h);
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", c.query);
    ASSERT_EQ(h->CgiEntry(), 1);
    h->allocOutBuffer(100);
    h->state().output.length = 0;
    // Mixed case on purpose: tag names are matched without regard to case.
    EXPECT_EQ(expandTemplateTag(*k, "DbName-->"), 1);
    EXPECT_EQ(std::string(h->state().output.text()), c.shown) << c.query;
  }
}

// The kivomain tag links back into the library from a copy of the list: a
// second tag on the page, and the rest of the pass, read the list as it was.
TEST_F(LibraryView, KivoMainTagLeavesTheListAsItWas) {
  // LINKEXT and SEARCHEXT become LINK and SEARCH and keep DB, while IM is dropped. CH=7%20a moves
  // behind the "#" as 7+a. With an ID, DB and UZ are left out, and AC=LINK with the main page's FN
  // is added.
  struct Case {
    const char* query;
    const char* link;
  } cases[] = {
      {"AC=LINKEXT&DB=manual.kvo&CH=7%20a", "&amp;AC=LINK&amp;DB=manual.kvo#7+a"},
      {"AC=SEARCHEXT&DB=manual.kvo&IM=1", "&amp;AC=SEARCH&amp;DB=manual.kvo"},
      {"ID=42&DB=manual.kvo&UZ=x", "&amp;ID=42&amp;AC=LINK&amp;FN=kivomain.html"},
  };
  for (const Case& c : cases) {
    test::PageHandler h(kKivoservIdentity, newDocRequestState);
    auto k = newKivoHandler(*h);
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", c.query);
    ASSERT_EQ(h->CgiEntry(), 1);
    // Taken before the first tag, as the measure for both lists afterwards.
    const std::string sent = serializeParams(h->state().params(), 0, {});
    h->allocOutBuffer(200);
    // The second round would give another link if the first had changed the list, for instance by
    // taking CH out of it.
    for (int i = 0; i < 2; ++i) {
      h->state().output.length = 0;
      EXPECT_EQ(expandTemplateTag(*k, "kivomain-->"), 1);
      EXPECT_EQ(std::string(h->state().output.text()), c.link) << c.query << " tag " << i;
    }
    EXPECT_EQ(serializeParams(h->state().params(), 0, {}), sent) << c.query;
    // No action has run that builds a list for the page, so the page's list must still equal the
    // request's.
    EXPECT_EQ(serializeParams(h->pageParams(), 0, {}), sent) << c.query;
  }
}

// HELP and SUB_MAIN build their page from values of their own: the daemon is
// asked for those, the page's list holds them, the request's stays as sent.
TEST_F(LibraryView, HelpAndSubMainLeaveTheRequestsListAsSent) {
  // For HELP the page's list drops ID=42 and names the library that the first MLLIST found,
  // help_r2.ahx. For SUB_MAIN the empty ID becomes 9999 and a page name is added as FN.
  struct Case {
    const char* query;
    const char* action;
    std::vector<std::string> commands;  // after VER
    const char* page;                   // the page's list
  } cases[] = {
      {"AC=HELP&ID=42&CH=1023", "HELP",
       {"MLLIST \"kivo_help.ahx\"", "MLLIST \"help_r2.ahx\""},
       "&amp;AC=LINK&amp;CH=1023&amp;DB=help_r2.ahx&amp;FN=help.html"},
      {"AC=SUB_MAIN&ID=&CH=5", "SUB_MAIN", {}, "&amp;ID=9999&amp;CH=5&amp;FN=kvo_ml_sub_main_page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FakeDaemon d;
    d.greet().expect("VER").send(kVer);
    // The first command finds the help library; the later ones are answered with an error, which
    // must not keep the page from being built. SUB_MAIN has no commands, so its script goes from
    // VER straight to the close.
    if (!c.commands.empty())
      d.expect(c.commands[0]).send(mllist({mlnode(true, 0, "help_r2.ahx", "HX|3|help_r2.ahx|", "Help")}));
    for (size_t i = 1; i < c.commands.size(); ++i) d.expect(c.commands[i]).send("500 No such library.\n");
    d.waitClose();
    d.start();
    test::PageHandler h(kKivoservIdentity, newDocRequestState);
    auto k = newKivoHandler(*h);
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", c.query);
    ASSERT_EQ(h->CgiEntry(), 1);
    h.settings->configuredDaemonAddress = h->state().daemonAddress = d.address();
    const std::string sent = serializeParams(h->state().params(), 0, {});
    // With CH the document is a redirect: no member is read.
    EXPECT_EQ(k->dispatchAction(c.action), 1) << k->errorText() << h->state().errorText();
    EXPECT_EQ(serializeParams(h->state().params(), 0, {}), sent);
    // The changed values have to show up here and, by the check above, only here.
    EXPECT_EQ(serializeParams(h->pageParams(), 0, {}), c.page);
    k.reset();
    h.reset();
    EXPECT_TRUE(d.waitDone());
    for (const std::string& f : d.failures()) ADD_FAILURE() << f;
  }
}

// The leading dashes show the level: a folder gets as many as its level, a library one more. So
// the folder at level 2 has two and the library beside it three.
TEST_F(LibraryView, MultilevelSelectIndentsByLevel) {
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST")
      .send(mllist({mlnode(false, 0, "", "S|1|-|", "Root"), mlnode(true, 1, "a.kvo", "CD|5|a.kvo|",
                                                                        "Pumps and valves [1553-KVO 110 01/1 R2B]"),
                    mlnode(false, 2, "", "S|9|-|", "Sub <folder>"),
                    mlnode(true, 2, "b.kvo", "CD|6|b.kvo|", "Plain title [XYZ 1]")}))
      .waitClose();
  request("AC=x");
  // The method is called directly and not through dispatchAction, so the test provides an empty
  // document buffer itself.
  ASSERT_EQ(cgi->allocDocBuffer(0), 1);
  cgi->state().doc.length = 0;
  ASSERT_EQ(kivo->multilevelSelect(), 1) << kivo->errorText();
  // Of the label "[1553-KVO 110 01/1 R2B]" only the revision R2B is kept, while "[XYZ 1]" stays
  // whole. Folder names stand in angle brackets, escaped like the text inside them. The first
  // entry is the selected one, and a blank entry with id 9999 closes the list.
  EXPECT_EQ(std::string(cgi->state().doc.text()),
            "    <option value=\"S|1|-|\" selected=\"selected\">&lt; Root &gt;</option>\n"
            "    <option value=\"CD|5|a.kvo|\">- -&nbsp; Pumps and valves[R2B]</option>\n"
            "    <option value=\"S|9|-|\">- - &lt; Sub &lt;folder&gt; &gt;</option>\n"
            "    <option value=\"CD|6|b.kvo|\">- - -&nbsp; Plain title[XYZ 1]</option>\n"
            "    <option value=\"S|9999|-|\"> </option>\n");
  finish();
}

// The toolbar page of the request against a daemon whose LANGLIST answer is
// langlist (null: not asked), after configure has set the handler up; the
// daemon's failures are the test's.
template <typename Configure>
std::string toolbarPage(const std::string& query, const char* langlist, Configure configure,
                        const std::string& cookies = "") {
  // A daemon of its own for each page, so that one test can build several. INFO is expected for
  // every toolbar; LANGLIST is scripted only when an answer is given, and an unexpected question
  // would be reported as a failure.
  FakeDaemon d;
  d.greet().expect("VER").send(kVer).expect("INFO").send("300-Server info\n300 time: 1\n200-INFO executed.\n");
  if (langlist) d.expect("LANGLIST").send(langlist);
  d.waitClose();
  d.start();
  test::PageHandler h(kKivoservIdentity, newDocRequestState);
  auto k = newKivoHandler(*h);
  h->beginRequest();
  h->setForwardedVariable("QUERY_STRING", query);
  h->setForwardedVariable("HTTP_COOKIE", cookies);
  EXPECT_EQ(h->CgiEntry(), 1);
  h.settings->configuredDaemonAddress = h->state().daemonAddress = d.address();
  // Runs after the request was read and just before the action, so the flags and settings it
  // changes are those the toolbar is built with.
  configure(h);
  // EXPECT and not ASSERT: ASSERT returns without a value and cannot be used in a function that
  // returns a string.
  EXPECT_EQ(k->dispatchAction("TOOLBAR"), 1) << k->errorText() << h->state().errorText();
  // Copied out while the handler still exists, because the text lives in its document buffer.
  std::string page(h->state().doc.text());
  k.reset();
  h.reset();
  EXPECT_TRUE(d.waitDone());
  for (const std::string& f : d.failures()) ADD_FAILURE() << f;
  return page;
}

TEST_F(LibraryView, ToolbarLanguagesAndButtons) {
  // English alone gives no language list; a list appears as soon as another language is there,
  // even if it is the only one. Print and help are switched off in one case each, so each button
  // is seen both present and absent.
  struct Case {
    const char* langlist;
    bool print, help, list;
  } cases[] = {{"200 EN  \n", true, true, false}, {"200 EN DE  \n", false, true, true}, {"200 DE  \n", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langlist);
    const std::string page = toolbarPage("AC=TOOLBAR&TB=0", c.langlist, [&](test::PageHandler& h) {
      h->state().flags |= kFlagLanguageCodes;
      h->languageCodes().set("DE", "Deutsch");
      // Only the off case touches the flag: the identity's default flags already have print and
      // help on, which the cases expecting the buttons rely on.
      if (!c.print) h->state().flags &= ~kFlagUsePrint;
      if (!c.help) h->state().flags &= ~kFlagUseHelp;
      h->state().flags &= ~kFlagUseAnnotation;
    });
    EXPECT_EQ(page.find("id='LANGLIST'") != std::string::npos, c.list);
    if (c.list) {
      EXPECT_NE(page.find("<option value='DE'>Deutsch</option>"), std::string::npos);
    }
    EXPECT_EQ(page.find("id='b5'") != std::string::npos, c.print);
    EXPECT_EQ(page.find("id='b7'") != std::string::npos, c.help);
    EXPECT_EQ(page.find("id='annot'"), std::string::npos);  // annotations are off
    // The query has no ID, and the hidden form then carries 0.
    EXPECT_NE(page.find("<input type='hidden' name='ID' value='0' />"), std::string::npos);
    EXPECT_NE(page.find("top.setLowerFrame();"), std::string::npos);
    for (const char* form : {"name=\"lib\"", "name='newlib'", "name='ssoldlib'", "name='ext'", "name='butpressed'",
                             "name='sdlinfo'"})
      EXPECT_NE(page.find(form), std::string::npos) << form;
  }
}

// Whole toolbar pages byte for byte (tests/data/toolbar_pages.txt): the
// language list, every button, the site's name, the encoding, a daemon
// address on the URL and the hidden forms.
TEST_F(LibraryView, ToolbarPagesWhole) {
  // The "==CASE" lines only mark where each page begins, so that a difference in the joined text
  // can be placed. The expected text must hold the same lines.
  std::string all = "==CASE languages, annotations\n" +
                    toolbarPage("AC=TOOLBAR&TB=0&ID=42", "200 EN de FR\n", [](test::PageHandler& h) {
                      h->state().flags |= kFlagLanguageCodes | kFlagUseAnnotation;
                      h->languageCodes().set("DE", "Deutsch");
                      // The "a" is written as \x61 because a hex escape takes every hex digit that
                      // follows: "\xE7a" would be read as one number. The name also holds a markup
                      // character pair, to see it escaped in the option.
                      h->languageCodes().set("FR", "Fran\xE7\x61is <fr>");
                    });
  // The ID decodes to 'x"</script>, which tries both kinds of quote and the end of a script
  // element. The language flag stays off here, so LANGLIST is not asked and the answer is null.
  all += "\n==CASE site name, encoding, daemon on the URL\n" +
         toolbarPage("AC=TOOLBAR&ID=%27x%22%3C%2Fscript%3E", nullptr, [](test::PageHandler& h) {
           h->state().flags &= ~(kFlagUsePrint | kFlagUseHelp);
           h->state().flags |= kFlagAllowUzOnUrl;
           h.settings->serviceName = "Site <A>";
           h.settings->charEncodingSet = true;
           h.settings->charEncoding = "euc-jp";
           h->state().selfHost = "/127.0.0.1";  // a host with dots gets its cookie domain
         }, "showAllTitles=0; showContext=1");
  all += "\n==CASE English only\n" + toolbarPage("AC=TOOLBAR", "200 EN\n", [](test::PageHandler& h) {
    h->state().flags |= kFlagLanguageCodes;
  });
  EXPECT_EQ(all, embedded::toolbar_pages_txt);
}

// The content of dwfilters.js: four script variables, each a quoted string over one or more lines.
// In dwf_js a line ends with an escaped newline and a continuation backslash, in dwf_css with the
// backslash alone; the page must have exactly one newline for either form.
const char* kFilters =
    "var dwf_js=\"function dwfShow() {\\n\\\n  var t = \\\"x\\\";\\n\\\n  return t;\\n\\\n}\\n\\\n\";\n"
    "var dwf_html=\"<b>filters</b>\";\n"
    "var dwf_css=\".dwf { color: red; }\\\n.x {}\";\n"
    "var dwf_cookie=\"KIVO_FILTERS\";\n";

TEST_F(LibraryView, TreeFrameWithAndWithoutFilters) {
  // Library 42 has "CAT:" behind its label, and the filter script is fetched for it. For library
  // 43, whose label lacks it, no CONTV or RETR is scripted, so asking for the file would fail the
  // test.
  const std::string cat = mllist({mlnode(true, 0, "cat.kvo", "2K|42|cat.kvo|", "Catalog [C 1] CAT:")});
  // known: the member CONTV found for the unchanged library still holds.
  auto fetch = [&](FakeDaemon& d, const std::string& data, bool known = false) {
    if (!known)
      d.expect("CONTV 42 \"dwfilters.js\"")
          .send("300-  Length Method Size Ratio CRC-32 cat.kvo\n300 " + std::to_string(data.size()) + " Stored " +
                std::to_string(data.size()) + " 0% 00000000 dwfilters.js\n200-CONTV executed.\n");
    // Size and checksum are computed from the data sent, so the shortened script further down
    // arrives as a sound transfer too.
    d.expect("RETR \"cat.kvo\" \"dwfilters.js\"")
        .send(vez::formatRetrHead(data.size(), "cat.kvo", "dwfilters.js", 3) + data +
              vez::formatCrcLine(vez::crc32Of(data.data(), data.size())) + "200-RETR executed.\n");
  };
  // All in one request: each listing is asked once.
  daemon.greet().expect("VER").send(kVer).expect("MLLIST 42").send(cat);
  fetch(daemon, kFilters);
  daemon.expect("MLLIST 43").send(mllist({mlnode(true, 0, "plain.kvo", "2K|43|plain.kvo|", "Plain [P 1]")}));
  std::string broken = kFilters;
  // The 13 characters are exactly "var dwf_html=", so the string stays behind without its
  // variable.
  broken.erase(broken.find("var dwf_html="), 13);
  // No CONTV this time, and no second MLLIST 42 either: both answers are kept from the first page
  // of this request.
  fetch(daemon, broken, true);
  daemon.waitClose();
  request("AC=TREEFRAME&ID=42&FN=kivotree.html");
  ASSERT_EQ(kivo->dispatchAction("TREEFRAME"), 1) << kivo->errorText() << cgi->state().errorText();
  std::string page(cgi->state().doc.text());
  EXPECT_EQ(page.rfind("<html><head>\n<TITLE>KIVO Tree</TITLE>\n<STYLE type='text/css'><!--\n", 0), 0u) << page;
  // The library's script, its line continuations and escapes taken out.
  EXPECT_NE(page.find("function dwfShow() {\n  var t = \"x\";\n  return t;\n}\n</script>"), std::string::npos) << page;
  EXPECT_NE(page.find(".dwf { color: red; }\n.x {}\n--></STYLE>"), std::string::npos) << page;
  EXPECT_NE(page.find("<div id='filters' style='visibility:hidden'></div>"), std::string::npos);
  for (const char* id : {"menu_Chapter", "menu_Lib", "menu_Col", "<div id='suggest'></div>", "Hide Filter Options"})
    EXPECT_NE(page.find(id), std::string::npos) << id;

  // Changes the ID in the running request, so the next action uses the same handler and session
  // and the listings already read.
  cgi->state().params().set("ID", "43");
  ASSERT_EQ(kivo->dispatchAction("TREEFRAME"), 1);
  page = cgi->state().doc.text();
  // Also shows that the document buffer starts afresh: the first page, which had the filters
  // element, would still be found otherwise.
  EXPECT_EQ(page.find("filters"), std::string::npos);
  EXPECT_NE(page.find("menu_Lib"), std::string::npos);

  cgi->state().params().set("ID", "42");
  EXPECT_EQ(kivo->dispatchAction("TREEFRAME"), 0);  // no dwf_html: no script part
  // Run after the failed action as well, to check that the daemon was asked for exactly the
  // scripted commands.
  finish();
}

}  // namespace
}  // namespace kivo::test
