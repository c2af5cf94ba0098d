// The library view server's images, tool bar, preferences, search script
// and daemon actions: through kivoweb with the real daemon and the sample
// libraries, and kivo alone against a scripted daemon.
#include "base/vez/vezprotocol.h"
#include "tests/e2e/system.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

std::time_t httpTime(const std::string& text) {
  std::tm t{};
  if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t)) return 0;
  return timegm(&t);
}

// The daemon takes libraries of every type.
const char* const kAllLibraryTypes =
    "IncludePattern \"*.[kK][vV][oO]\"\nIncludePattern \"*.[aA][nN][xX]\"\nIncludePattern \"*.z\"\n"
    "IncludePattern \"*.zip\"\nIncludePattern \"*.zdf\"\nIncludePattern \"*.zsw\"\nIncludePattern \"*.zgp\"\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ViewSystem : public ::testing::Test {
 protected:
  void start(const std::string& conf = "") {
    system.kivoConf = conf;
    ASSERT_EQ(system.start(), "");
  }
  HttpReply view(const std::string& query, const std::string& cookie = "") {
    std::string headers = cookie.empty() ? "" : "Cookie: " + cookie + "\r\n";
    return parseHttpReply(httpExchange(system.webPort, getRequest(system.webPort, "/kivo?" + query, headers)));
  }
  RunningSystem system;
};

TEST_F(ViewSystem, ToolbarImages) {
  start();
  struct Case {
    const char* im;
    int image;  // 0: the error page with the key
    const char* key;
  };
  const Case cases[] = {{"5,3", 3, nullptr},  {"500,3", 3, nullptr},         {"100,1", 1, nullptr},
                        {"34", 34, nullptr},  {"0", 0, "libtoolbar/10"},     {"101", 0, "libtoolbar/10"},
                        {"abc", 0, "libtoolbar/1"}};
  std::string first;
  for (const Case& c : cases) {
    HttpReply r = view(std::string("AC=TBIMG&IM=") + c.im);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK") << c.im;
    if (!c.image) {
      EXPECT_EQ(header(r, "Content-type"), "text/html; charset=ISO-8859-1") << c.im;
      EXPECT_TRUE(has(r.body, c.key)) << c.im << r.body;
      continue;
    }
    EXPECT_EQ(header(r, "Content-type"), "image/gif") << c.im;
    EXPECT_EQ(r.body.rfind("GIF8", 0), 0u) << c.im;
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(r.body.size()));
    std::time_t expires = httpTime(header(r, "Expires")), modified = httpTime(header(r, "Last-Modified"));
    std::time_t now = std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(expires - now), 94608000.0, 120.0) << header(r, "Expires");
    EXPECT_NEAR(static_cast<double>(modified - now), 0.0, 120.0) << header(r, "Last-Modified");
    if (c.image == 3) {
      if (first.empty()) first = r.body;
      else EXPECT_EQ(r.body, first);
    }
  }
  HttpReply loading = view("AC=TBIMG&IM=34");
  EXPECT_EQ(loading.body[6] | (loading.body[7] << 8), 375);
}

TEST_F(ViewSystem, ToolbarFrameAndGifs) {
  start("ShowHome http://home.example/'x\nUseTooltip \"Home <page>\"\nservicename \"Acme & Co\"\nDownloadProgram dl\n");
  HttpReply r = view("AC=TOOLBAR", "PRODUCT=ABC \"1\"");
  ASSERT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  const std::string& t = r.body;
  EXPECT_TRUE(has(t, "<title>KIVO Toolbar - [KIVOwin]</title>"));
  EXPECT_TRUE(has(t, "name=\"pr_id\" value = \"ABC &quot;1&quot;\""));
  EXPECT_TRUE(has(t, "id=\"Home_1\"")) << t;
  EXPECT_TRUE(has(t, "title=\"Home &lt;page&gt;\""));
  // The address leaves the handler's string only as an escaped quote.
  EXPECT_TRUE(has(t, "onclick=\"parent.location.href=&#39;http://home.example/\\&#39;x&#39;\"")) << t;
  EXPECT_TRUE(has(t, "id=\"Download_4\""));
  EXPECT_TRUE(has(t, "id=\"Compare_5\""));
  EXPECT_TRUE(has(t, "id=\"Help_9\""));
  EXPECT_TRUE(has(t, "<span class=\"qmtNew\">Acme &amp; Co</span>"));
  EXPECT_TRUE(has(t, "See what's new in Kivo version 12"));
  EXPECT_TRUE(has(t, "VR=R12A&amp;AC=TBIMG&amp;IM=79"));
  EXPECT_EQ(header(r, "Pragma"), "no-cache");

  HttpReply gifs = view("AC=GIFS");
  EXPECT_TRUE(has(gifs.body, "<title>KIVO GIFs - [KIVOwin]</title>"));
  EXPECT_TRUE(has(gifs.body, "IM=33\""));
  EXPECT_TRUE(has(gifs.body, "IM=60\""));
  EXPECT_NE(header(gifs, "Expires"), "");
}

TEST_F(ViewSystem, ToolbarWithoutItsOptions) {
  start("ShowLogo No\nUseCompare no\nUseHelp no\nUseTooltip Only a tip\n");
  HttpReply r = view("AC=TOOLBAR");
  const std::string& t = r.body;
  EXPECT_TRUE(has(t, "name=\"pr_id\" value = \"(null)\"")) << t;
  EXPECT_FALSE(has(t, "id=\"Home_1\""));
  EXPECT_FALSE(has(t, "Only a tip"));
  EXPECT_FALSE(has(t, "id=\"Download_4\""));
  EXPECT_FALSE(has(t, "id=\"Compare_5\""));
  EXPECT_FALSE(has(t, "id=\"Help_9\""));
  EXPECT_FALSE(has(t, "IM=79"));
  EXPECT_TRUE(has(t, "id=\"FolderView_2\""));
  // SUBFOLDER counts when PRODUCT is absent.
  EXPECT_TRUE(has(view("AC=TOOLBAR", "SUBFOLDER=7").body, "value = \"7\""));
}

TEST_F(ViewSystem, VersionAndSearchScript) {
  start("Libstate Download\n");
  HttpReply ver = view("AC=VER");
  ASSERT_EQ(ver.statusLine, "HTTP/1.0 200 OK");
  EXPECT_TRUE(has(ver.body, "<title>KIVO Version - [KIVOwin]</title>")) << ver.body;
  EXPECT_TRUE(has(ver.body, "<p>KIVO Server: KVO 112 3001/1 R12A</p>"));
  EXPECT_TRUE(has(ver.body, "<p>kivo: KVX 172 1141/1 R12A</p>"));
  EXPECT_TRUE(has(ver.body, "<p>vexadaemon: ")) << ver.body;
  // Without a ServerComment the daemon names its library folder, and the
  // "#" that marks it as the title is not shown.
  EXPECT_TRUE(has(ver.body, "Name: Libraries in " + system.libraries.path() + "</p>")) << ver.body;

  // Without TestMode the test pages are unknown daemon actions.
  HttpReply env = view("AC=ENV");
  EXPECT_TRUE(has(env.body, "funchandler/20")) << env.body;
  EXPECT_FALSE(has(env.body, "QUERY_STRING"));

  HttpReply js = view("AC=SEARCHJS");
  EXPECT_EQ(header(js, "Content-type"), "text/javascript; charset=ISO-8859-1");
  EXPECT_TRUE(has(js.body, "no_columns=6;\n"));
  EXPECT_TRUE(has(js.body, "Library available for download"));
  EXPECT_TRUE(has(js.body, "function startLibrarySearch"));
}

TEST_F(ViewSystem, CheckLibStatusThroughKivoweb) {
  start();
  // Both parameters: refused without asking the daemon.
  HttpReply both = view("AC=CHECKLIB&PR=x&PP=y");
  EXPECT_EQ(both.statusLine, "HTTP/1.0 404 Not found");
  EXPECT_EQ(both.body, "");
  EXPECT_EQ(header(both, "Status"), "");
  EXPECT_EQ(header(both, "Location"), "");
  HttpReply none = view("AC=checklibX");
  EXPECT_EQ(none.statusLine, "HTTP/1.0 404 Not found");
  // The sample libraries have no product structure: no product is known.
  EXPECT_EQ(view("AC=CHECKLIB&PR=ABC%20123").statusLine, "HTTP/1.0 404 Not found");
}

// kivo keeps its daemon session from request to request: a daemon started
// again meanwhile serves the very next pages, never an error for the ended
// session.
TEST_F(ViewSystem, DaemonStartedAgainServesTheNextPages) {
  start();
  ASSERT_TRUE(has(view("AC=VER").body, "<p>vexadaemon: "));
  system.daemon.stop();
  ASSERT_EQ(system.restartDaemon(), "");
  ASSERT_TRUE(waitForPort(system.daemonPort, kWaitLimit));
  for (const char* query : {"AC=VER", "AC=MAINPAGE", "AC=VER"}) {
    HttpReply r = view(query);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK") << query;
    EXPECT_FALSE(has(r.body, "funchandler/")) << query << r.body;
  }
  EXPECT_TRUE(has(view("AC=VER").body, "<p>vexadaemon: "));
}

TEST_F(ViewSystem, PreferencesForm) {
  system.daemonConf = kAllLibraryTypes;
  start("MultipleBlobTypes yes\n");
  HttpReply r = view("AC=PREFSHOW", "KIVO_LTD=0; KIVO_CSZ=0");
  ASSERT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  const std::string& p = r.body;
  EXPECT_TRUE(has(p, "<title>User Preferences - [KIVOwin]</title>"));
  EXPECT_TRUE(has(p, "chImage();funnelImage();"));
  EXPECT_TRUE(has(p, "id='che1' name='KIVO_LTA' value='1' checked='checked'")) << p;
  EXPECT_TRUE(has(p, "id='che2' name='KIVO_LTD' value='4' onclick")) << p;
  EXPECT_TRUE(has(p, "id='che12' name='KIVO_CSZ' value='1' />"));
  EXPECT_TRUE(has(p, "id='che11' name='KIVO_CID' value='1' checked='checked' />"));
  EXPECT_TRUE(has(p, "<input type='hidden' name='AC' value='PREFSAVE' />"));
  EXPECT_TRUE(has(p, "If you click Apply, a cookie will be set"));
}

// kivo alone against a scripted daemon.
class ViewAndFakeDaemon : public ::testing::Test {
 protected:
  void start(FakeDaemon& daemon, const std::string& conf = "") {
    daemon.start();
    port = freePort();
    writeFile(temp.file("kivo.conf"),
              "KivoPort :" + std::to_string(port) + "\nVexaDaemon " + daemon.address() + "\n" + conf);
    ASSERT_TRUE(kivo.start(binPath("kivo"), {}, {{"KIVO_TMP", temp.path()}}, logs.path()));
    ASSERT_TRUE(waitForFile(temp.file("kivo.pid"), kWaitLimit));
  }
  PageReply query(const std::string& q, const std::string& cookie = "") {
    CgiEnvFields f;
    f.query = q;
    f.userAgent = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/115.0";
    f.host = "localhost:9032";
    f.cookie = cookie;
    return requestPage(port, temp.path(), f);
  }
  static std::string ver(const std::string& release) {
    return "200 Version: vexadaemon \"4711\" " + release + " \"Fake daemon\"\n";
  }
  TempDir temp, logs;
  Process kivo;
  int port = 0;
};

TEST_F(ViewAndFakeDaemon, ReleaseCheck) {
  struct Case {
    const char* release;
    const char* query;
    bool accepted;
  };
  const Case cases[] = {{"R10B", "AC=VER", false}, {"R10C", "AC=VER", true},  {"R11A", "AC=VER", true},
                        {"X1", "AC=VER", true},    {"R9Z", "AC=VER", false},  {"R10B", "AC=VER&OP=1", true}};
  // Each case has a profile of its own (the folder cookie), so an accepted
  // daemon's session is given up for the next case's: the daemon sets one
  // profile per session. A refused daemon's connection is checked again.
  auto folders = [](size_t i) { return std::to_string(10 + i) + "|"; };
  FakeDaemon daemon;
  daemon.greet();
  bool profiled = false;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (profiled) daemon.expect("QUIT").send("200 Bye\n").nextConnection().greet();
    daemon.expect("VER").send(ver(cases[i].release));
    if (cases[i].accepted)
      daemon.expect("USER \"\" 59 \"" + folders(i) + "\"").send("200-USER executed.\n");
    profiled = cases[i].accepted;
  }
  start(daemon);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PageReply r = query(c.query, "KIVO_FID=" + folders(i));
    EXPECT_TRUE(r.ok);
    if (c.accepted) {
      EXPECT_TRUE(has(r.body, std::string("<p>vexadaemon: 4711 ") + c.release)) << c.release << r.body;
      EXPECT_TRUE(has(r.body, "Name: Fake daemon</p>"));
    } else {
      EXPECT_TRUE(has(r.body, std::string("requires vexadaemon R10C or newer (current version is ") + c.release))
          << c.release << r.body;
      EXPECT_TRUE(has(r.body, "funchandler/27"));
    }
  }
  EXPECT_TRUE(daemon.waitDone());
  EXPECT_EQ(daemon.failures(), std::vector<std::string>{});
}

// Many requests of one profile on one daemon session: the release check and
// USER once, then only the requests' own commands.
TEST_F(ViewAndFakeDaemon, RequestsShareOneSession) {
  const std::string head(vez::kMultilevelHead);
  const std::string listing = head + vez::formatNodeLine(1, 5, 0, "ABC 123") +
                              vez::formatLibraryLine(2, "abc.kvo", "ABC", 6, 100, 3, 0, "Title [ABC]", false) +
                              "200-MLSLIST executed.\n";
  constexpr int kRequests = 12;
  FakeDaemon daemon;
  daemon.greet().expect("VER").send(ver("R11A")).expect("USER \"\" 59 \"\"").send("200-USER executed.\n");
  for (int i = 0; i < kRequests; ++i) daemon.expect("MLSLIST \"ABC 123\" 2").send(listing);
  // The connection stays open until kivo ends.
  daemon.waitClose();
  start(daemon);
  for (int i = 0; i < kRequests; ++i) {
    PageReply r = query("AC=CHECKLIB&PR=ABC%20123");
    EXPECT_EQ(r.body, "200") << i;
    // The version page between them asks nothing: the check holds.
    EXPECT_TRUE(has(query("AC=VER").body, "<p>vexadaemon: 4711 R11A")) << i;
  }
  kivo.stop();
  EXPECT_TRUE(daemon.waitDone());
  EXPECT_EQ(daemon.failures(), std::vector<std::string>{});
  EXPECT_EQ(daemon.connections(), 1);
}

// A user whose profile differs gets a session of its own, and the profile
// of one request never reaches another's.
TEST_F(ViewAndFakeDaemon, ProfilesGetSessionsOfTheirOwn) {
  struct Case {
    const char* cookie;
    const char* user;  // the USER line; null: the session of the request before
  };
  const Case cases[] = {
      {"KIVO_FID=7|", "USER \"\" 59 \"7|\""},
      {"KIVO_FID=7|; OTHER=1", nullptr},
      {"", "USER \"\" 59 \"\""},
      {"KIVO_FID=7|", "USER \"\" 59 \"7|\""},
      {"KIVO_LTA=0", "USER \"\" 58 \"\""},
      {"KIVO_LTA=0", nullptr},
  };
  FakeDaemon daemon;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].user) continue;
    if (i > 0) daemon.expect("QUIT").send("200 Bye\n").nextConnection();
    daemon.greet().expect("VER").send(ver("R11A")).expect(cases[i].user).send("200-USER executed.\n");
  }
  daemon.waitClose();  // the last session stays until kivo ends
  start(daemon);
  for (const Case& c : cases) EXPECT_TRUE(has(query("AC=VER", c.cookie).body, "<p>vexadaemon: 4711 R11A")) << c.cookie;
  kivo.stop();
  EXPECT_TRUE(daemon.waitDone());
  EXPECT_EQ(daemon.failures(), std::vector<std::string>{});
  EXPECT_EQ(daemon.connections(), 4);
}

// Each request reads its own cookies: a cookie of one never reaches the next.
TEST_F(ViewAndFakeDaemon, RequestsReadOnlyTheirOwnCookies) {
  FakeDaemon daemon;  // the tree loader asks no daemon
  start(daemon);
  struct Case {
    const char* cookie;
    const char* call;  // what the tree loader does
  };
  const Case cases[] = {{"PRODUCT=ABC%20123", "parent.showTreepn(false);"},
                        {"", "parent.showTree();"},
                        {"SUBFOLDER=KVO", "parent.showTreepn(true);"},
                        {"OTHER=1", "parent.showTree();"},
                        {"PRODUCT=ABC%20123", "parent.showTreepn(false);"},
                        {"PRODUCT=1", "parent.showTree();"}};
  for (const Case& c : cases) {
    PageReply r = query("AC=LOADTREE", c.cookie);
    EXPECT_TRUE(has(r.body, c.call)) << c.cookie << r.body;
  }
}

TEST_F(ViewAndFakeDaemon, CheckLibAndBlobTypes) {
  FakeDaemon daemon;
  const std::string head(vez::kMultilevelHead);
  // A known product: its listing holds a library.
  daemon.greet().expect("VER").send(ver("R11A")).expect("USER \"\" 59 \"\"").send("200-USER executed.\n")
      .expect("MLSLIST \"ABC 123\" 2")
      .send(head + vez::formatNodeLine(1, 5, 0, "ABC 123") +
            vez::formatLibraryLine(2, "abc.kvo", "ABC", 6, 100, 3, 0, "Title [ABC]", false) +
            "200-MLSLIST executed.\n")
      // An unknown one, on the same session.
      .expect("MLSLIST \"x/y\" 1")
      .send("511 Invalid Product Name/Path'x/y'\n")
      .expect("QUIT").send("200 Bye\n").nextConnection();
  // PREFSHOW: the user without types or folders, another profile and so
  // another session; one library type only.
  daemon.greet().expect("VER").send(ver("R11A")).expect("USER \"\" 0 \"\"").send("200-USER executed.\n")
      .expect("BLOBTYPES").send("200 1  \n")
      .expect("MLLIST").send(head + "200-MLLIST executed.\n");
  start(daemon, "MultipleBlobTypes yes\n");

  PageReply known = query("AC=CHECKLIB&PR=ABC%20123");
  EXPECT_EQ(known.header("Status"), "200 OK");
  EXPECT_EQ(known.body, "200");
  PageReply unknown = query("AC=CHECKLIB&PP=x/y");
  EXPECT_EQ(unknown.header("Status"), "404 Not found");
  EXPECT_EQ(unknown.body, "");
  PageReply prefs = query("AC=PREFSHOW");
  EXPECT_TRUE(has(prefs.body, "Show Columns:")) << prefs.body;
  EXPECT_FALSE(has(prefs.body, "id='che1'")) << prefs.body;
  EXPECT_FALSE(has(prefs.body, "Show only library types:"));
  EXPECT_TRUE(has(prefs.body, "<input type='hidden' name='sys' value='' />"));
  EXPECT_TRUE(daemon.waitDone());
  EXPECT_EQ(daemon.failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivo::test
