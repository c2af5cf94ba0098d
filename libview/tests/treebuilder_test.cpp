// The library main page: its data lines from listings, its title, cookie
// and frame lines, the cookie check page, and the three script replies,
// against a scripted daemon.
#include "base/util/address.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "libview/tests/libviewfixture.h"
#include "libview/treebuilder.h"
#include "tests/support/fakedaemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

// Noon UTC: the same local date in every time zone a machine is likely in.
constexpr int64_t kNoon = 1700049600;  // 2023-11-15

// A folder entry. The id sits between the first two bars of pathText, where the builder reads it,
// and the label travels in comment: folder(1, 3, "Pumps") has the path text S|3|-|.
UzNode folder(int level, int id, const std::string& label) {
  UzNode n;
  n.level = level;
  n.name = "-";
  n.pathText = "S|" + std::to_string(id) + "|-|";
  n.comment = label;
  return n;
}

// A library entry dated kNoon, so each one made here shows 2023-11-15. The default size of 2048
// bytes is below a tenth of a megabyte and shows as 0.1.
UzNode library(int level, int id, const std::string& file, const std::string& comment, long size = 2048,
               const std::string& published = "FALSE") {
  UzNode n;
  n.isDatabase = true;
  n.level = level;
  n.name = file;
  n.pathText = "KVO|" + std::to_string(id) + "|" + file + "|";
  n.size = size;
  n.time = kNoon;
  n.comment = comment;
  n.published = published;
  return n;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DataLines : public ::testing::Test {
 protected:
  // Runs writeTree alone. It appends to the request's buffer, so the old one is freed and a new
  // one allocated first; it uses no session, so none is passed. Each call makes a new builder, and
  // the item numbers start again.
  std::string lines(const std::vector<UzNode>& listing, bool productView) {
    EXPECT_TRUE(view.request(""));
    view.cgi->freeBuffer();
    EXPECT_TRUE(view.cgi->allocBuffer(4096));
    std::unique_ptr<TreeBuilder> tree = newTreeBuilder(0, view.cgi.get(), nullptr);
    tree->writeTree(listing, productView);
    return view.page();
  }
  ViewRequest view;
};

TEST_F(DataLines, WholeTreeAndProductView) {
  // The two pump libraries differ by one byte in size, 10.0 against 10, and by the STA:REL mark:
  // without it the P1A guide gets 10 added to its type, 4 becoming 14, and with it the type stays
  // 1.
  const std::vector<UzNode> listing = {
      folder(0, 0, "Plant & site docs."),
      library(0, 7, "root.kvo", "Root manual [KVO 100 01 R1A]", 0),
      folder(1, 3, "Pumps\\Valves."),
      library(1, 8, "pump.zdf", "Pump guide [KVO 200 P1A]", 10485759, "TRUE"),
      library(1, 9, "pump_rel.kvo", "Pump guide [KVO 200 P1A] CAT:x,y STA:REL", 10485760),
      folder(2, 4, "Spare parts"),
      library(2, 10, "parts.zip", "Parts+", 9 * 1048576 + 524288),
      // After the subfolder, at the folder's own level: still the folder's.
      library(1, 11, "late.kvo", "Late [KVO 9]"),
      folder(1, 1, "kivo_help.ahx"),
      library(1, 2, "kivo_help.ahx", "Help"),
      folder(1, 5, "Valves"),
  };
  // Folders and libraries share one run of item numbers; the last two arguments of cL are the
  // latest folder's and the library's own. Root manual is 1, Pumps 2, its libraries 3 and 4, Spare
  // parts 5, Parts+ 6 and Late 7. Late hangs on h1 again but still carries 5, the last folder
  // declared. The help folder uses up node number 3 without a line, so Valves becomes h4.
  const std::string whole =
      "fT=cN(\"Plant \\x26amp; site docs\",0,0);\n"
      "aN(fT,cL(\"Root manual\",7,1,\"KVO 100 01 R1A\",\"2023-11-15\",\"0.1\",0,0,0,1));\n"
      "h1=aN(fT,cN(\"Pumps\\\\Valves\",3,1));\n"
      "aN(h1,cL(\"Pump guide\",8,14,\"KVO 200 P1A\",\"2023-11-15\",\"10.0\",1,0,2,3));\n"
      "aN(h1,cL(\"Pump guide\",9,1,\"KVO 200 P1A\",\"2023-11-15\",\"10\",0,0,2,4));\n"
      "h2=aN(h1,cN(\"Spare parts\",\"4\",2));\n"
      "aN(h2,cL(\"Parts+\",10,3,\"\",\"2023-11-15\",\"9.5\",0,1,5,6));\n"
      "aN(h1,cL(\"Late\",11,1,\"KVO 9\",\"2023-11-15\",\"0.1\",0,0,5,7));\n"
      "h4=aN(fT,cN(\"Valves\",5,1));\n";
  EXPECT_EQ(lines(listing, false), whole);

  // The product view: the product's folder becomes the root; its label
  // keeps its full stop, and its backslash is escaped all the same.
  const std::vector<UzNode> product(listing.begin() + 2, listing.begin() + 8);
  // The top folder is node 0 and takes no item number, so the first library is item 1 under folder
  // item 0 and hangs on fT. Spare parts then takes item 3. Its id is bare here and quoted in the
  // whole tree, because a folder's id is bare directly under the root and quoted deeper down.
  const std::string flat =
      "h0=aNN(fT,cN(\"Pumps\\\\Valves.\",\"3\",1),1);\n"
      "aN(fT,cL(\"Pump guide\",8,14,\"KVO 200 P1A\",\"2023-11-15\",\"10.0\",1,0,0,1));\n"
      "aN(fT,cL(\"Pump guide\",9,1,\"KVO 200 P1A\",\"2023-11-15\",\"10\",0,0,0,2));\n"
      "h1=aN(fT,cN(\"Spare parts\",4,2));\n"
      "aN(h1,cL(\"Parts+\",10,3,\"\",\"2023-11-15\",\"9.5\",0,1,3,4));\n"
      "aN(fT,cL(\"Late\",11,1,\"KVO 9\",\"2023-11-15\",\"0.1\",0,0,3,5));\n";
  EXPECT_EQ(lines(product, true), flat);
}

TEST_F(DataLines, EdgesOfTheListing) {
  struct Case {
    const char* what;
    std::vector<UzNode> listing;
    std::string expected;
  };
  // The help folder is matched in any letter case and writes no line of its own, so Guide hangs on
  // fT with folder item 0. In the hostile case the markup signs become \x3C and \x3E, so the text
  // cannot close the script element, and the line break before the bracket is cut from the title.
  const Case cases[] = {
      {"empty listing", {}, ""},
      {"libraries without a root get one of their own",
       {library(0, 4, "a.kvo", "First [KVO 1]"), library(0, 5, "b.kvo", "Second")},
       "fT=cN(\"Libraries\",0,0);\n"
       "aN(fT,cL(\"First\",4,1,\"KVO 1\",\"2023-11-15\",\"0.1\",0,0,0,1));\n"
       "aN(fT,cL(\"Second\",5,1,\"\",\"2023-11-15\",\"0.1\",0,0,0,2));\n"},
      {"hostile comment and label",
       {folder(0, 0, "Root\"</script><script>x()</script>"),
        library(0, 6, "evil.kvo", "Bad \"title\"</script>\n[ABC 'x' 1]")},
       "fT=cN(\"Root\\\"\\x3C/script\\x3E\\x3Cscript\\x3Ex()\\x3C/script\\x3E\",0,0);\n"
       "aN(fT,cL(\"Bad \\\"title\\\"\\x3C/script\\x3E\",6,1,\"ABC \\'x\\' 1\",\"2023-11-15\",\"0.1\",0,0,0,1));\n"},
      {"an id that is no number stays one quoted value",
       {folder(0, 0, "R"), library(0, 0, "x.kvo", "X")},
       "fT=cN(\"R\",0,0);\naN(fT,cL(\"X\",0,1,\"\",\"2023-11-15\",\"0.1\",0,0,0,1));\n"},
      {"a help folder's other libraries go to the root",
       {folder(0, 0, "R"), folder(1, 1, "KIVO_HELP.AHX"), library(1, 2, "guide.kvo", "Guide")},
       "fT=cN(\"R\",0,0);\naN(fT,cL(\"Guide\",2,1,\"\",\"2023-11-15\",\"0.1\",0,0,0,1));\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.listing, false), c.expected) << c.what;
  // A path text without a number.
  std::vector<UzNode> odd = {folder(0, 0, "R"), library(0, 1, "y.kvo", "Y")};
  // The field between the first two bars is now 1);alert(1, which is not all digits, so it is
  // written as a quoted string. A plain 0, as in the table above, stays bare.
  odd[1].pathText = "KVO|1);alert(1|y.kvo|";
  EXPECT_EQ(lines(odd, false),
            "fT=cN(\"R\",0,0);\naN(fT,cL(\"Y\",\"1);alert(1\",1,\"\",\"2023-11-15\",\"0.1\",0,0,0,1));\n");
}

TEST(TreePieces, SizeTitleDomain) {
  struct Size {
    long bytes;
    const char* text;
  };
  // Sizes on both sides of each step: 104857 bytes is just under 0.1 megabyte and is raised to it,
  // 10485759 is still below ten and keeps a decimal, rounding to 10.0, and 10485760 has none.
  for (const Size& s : std::vector<Size>{{0, "0.1"},
                                         {104857, "0.1"},
                                         {1048576, "1.0"},
                                         {9 * 1048576 + 943718, "9.9"},
                                         {10485759, "10.0"},
                                         {10485760, "10"},
                                         {734003200, "700"}})
    EXPECT_EQ(librarySizeText(s.bytes), s.text) << s.bytes;

  struct Title {
    const char* comment;
    const char* title;
  };
  // A comment that starts with # becomes the title itself, without that sign and its full stop;
  // another one goes into brackets after KIVOwin. A blank, a single letter and the name KIVOwin
  // itself add nothing.
  for (const Title& t : std::vector<Title>{{"#Libraries of plant KVO.", "<title>Libraries of plant KVO [KIVOwin] - localhost:9032</title>\n"},
                                           {"Plant library.", "<title>KIVOwin [Plant library.] - localhost:9032</title>\n"},
                                           {" ", "<title>KIVOwin - localhost:9032</title>\n"},
                                           {"x", "<title>KIVOwin - localhost:9032</title>\n"},
                                           {"kivowin.", "<title>KIVOwin - localhost:9032</title>\n"},
                                           {"#A <b>", "<title>A &lt;b&gt; [KIVOwin] - localhost:9032</title>\n"}})
    EXPECT_EQ(mainPageTitle(t.comment, ":9032"), t.title) << t.comment;
  EXPECT_EQ(mainPageTitle("#Libraries in /srv", ""), "<title>Libraries in /srv [KIVOwin] - localhost</title>\n");

  EXPECT_EQ(cookieDomain("/localhost"), "");
  EXPECT_EQ(cookieDomain("/127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(cookieDomain("/kivo.example.org"), "kivo.example.org");
  EXPECT_EQ(libraryDateText(kNoon), "2023-11-15");
}

// The main page and the scripts of kivo's own process against a scripted
// daemon.
class MainPage : public ::testing::Test {
 protected:
  // The session's commands after the greeting; the listings are answered
  // in order.
  void serve(const std::vector<std::string>& replies) {
    // The order is fixed: greeting, one reply for each command whatever it says, then QUIT. A test
    // therefore has to list enough replies for its pages, and checks the commands themselves
    // through received().
    daemon.greet();
    for (const std::string& r : replies) daemon.expectAnyLine().send(r);
    daemon.expect("QUIT").send("200 Bye\n");
    daemon.start();
    client = newUzClient("kivo", "KVX 1", "R1A", 0);
    uint32_t ip = 0;
    int port = 0;
    ASSERT_TRUE(parseAddress(daemon.address(), ip, port));
    session = client->addSession(daemon.address().c_str(), ip, port);
    ASSERT_NE(session, nullptr);
  }
  // Runs the operation for the query; its result and the page.
  int run(const std::string& query, int (TreeBuilder::*page)(), const std::string& cookie = "") {
    // Takes a member pointer, so one helper serves the page and the three scripts. Each run has
    // its own builder on the shared session, and the message is copied out because the builder is
    // gone on return.
    EXPECT_TRUE(view.request(query, cookie));
    std::unique_ptr<TreeBuilder> tree = newTreeBuilder(0, view.cgi.get(), session);
    tree->serverComment = "#KVO test libraries.";
    int result = ((*tree).*page)();
    error = tree->getError();
    return result;
  }
  static std::string listing(const std::string& lines, const char* command = "MLLIST") {
    return std::string(vez::kMultilevelHead) + lines + "200-" + command + " executed.\n";
  }
  // A root, the folder Pumps with id 3 and one library, and the help folder with its own. The help
  // library writes no tree line but is what the page counts and names for help.
  static std::string tree() {
    return listing(vez::formatNodeLine(0, 0, kNoon, "Plant") + vez::formatNodeLine(1, 3, kNoon, "Pumps") +
                   vez::formatLibraryLine(1, "pump.kvo", "KVO", 8, 4096, 3, kNoon, "Pump guide [KVO 1]", false) +
                   vez::formatNodeLine(1, 1, kNoon, "kivo_help.ahx") +
                   vez::formatLibraryLine(1, "kivo_help.ahx", "KVO", 2, 4096, 3, kNoon, "Help", false));
  }
  static std::string product() {
    return listing(vez::formatNodeLine(1, 3, kNoon, "Pumps") +
                       vez::formatLibraryLine(1, "pump.kvo", "KVO", 8, 4096, 3, kNoon, "Pump guide [KVO 1]", false),
                   "MLSLIST");
  }

  FakeDaemon daemon;
  std::unique_ptr<UzClient> client;
  UzSession* session = nullptr;
  ViewRequest view;
  std::string error;
};

TEST_F(MainPage, WholeTreeAsksOnce) {
  // One reply is enough, though the page calls mllist twice: the session remembers the first
  // listing, and the second call, which looks for the help library, sends nothing.
  serve({tree()});
  ASSERT_EQ(run("AC=MAINPAGE", &TreeBuilder::mainPage, "KIVO_LTA=1; KIVO_CID=0"), 1) << error;
  const std::string p = view.page();
  EXPECT_TRUE(has(p, "<title>KVO test libraries [KIVOwin] - localhost:9032</title>\n")) << p;
  EXPECT_TRUE(has(p, "src=\"http://localhost:9032/kivo?VR=R19A&amp;AC=MAINFUNC\"")) << p;
  EXPECT_TRUE(has(p, "src=\"http://localhost:9032/kivo?VR=R19A&amp;AC=JSBGMENU\""));
  EXPECT_TRUE(has(p, "setCookieForProduct(\"PRODUCT\",\"\", \"1\");\nkivopreference(\"\");\n"
                     "fT=cN(\"Plant\",0,0);\nh1=aN(fT,cN(\"Pumps\",3,1));\n"
                     "aN(h1,cL(\"Pump guide\",8,1,\"KVO 1\",\"2023-11-15\",\"0.1\",0,0,1,2));\nvar proid = 0;\n"))
      << p;
  // idSet is 0 from the KIVO_CID cookie; szSet is 1 because a size cookie that was not sent counts
  // as on. KIVO_LTA=1 keeps disablemul at 0, and with the other types on and no folder list prfid
  // is 0.
  EXPECT_TRUE(has(p, "idSet = 0;\nszSet = 1;\ndisablemul = 0;\nprfid = 0;\n"));
  EXPECT_TRUE(has(p, "var helpCount=1; \nvar helpID=\"kivo_help.ahx\";\n"));
  EXPECT_TRUE(has(p, "<frame src=\"http://localhost:9032/kivo?AC=LOADTREE&amp;VR=R19A\" name=\"lib_main\""));
  EXPECT_EQ(view.cgi->flags & kFlagNoCache, kFlagNoCache);
  client->dropSessions();
  EXPECT_TRUE(daemon.waitDone());
  // The help library came from the same listing.
  EXPECT_EQ(daemon.received(), (std::vector<std::string>{"MLLIST", "QUIT"}));
}

TEST_F(MainPage, SearchextFrames) {
  struct Case {
    const char* query;
    const char* frame;
  };
  // With a PA value the frame is NEWSEARCH; without one it is SEARCHLIB, which sends its five
  // fields even when they are empty. The value encoding turns a blank into a plus and leaves the
  // single quote, which the attribute escaping then writes as &#39;. The limits are 11 characters
  // for BA and 7 for OD: titletitletitle has 15 and 12345678 has 8.
  const Case cases[] = {
      {"AC=SEARCHEXT&PA=pump%20%22big%22%20%27x%27",
       "?AC=NEWSEARCH&amp;PA=pump+%22big%22+&#39;x&#39;&amp;BA=title&amp;OD=0\""},
      {"AC=searchext&PT=pump%20guide&PS=1&BA=date&OD=1",
       "?AC=SEARCHLIB&amp;PF=&amp;PT=pump+guide&amp;PN=&amp;PI=&amp;PS=1&amp;BA=date&amp;OD=1\""},
      // Over-long sort values take the defaults; a quote cannot leave the attribute.
      {"AC=SEARCHEXT&PA=a&BA=titletitletitle&OD=12345678",
       "?AC=NEWSEARCH&amp;PA=a&amp;BA=title&amp;OD=0\""},
      {"AC=SEARCHEXT&PA=b&BA=x%22y", "?AC=NEWSEARCH&amp;PA=b&amp;BA=x%22y&amp;OD=0\""},
  };
  std::vector<std::string> replies;
  for (size_t i = 0; i < std::size(cases); ++i) replies.push_back(tree());
  serve(replies);
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.query, &TreeBuilder::mainPage), 1) << error;
    EXPECT_TRUE(has(view.page(), std::string("<frame src=\"http://localhost:9032/kivo") + c.frame)) << c.query << view.page();
  }
}

TEST_F(MainPage, ProductViewAndItsCookieCheck) {
  // Each of the four pages takes two replies: the product's own listing, then the whole one for
  // the help library. Both are asked for before the cookies are looked at, so the two pages that
  // end at the check use them up as well.
  serve({product(), tree(), product(), tree(), product(), tree(), product(), tree()});
  // No view cookie yet: the check page, with the value encoded.
  ASSERT_EQ(run("PR=Pumps%22%3C", &TreeBuilder::mainPage), 1) << error;
  std::string p = view.page();
  EXPECT_TRUE(has(p, "<form method=\"GET\" name=\"product\" action=\"http://localhost:9032/kivo?PR=Pumps%22%3C\" >")) << p;
  EXPECT_TRUE(has(p, "<input type=\"hidden\" name=\"PR\" value=\"Pumps&quot;&lt;\" />"));
  // The browser keeps no cookies.
  EXPECT_EQ(run("PP=/lib/pumps&COUNTFORCOOKIE=0", &TreeBuilder::mainPage), 0);
  EXPECT_TRUE(has(error, "Failed to set the cookie for path '/lib/pumps'")) << error;
  // It does: the product view with its cookie lines.
  ASSERT_EQ(run("SF=Pumps&COUNTFORCOOKIE=1", &TreeBuilder::mainPage), 1) << error;
  // SF sets SUBFOLDER to the id of the first entry, 3, and removes PRODUCT. The host localhost has
  // no dot, so the domain is empty and a blank stands before the closing bracket.
  p = view.page();
  EXPECT_TRUE(has(p, "h0=aNN(fT,cN(\"Pumps\",\"3\",1),1);\naN(fT,cL(\"Pump guide\",8,1,\"KVO 1\",\"2023-11-15\","
                     "\"0.1\",0,0,0,1));\nsetCookieForProduct(\"SUBFOLDER\",\"\", \"3\" );\n"
                     "removeCookieForProduct(\"PRODUCT\",\"\", getCookieForProduct(\"PRODUCT\"));\nvar proid = 1;\n"))
      << p;
  // A dotted host the browser asked for is the cookie domain; the set line
  // has no blank.
  ASSERT_TRUE(view.request("PR=Pumps", "PRODUCT=1", "127.0.0.1:9032"));
  std::unique_ptr<TreeBuilder> tree = newTreeBuilder(0, view.cgi.get(), session);
  ASSERT_EQ(tree->mainPage(), 1) << tree->getError();
  p = view.page();
  EXPECT_TRUE(has(p, "setCookieForProduct(\"PRODUCT\",\"127.0.0.1\", \"3\");\n"
                     "removeCookieForProduct(\"SUBFOLDER\",\"127.0.0.1\", getCookieForProduct(\"SUBFOLDER\"));\n"))
      << p;
  // The host is the request's: the configured one stays for the next.
  EXPECT_EQ(view.config->configuredSelfHost, "/localhost");
  client->dropSessions();
  EXPECT_TRUE(daemon.waitDone());
  const std::vector<std::string> sent = daemon.received();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "MLSLIST \"Pumps\\\"<\" name");
  EXPECT_EQ(sent[1], "MLLIST");
}

TEST_F(MainPage, ListingFailures) {
  // A refused listing ends the page at once, before the help library is asked for, so three
  // replies serve three pages. The names are HTML-escaped as they go into the message.
  serve({"511 Invalid Product Name/Path'x'\n", "511 Invalid Product Name/Path'x'\n",
         "500 No Product Structure defined for this Installation \n"});
  EXPECT_EQ(run("PR=%3Cb%3E/", &TreeBuilder::mainPage), 0);
  EXPECT_TRUE(has(error, "Product \"&lt;b&gt;\" was not found")) << error;
  EXPECT_TRUE(has(error, "treebuilder/1"));
  EXPECT_EQ(run("PP=%3Ci%3E", &TreeBuilder::mainPage), 0);
  EXPECT_TRUE(has(error, "Path \"&lt;i&gt;\" was not found")) << error;
  EXPECT_EQ(run("", &TreeBuilder::mainPage), 0);
  EXPECT_TRUE(has(error, "Failed to list multilevel libraries on 127.0.0.1:")) << error;
  EXPECT_TRUE(has(error, "No Product Structure defined")) << error;
  client->dropSessions();
  EXPECT_TRUE(daemon.waitDone());
  // One trailing slash is dropped from the product.
  EXPECT_EQ(daemon.received()[0], "MLSLIST \"<b>\" name");
}

TEST_F(MainPage, Scripts) {
  serve({});
  ASSERT_EQ(run("AC=MAINFUNC&UZ=h%22x", &TreeBuilder::mainScript, "KIVO_FID=4|7"), 1) << error;
  std::string s = view.page();
  EXPECT_EQ(view.cgi->contentType, "text/javascript");
  EXPECT_EQ(view.cgi->flags & kFlagNoCache, kFlagNoCache);
  EXPECT_EQ(s.rfind("// * * *  KIVO  JavaScript  * * *\n", 0), 0u);
  // A request never names the daemon: the address on the URL is dropped.
  EXPECT_TRUE(has(s, "var UZaddress = \"\";\n")) << s;
  EXPECT_TRUE(has(s, "var kivoservURL = \"http://localhost:9032/kivoserv\";\n"));
  EXPECT_TRUE(has(s, "var UseUz = 4096;\n"));
  EXPECT_TRUE(has(s, "folderPref = \"4|7\";\n"));
  EXPECT_TRUE(has(s, "BL = new Image (16,20);\nBL.src = \"http://localhost:9032/kivo?VR=R19A&AC=TBIMG&IM=3\";\n"))
      << s;
  EXPECT_TRUE(has(s, "function cN(") && has(s, "function cC(") && has(s, "function checkOperatorValidity("));

  ASSERT_EQ(run("AC=JSBGMENU", &TreeBuilder::menuScript), 1);
  s = view.page();
  EXPECT_EQ(s.rfind("var UserId = 0;\n", 0), 0u);
  // Unlike the main script, which holds a cookie value and is marked not to be cached, this one
  // gets the long expiry.
  EXPECT_EQ(view.cgi->expiry, kLongExpiry);
  EXPECT_TRUE(has(s, "window.open('http://localhost:9032/kivo?AC=BOOKMARK', 'bookmark'")) << s;

  struct Search {
    const char* query;
    const char* call;
  };
  // A missing pattern and an empty one both search for *. A quote is escaped for the script and
  // then for HTML, so a double quote becomes \&quot; in the page.
  for (const Search& c : std::vector<Search>{{"AC=NEWSEARCH", "parent.startLibrarySearch(\"*\");"},
                                             {"AC=NEWSEARCH&PA=", "parent.startLibrarySearch(\"*\");"},
                                             {"AC=NEWSEARCH&PA=a%22b%27c", "startLibrarySearch(\"a\\&quot;b\\&#39;c\")"}}) {
    ASSERT_EQ(run(c.query, &TreeBuilder::newSearch), 1) << c.query;
    EXPECT_TRUE(has(view.page(), c.call)) << c.query << view.page();
    EXPECT_EQ(view.cgi->expiry, kLongExpiry);
  }
}

}  // namespace
}  // namespace kivo::test
