/*
 * Runs the client session against a scripted daemon on the loopback address and checks what its
 * calls send, return and leave behind. A test first queues the daemon's steps (expected command,
 * bytes to send, close or reset), then starts it, then takes a session from the client and issues
 * commands. The commands must come in the scripted order, since the daemon records whatever
 * differs as a failure. Session pointers belong to the client, which is why a test ends by
 * dropping the sessions before it waits for the daemon. The last two groups work without the
 * fixture: one runs the command line tool as a process, the other checks the USER command.
 */
#include "base/vez/uzsession.h"

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/vez/uzclient.h"
#include "base/vez/vezprotocol.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

namespace kivo {
namespace {

using test::FakeDaemon;
using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;

// Gives a whole member as it travels in a RETR reply, not just its head: length line, raw bytes,
// CRC line. Length and CRC come from the data itself, so tests that want a wrong CRC or a cut
// member put the pieces together by hand. The closing "200-RETR executed." is left to the caller,
// so several members can be joined in one reply.
std::string retrHead(const std::string& data, const std::string& db, const std::string& member) {
  return vez::formatRetrHead(data.size(), db, member, 0) + data +
         vez::formatCrcLine(vez::crc32Of(data.data(), data.size()));
}

// Each test gets its own daemon and client. The client is declared last and so destroyed first,
// which means its sessions never outlive the daemon they talk to.
class UzSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { client = newUzClient("kivoserv", "1", "R11A", 0); }
  // Call it after daemon.start(), as the port is asked for here. A second call finds the same
  // session again, because the client shares sessions by address and port. The short reply timeout
  // keeps a script that is out of step from holding up the test for long.
  UzSession* session() {
    UzSession* s = client->addSession(nullptr, kLoopback, daemon.port());
    s->replyTimeout = 5;
    return s;
  }
  // The status of a LIST over the session; -1 when no reply came.
  static int listStatus(UzSession* s) {
    UzReplyPtr r = s->list("");
    // 0 would not do for "no reply", since a greeting too short to hold a code already gives
    // status 0.
    return r ? r->status : -1;
  }
  void finish() {
    // Must come before waitDone(): most scripts end in waitClose, and that step ends only when the
    // client's side hangs up. Session pointers taken earlier are not to be used after this.
    client->dropSessions();
    EXPECT_TRUE(daemon.waitDone());
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(daemon.failures().empty()) << daemon.failures().front();
  }
  FakeDaemon daemon;
  std::unique_ptr<UzClient> client;
};

TEST_F(UzSessionTest, GreetingGivesTheServerIdentity) {
  // greet() without arguments sends the identity that is checked below; the other tests use it
  // just to get past the connect.
  daemon.greet().waitClose();
  daemon.start();
  // connect() returns the greeting as a reply of its own, with the four fields of the line already
  // split into the identity.
  UzReplyPtr g = session()->connect();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 200);
  EXPECT_EQ(g->identity.program, "vexadaemon");
  EXPECT_EQ(g->identity.product, "4711");
  EXPECT_EQ(g->identity.release, "R11A");
  EXPECT_EQ(g->identity.comment, "Fake daemon");
  finish();
}

// A refused greeting still gives a reply, so the caller can show why. The status is the daemon's
// own where it sent a refusal, 500 where a 200 line is not of this protocol, and 0 where the line
// has no full three-digit code.
TEST_F(UzSessionTest, RefusingGreetingsLeaveTheSessionClosed) {
  struct Case {
    const char* greeting;
    int status;
    bool textIsDaemons;
  } cases[] = {
      {"500 Access denied.\n", 500, true},
      {"200 HTTP/1.0 something else\n", 500, false},  // 200 without VEZ
      {"20\n", 0, false},                            // too short
  };
  for (const Case& c : cases) {
    // Each greeting needs its own daemon, as a connection is greeted only once. The fixture's
    // daemon stays unused, hence no finish() here.
    FakeDaemon d;
    d.send(c.greeting).close();
    d.start();
    UzSession* s = client->addSession(nullptr, kLoopback, d.port());
    UzReplyPtr g = s->connect();
    ASSERT_TRUE(g) << c.greeting;
    EXPECT_EQ(g->status, c.status) << c.greeting;
    if (c.textIsDaemons) EXPECT_EQ(g->text, "Access denied.");
    else EXPECT_FALSE(g->text.empty());
    EXPECT_FALSE(s->connected());
    // Without a configured proxy nothing may fall back to one.
    EXPECT_FALSE(s->flags() & UzSession::kProxyAllowed);
    // A later daemon could be given the same port, and addSession would then hand back this old
    // session instead of a new one.
    client->removeSession(s);
  }
}

// Only the client's bookkeeping is checked; nothing connects, so port 5000 needs no daemon behind
// it.
TEST_F(UzSessionTest, SessionsAreSharedPerAddressAndPort) {
  UzSession* a = client->addSession(nullptr, kLoopback, 5000);
  UzSession* b = client->addSession("127.0.0.1:5000", 0, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(client->sessionCount(), 1);
  // The flag acts on later calls alone: the session already there stays, and the same address now
  // adds a second one, which brings the count to 2.
  client->setFlags(UzClient::kNoReuse);
  EXPECT_NE(client->addSession(nullptr, kLoopback, 5000), a);
  EXPECT_EQ(client->sessionCount(), 2);
  EXPECT_EQ(client->addSession(nullptr, 0, 5000), nullptr);  // no address
  EXPECT_NE(std::string(client->errorText()), "");
}

TEST_F(UzSessionTest, TwoLinesInOnePacketAndALineInManyPackets) {
  // The first send carries a head and a library line together; the second cuts its two lines into
  // pieces of 3 bytes. The session must find the line ends by itself, whatever the packets look
  // like.
  daemon.greet()
      .expect("LIST")
      .send("300-Database Size Entries CTime \"Comment\"\n300 \"lib1.kvo\" 100 3 1700000000 \"One [A 1]\"\n")
      .sendSplit("300 \"lib2.kvo\" 200 4 4102444800 \"Two [B 2]\"\n200-LIST executed.\n", 3)
      .waitClose();
  daemon.start();
  // An empty argument is left out, so the wire has a bare LIST and not LIST with an empty pair of
  // quotes.
  UzReplyPtr r = session()->list("");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->text, "LIST executed.");
  // The "300-" line is a column head and gives no library; only the two "300 " lines count.
  ASSERT_EQ(r->libraries.size(), 2u);
  EXPECT_EQ(r->libraries[0].name, "lib1.kvo");
  EXPECT_EQ(r->libraries[0].comment, "One [A 1]");
  EXPECT_EQ(r->libraries[1].size, 200);
  EXPECT_EQ(r->libraries[1].time, 4102444800LL);  // past 2038: 64 bits
  finish();
}

TEST_F(UzSessionTest, MllistReadsNodeAndLibraryLines) {
  // The two kinds of line differ in layout: a folder has dashes for name, size and entries, while
  // a library has a quoted name padded with blanks on the left and its size in a column of its
  // own. Tabs and runs of blanks between the fields count as one gap.
  daemon.greet()
      .expect("MLLIST \"[AB 12]\"")
      .send("300-Type Level Name ID Size\t\tEntries CTime \"Comment\"\n"
            "300  SUB     1            - S|5|-|\t\t\t-     -  4102444800 Folder\n"
            "300   DB     1 \"    lib1.kvo\"  \"kv|7|lib1.kvo|\" \t     1234    12 1700000000 \"Title [AB 12]\" 1\n"
            "200-MLLIST executed.\n")
      .waitClose();
  daemon.start();
  // The label is passed with its quotes because of the blank in it. They go out as they are, not
  // quoted a second time.
  UzReplyPtr r = session()->mllist("\"[AB 12]\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->nodes.size(), 2u);
  EXPECT_FALSE(r->nodes[0].isDatabase);
  EXPECT_EQ(r->nodes[0].time, 4102444800LL);
  EXPECT_TRUE(r->nodes[1].isDatabase);
  // The path text stays whole. Its second part, 7 here, is the library's number, which the test of
  // remembered listings below depends on.
  EXPECT_EQ(r->nodes[1].pathText, "kv|7|lib1.kvo|");
  EXPECT_EQ(r->nodes[1].size, 1234);
  EXPECT_EQ(r->nodes[1].comment, "Title [AB 12]");
  // Kept as the word that ended the line, not turned into a bool.
  EXPECT_EQ(r->nodes[1].published, "1");
  finish();
}

TEST_F(UzSessionTest, RememberedListingByNameAnswersItsLibraryNumber) {
  const std::string alone =
      "300-Type Level Name ID Size\t\tEntries CTime \"Comment\"\n"
      "300   DB     0 \"    lib1.kvo\"  \"kv|7|lib1.kvo|\" \t     1234    12 1700000000 \"Title [AB 12]\" 1\n"
      "200-MLLIST executed.\n";
  const std::string folder =
      "300-Type Level Name ID Size\t\tEntries CTime \"Comment\"\n"
      "300  SUB     1            - S|5|-|\t\t\t-     -  4102444800 Folder\n"
      "300   DB     1 \"    lib2.kvo\"  \"kv|8|lib2.kvo|\" \t     1234    12 1700000000 \"Two [AB 13]\" 1\n"
      "200-MLLIST executed.\n";
  // The name of one library answers its number; another number, a folder's
  // listing and a listing forgotten are asked for.
  daemon.greet()
      .expect("MLLIST \"lib1.kvo\"").send(alone)
      .expect("MLLIST 77").send("511 Invalid ID 77\n")
      .expect("MLLIST 5").send(folder)
      .expect("MLLIST 8").send(folder)
      .expect("MLLIST 7").send(alone)
      .waitClose();
  daemon.start();
  UzSession* s = session();
  s->rememberListings = true;
  ASSERT_TRUE(s->mllist("lib1.kvo"));
  // Nothing goes out for this call. The number 7 is known from the path text "kv|7|lib1.kvo|" of
  // the listing just read. If the session did ask, the daemon would see MLLIST 7 where its script
  // has MLLIST 77.
  UzReplyPtr byNumber = s->mllist("7");
  ASSERT_TRUE(byNumber);
  EXPECT_EQ(byNumber->status, 200);
  ASSERT_EQ(byNumber->nodes.size(), 1u);
  EXPECT_EQ(byNumber->nodes[0].pathText, "kv|7|lib1.kvo|");
  // A number no remembered listing holds goes to the daemon, and its refusal comes back as the
  // status.
  EXPECT_EQ(s->mllist("77")->status, 511);
  ASSERT_TRUE(s->mllist("5"));
  // Two nodes show that the daemon was asked: it answers 8 with the folder's listing again. An
  // answer made up from the remembered folder would have to pick out lib2 alone.
  EXPECT_EQ(s->mllist("8")->nodes.size(), 2u);  // lib2 is not listed alone
  // From here on 7 is asked for again, which is the last MLLIST of the script. Without this call
  // that step would never be met and finish() would report it.
  s->forgetListings();
  EXPECT_EQ(s->mllist("7")->nodes.size(), 1u);
  finish();
}

TEST_F(UzSessionTest, ContvWithTwoLibraryHeads) {
  // A member line does not name its library. The session has to carry the name over from the
  // latest "300-" head, so a second head in the same reply changes the library for the members
  // after it.
  daemon.greet()
      .expect("CONTV 12 \"*.htm\"")
      .send("300-  Length       Method     Size Ratio CRC-32 lib1.kvo\n"
            "300      120     Deflated       80 33% 0badf00d a.htm\n"
            "300-  Length       Method     Size Ratio CRC-32 lib2.kvo\n"
            "300       10       Stored       10  0% 00000001 b.htm \"note\"\n"
            "200-CONTV executed.\n")
      .waitClose();
  daemon.start();
  UzReplyPtr r = session()->contv("12", "*.htm");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->members.size(), 2u);
  EXPECT_EQ(r->members[0].database, "lib1.kvo");
  EXPECT_EQ(r->members[0].member, "a.htm");
  EXPECT_EQ(r->members[0].length, 120u);
  // The method word is turned into the number the ZIP format uses: Deflated is 8.
  EXPECT_EQ(r->members[0].method, 8);
  EXPECT_EQ(r->members[0].crc32, 0x0badf00du);
  EXPECT_EQ(r->members[1].database, "lib2.kvo");
  // The quoted word behind the member's name; the first member has none.
  EXPECT_EQ(r->members[1].extra, "note");
  finish();
}

TEST_F(UzSessionTest, RetrOfSeveralMembersToAFolder) {
  test::TempDir dir;
  // Three sizes that take different paths: 14 bytes, 20000 bytes that span several of the
  // 4096-byte pieces, and none at all.
  std::string a = "<html>a</html>", b(20000, 'b'), empty;
  daemon.greet()
      .expect("RETR \"lib1.kvo\" \"*.htm\"")
      .sendSplit(retrHead(a, "lib1.kvo", "x/a.htm") + retrHead(b, "lib1.kvo", "b.htm") +
                     retrHead(empty, "lib1.kvo", "c.htm") + "200-RETR executed.\n",
                 4096)
      .waitClose();
  daemon.start();
  UzReplyPtr r = session()->retrToDir("lib1.kvo", "*.htm", dir.path().c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text;
  ASSERT_EQ(r->retrieved.size(), 3u);
  // The empty member is complete as well: its length line says 0, the CRC line follows at once,
  // and the CRC of no bytes is 0.
  for (const UzRetrieved& m : r->retrieved) EXPECT_TRUE(m.complete) << m.member;
  // The member is called "x/a.htm" but lands directly in the folder; only the last part of its
  // name is used.
  EXPECT_EQ(test::readFile(dir.file("a.htm")), a);
  EXPECT_EQ(test::readFile(dir.file("b.htm")), b);
  EXPECT_TRUE(test::fileExists(dir.file("c.htm")));
  finish();
}

TEST_F(UzSessionTest, RetrIntoMemoryNeverPassesTheBuffer) {
  // The member grew since CONTV: 100 bytes announced, 64 bytes of room.
  std::string data(100, 'x');
  daemon.greet().expect("RETR lib1 \"a.htm\"").send(retrHead(data, "lib1", "a.htm") + "200-RETR executed.\n");
  daemon.start();
  std::string buffer(64, '\0');
  // Starts at a value no result here would have, so the 0 checked below must have been written by
  // the call.
  size_t received = 99;
  UzSession* s = session();
  UzReplyPtr r = s->retrToMemory("lib1", "a.htm", buffer.data(), buffer.size(), &received);
  ASSERT_TRUE(r);
  // The session's own status. The daemon ended its reply with 200, but 100 announced bytes do not
  // fit into 64, and that is clear from the length line before any byte is copied.
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(buffer, std::string(64, '\0'));
  EXPECT_FALSE(s->connected());  // the unread data never reach the next command
  finish();
}

TEST_F(UzSessionTest, RetrIntoMemoryKeepsTheFirstMember) {
  std::string a = "first", b = "second member";
  // The pattern matches two members, but the buffer has exactly the 5 bytes of the first. The
  // second, 13 bytes with a wrong CRC, must still be read off the connection, or its bytes would
  // be taken for the reply's last line.
  daemon.greet()
      .expect("RETR lib1 \"*\"")
      .send(retrHead(a, "lib1", "a") + vez::formatRetrHead(b.size(), "lib1", "b", 0) + b + "300-CRC 0x1\n" +
            "200-RETR executed.\n")
      .waitClose();
  daemon.start();
  std::string buffer(5, '\0');
  size_t received = 0;
  UzReplyPtr r = session()->retrToMemory("lib1", "*", buffer.data(), buffer.size(), &received);
  ASSERT_TRUE(r);
  // Unlike a first member that is too large, a further one that does not fit is no failure.
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(received, 5u);
  EXPECT_EQ(buffer, "first");
  ASSERT_EQ(r->retrieved.size(), 1u);
  EXPECT_TRUE(r->retrieved[0].complete);  // the bad CRC of the dropped member does not count
  finish();
}

TEST_F(UzSessionTest, BadCrcOrFailedDecodeIsNoPage) {
  std::string data = "<html>page</html>";
  // fetchFile asks twice: CONTV for the member's entry, then RETR for its bytes, so the script has
  // that pair for each of the two calls. The first RETR delivers all 17 bytes with a CRC that does
  // not match, the second has a failure line where the CRC line belongs.
  daemon.greet()
      .expect("CONTV lib1 \"a.htm\"")
      .send("300-  Length Method Size Ratio CRC-32 lib1\n300 17 Stored 17 0% 00000000 a.htm\n200-CONTV executed.\n")
      .expect("RETR lib1 \"a.htm\"")
      .send(vez::formatRetrHead(data.size(), "lib1", "a.htm", 0) + data + "300-CRC 0xdeadbeef\n200-RETR executed.\n")
      .expect("CONTV lib1 \"a.htm\"")
      .send("300-  Length Method Size Ratio CRC-32 lib1\n300 17 Stored 17 0% 00000000 a.htm\n200-CONTV executed.\n")
      .expect("RETR lib1 \"a.htm\"")
      .send(vez::formatRetrHead(data.size(), "lib1", "a.htm", 0) + data + "500-Failed, inflate error\n" +
            "200-RETR executed.\n")
      .waitClose();
  daemon.start();
  UzSession* s = session();
  // Both replies end in "200-RETR executed.", so the last status alone does not make a page; the
  // member itself has to be complete.
  EXPECT_EQ(s->fetchFile("lib1", "a.htm"), nullptr);
  EXPECT_EQ(s->fetchFile("lib1", "a.htm"), nullptr);
  finish();
}

// A member written to a file: its bytes as they came, a bad CRC makes it
// incomplete, and one past the capacity is refused unread.
TEST_F(UzSessionTest, RetrToFileWritesTheMemberAndKeepsToItsCapacity) {
  // At 70000 bytes the member cannot come in with the read that brings its head, so it reaches the
  // file in several writes.
  const std::string data(70000, 'k');
  daemon.greet()
      .expect("RETR lib1 \"a.bin\"")
      .send(retrHead(data, "lib1", "a.bin") + "200-RETR executed.\n")
      .expect("RETR lib1 \"a.bin\"")
      .send(vez::formatRetrHead(data.size(), "lib1", "a.bin", 0) + data + "300-CRC 0xdeadbeef\n200-RETR executed.\n")
      .expect("RETR lib1 \"a.bin\"")
      .send(vez::formatRetrHead(data.size(), "lib1", "a.bin", 0))
      .waitClose();
  daemon.start();
  UzSession* s = session();
  // The rows run in the order of the three RETR steps above, over one session. The third allows
  // 69999 bytes for 70000; the daemon then sends the head only, so a session that tried to read
  // the member would be left waiting.
  struct Case {
    size_t capacity;
    bool complete;
    size_t written;
  } cases[] = {{data.size(), true, data.size()}, {data.size(), false, data.size()}, {data.size() - 1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    size_t received = 99;
    UzReplyPtr r = s->retrToFile("lib1", "a.bin", fileno(file), c.capacity, &received);
    ASSERT_TRUE(r) << s->errorText();
    ASSERT_EQ(r->retrieved.size(), 1u);
    EXPECT_EQ(r->retrieved[0].complete, c.complete);
    // Taken from the length line, so it is known even for the member that was refused.
    EXPECT_EQ(r->retrieved[0].length, data.size());
    EXPECT_EQ(received, c.written);
    // One byte more than the member, so that a file written too long shows up in the comparison.
    std::string got(data.size() + 1, '\0');
    // pread takes its own offset, so it does not matter where writing left the file position.
    got.resize(::pread(fileno(file), got.data(), got.size(), 0));
    EXPECT_EQ(got, data.substr(0, c.written));
    std::fclose(file);
  }
  finish();
}

TEST_F(UzSessionTest, FetchFileOfTheMainPageTakesTheShorterPage) {
  // 17 bytes, against the 4096 that CONTV announces for it. Page and fetched length must follow
  // the RETR head, not the earlier estimate.
  std::string page = "<html>main</html>";
  daemon.greet()
      .expect("CONTV 12 \"kvo_ml_sub_main_page\"")
      .send("300-Length   Method  Size  Ratio   CRC-32  12\n"
            "300    4096   Stored   4096    0        -   kvo_ml_sub_main_page\n200-CONTV executed.\n")
      .expect("RETR 12 \"kvo_ml_sub_main_page\"")
      .send("300-Length " + std::to_string(page.size()) + " \"9999\" kvo_ml_sub_main_page\n" + page +
            "300-CRC 0x00000000\n200-RETR executed.\n")
      .waitClose();
  daemon.start();
  UzSession* s = session();
  // The reply's head names "9999" although library 12 was asked for, and its CRC line holds 0;
  // neither keeps this page from being taken.
  auto buf = s->fetchFile("12", "kvo_ml_sub_main_page");
  ASSERT_TRUE(buf) << s->errorText();
  EXPECT_EQ(*buf, page);
  EXPECT_EQ(s->fetchedLength(), page.size());
  finish();
}

// Many members on one connection, the commands going out ahead of the
// replies in more than one write: each member comes to the caller in its
// place, a failed one as none.
TEST_F(UzSessionTest, FetchFilesStreamsTheMembersInOrder) {
  constexpr size_t kMembers = 600;  // more commands than go ahead at once
  std::vector<std::string> names, expected;
  std::string big(20000, 'b');
  daemon.greet();
  for (size_t i = 0; i < kMembers; ++i) {
    // Number 50 has a line feed in its name and cannot be sent as a command. It still takes its
    // place in the list, so the callback must report it between 49 and 51.
    names.push_back(i == 50 ? "bad\nname" : "m" + std::to_string(i) + ".htm");
    std::string page = i == 7 ? big : "<html>page " + std::to_string(i) + "</html>";
    if (i == 50) {  // never sent
      expected.emplace_back();
      continue;
    }
    daemon.expect("RETR lib1 \"" + names[i] + "\"");
    // Of each ten members one is unknown to the daemon (3, 13, ...) and one has a wrong CRC (5,
    // 15, ...). With number 50 that makes 121 failures and 479 pages. Every page has some text, so
    // an empty string in the expected list can only mean a member that did not come.
    if (i % 10 == 3) {
      daemon.send("550 No member " + names[i] + "\n");
      expected.emplace_back();
    } else if (i % 10 == 5) {
      daemon.send(vez::formatRetrHead(page.size(), "lib1", names[i], 0) + page + "300-CRC 0xdeadbeef\n" +
                  "200-RETR executed.\n");
      expected.emplace_back();
    } else {
      const std::string reply = retrHead(page, "lib1", names[i]) + "200-RETR executed.\n";
      // The one large reply is cut into pieces, so replies behind it are waiting while it is still
      // being read.
      if (i == 7)
        daemon.sendSplit(reply, 4096);
      else
        daemon.send(reply);
      expected.push_back(page);
    }
  }
  daemon.expect("LIST").send("200-LIST executed.\n").waitClose();
  daemon.start();
  UzSession* s = session();
  // The pairs only point into the strings of names, which must therefore be filled completely
  // before this and not change until fetchFiles returns.
  std::vector<std::pair<std::string_view, std::string_view>> members;
  for (const std::string& n : names) members.emplace_back("lib1", n);
  std::vector<std::string> got;
  s->fetchFiles(members, [&](size_t i, std::unique_ptr<std::string> member) {
    // The index equals the number of calls so far, which rules out gaps, repeats and a changed
    // order in one check.
    EXPECT_EQ(i, got.size());
    got.push_back(member ? *member : std::string());
  });
  ASSERT_EQ(got.size(), kMembers);
  for (size_t i = 0; i < kMembers; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  // An answer to LIST also shows that no reply was left over: one unread line would have been
  // taken for it.
  EXPECT_EQ(listStatus(s), 200);  // the same connection goes on
  finish();
  EXPECT_EQ(daemon.connections(), 1);
}

// A connection lost in the middle takes the replies behind it along; the
// next command connects anew.
TEST_F(UzSessionTest, FetchFilesAfterALostConnection) {
  // The first member is whole when the connection breaks. The second announces 100 bytes and gets
  // 3.
  daemon.greet()
      .expect("RETR lib1 \"a.htm\"")
      .send(retrHead("a", "lib1", "a.htm") + "200-RETR executed.\n")
      .expect("RETR lib1 \"b.htm\"")
      .send(vez::formatRetrHead(100, "lib1", "b.htm", 0) + "cut")
      .reset();
  daemon.nextConnection().greet().expect("LIST").send("200-LIST executed.\n").waitClose();
  daemon.start();
  UzSession* s = session();
  std::vector<std::string> got;
  s->fetchFiles({{"lib1", "a.htm"}, {"lib1", "b.htm"}, {"lib1", "c.htm"}},
                [&](size_t, std::unique_ptr<std::string> member) { got.push_back(member ? *member : "(none)"); });
  // The callback is called for the third member too, although no reply to it can come. A caller
  // can count on one call for each member it asked for.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "(none)", "(none)"}));
  EXPECT_FALSE(s->connected());
  EXPECT_EQ(listStatus(s), 200);
  finish();
  EXPECT_EQ(daemon.connections(), 2);
}

TEST_F(UzSessionTest, LibraryBeingUpdated) {
  daemon.greet()
      .expect("RETR \"lib1.kvo\" \"a.htm\"")
      .send("577 Library \"lib1.kvo\" is being updated. Please perform this operation after some time.\n")
      .waitClose();
  daemon.start();
  char buffer[100];
  UzReplyPtr r = session()->retrToMemory("lib1.kvo", "a.htm", buffer, sizeof buffer);
  ASSERT_TRUE(r);
  // A busy library is an ordinary reply with its own status, not a null one, so a caller can tell
  // it from a lost connection. The line has a blank behind the code and ends the reply all the
  // same.
  EXPECT_EQ(r->status, 577);
  EXPECT_EQ(r->text, "Library \"lib1.kvo\" is being updated. Please perform this operation after some time.");
  EXPECT_TRUE(r->retrieved.empty());
  finish();
}

TEST_F(UzSessionTest, VxsrchTimeOutClosesTheSession) {
  // The answer comes 2.5 seconds after the command, later than the search timeout of 1 that is set
  // below.
  daemon.greet().expect("VXSRCH word \"lib1.kvo\" \"fulltext.vxx\" 100").delay(2500ms)
      .send("300 \"lib1.kvo\" 7 \"late.htm\" HTML 0 []\n200-VXSRCH executed.\n");
  daemon.nextConnection().greet().expect("VER").send("200 Version: vexadaemon \"1\" R11A \"Fake\"\n").waitClose();
  daemon.start();
  UzSession* s = session();
  s->timeouts.search = 1;
  UzReplyPtr r = s->vxsrch("word", "lib1.kvo", "fulltext.vxx", 100, "", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->secondNumber, 1);
  // Closing is what keeps replies and commands paired: the late hit would otherwise be read as the
  // answer to VER.
  EXPECT_FALSE(s->connected());
  // The next command gets its own answer on a new connection, never the late one.
  UzReplyPtr v = s->ver();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->identity.release, "R11A");
  finish();
}

TEST_F(UzSessionTest, VxsrchGathersHitsOfEveryGroup) {
  // One call, two commands: the list of two libraries is sent one library at a time. The words of
  // the fifth argument pair up with them, and "null" means that the first library gets none.
  daemon.greet()
      .expect("VXSRCH \"a b\" \"lib1.kvo\" \"ctw.vxx\" 50")
      .send("300-Database Filename Hash DocType Score Tokens Comment\n"
            "300 \"lib1.kvo\" 7 \"d1.sgm\" SGML-COD 0 [alpha beta] c1\n"
            "348 \"node\" \"lib2.kvo\" 8 900\n200-VXSRCH executed.\n")
      .expect("VXSRCH \"a b\" lib3 \"ctw.vxx\" 0 \"0|1|0\"")
      .send("349 \"node\" \"lib3\" 9\n200-VXSRCH executed.\n")
      .waitClose();
  daemon.start();
  UzReplyPtr r = session()->vxsrch("a b", "\"lib1.kvo lib3\"", "ctw.vxx", 50, "\"null 0|1|0\"", 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Hits of both replies end up in one list: a full line and a count line from the first, one more
  // from the second. The column head is not a hit.
  ASSERT_EQ(r->hits.size(), 3u);
  EXPECT_TRUE(r->hits[0].isHitLine);
  EXPECT_EQ(r->hits[0].fileName, "d1.sgm");
  EXPECT_EQ(r->hits[0].fileType, 5);
  EXPECT_EQ(r->hits[0].fileSubtype, 1);
  // The bracketed text is kept as one entry; the blank in it does not split it.
  EXPECT_EQ(r->hits[0].keywordList, std::vector<std::string>{"alpha beta"});
  EXPECT_EQ(r->hits[0].comment, "c1");
  // The 348 line names a library and a count, 900, but no file.
  EXPECT_FALSE(r->hits[1].isHitLine);
  EXPECT_EQ(r->hits[1].count, 900);
  EXPECT_EQ(r->hits[2].database, "lib3");
  finish();
}

TEST_F(UzSessionTest, VxsrchKeepsThePhraseQuotesOfItsPattern) {
  // A title or catchword phrase must reach the daemon as one quoted word.
  daemon.greet()
      .expect("VXSRCH \"\\\"Starting* the* Station*\\\"\" 42 \"title.vxx\" 500")
      .send("200-VXSRCH executed.\n")
      .expect("VXSRCH \"pump* seal*\" 42 \"fulltext.vxx\" 500")
      .send("200-VXSRCH executed.\n")
      .waitClose();
  daemon.start();
  // The pattern's own quotes are part of the search, so they are escaped inside the quotes of the
  // argument. That differs from mllist, where quotes given by the caller serve as the argument's
  // quotes.
  UzReplyPtr r = session()->vxsrch("\"Starting* the* Station*\"", "42", "title.vxx", 500, "", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = session()->vxsrch("pump* seal*", "42", "fulltext.vxx", 500, "", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  finish();
}

TEST_F(UzSessionTest, CommandLengthLimit) {
  std::string ok(vez::kCommandLimit - 5, 'a');  // "LIST " + argument
  daemon.greet().expect("LIST " + ok).send("200-LIST executed.\n").waitClose();
  daemon.start();
  UzSession* s = session();
  UzReplyPtr r = s->list(ok);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // One byte over the limit is refused by the session itself. The daemon has received a single
  // command at the end, so no part of the long one went out.
  EXPECT_EQ(s->list(ok + "a"), nullptr);
  EXPECT_NE(std::string(s->errorText()), "");
  finish();
  EXPECT_EQ(daemon.received().size(), 1u);
}

TEST_F(UzSessionTest, ArgumentWithALineFeedIsRefusedBeforeAnythingIsSent) {
  // No greeting is scripted, since no connection is expected. The argument has to be checked
  // before the session connects, not just before it writes.
  daemon.start();
  UzSession* s = session();
  char buffer[100];
  // Written as it is, the text behind the line feed would reach the daemon as a second command of
  // its own.
  EXPECT_EQ(s->retrToMemory("lib1", "a.htm\nRMFILE lib1 *", buffer, sizeof buffer), nullptr);
  EXPECT_NE(std::string(s->errorText()), "");
  EXPECT_FALSE(s->connected());
  EXPECT_EQ(daemon.connections(), 0);
}

TEST_F(UzSessionTest, ResetWhileReadingFailsAndTheNextCommandReconnects) {
  daemon.greet().expect("LIST").send("300-Database\n").reset();
  daemon.nextConnection().greet().expect("LIST").send("200-LIST executed.\n").waitClose();
  daemon.start();
  UzSession* s = session();
  // The connection broke inside a reply, which gives a reply with status 500. A connection that
  // was never made gives none, which listStatus shows as -1.
  EXPECT_EQ(listStatus(s), 500);
  EXPECT_FALSE(s->connected());
  EXPECT_EQ(listStatus(s), 200);
  finish();
  EXPECT_EQ(daemon.connections(), 2);
}

// A page tells the user that the daemon is away after a connection it
// refused or dropped, until it greets again; a daemon that answers, if only
// with a refusal, is there.
TEST_F(UzSessionTest, TheDaemonIsLostUntilItGreetsAgain) {
  daemon.greet().expect("LIST").send("300-Database\n").reset();
  daemon.nextConnection().greet().expect("LIST").send("500-Out of memory in vexadaemon\n").waitClose();
  daemon.start();
  UzSession* s = session();
  EXPECT_FALSE(s->daemonLost());
  EXPECT_EQ(listStatus(s), 500);
  EXPECT_TRUE(s->daemonLost());
  // The status is 500 both times, first for the broken connection and now as the daemon's own
  // answer. Only daemonLost() tells them apart, and the new greeting has cleared it.
  EXPECT_EQ(listStatus(s), 500);
  EXPECT_FALSE(s->daemonLost());
  finish();

  // A refused greeting leaves no usable session, so LIST has no reply, yet somebody did answer and
  // the daemon does not count as lost.
  FakeDaemon refusing;
  refusing.send("500 Access denied.\n").close();
  refusing.start();
  UzSession* denied = client->addSession(nullptr, kLoopback, refusing.port());
  EXPECT_EQ(listStatus(denied), -1);
  EXPECT_FALSE(denied->daemonLost());
  EXPECT_TRUE(refusing.waitDone());

  // A port nobody listens on: the system refuses the connection, and the error text says so.
  UzSession* nobody = client->addSession(nullptr, kLoopback, test::freePort());
  EXPECT_EQ(listStatus(nobody), -1);
  EXPECT_TRUE(nobody->daemonLost());
  EXPECT_NE(std::string(nobody->errorText()).find("refused"), std::string::npos) << nobody->errorText();
  // Clears the mark without trying the daemon again.
  nobody->forgetLost();
  EXPECT_FALSE(nobody->daemonLost());
}

// QUIT ends a connection that is there; one the daemon has dropped is not
// made again for it (a server's end would wait on a daemon that may not
// answer). The next command connects as usual.
TEST_F(UzSessionTest, QuitAfterTheDaemonDroppedTheConnectionConnectsNowhere) {
  daemon.greet().expect("LIST").send("200-LIST executed.\n").close();
  daemon.nextConnection().greet().expect("LIST").send("200-LIST executed.\n").waitClose();
  daemon.start();
  UzSession* s = session();
  EXPECT_EQ(listStatus(s), 200);
  // Had quit() connected again, it would have used up the second scripted connection and sent QUIT
  // where LIST is expected.
  EXPECT_FALSE(s->quit());
  EXPECT_FALSE(s->connected());
  EXPECT_EQ(listStatus(s), 200);
  finish();
  EXPECT_EQ(daemon.connections(), 2);
}

TEST_F(UzSessionTest, UpdfileSendsLineDataAndEnd) {
  // The length in the command covers the data as sent: each of the two lines has 3 bytes and a
  // closing zero byte, 2 * 4 = 8. The end line follows directly behind the data.
  daemon.greet()
      .expect("UPDFILE \"annot.anx\" \"n1.xml\" 8")
      .expectBytes(8)
      .expect("200-UPDFILE END")
      .send("200-UPDFILE executed.\n")
      .waitClose();
  daemon.start();
  UzReplyPtr r = session()->updfile("annot.anx", "n1.xml", {"abc", "def"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  finish();
  ASSERT_EQ(daemon.receivedBytes().size(), 1u);
  // The length has to be given, as a string built from the literal alone would stop at the first
  // zero byte.
  EXPECT_EQ(daemon.receivedBytes()[0], std::string("abc\0def\0", 8));
}

TEST_F(UzSessionTest, VerSetsTheServerComment) {
  daemon.greet()
      .expect("VER")
      .send("200 Version: vexadaemon \"1\" R10C\n")
      .expect("QUIT")
      .send("200-See you later.\n")
      .waitClose();
  daemon.start();
  UzSession* s = session();
  UzReplyPtr v = s->ver();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->identity.release, "R10C");
  // The version line ends after the release, with no comment. The session then holds a single
  // blank, not an empty string.
  EXPECT_EQ(s->serverComment, " ");
  UzReplyPtr q = s->quit();
  ASSERT_TRUE(q);
  // Here the connection is still up, so QUIT gets its answer before the session closes.
  EXPECT_EQ(q->status, 200);
  EXPECT_FALSE(s->connected());
  finish();
}

TEST_F(UzSessionTest, IdretrReadsSectionsPastTheLineEnd) {
  // 17 bytes with a line feed in the middle. The number in front of the library's name tells how
  // far the section goes, so the session must count bytes here and not look for the line end.
  std::string section = "line one\nline two";
  daemon.greet()
      .expect("IDRETR anchor \"lib1.kvo\" \"a.htm\" 0")
      .send("300-Size Database Filename Context\n300 " + std::to_string(section.size()) +
            " \"lib1.kvo\" \"a.htm\"  " + section + "\n300 3 \"lib1.kvo\" \"b.htm\"  abc\n200-IDRETR executed.\n")
      .waitClose();
  daemon.start();
  UzReplyPtr r = session()->idretr("anchor", "lib1.kvo", "a.htm", "0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text;
  ASSERT_EQ(r->sections.size(), 2u);
  EXPECT_EQ(r->sections[0].text, section);
  // Found only if exactly 17 bytes and the line feed behind them were taken; one byte off and the
  // second "300" would not start a line.
  EXPECT_EQ(r->sections[1].member, "b.htm");
  EXPECT_EQ(r->sections[1].text, "abc");
  finish();
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// Runs the built tool as a separate process, so the script also proves that the command typed in
// lower case goes out as CONT. The process closes its connection when it ends, which completes the
// script's last step.
TEST(Vezcli, PrintsTheTypedReply) {
  test::FakeDaemon daemon;
  daemon.greet()
      .expect("CONT \"lib1.kvo\"")
      .send("300-Contents of Database lib1.kvo\n300 a.htm\n200-CONT executed.\n")
      .waitClose();
  daemon.start();
  test::RunResult r = test::run(test::binPath("vezcli"), {daemon.address(), "cont", "lib1.kvo"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("status 200"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("member \"lib1.kvo\" \"a.htm\""), std::string::npos) << r.out;
  EXPECT_TRUE(daemon.waitDone());
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// With authentication and Libstate Publish, the session runs as the
// configured publishing user; without one (none set, or one refused for
// its length) no USER goes out at all.
TEST(UzSessionUser, PublishingUserOrNoUserCommand) {
  // An empty name stands for the case without a publishing user; the script then expects a
  // connection but no command.
  for (const char* superuser : {"boss", ""}) {
    SCOPED_TRACE(superuser);
    FakeDaemon daemon;
    daemon.greet();
    if (*superuser) daemon.expect(std::string("USER ") + superuser).send("200 User executed\n");
    daemon.waitClose();
    daemon.start();
    std::unique_ptr<UzClient> client = newUzClient("kivoserv", "1", "R11A", 0);
    client->libstate = "Publish";
    client->superusername = superuser;
    UzSession* s = client->addSession(nullptr, kLoopback, daemon.port());
    s->replyTimeout = 5;
    // Connecting first makes sure that a null reply from user() below is about the missing name
    // and not about the connection.
    ASSERT_TRUE(s->connect());
    UzReplyPtr r = s->user(true);
    if (*superuser) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    } else {
      EXPECT_FALSE(r);
      EXPECT_NE(std::string(s->errorText()).find("No username specified"), std::string::npos) << s->errorText();
    }
    // As in the fixture's finish(), the sessions go first, so that the daemon sees the close it
    // waits for.
    client->dropSessions();
    EXPECT_TRUE(daemon.waitDone());
    EXPECT_EQ(daemon.received(), *superuser ? std::vector<std::string>{"USER boss"} : std::vector<std::string>{});
    EXPECT_TRUE(daemon.failures().empty()) << daemon.failures().front();
  }
}

}  // namespace
}  // namespace kivo
