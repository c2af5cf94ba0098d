// The library view server kivo alone, driven as the front server drives
// it: its command line, its port, its request blocks and the pages that
// need no daemon; and through kivoweb in the running system.
#include "tests/e2e/system.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own directories and at most one kivo process, so settings, the pid file and
// the log never mix between tests. Members are destroyed in reverse order, so the Process object
// goes before the directories its program was given.
class KivoAlone : public ::testing::Test {
 protected:
  // Call this before query(), which needs the port picked here. A failed ASSERT leaves only this
  // method; the test body goes on.
  void start(const std::string& conf = "", const std::string& program = "kivo") {
    port = freePort();
    // The configuration must exist before the program starts. The daemon address has nobody
    // answering, so tests see what kivo does on its own. Extra settings come last, one per line.
    writeFile(temp.file("kivo.conf"), "KivoPort :" + std::to_string(port) + "\nVexaDaemon localhost:1\n" + conf);
    ASSERT_TRUE(kivo.start(binPath(program), {}, env(), logs.path()));
    // The pid file is the sign that kivo is up; requests follow directly after it.
    ASSERT_TRUE(waitForFile(temp.file("kivo.pid"), kWaitLimit)) << kivo.err();
  }
  // KIVO_TMP points kivo at the test's directory for kivo.conf, kivo.pid and kivocgi.log.
  std::map<std::string, std::string> env() { return {{"KIVO_TMP", temp.path()}}; }
  PageReply query(const std::string& q) { return requestQuery(port, temp.path(), q); }
  // A reply as the front server needs it: the header, the empty line
  // and a body.
  static void expectComplete(const PageReply& r, const std::string& what) {
    EXPECT_TRUE(r.ok) << what;
    EXPECT_TRUE(r.complete) << what << r.raw;
    EXPECT_FALSE(r.body.empty()) << what;
    // rfind with position 0 can only match at the start, so this is a prefix test: text/html
    // passes, a value with text/ further in does not.
    EXPECT_EQ(r.header("Content-type").rfind("text/", 0), 0u) << what << r.raw;
  }
  TempDir temp, logs;
  Process kivo;
  int port = 0;
};

// These runs end by themselves and need no start(). Version output goes to stdout with code 0, the
// usage text to stderr with code 1.
TEST_F(KivoAlone, CommandLine) {
  for (const char* flag : {"-ver", "--version"}) {
    RunResult r = run(binPath("kivo"), {flag}, env());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Version: kivo KVX ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nKIVO for Linux version: KVO "), std::string::npos) << r.out;
  }
  // With a single dash, -version is refused just like the unknown -x.
  for (const char* flag : {"-version", "-x"}) {
    RunResult r = run(binPath("kivo"), {flag}, env());
    EXPECT_EQ(r.code, 1) << flag;
    EXPECT_EQ(r.out, "") << flag;
    EXPECT_NE(r.err.find("Usage: kivo [-dv]\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Version: kivo KVX "), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fileExists(temp.file("kivo.pid")));
}

TEST_F(KivoAlone, PortInUse) {
  int taken = 0;
  // The holder socket stays open until run() has returned, otherwise kivo could bind the port and
  // would not exit.
  int holder = holdFreePort(taken);
  ASSERT_GE(holder, 0);
  writeFile(temp.file("kivo.conf"), "KivoPort localhost:" + std::to_string(taken) + "\n");
  RunResult r = run(binPath("kivo"), {"-d", "-v"}, env());
  ::close(holder);
  EXPECT_EQ(r.code, 1);
  std::string log = readFile(temp.file("kivocgi.log"));
  EXPECT_NE(log.find(" Port number " + std::to_string(taken) + " is already in use\n"), std::string::npos) << log;
  // The advice names the file inside KIVO_TMP and the port in the form without a host, although
  // the setting above says localhost.
  EXPECT_NE(log.find("Try the following: Edit the file " + temp.path() + "/kivo.conf in a text editor, change the "
                     "value KivoPort : " + std::to_string(taken) + " to some other 4-digit number"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Then restart KIVO for Linux. If this does not help, contact support\n"), std::string::npos);
  EXPECT_FALSE(fileExists(temp.file("kivo.pid")));
}

TEST_F(KivoAlone, TestModePages) {
  // TestMode yes is what makes AC=CONF and AC=ENV available; the next test asks for both without
  // it.
  start("TestMode yes\nservicename <i>Svc</i>\n");
  PageReply conf = query("AC=CONF");
  expectComplete(conf, "CONF");
  EXPECT_NE(conf.body.find("<title>KIVO Configuration - [KIVOwin]</title>"), std::string::npos) << conf.body;
  EXPECT_NE(conf.body.find("KivoservProgName: kivoserv\n"), std::string::npos);
  EXPECT_NE(conf.body.find("AllowUZonURL: yes\n"), std::string::npos);
  EXPECT_NE(conf.body.find("UseLDAP: no\n"), std::string::npos);
  EXPECT_NE(conf.body.find("LanguageCodes:  &nbsp; EN=English;\n"), std::string::npos);
  // The length must match the body byte for byte. stoul throws if the header holds no number,
  // which also fails the test.
  EXPECT_EQ(std::stoul(conf.header("Content-Length")), conf.body.size());

  // The user agent is the second field and the cookie the last. The agent carries a tag to show
  // that ENV escapes request values.
  CgiEnvFields f{"AC=ENV&x=1", "<script>agent</script>", "close", "localhost:9032", "KIVO_LTA=1"};
  PageReply env = requestPage(port, temp.path(), f);
  expectComplete(env, "ENV");
  EXPECT_NE(env.body.find("<title>Environment variables - [KIVOwin]</title>"), std::string::npos) << env.body;
  EXPECT_NE(env.body.find("QUERY_STRING=AC=ENV&amp;x=1<br />"), std::string::npos) << env.body;
  EXPECT_NE(env.body.find("HTTP_COOKIE=KIVO_LTA=1<br />"), std::string::npos);
  EXPECT_NE(env.body.find("HTTP_USER_AGENT=&lt;script&gt;agent&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(env.body.find("<script>agent"), std::string::npos);
  EXPECT_EQ(env.body.find("HTTP_HOST="), std::string::npos);
  // The next request has no cookie: the last one's is gone.
  env = query("AC=ENV");
  // The search includes the start of the old value, so a cookie line with nothing after it would
  // still pass.
  EXPECT_EQ(env.body.find("HTTP_COOKIE=KIVO_LTA"), std::string::npos) << env.body;
}

TEST_F(KivoAlone, WithoutTestModeTheyAreUnknownActions) {
  start();
  for (const char* action : {"CONF", "ENV"}) {
    PageReply r = query(std::string("AC=") + action);
    expectComplete(r, action);
    // They need the daemon, which does not answer here.
    EXPECT_NE(r.body.find("funchandler/26"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("KIVO Configuration"), std::string::npos);
  }
}

TEST_F(KivoAlone, PagesWithoutTheDaemon) {
  start();
  PageReply splash = query("AC=SPLASH");
  expectComplete(splash, "SPLASH");
  // The page must point at port 9032, not at the port start() picked for kivo itself. Through the
  // running system, the same place holds kivoweb's port.
  EXPECT_NE(splash.body.find("location.replace('http://localhost:9032/kivo')"), std::string::npos) << splash.body;
  EXPECT_NE(splash.body.find("http://localhost:9032/kivo?VR=R12A&amp;AC=TBIMG&amp;IM=34"), std::string::npos);
  EXPECT_NE(splash.body.find("<b>Loading!</b>"), std::string::npos);

  PageReply bookmark = query("AC=BOOKMARK");
  expectComplete(bookmark, "BOOKMARK");
  EXPECT_NE(bookmark.body.find("<title>Add Bookmark - [KIVOwin]</title>"), std::string::npos);

  // The reply depends on cookie and browser: SUBFOLDER alone gives showTreepn(true), PRODUCT added
  // to it gives showTreepn(false), and the Opera agent without cookies gives showTree().
  CgiEnvFields f{"AC=LOADTREE", "Mozilla/5.0 (X11)", "", "localhost:9032", "SUBFOLDER=12"};
  PageReply tree = requestPage(port, temp.path(), f);
  expectComplete(tree, "LOADTREE");
  EXPECT_NE(tree.body.find("parent.showTreepn(true);"), std::string::npos) << tree.body;
  f.cookie = "PRODUCT=ABC 1; SUBFOLDER=12";
  tree = requestPage(port, temp.path(), f);
  EXPECT_NE(tree.body.find("parent.showTreepn(false);"), std::string::npos) << tree.body;
  // The fields are reused between requests, so the cookie must be cleared or the third case would
  // still send PRODUCT.
  f.cookie = "";
  f.userAgent = "Opera/9.80";
  tree = requestPage(port, temp.path(), f);
  EXPECT_NE(tree.body.find("parent.showTree();"), std::string::npos) << tree.body;
  EXPECT_NE(tree.body.find("parent.treeLoaded==0"), std::string::npos) << tree.body;

  // Both product parameters: an error page that shows no request value.
  PageReply both = query("AC=X&PR=%3Cb%3E&PP=y");
  expectComplete(both, "PR and PP");
  EXPECT_NE(both.body.find("funchandler/8"), std::string::npos) << both.body;
  // The action decodes to a script tag, which must not come back unescaped in the error page.
  PageReply unknown = query("AC=%3Cscript%3E");
  expectComplete(unknown, "unknown");
  EXPECT_EQ(unknown.body.find("<script>"), std::string::npos) << unknown.body;
}

TEST_F(KivoAlone, OddBlocksGetCompleteReplies) {
  start("TestMode yes\n");
  // A block without text is none of the front server's: no reply, the
  // connection ends, and the next request is served.
  ASSERT_TRUE(query("AC=ENV&last=1").ok);
  PageReply empty = requestRaw(port, temp.path(), std::string(3072, '\0'), false);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.raw, "");
  // A whole block without a zero byte: its text is cut at 3072 bytes.
  std::string full = "QUERY_STRING=AC=ENV&A=" + std::string(3072, 'a');
  // The prefix takes 22 bytes, so the string is 3094 long before the cut and 3050 letters remain,
  // with no terminating zero.
  full.resize(3072);
  PageReply whole = requestRaw(port, temp.path(), full, false);
  expectComplete(whole, "3072 bytes");
  EXPECT_NE(whole.body.find("QUERY_STRING=AC=ENV&amp;A=aaaa"), std::string::npos);

  // A block in small pieces is read until it is whole.
  auto block = CgiEnvBlock::build({"AC=CONF", "Mozilla/5.0", "close", "127.0.0.1:9032", ""});
  ASSERT_TRUE(block);
  int fd = connectTcp(port);
  ASSERT_GE(fd, 0);
  // Without TCP_NODELAY the kernel may join small writes, and kivo would not see the block in
  // pieces.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A block of 3072 bytes goes out as 30 pieces of 100 and a last one of 72, hence the min.
  for (size_t at = 0; at < block->size(); at += 100)
    ASSERT_TRUE(sendAll(fd, std::string(block->data() + at, std::min<size_t>(100, block->size() - at))));
  PageReply pieces = readReplyFrame(fd);
  ::close(fd);
  EXPECT_TRUE(pieces.ok);
  EXPECT_NE(pieces.body.find("KIVO Configuration"), std::string::npos) << pieces.raw;
  // The host from the block appears without its port.
  EXPECT_NE(pieces.body.find("HttpdHost: /127.0.0.1\n"), std::string::npos) << pieces.body;
}

TEST_F(KivoAlone, FailedParseThenAGoodRequest) {
  // kivo_faults is the program that acts on the FAULT parameter. Even the failed request must get
  // a complete error page.
  start("TestMode yes\n", "kivo_faults");
  PageReply failed = query("AC=CONF&FAULT=alloc");
  expectComplete(failed, "failed parse");
  EXPECT_NE(failed.body.find("CgiEntry failed"), std::string::npos) << failed.body;
  EXPECT_NE(failed.body.find("kivo/4"), std::string::npos);
  PageReply good = query("AC=CONF");
  expectComplete(good, "after the failure");
  EXPECT_NE(good.body.find("KIVO Configuration"), std::string::npos) << good.body;
  // The process is still the one start() launched, so the good reply did not come from a restart.
  EXPECT_TRUE(kivo.running());
}

TEST(KivoInTheSystem, SplashThroughKivoweb) {
  RunningSystem system;
  // start() returns an empty string on success, otherwise text that the assertion prints.
  ASSERT_EQ(system.start(), "");
  HttpReply r = system.get("/kivo?AC=SPLASH");
  EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
  std::string self = "http://127.0.0.1:" + std::to_string(system.webPort) + "/kivo";
  EXPECT_NE(r.body.find("location.replace('" + self + "')"), std::string::npos) << r.body;
  // The bare address is the library main page.
  for (const char* bare : {"/kivo", "/"}) {
    HttpReply main = system.get(bare);
    EXPECT_NE(main.statusLine.find(" 200 "), std::string::npos) << bare << main.statusLine;
    // Both addresses must lead to the same frame under /kivo, even when the request was for the
    // root.
    EXPECT_NE(main.body.find("<frame src=\"" + self + "?AC=LOADTREE&amp;VR="), std::string::npos) << main.body;
  }
}

}  // namespace
}  // namespace kivo::test
