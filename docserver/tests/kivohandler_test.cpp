// The document server's actions through the real kivoserv, with a scripted
// daemon that gives each request exactly the answers under test.
#include "base/vez/vezprotocol.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Scripts the daemon side of each request as exact command and answer pairs, then drives the real
// server over its port and checks the page that comes back. The small builders below make the
// daemon's answers, and the fixture writes the configuration, starts both processes and fetches
// pages. A script follows the order of the requests in its test, because one daemon session serves
// them one after another. It opens with the greeting and VER, which this constant answers, and
// ends in waitClose, which finish() brings about by stopping the server.
const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

// One MLLIST data line of a library (or, with folder, of a folder).
std::string node(const std::string& name, int number, const std::string& title, bool folder = false,
                 int level = 0) {
  // node("lib1.kvo", 42, "One [AB 12]") gives: 300   DB     0 "lib1.kvo"  "kv|42|lib1.kvo|" 1234
  // 12 1700000000 "One [AB 12]" 1. The number between the bars is the one later commands use in
  // place of the name, and the bracketed part of the title is the label that LI is matched with.
  return std::string("300   ") + (folder ? "SUB" : "DB ") + "    " + std::to_string(level) + " \"" + name + "\"  \"" +
         (folder ? "S" : "kv") + "|" + std::to_string(number) + "|" + name + "|\" 1234 12 1700000000 \"" + title +
         "\" 1\n";
}
// With empty lines this is a listing that succeeds but names no library, which is how the tests
// play an unknown one.
std::string mllist(const std::string& lines) { return "300-Type Level Name\n" + lines + "200-MLLIST executed.\n"; }
// The length is a parameter of its own, so a test can announce another size than RETR delivers.
// The CRC column is zeros whatever the member holds; the real CRC travels with the RETR answer.
std::string contv(const std::string& db, const std::string& member, size_t length) {
  return "300-  Length Method Size Ratio CRC-32 " + db + "\n300 " + std::to_string(length) + " Stored " +
         std::to_string(length) + " 0% 00000000 " + member + "\n200-CONTV executed.\n";
}
// Head, data and CRC line are all derived from data, so the answer always agrees with itself. A
// mismatch under test has to come from the CONTV answer before it.
std::string retr(const std::string& db, const std::string& member, const std::string& data) {
  return vez::formatRetrHead(data.size(), db, member, 3) + data +
         vez::formatCrcLine(vez::crc32Of(data.data(), data.size())) + "200-RETR executed.\n";
}

// A test queues its daemon script first, then calls startServer(), get() and, when it has a
// script, finish() as the last step. Tests whose actions need no daemon leave out both the script
// and finish().
class KivoHandlerTest : public ::testing::Test {
 protected:
  // May be called more than once in a test: each call takes a new free port and overwrites
  // kivo.conf, while the daemon is started only the first time. An ASSERT that fails here leaves
  // this function only, so the test body goes on.
  void startServer(const std::string& conf = "") {
    if (!daemonStarted) daemon.start();
    daemonStarted = true;
    port = freePort();
    // The extra settings follow the port line as they are, so each of them must bring its own line
    // end.
    ASSERT_TRUE(writeFile(temp.file("kivo.conf"), "KivoservPort :" + std::to_string(port) + "\n" + conf));
    ASSERT_TRUE(server.start(binPath("kivoserv"), {}, {{"KIVO_TMP", temp.path()}, {"VEXA_ADDR", daemon.address()}},
                             logs.path()));
    // The server writes its pid file only once it listens, so get() can connect right after this.
    // A file left by an earlier server would satisfy the wait too early.
    ASSERT_TRUE(waitForFile(temp.file("kivoserv.pid"), kWaitLimit));
  }
  // The query goes out as written; a test has to percent-encode special characters itself.
  PageReply get(const std::string& query) { return requestQuery(port, temp.path(), query); }
  // The server keeps its daemon session until it ends.
  void finish() {
    // The stop must come first: it ends the daemon session, and the waitClose at the end of a
    // script is met only by that.
    server.stop();
    EXPECT_TRUE(daemon.waitDone());
    for (const std::string& f : daemon.failures()) ADD_FAILURE() << f;
  }
  // Gives an empty string when the page has no error marks or has them in the wrong order, so a
  // search for a message in it then fails as it should. The 13 is the length of the opening mark.
  static std::string errorText(const PageReply& r) {
    size_t a = r.body.find("<!--@error-->");
    size_t b = r.body.find("<!--@/error-->");
    if (a == std::string::npos || b == std::string::npos || b < a) return std::string();
    return r.body.substr(a + 13, b - a - 13);
  }
  // The fetch of member by library number 42 of lib1.kvo; a request that
  // listed the library by its name has its listing by number already.
  FakeDaemon& fetch42(const std::string& member, const std::string& data, bool listedByName = false) {
    // A listing is not kept from one request to the next, so each request by ID needs its own
    // MLLIST 42 here, even within one session.
    if (!listedByName) daemon.expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "One [AB 12]")));
    // CONTV addresses the library by number, RETR by the name that the listing gave. The daemon is
    // returned so that the caller can go on with the script.
    return daemon.expect("CONTV 42 \"" + member + "\"").send(contv("lib1.kvo", member, data.size()))
        .expect("RETR \"lib1.kvo\" \"" + member + "\"").send(retr("lib1.kvo", member, data));
  }

  // Members are destroyed in reverse order, so the server goes before the folders it works in and
  // the daemon it talks to.
  FakeDaemon daemon;
  bool daemonStarted = false;
  TempDir temp, logs;
  Process server;
  int port = 0;
};

TEST_F(KivoHandlerTest, LinkByLibraryNameAndMember) {
  const std::string page = "<html><body><p>Pump start-up</p></body></html>";
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST \"lib1.kvo\"").send(mllist(node("lib1.kvo", 42, "One [AB 12]")));
  fetch42("a.htm", page, true).waitClose();
  startServer();
  PageReply r = get("AC=LINK&DB=lib1.kvo&FN=a.htm");
  ASSERT_TRUE(r.ok);
  // A text reply names the library's charset.
  EXPECT_EQ(r.header("Content-type"), "text/html; charset=ISO-8859-1");
  // The page comes post-processed: the body tag gets its attributes.
  EXPECT_EQ(r.header("Content-length"), std::to_string(r.body.size()));
  // rfind with position 0 is a test for a prefix. The body is longer than the scripted page
  // because of the added attributes, which is why Content-length is compared with the received
  // body and not with page.
  EXPECT_EQ(r.body.rfind("<html><body bgcolor=\"#FFFFFF\"", 0), 0u) << r.body;
  EXPECT_NE(r.body.find("><p>Pump start-up</p></body></html>"), std::string::npos) << r.body;
  finish();
}

TEST_F(KivoHandlerTest, LinkByLabelAndWithoutAction) {
  // Without a body tag there is nowhere to put the attributes, so this page is expected back
  // unchanged.
  const std::string page = "<html>by label</html>";
  daemon.greet().expect("VER").send(kVer)
      // The label is looked for among all libraries (its newest revision
      // when several share it).
      .expect("MLLIST").send(mllist(node("lib1.kvo", 42, "One [AB 12 R1A]")));
  // The flag is true although the request gives a label: the listing of all libraries already
  // supplied number 42, so no MLLIST 42 follows. The label "AB 12 R1A" matches LI=AB12R1A with its
  // blanks left out.
  fetch42("b.htm", page, true).waitClose();
  startServer();
  PageReply r = get("LI=AB12R1A&FN=b.htm");  // AC defaults to LINK
  EXPECT_EQ(r.body, page);
  finish();
}

// A library pattern without LI: the label of the first library it names
// decides whether it is hidden.
TEST_F(KivoHandlerTest, PatternOfAHiddenLibraryIsRefused) {
  // The two labels differ in the leading "//", which marks the hidden library. No CONTV or RETR is
  // scripted for library 7, so the refusal has to come straight after its listing.
  const std::string page = "<html>shown</html>";
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST \"x*\"").send(mllist(node("lib7.kvo", 7, "Hidden [//AB 12]")))
      .expect("MLLIST \"y*\"").send(mllist(node("lib1.kvo", 42, "One [AB 12]")));
  fetch42("a.htm", page, true).waitClose();
  startServer();
  PageReply hidden = get("AC=LINK&DB=x*&FN=a.htm");
  EXPECT_NE(errorText(hidden).find("kivoserv/9.1"), std::string::npos) << hidden.body;
  PageReply shown = get("AC=LINK&DB=y*&FN=a.htm");
  EXPECT_EQ(shown.body, page);
  finish();
}

TEST_F(KivoHandlerTest, WildcardMemberRedirectsToTheMatch) {
  // One session for both requests; a listing asked twice in a request goes once.
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "Pumps [AB 12]")))
      .expect("CONTV 42 \"start*\"").send(contv("lib1.kvo", "startup.en.html", 100))
      .expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "Pumps [AB 12]")))
      .expect("CONTV 42 \"none*\"").send("300-  Length Method Size Ratio CRC-32 lib1.kvo\n200-CONTV executed.\n")
      .waitClose();
  startServer();
  // The match is answered with a redirect that names the library and member in full, and the body
  // stays empty. No RETR is scripted, because the member is fetched only when the client follows
  // the Location.
  PageReply r = get("AC=LINK&ID=42&FN=start*");
  EXPECT_EQ(r.header("Location"),
            "http://localhost:9032/kivoserv?DB=lib1.kvo&FN=startup.en.html&AC=LINK");
  EXPECT_EQ(r.body, "");
  PageReply none = get("AC=LINK&ID=42&FN=none*");
  // The message repeats the pattern as asked and takes the library's title from its label, without
  // the bracketed identity: "Pumps [AB 12]" becomes "Pumps".
  EXPECT_NE(errorText(none).find("The requested document (none*) in the specified library (Pumps) was not found."),
            std::string::npos) << none.body;
  finish();
}

TEST_F(KivoHandlerTest, UnknownLibraryMessageFollowsTheSetting) {
  // Each conf is appended to kivo.conf for one server run; expected is the part of the message
  // that this setting selects. The daemon's answers are the same in all three cases.
  struct Case {
    const char* conf;
    const char* expected;
  } cases[] = {
      {"", "customer portals"},                                                              // 18
      {"UseExtranet yes\n", "deleted from the current Library Directory"},                   // 20
      {"ProfileId p1\nservicename \"ezu STORE\"\n", "You do not have access to this product"},  // 17
  };
  // Every case runs a new server and so opens a new daemon connection. All three are scripted
  // beforehand, since the daemon starts with the first startServer(); nextConnection() stands
  // between them, hence not before the first.
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (i) daemon.nextConnection();
    daemon.greet().expect("VER").send(kVer)
        .expect("MLLIST \"no<such>.kvo\"").send(mllist(""))
        .waitClose();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    server.stop();
    // startServer() takes this file as the sign that the server listens, so none may be left from
    // the previous round.
    std::remove(temp.file("kivoserv.pid").c_str());
    startServer(c.conf);
    // The name reaches the daemon decoded, as no<such>.kvo, but must appear in the page with its
    // angle brackets escaped.
    PageReply r = get("AC=LINK&DB=no%3Csuch%3E.kvo");
    std::string text = errorText(r);
    EXPECT_NE(text.find("The library <b>no&lt;such&gt;.kvo</b> is not available."), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << r.raw;
    EXPECT_NE(text.find("kivohandler/9"), std::string::npos);
  }
  finish();
}

TEST_F(KivoHandlerTest, MissingMemberAndChangedMember) {
  daemon.greet().expect("VER").send(kVer)
      .expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "One [AB 12]")))
      .expect("CONTV 42 \"<i>x.htm\"").send("300-  Length Method Size Ratio CRC-32 lib1.kvo\n200-CONTV executed.\n");
  // The member grew by far more than the buffer's reserve since CONTV.
  const std::string grown(30000, 'x');
  // CONTV announces 10 bytes and RETR then delivers 30000 with a matching head and CRC. The
  // transfer itself is therefore sound, and only the difference from the announced length can lead
  // to the "being updated" page.
  daemon.expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "One [AB 12]")))
      .expect("CONTV 42 \"c.htm\"").send(contv("lib1.kvo", "c.htm", 10))
      .expect("RETR \"lib1.kvo\" \"c.htm\"").send(retr("lib1.kvo", "c.htm", grown))
      .waitClose();
  startServer();
  PageReply missing = get("AC=LINK&ID=42&FN=%3Ci%3Ex.htm");
  std::string text = errorText(missing);
  EXPECT_NE(text.find("File \"&lt;i&gt;x.htm\" not found in library."), std::string::npos) << text;
  // The whole page is searched here, not just the error text, so the raw name may not turn up
  // anywhere else either.
  EXPECT_EQ(missing.body.find("<i>x"), std::string::npos);
  PageReply changed = get("AC=LINK&ID=42&FN=c.htm");
  EXPECT_NE(errorText(changed).find("Library lib1.kvo is being updated."), std::string::npos) << changed.body;
  // The oversized answer must cost one error page, not the process.
  EXPECT_TRUE(server.running());
  finish();
}

TEST_F(KivoHandlerTest, ImageServedAsItIs) {
  // The explicit length is needed because the data holds zero bytes; built from the literal alone,
  // the string would end at the first of them. The same goes for blob, whose line ends must also
  // come through unchanged.
  std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00"
                  "\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 42);
  std::string blob("\x00\x01\x02\x03\n\r\n", 7);
  daemon.greet().expect("VER").send(kVer);
  fetch42("pump.gif", gif);
  fetch42("data.qqq", blob);
  daemon.expect("MLLIST 42").send(mllist(node("lib1.kvo", 42, "One [AB 12]")))
      .expect("CONTV 42 \"<b>.gif\"").send("300-  Length Method Size Ratio CRC-32 lib1.kvo\n200-CONTV executed.\n")
      .waitClose();
  // A period of 0 means that image replies carry no Expires header, which is checked below.
  startServer("ExpirePeriod 0\n");
  PageReply r = get("AC=IMAGE&ID=42&FN=pump.gif");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header("Content-type"), "image/gif");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(gif.size()));
  EXPECT_FALSE(r.hasHeader("Expires"));
  EXPECT_EQ(r.body, gif);
  PageReply other = get("AC=IMAGE&ID=42&FN=data.qqq");
  EXPECT_EQ(other.header("Content-type"), "application/octet-stream");
  EXPECT_EQ(other.body, blob);
  PageReply missing = get("AC=IMAGE&ID=42&FN=%3Cb%3E.gif");
  EXPECT_NE(errorText(missing).find("File not found in library, '&lt;b&gt;.gif'."), std::string::npos)
      << missing.body;
  EXPECT_NE(errorText(missing).find("kivohandler/3"), std::string::npos);
  // Nothing is scripted for this request: without FN it is refused before the daemon is asked.
  PageReply unnamed = get("AC=IMAGE&ID=42");
  EXPECT_NE(errorText(unnamed).find("Image filename not provided."), std::string::npos) << unnamed.body;
  finish();
}

TEST_F(KivoHandlerTest, RequestValuesNeverBecomeDaemonCommands) {
  // A line end in a value sends nothing at all: the next line is the next
  // request's. A quote stays inside its quoted argument.
  daemon.greet().expect("VER").send(kVer)
      .expect("LIST \"x\\\" RMFILE.kvo\"").send("300-Database\n200-LIST executed.\n")
      .waitClose();
  startServer();
  PageReply r = get("AC=LINK&DB=x%0ARMFILE%20lib1.kvo%20*&FN=a.htm");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(errorText(r).find("SearchActions/1"), std::string::npos) << r.body;
  // %22 is a quote. The name has no '.', so ".kvo" is added, and the quote is sent with a
  // backslash before it: LIST "x\" RMFILE.kvo". All of it stays one argument, and the empty
  // listing leads to the ordinary "not found" page.
  PageReply quoted = get("AC=IMAGE&DB=x%22%20RMFILE&FN=a.gif");
  EXPECT_NE(errorText(quoted).find("File not found in library, 'a.gif'."), std::string::npos) << quoted.body;
  finish();
}

TEST_F(KivoHandlerTest, BlankPreviousUpAndPendingActions) {
  startServer();
  PageReply red = get("AC=BLANK&BG=ff0000");
  EXPECT_NE(red.body.find(" bgcolor=\"#ff0000\"></body></html>\n"), std::string::npos) << red.body;
  EXPECT_EQ(red.body.rfind("<!DOCTYPE html PUBLIC", 0), 0u);
  // A value with a quote, one with a character that is no hex digit and a missing BG all fall back
  // to black. The last one also shows that the action's name may be in lower case.
  for (const char* bad : {"AC=BLANK&BG=%22onload%3Dx", "AC=BLANK&BG=12345g", "AC=blank"}) {
    PageReply r = get(bad);
    EXPECT_NE(r.body.find(" bgcolor=\"#000000\">"), std::string::npos) << bad << r.body;
  }
  PageReply previous = get("AC=PREVIOUS");
  EXPECT_NE(previous.body.find("window.history.go(-2)"), std::string::npos);
  PageReply up = get("AC=UP&ID=42&FN=a.htm");
  // Going up drops FN and keeps the library, so the link leads from the member to its library.
  EXPECT_EQ(up.header("Location"), "http://localhost:9032/kivoserv?ID=42&AC=link&OP=0");
  PageReply about = get("AC=About");
  EXPECT_NE(about.body.find("<h1 align=\"center\">KIVOserv for Linux</h1>"), std::string::npos) << about.body;
  // Every ANNO... action reaches the annotation actions: without FN, 130.
  PageReply anno = get("AC=ANNOFOO");
  EXPECT_NE(errorText(anno).find("annotact/4"), std::string::npos) << anno.body;
  PageReply noId = get("AC=LINK&FN=a.htm");
  EXPECT_NE(errorText(noId).find("kivohandler/NOID1"), std::string::npos) << noId.body;
}

// The About page names the program's own number, the one -ver prints first
// ("Version: kivoserv <number> <release>"), not the product's.
TEST_F(KivoHandlerTest, AboutNamesTheProgramsOwnNumber) {
  RunResult ver = run(binPath("kivoserv"), {"-ver"}, {{"KIVO_TMP", temp.path()}});
  ASSERT_EQ(ver.out.rfind("Version: kivoserv ", 0), 0u) << ver.out;
  // 18 is the length of "Version: kivoserv ", so own is the rest of the first line, number and
  // release together. The literal below has to be changed along with the program's number.
  const std::string own = ver.out.substr(18, ver.out.find('\n') - 18);
  EXPECT_EQ(own, "KVX 172 1142/1 R12A");
  startServer();
  PageReply about = get("AC=ABOUT");
  EXPECT_NE(about.body.find("Product Identity: KIVOserv " + own + "</strong>"), std::string::npos) << about.body;
}

// Pages of windows of their own carry no document frame's onload script.
TEST_F(KivoHandlerTest, OwnWindowPagesWithoutTheFrameScript) {
  startServer();
  const std::string frameScript = "self.name=='kivodoc'||self.name=='content'";
  PageReply bookmark = get("AC=BOOKMARK");
  EXPECT_NE(bookmark.body.find("Add Bookmark"), std::string::npos) << bookmark.body;
  EXPECT_EQ(bookmark.body.find(frameScript), std::string::npos) << bookmark.body;
  PageReply language = get("AC=CHNGLANG");  // no library: refused, without the frame script
  EXPECT_NE(errorText(language).find("kivohandler/80"), std::string::npos) << language.body;
  EXPECT_EQ(language.body.find(frameScript), std::string::npos) << language.body;
  PageReply alone = get("AC=ABOUT&OP=64");
  EXPECT_NE(alone.body.find("Product Identity"), std::string::npos) << alone.body;
}

TEST_F(KivoHandlerTest, ConrefTopics) {
  // Three commands are scripted for four requests: the first request has a CH that is one digit
  // short and must be answered without asking the daemon.
  daemon.greet().expect("VER").send(kVer)
      .expect("IDRETR CH0001 AB12 \"doc.html\" ZUB")
      .send("300-Sections\n300 12 \"lib1.kvo\" \"doc.html\"  <p>Topic</p>\n200-IDRETR executed.\n")
      .expect("IDRETR CH0001 AB12 \"doc.html\" zub")
      .send("300-Sections\n300 12 \"lib1.kvo\" \"doc.html\"  <p>Topic</p>\n200-IDRETR executed.\n")
      .expect("IDRETR CH0002 AB12 \"doc.html\" dita").send("300-Sections\n200-IDRETR executed.\n")
      .waitClose();
  startServer("UrlXSEIF http://localhost/x.css\n");
  PageReply shortCh = get("AC=CONREF&ID=42&LI=AB12&FN=doc.html&CH=CH001&CS=ZUB");
  EXPECT_NE(shortCh.body.find("Could not retrieve the requested topic content."), std::string::npos) << shortCh.body;
  // The blanks around CH are trimmed, and the unknown style xyz is sent to the daemon as ZUB. The
  // body starts with a blank because the data line has two before the topic and only one of them
  // separates the fields.
  PageReply other = get("AC=CONREF&ID=42&LI=AB12&FN=doc.html&CH=%20CH0001%20&CS=xyz");
  EXPECT_EQ(other.body, " <p>Topic</p>");  // CS named no style: none is linked
  PageReply zub = get("AC=CONREF&ID=42&LI=AB12&FN=doc.html&CH=CH0001&CS=zub");
  // A style that CS does name is sent as written, and the configured sheet is linked just before
  // the topic, after the leading blank.
  EXPECT_EQ(zub.body, " <link href=\"http://localhost/x.css\" rel=\"stylesheet\" type=\"text/css\" /><p>Topic</p>");
  // A listing without any section gives the same message as the malformed CH above.
  PageReply empty = get("AC=CONREF&ID=42&LI=AB12&FN=doc.html&CH=CH0002&CS=dita");
  EXPECT_NE(empty.body.find("Could not retrieve the requested topic content."), std::string::npos) << empty.body;
  finish();
}

}  // namespace
}  // namespace kivo::test
