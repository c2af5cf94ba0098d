// The CgiHandler's daemon services against the fake daemon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "base/web/tests/testidentity.h"
#include "tests/support/fakedaemon.h"

namespace kivo {
namespace {

using test::FakeDaemon;
using namespace std::chrono_literals;

std::string version(const char* release) {
  return std::string("200 Version: vexadaemon \"4711\" ") + release + " \"Test daemon\"\n";
}

test::PageHandler handlerFor(const FakeDaemon& d, const char* query = "AC=LINK") {
  unsetenv("VEXA_ADDR");
  test::PageHandler h(test::kTestServer);
  EXPECT_TRUE(h);
  h->state().daemonAddress = h.settings->configuredDaemonAddress = d.address();
  h.settings->commandTimeout = 5;
  h->parseParams(query, '&');
  return h;
}

TEST(CgiDaemon, ReleaseCheck) {
  struct Case {
    const char* release;
    bool accepted;
  } cases[] = {{"R10B", false}, {"R10C", true}, {"R11A", true}, {"R9Z", false}, {"unknown", true}};
  for (const Case& c : cases) {
    FakeDaemon d;
    d.greet().expect("VER").send(version(c.release)).waitClose();
    d.start();
    auto h = handlerFor(d);
    EXPECT_EQ(h->checkServer(), c.accepted ? 1 : 0) << c.release;
    if (c.accepted) {
      EXPECT_EQ(h->daemonIdentity().release, c.release);
      EXPECT_EQ(h->daemonIdentity().comment, "Test daemon");
      EXPECT_EQ(h->checkServer(), 1);  // once per request: no second VER
    } else {
      EXPECT_NE(std::string(h->state().errorText()).find("R10C"), std::string::npos) << h->state().errorText();
      EXPECT_NE(std::string(h->state().errorText()).find(c.release), std::string::npos);
      EXPECT_TRUE(h->daemonIdentity().comment.empty());
    }
    h.reset();  // the kept session ends with the handler
    EXPECT_TRUE(d.waitDone());
    EXPECT_TRUE(d.failures().empty()) << d.failures().front();
  }
}

TEST(CgiDaemon, NoDaemonGivesTheConnectMessage) {
  int port;
  {
    FakeDaemon d;  // closed again at once: nothing listens there
    port = d.port();
  }
  test::PageHandler h(test::kTestServer);
  unsetenv("VEXA_ADDR");
  h->state().daemonAddress = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(h->checkServer(), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("Could not connect to the document server"), std::string::npos);
}

TEST(CgiDaemon, DaemonAddressOfTheRequest) {
  FakeDaemon d;
  auto h = handlerFor(d, "UZ=127.0.0.1:9300");  // dropped without AllowUZonURL
  ASSERT_EQ(h->resolveDaemonAddress(), 1);
  EXPECT_EQ(h->state().daemonAddress, d.address());

  h.make(test::kTestServer.withFlags(test::kTestServer.flags | kFlagAllowUzOnUrl));
  h->parseParams("UZ=127.0.0.1:9300", '&');
  ASSERT_EQ(h->resolveDaemonAddress(), 1);
  EXPECT_NE(h->state().daemonAddress.find(":9300"), std::string::npos);
  h->endRequest();
  EXPECT_EQ(h->state().daemonAddress, "localhost:9239");  // the setting again for the next request

  // Only a daemon on this machine may be named by a request.
  h->parseParams("UZ=192.0.2.7:9239", '&');
  ASSERT_EQ(h->resolveDaemonAddress(), 1);
  EXPECT_EQ(h->state().daemonAddress, "localhost:9239");

  setenv("VEXA_ADDR", "127.0.0.1:9555", 1);
  h->endRequest();
  ASSERT_EQ(h->resolveDaemonAddress(), 1);
  EXPECT_EQ(h->state().daemonAddress, "127.0.0.1:9555");
  unsetenv("VEXA_ADDR");
}

std::string contvReply(const std::string& db, const std::string& member, size_t length) {
  return "300-  Length Method Size Ratio CRC-32 " + db + "\n300 " + std::to_string(length) + " Stored " +
         std::to_string(length) + " 0% 00000000 " + member + "\n200-CONTV executed.\n";
}

std::string retrReply(const std::string& db, const std::string& member, const std::string& data, int folder = 3) {
  return vez::formatRetrHead(data.size(), db, member, folder) + data +
         vez::formatCrcLine(vez::crc32Of(data.data(), data.size())) + "200-RETR executed.\n";
}

TEST(CgiDaemon, FetchLibraryFileFillsTheDocumentBuffer) {
  std::string page = "<html><body>Hello</body></html>";
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      .expect("LIST \"lib1.kvo\"")
      .send("300-Database\n300 \"lib1.kvo\" 100 3 1700000000 \"One [A 1]\"\n200-LIST executed.\n")
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", page.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", page))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  ASSERT_EQ(h->fetchLibraryFile("lib1.kvo", "a.htm"), 1) << h->state().errorText();
  EXPECT_EQ(h->state().doc.text(), page);
  EXPECT_EQ(h->state().contentType, "text/html");
  EXPECT_EQ(h->state().fileName, "a.htm");
  EXPECT_EQ(h->state().lastModified, 1700000000);
  EXPECT_EQ(h->state().retrievalNumber, 3);
  h.reset();  // the kept session ends with the handler
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

TEST(CgiDaemon, FetchLibraryFileFailures) {
  std::string page = "<html>x</html>";
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      // An unknown library number.
      .expect("MLLIST 77").send("511 Invalid ID 77\n")
      // A library name LIST does not know.
      .expect("LIST \"nope.kvo\"").send("300-Database\n200-LIST executed.\n")
      // A library being updated.
      .expect("LIST lib1").send("300-Database\n300 \"lib1\" 1 1 1 \"x\"\n200-LIST executed.\n")
      .expect("CONTV lib1 \"a.htm\"")
      .send("577 Library \"lib1\" is being updated. Please perform this operation after some time.\n")
      // A member whose CRC does not match.
      .expect("LIST lib1").send("300-Database\n300 \"lib1\" 1 1 1 \"x\"\n200-LIST executed.\n")
      .expect("CONTV lib1 \"a.htm\"").send(contvReply("lib1", "a.htm", page.size()))
      .expect("RETR lib1 \"a.htm\"")
      .send(vez::formatRetrHead(page.size(), "lib1", "a.htm", 0) + page + "300-CRC 0x1234\n200-RETR executed.\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  EXPECT_EQ(h->fetchLibraryFile("77", "a.htm"), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("internal number 77"), std::string::npos)
      << h->state().errorText();
  EXPECT_EQ(h->fetchLibraryFile("nope.kvo", "a.htm"), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("filename nope.kvo"), std::string::npos) << h->state().errorText();
  EXPECT_EQ(h->fetchLibraryFile("lib1", "a.htm"), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("Library lib1 is being updated"), std::string::npos)
      << h->state().errorText();
  EXPECT_EQ(h->fetchLibraryFile("lib1", "a.htm"), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("Failed to retrieve file a.htm"), std::string::npos)
      << h->state().errorText();
  h.reset();  // the kept session ends with the handler
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

// Requests for the same member: CONTV is asked again only when the
// library's listing changed or after a failed RETR. A known member's RETR
// goes in the same write as the listing (the daemon here answers the
// listing only once both came); when the listing changed, its reply is read
// away and the member is looked up again.
TEST(CgiDaemon, KnownMemberHoldsWhileTheLibraryListsTheSame) {
  const std::string page = "<html><body>Kept</body></html>", longer = "<html><body>Longer page</body></html>";
  auto listing = [](const char* time, const char* size) {
    return std::string("300-Database\n300 \"lib1.kvo\" ") + size + " 3 " + time + " \"One [A 1]\"\n200-LIST executed.\n";
  };
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      // The first request asks CONTV.
      .expect("LIST \"lib1.kvo\"").send(listing("1700000000", "100"))
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", page.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", page))
      // The same listing: the member is known.
      .expect("LIST \"lib1.kvo\"").expect("RETR \"lib1.kvo\" \"a.htm\"")
      .send(listing("1700000000", "100") + retrReply("lib1.kvo", "a.htm", page))
      // Another archive under the name (time and size): CONTV again.
      .expect("LIST \"lib1.kvo\"").expect("RETR \"lib1.kvo\" \"a.htm\"")
      .send(listing("1700000500", "120") + retrReply("lib1.kvo", "a.htm", page))
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", longer.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", longer))
      // A RETR that fails forgets the member.
      .expect("LIST \"lib1.kvo\"").send(listing("1700000500", "120"))
      .expect("RETR \"lib1.kvo\" \"a.htm\"")
      .send("400-File \"a.htm\" not found in database \"lib1.kvo\", 1 database(s) checked\n")
      .expect("LIST \"lib1.kvo\"").send(listing("1700000500", "120"))
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", longer.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", longer))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  const std::string expected[] = {page, page, longer, "", longer};
  for (size_t request = 0; request < std::size(expected); ++request) {
    h->parseParams("AC=LINK", '&');
    EXPECT_EQ(h->fetchLibraryFile("lib1.kvo", "a.htm"), expected[request].empty() ? 0 : 1)
        << request << " " << h->state().errorText();
    EXPECT_EQ(h->state().doc.text(), expected[request]) << request;
    h->endRequest();
  }
  h.reset();
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

// The library changed and its page grew past what the known member's
// buffer holds: the reply of the RETR sent ahead cannot be read away, so
// the session is closed and the page is looked up on a new one.
TEST(CgiDaemon, ARetrSentAheadThatCannotBeReadAwayEndsTheSession) {
  const std::string page = "<html><body>Small</body></html>";
  const std::string grown = "<html><body>" + std::string(CgiHandler::kDocSlack + 100, 'g') + "</body></html>";
  auto listing = [](const char* time) {
    return std::string("300-Database\n300 \"lib1.kvo\" 100 3 ") + time + " \"One [A 1]\"\n200-LIST executed.\n";
  };
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      .expect("LIST \"lib1.kvo\"").send(listing("1700000000"))
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", page.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", page))
      .expect("LIST \"lib1.kvo\"").expect("RETR \"lib1.kvo\" \"a.htm\"")
      .send(listing("1700000900") + retrReply("lib1.kvo", "a.htm", grown))
      .waitClose();
  d.nextConnection().greet()
      .expect("CONTV \"lib1.kvo\" \"a.htm\"").send(contvReply("lib1.kvo", "a.htm", grown.size()))
      .expect("RETR \"lib1.kvo\" \"a.htm\"").send(retrReply("lib1.kvo", "a.htm", grown))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  for (const std::string& expected : {page, grown}) {
    h->parseParams("AC=LINK", '&');
    ASSERT_EQ(h->fetchLibraryFile("lib1.kvo", "a.htm"), 1) << h->state().errorText();
    EXPECT_EQ(h->state().doc.text(), expected);
    h->endRequest();
  }
  h.reset();
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
  EXPECT_EQ(d.connections(), 2);
}

// Where a member goes by its use, type and size: a big one sent as it is
// into a file (none of it in the document buffer), one past the page
// pass's cap that would have to be held refused before it is asked for.
TEST(CgiDaemon, BigMembersGoToAFileOrAreRefused) {
  const std::string big(size_t{3} << 20, 'z'), small(1000, 's');
  const uint64_t pastCap = CgiHandler::kPagePassCap + 1;
  const std::string list = "300-Database\n300 \"lib1\" 1 1 1 \"x\"\n200-LIST executed.\n";
  using Use = CgiHandler::MemberUse;
  struct Case {
    const char* member;
    Use use;
    uint64_t listed;           // the length CONTV gives
    const std::string* data;   // what RETR sends; null: never asked
    int result;
    bool inFile;
  } cases[] = {
      {"a.bin", Use::kPage, big.size(), &big, 1, true},
      {"b.htm", Use::kAsItIs, big.size(), &big, 1, true},
      {"c.htm", Use::kPage, big.size(), &big, 1, false},  // under the cap: the pass holds it
      {"d.bin", Use::kRead, big.size(), &big, 1, false},
      {"e.bin", Use::kPage, small.size(), &small, 1, false},
      {"f.htm", Use::kPage, pastCap, nullptr, 0, false},
      {"g.bin", Use::kRead, pastCap, nullptr, 0, false},
  };
  FakeDaemon d;
  d.greet().expect("VER").send(version("R11A"));
  for (const Case& c : cases) {
    const size_t length = static_cast<size_t>(c.listed);
    d.expect("LIST lib1").send(list).expect(std::string("CONTV lib1 \"") + c.member + "\"").send(
        contvReply("lib1", c.member, length));
    if (c.data) d.expect(std::string("RETR lib1 \"") + c.member + "\"").send(retrReply("lib1", c.member, *c.data));
  }
  d.waitClose();
  d.start();
  auto h = handlerFor(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ASSERT_EQ(h->fetchLibraryFile("lib1", c.member, c.use), c.result) << h->state().errorText();
    EXPECT_EQ(h->state().memberFile.exists(), c.inFile);
    if (c.inFile) {
      EXPECT_FALSE(h->state().doc.exists());
      ASSERT_EQ(h->state().memberFile.length(), c.data->size());
      std::string got(c.data->size(), '\0');
      EXPECT_EQ(::pread(h->state().memberFile.fd(), got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
      EXPECT_TRUE(got == *c.data);
    } else if (c.result) {
      EXPECT_TRUE(h->state().doc.text() == *c.data);
    } else {
      EXPECT_NE(std::string(h->state().errorText()).find("is too large to be shown as a page"), std::string::npos)
          << h->state().errorText();
      EXPECT_FALSE(h->state().doc.exists());
    }
    h->endRequest();
    h->state().setError(nullptr);
  }
  h.reset();
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

TEST(CgiDaemon, PdfPagesAndPdfs) {
  std::string pdf = "%PDF-1.4 x", wait = "<HTML>wait</HTML>";
  const std::string list = "300-Database\n300 \"lib1\" 1 1 1 \"x\"\n200-LIST executed.\n";
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      // x.fdp: the PDF itself.
      .expect("LIST lib1").send(list)
      .expect("CONTV lib1 \"x.pdf\"").send(contvReply("lib1", "x.pdf", pdf.size()))
      .expect("RETR lib1 \"x.pdf\"").send(retrReply("lib1", "x.pdf", pdf))
      // x.pdf outside IMAGE: the page that shows it, served as HTML; the
      // library is unchanged, so what CONTV found for x.pdf still holds.
      .expect("LIST lib1").send(list)
      .expect("RETR lib1 \"x.fdp\"")
      .send(vez::formatRetrHead(wait.size(), "lib1", "wait.html", 0) + wait +
            vez::formatCrcLine(vez::crc32Of(pdf.data(), pdf.size())) + "200-RETR executed.\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  ASSERT_EQ(h->fetchLibraryFile("lib1", "x.fdp"), 1) << h->state().errorText();
  EXPECT_EQ(h->state().doc.text(), pdf);
  EXPECT_EQ(h->state().contentType, "application/pdf");
  EXPECT_EQ(h->state().fileName, "x.pdf");
  ASSERT_EQ(h->fetchLibraryFile("lib1", "x.pdf"), 1) << h->state().errorText();
  EXPECT_EQ(h->state().doc.text(), wait);
  EXPECT_EQ(h->state().contentType, "text/html");
  EXPECT_EQ(h->state().fileName, "x.htm");
  h.reset();  // the kept session ends with the handler
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

TEST(CgiDaemon, LibraryLabel) {
  FakeDaemon d;
  d.greet()
      .expect("VER").send(version("R11A"))
      .expect("MLLIST \"[AB 12]\"")
      .send("300-Type Level Name\n"
            "300   DB     0 \"    lib1.kvo\"  \"kv|42|lib1.kvo|\" \t     1234    12 1700000000 \"My Title [AB 12]\" 1\n"
            "200-MLLIST executed.\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  std::string number, title;
  EXPECT_EQ(h->lookupLibraryLabel("AB 12", &number, title), 42);
  EXPECT_EQ(number, "42");
  EXPECT_EQ(title, "My Title");
  h.reset();  // the kept session ends with the handler
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

const char* const kLabelListing =
    "300-Type Level Name\n"
    "300   DB     0 \"    lib1.kvo\"  \"kv|42|lib1.kvo|\" \t     1234    12 1700000000 \"My Title [AB 12]\" 1\n"
    "200-MLLIST executed.\n";

// Waits until the kept session has seen the daemon's end of it.
bool sessionEnded(CgiHandler& h) {
  UzSession* s = h.daemonClient()->firstSession();
  // Each look stands for a request of its own: within one request an open
  // connection, once found, is taken as open.
  test::waitUntil([&] {
    if (s) s->forgetListings();
    return !s || !s->stillConnected();
  }, test::kWaitLimit, 1ms);
  return s && !s->connected();
}

TEST(CgiDaemon, SessionOutlivesTheRequestUntilTheDaemonEndsIt) {
  FakeDaemon d;
  // One release check for two requests, and one MLLIST for a listing asked
  // twice in a request; then the daemon ends the session and the third
  // request opens and checks a new one.
  d.greet()
      .expect("VER").send(version("R11A"))
      .expect("MLLIST \"[AB 12]\"").send(kLabelListing)
      .expect("MLLIST \"[AB 12]\"").send(kLabelListing)
      .close();
  d.nextConnection().greet()
      .expect("VER").send(version("R11A"))
      .expect("MLLIST \"[AB 12]\"").send(kLabelListing)
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  std::string title;
  for (int request = 0; request < 3; ++request) {
    if (request == 2) {
      ASSERT_TRUE(sessionEnded(*h));
    }
    EXPECT_EQ(h->lookupLibraryLabel("AB 12", nullptr, title), 42) << request << h->state().errorText();
    if (request == 0) {
      EXPECT_EQ(h->lookupLibraryLabel("AB 12", nullptr, title), 42) << h->state().errorText();
    }
    EXPECT_EQ(h->daemonIdentity().release, "R11A");
    h->endRequest();
  }
  h.reset();
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
  EXPECT_EQ(d.connections(), 2);
}

// A daemon started again with an older release is refused, and what the
// page tags show of the daemon is no longer the first one's.
TEST(CgiDaemon, IdentityGoesWithAFailedCheckOfANewConnection) {
  FakeDaemon d;
  d.greet().expect("VER").send(version("R11A")).close();
  d.nextConnection().greet().expect("VER").send(version("R10B")).waitClose();
  d.start();
  auto h = handlerFor(d);
  ASSERT_EQ(h->checkServer(), 1) << h->state().errorText();
  EXPECT_EQ(h->daemonIdentity().release, "R11A");
  h->endRequest();
  ASSERT_TRUE(sessionEnded(*h));
  EXPECT_EQ(h->checkServer(), 0);
  const DaemonIdentity& known = h->daemonIdentity();
  EXPECT_EQ(known.program + known.product + known.release + known.comment, "");
  h.reset();
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

TEST(CgiDaemon, SessionOfAUserEndsWithTheRequest) {
  // The daemon runs a session as the user USER named: the next request,
  // maybe someone else's, must not inherit it.
  FakeDaemon d;
  for (int request = 0; request < 2; ++request) {
    if (request) d.nextConnection();
    d.greet()
        .expect("VER").send(version("R11A"))
        .expect(request ? "USER bob" : "USER alice").send("200-User executed\n")
        .expect("MLLIST \"[AB 12]\"").send(kLabelListing)
        .waitClose();
  }
  d.start();
  unsetenv("VEXA_ADDR");
  test::PageHandler h(test::kTestServer.withFlags(test::kTestServer.flags | kFlagUseLdap));
  h->state().daemonAddress = h.settings->configuredDaemonAddress = d.address();
  h.settings->commandTimeout = 5;
  std::string title;
  for (const char* user : {"alice", "bob"}) {
    setenv("REMOTE_USER", user, 1);
    EXPECT_EQ(h->lookupLibraryLabel("AB 12", nullptr, title), 42) << user << h->state().errorText();
    h->endRequest();
  }
  unsetenv("REMOTE_USER");
  EXPECT_TRUE(d.waitDone());
  EXPECT_TRUE(d.failures().empty()) << d.failures().front();
}

TEST(CgiDaemon, ConrefExpiresOfTheMainDocumentAsksForItsRevision) {
  struct Case {
    const char* title;
    bool preliminary;
  } cases[] = {{"Main doc [AB 12 pa1]", true}, {"Main doc [AB 12 R2A]", false}};
  for (const Case& c : cases) {
    FakeDaemon d;
    d.greet()
        .expect("VER").send(version("R11A"))
        .expect("MLLIST 42")
        .send(std::string("300-Type\n300   DB     0 \"lib1.kvo\"  \"kv|42|lib1.kvo|\" \t 1 1 1 \"") + c.title +
              "\" 1\n200-MLLIST executed.\n")
        .waitClose();
    d.start();
    auto h = handlerFor(d, "AC=CONREF&FN=kivodoc.html&ID=42");
    h.settings->expiryPrelDoc = 600;
    h.settings->expiryRelDoc = 0;  // no line at all for a released library
    h->allocDocBuffer(0);
    std::FILE* out = std::tmpfile();
    h->state().out = out;
    ASSERT_EQ(h->writeResponse(), 1);
    std::rewind(out);
    char buf[4096] = {};
    std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buf).find("Expires: ") != std::string::npos, c.preliminary) << buf;
    h.reset();  // the kept session ends with the handler
    EXPECT_TRUE(d.waitDone());
    EXPECT_TRUE(d.failures().empty()) << d.failures().front();
  }
}

}  // namespace
}  // namespace kivo
