// The network server's pieces that need no socket: address masks, the
// known-servers list and its cache file, datagram parsing, DN escaping and
// the dispatcher's answer guard.
#include "daemon/net/knownservers.h"
#include "daemon/registry/ldapserv.h"
#include "daemon/core/log.h"
#include "daemon/net/networkserver.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivo::daemon {
namespace {

// Exercises address masks, the known-servers list, datagram parsing, DN escaping and a session's
// output without a listening server. Parsers and masks run through tables of cases, the
// known-servers tests share a fixture with a settable clock, and the session tests attach one end
// of a socket pair and read the replies from the other. Addresses go through this helper because
// the code under test takes them in network byte order; text that inet_pton rejects would give 0.
uint32_t ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// Missing parts become 255, so an empty text gives the same mask as "*". A part above 255 stops
// there: 300 gives 255, not its low byte 44.
TEST(IpMask, ParsedMasks) {
  struct Case {
    const char* text;
    const char* mask;
  } cases[] = {
      {"127.0.0.*", "127.0.0.255"}, {"127.0.0", "127.0.0.255"}, {"  10.1.2.3", "10.1.2.3"},
      {"*", "255.255.255.255"},     {"", "255.255.255.255"},    {"300.1.1.1", "255.1.1.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseIpMask(c.text), ip(c.mask)) << c.text;
}

TEST(IpMask, EntriesMatchByBitSubsetAndTheFirstMatchDecides) {
  // No daemon: EnforceIPMask counts as set.
  struct Case {
    std::vector<std::pair<bool, const char*>> masks;
    const char* address;
    int allowed;
  } cases[] = {
      {{}, "127.0.0.1", 1},
      {{{true, "127.0.0.*"}}, "127.0.0.1", 1},
      {{{false, "127.0.0.1"}}, "127.0.0.1", 0},
      {{{true, "10.0.0.*"}}, "127.0.0.1", 0},  // no entry matches: refused
      {{{false, "127.0.0.1"}, {true, "127.0.0.*"}}, "127.0.0.1", 0},
      {{{true, "127.0.0.1"}, {false, "*"}}, "127.0.0.1", 1},
      // Bits, not octets: 127 holds every bit of 1, so 1.0.0.1 matches 127.0.0.1.
      {{{false, "127.0.0.1"}}, "1.0.0.1", 0},
      {{{false, "127.0.0.1"}, {true, "*"}}, "127.0.0.2", 1},
  };
  for (const Case& c : cases) {
    NetworkServer server(nullptr, 0, NetworkServer::kNoUdp);
    for (const auto& [allow, text] : c.masks) allow ? server.addAllow(text) : server.addDeny(text);
    EXPECT_EQ(server.checkAddress(ip(c.address)), c.allowed) << c.address;
  }
}

// The clock is handed over as a plain function without an object, so the time it reads must be
// static too. It therefore outlives each test, and SetUp has to reset it because tests move it
// forward.
class KnownServersTest : public ::testing::Test {
 protected:
  static int64_t clock() { return now; }
  void SetUp() override {
    now = 1700000000;
    list.setClock(&KnownServersTest::clock);
    list.setSelf(ip("127.0.0.1"), 9239);
  }
  static inline int64_t now = 0;
  KnownServers list;
  test::TempDir dir;
};

// An entry is known by address and port together: 9239 is the server itself and is refused, while
// 9240 on the same address is accepted. Refreshing moves the time but keeps the first comment.
TEST_F(KnownServersTest, AddRefreshRemoveAndSelf) {
  bool added = false;
  EXPECT_FALSE(list.addOrRefresh(ip("127.0.0.1"), 9239, std::string("me"), &added));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(list.addOrRefresh(ip("127.0.0.1"), 9240, std::string("first"), &added));
  EXPECT_TRUE(added);
  now += 100;
  EXPECT_TRUE(list.addOrRefresh(ip("127.0.0.1"), 9240, std::string("changed"), &added));
  EXPECT_FALSE(added);
  auto entries = list.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].comment, "first");
  EXPECT_EQ(entries[0].lastUpdate, now);
  EXPECT_FALSE(list.remove(ip("127.0.0.1"), 9999));
  EXPECT_TRUE(list.remove("127.0.0.1:9240"));
  EXPECT_EQ(list.size(), 0u);
}

// A full list turns a new server away instead of dropping an old one. The varying port is what
// makes the entries distinct.
TEST_F(KnownServersTest, TheListHasACap) {
  for (size_t i = 0; i < KnownServers::kMaxEntries; ++i)
    ASSERT_TRUE(list.addOrRefresh(ip("127.0.0.2"), static_cast<int>(i + 1), std::nullopt));
  EXPECT_FALSE(list.addOrRefresh(ip("127.0.0.3"), 1, std::nullopt));
  EXPECT_TRUE(list.addOrRefresh(ip("127.0.0.2"), 1, std::nullopt));  // refreshing still works
  EXPECT_EQ(list.size(), KnownServers::kMaxEntries);
}

TEST_F(KnownServersTest, CacheFileRoundTripAndExpiry) {
  list.addOrRefresh(ip("127.0.0.1"), 9240, std::string("two words \"quoted\""));
  list.addOrRefresh(ip("10.0.0.5"), 9241, std::nullopt);
  std::string file = dir.file("known.cache");
  // The user's alone, also where an older file was open to others.
  test::writeFile(file, "");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(list.save(file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = test::readFile(file);
  EXPECT_EQ(text,
            "# List of known servers, written by vexadaemon.\n"
            "# Automatically maintained, not designed for manual editing.\n"
            "# iaddr(ulong) port(int) lastUpdate(time_t) comment(string)\n"
            "16777343 9240 1700000000 \"two words \\\"quoted\\\"\"\n"
            "83886090 9241 1700000000 \n");

  // Hand-made lines: a comment word, a zero port, too few words, an old entry.
  test::writeFile(file, text + "# 1 2 3\n16777343 0 5 \"zero port\"\n16777343 9300\n16777343 9301 100 # note\n");
  KnownServers loaded;
  loaded.setClock(&KnownServersTest::clock);
  ASSERT_TRUE(loaded.load(file));
  auto entries = loaded.entries();
  // The two saved entries and port 9301 remain; the other hand-made lines are skipped without
  // failing the load.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].comment, "two words \"quoted\"");
  EXPECT_EQ(entries[0].lastUpdate, 1700000000);
  EXPECT_FALSE(entries[1].comment);
  EXPECT_EQ(entries[1].address, ip("10.0.0.5"));
  EXPECT_EQ(entries[2].port, 9301);
  EXPECT_FALSE(entries[2].comment);

  // Loading keeps the time from the file instead of stamping the current one, so the entry dated
  // 100 is already too old.
  EXPECT_EQ(loaded.findExpired(), "127.0.0.1:9301");
  loaded.remove(loaded.findExpired());
  EXPECT_EQ(loaded.findExpired(), "");
  // An age of exactly kExpiry already counts as expired. Both remaining entries reach it together,
  // and the first in the list is named.
  now += KnownServers::kExpiry;
  EXPECT_EQ(loaded.findExpired(), "127.0.0.1:9240");

  // A load that fails leaves the present entries alone.
  EXPECT_FALSE(loaded.load(dir.file("missing")));
  EXPECT_EQ(loaded.size(), 2u);
}

TEST(Datagram, Parsing) {
  auto d = parseDatagram("VEZ 127.0.0.1:9240 vexadaemon \"KV 1\" R11A \"a \\\"b\\\"\"");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->peerId, "VEZ");
  EXPECT_EQ(d->address, ip("127.0.0.1"));
  EXPECT_EQ(d->port, 9240);
  EXPECT_EQ(d->program, "vexadaemon");
  EXPECT_EQ(d->product, "KV 1");
  EXPECT_EQ(d->release, "R11A");
  EXPECT_EQ(d->comment, "a \"b\"");

  // Only the kind and address:port are required. A missing comment stays nullopt, which keeps it
  // apart from an empty one.
  d = parseDatagram("UZR 10.0.0.1:1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->program, "");
  EXPECT_FALSE(d->comment);

  for (const char* bad : {"VEZ", "VEZ 127.0.0.1", "VEZ nohost:1", "VEZ 127.0.0.1: x", "VEZ 127.0.0.1:0",
                          "VEZ 127.0.0.1:70000", "VEZ 127.0.0.1:12ab"})
    EXPECT_FALSE(parseDatagram(bad)) << bad;
}

// A blank is escaped at either end and '#' only in front, as they are special in a DN only there.
// Parentheses matter to search filters, not to DNs, and stay. Control and non-ASCII bytes become a
// backslash and two hex digits, so a tab gives \09.
TEST(Ldap, DnValuesAreEscaped) {
  struct Case {
    const char* value;
    const char* escaped;
  } cases[] = {
      {"alice", "alice"},
      {"o+brien,jr", "o\\+brien\\,jr"},
      {"a=b;c<d>e\"f\\g", "a\\=b\\;c\\<d\\>e\\\"f\\\\g"},
      {" lead", "\\ lead"},
      {"trail ", "trail\\ "},
      {"#hash", "\\#hash"},
      {"in#side", "in#side"},
      {"x)(uid=*", "x)(uid\\=*"},
      {"tab\tnul", "tab\\09nul"},
      {"\xe9t\xe9", "\\e9t\\e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeDnValue(c.value), c.escaped) << c.value;
}

// Port 0 selects the LDAP default, 389. Without attributes access is refused, but the superuser
// flag grants it even then.
TEST(Ldap, WithoutAConnection) {
  LDAPserv ldap("127.0.0.1", 0, "ou=people", "dc=test", 0);
  EXPECT_EQ(ldap.port(), 389);
  EXPECT_EQ(ldap.setUser("alice"), 0);
  EXPECT_EQ(ldap.errorText(), "No connection");
  EXPECT_EQ(ldap.errorSuffix(), ", No connection");
  EXPECT_FALSE(ldap.libraryAttributes("manual.kvo"));
  EXPECT_EQ(ldap.hasLibraryAccess({"manual-1"}), 0);
  EXPECT_EQ(ldap.errorText(), "No attributes");
  ldap.setSuperuser(true);
  EXPECT_EQ(ldap.hasLibraryAccess({"manual-1"}), 1);
}

// Kept bytes are queued by reference: whatever the mix of small and big,
// copied and kept, the client reads them in the order they were sent, and
// the owners are let go once they went.
TEST(Session, KeptBytesLeaveInOrderWithWhatIsQueued) {
  auto bytesOf = [](char c, size_t n) { return std::make_shared<const std::string>(n, c); };
  const std::vector<std::vector<std::pair<bool, std::shared_ptr<const std::string>>>> replies = {
      {{true, bytesOf('k', 20000)}},
      {{false, bytesOf('h', 30)}, {true, bytesOf('k', 20000)}, {false, bytesOf('c', 16)}},
      {{true, bytesOf('a', 1)}, {true, bytesOf('b', 40000)}, {true, bytesOf('c', 0)}, {false, bytesOf('d', 9)}},
      // Past the queue's limit, and a block big enough to leave at once.
      {{false, bytesOf('h', 10)}, {true, bytesOf('x', 60000)}, {true, bytesOf('y', 60000)},
       {true, bytesOf('z', 60000)}, {false, bytesOf('q', 5)}, {true, bytesOf('w', 60000)},
       {false, bytesOf('b', 70000)}, {true, bytesOf('v', 1000)}, {false, bytesOf('e', 3)}},
  };
  for (const auto& reply : replies) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string expected;
    for (const auto& [kept, bytes] : reply) expected += *bytes;
    std::string got;
    // The reader must run while the session writes: the last reply is 311018 bytes, which can
    // exceed what the socket pair buffers, and the writer would then block for good.
    std::thread reader([&] { got = test::recvBytes(fds[1], expected.size()); });
    {
      ServerSession session;
      session.attach(fds[0], "test");
      for (const auto& [kept, bytes] : reply)
        EXPECT_TRUE(kept ? session.sendKept(*bytes, bytes) : session.send(*bytes));
      EXPECT_TRUE(session.flush());
      EXPECT_EQ(session.bytesSent(), expected.size());
      // Checked while the session still lives, so a count of 1 shows that sending released the
      // owners, not the session's destructor. The one left is the table's own.
      for (const auto& [kept, bytes] : reply) EXPECT_EQ(bytes.use_count(), 1) << bytes->substr(0, 1);
    }
    reader.join();
    // Compared inside EXPECT_TRUE so that a failure prints the sizes instead of both long strings.
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    close(fds[0]);
    close(fds[1]);
  }
}

// The test never calls flush itself, so each line it reads must have been written out by
// runCommand. All the handlers share one session, so the guard has to judge the bytes sent by the
// current command, not the session's total.
TEST(Dispatch, AHandlerThatSendsNothingStillAnswers) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ServerSession session;
  session.attach(fds[0], "test");
  Command silent{session, "FLABEL", {}, ""};
  EXPECT_EQ(runCommand([](Command&) { return 1; }, silent), 1);
  EXPECT_EQ(test::recvLine(fds[1]), "500-Failed, FLABEL failed\n");
  // A handler that answered is left alone; one whose write failed ends the session.
  EXPECT_EQ(runCommand([](Command& c) { return c.session.send("200 ok\n") ? 1 : 0; }, silent), 1);
  EXPECT_EQ(test::recvLine(fds[1]), "200 ok\n");
  // A result of 0 is passed on without a 500 line; a stray one would turn up in the next recvLine.
  EXPECT_EQ(runCommand([](Command&) { return 0; }, silent), 0);
  VezError sink("vexadaemon", 0);
  int devnull = open("/dev/null", O_WRONLY);
  sink.setFd(devnull);
  setLogTarget(&sink, kDbg);
  // An error logged by a silent handler supplies the text of the 500 line, in place of the
  // command's name.
  EXPECT_EQ(runCommand(
                [](Command&) {
                  logMessage(kErr, "Failed to search");
                  return 1;
                },
                silent),
            1);
  EXPECT_EQ(test::recvLine(fds[1]), "500-Failed, Failed to search\n");
  // The sink is a local object, so the log must let go of it before it and its descriptor are
  // gone.
  clearLogTarget();
  close(devnull);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kivo::daemon
