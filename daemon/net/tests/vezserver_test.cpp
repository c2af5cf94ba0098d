// The real kivovexa serving VEZ sessions and datagrams on a free port, with
// a temp folder and a library folder of its own.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/util/lograte.h"
#include "base/util/version.h"
#include "daemon/tests/realdaemon.h"
#include "tests/support/otheruser.h"
#include "tests/support/requiretool.h"
#include "tests/support/slapd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

namespace kivo::test {
namespace {

// The members of the help library installed beside the daemon's program.
long helpMembers() {
  int error = 0;
  zip_t* z = zip_open(binPath("kivo_help.ahx").c_str(), ZIP_RDONLY, &error);
  if (!z) return -1;
  const long n = static_cast<long>(zip_get_num_entries(z, 0));
  zip_close(z);
  return n;
}

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;

// One raw client connection.
class Conn {
 public:
  explicit Conn(int port) : fd_(connectTcp(port)) {}
  ~Conn() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& bytes) { return sendAll(fd_, bytes); }
  std::string line(std::chrono::milliseconds timeout = kWaitLimit) { return recvLine(fd_, timeout); }
  // Sends a command line and returns the first reply line.
  std::string ask(const std::string& command) {
    send(command + "\n");
    return line();
  }
  // True when the server closes the connection (nothing more arrives).
  bool closedByServer(std::chrono::milliseconds timeout = kWaitLimit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // A reset is a close too: one that the daemon closes with bytes of ours
    // still unread may end it so, as the machine's timing has it.
    char c;
    return recv(fd_, &c, 1, 0) <= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class VezServer : public RealDaemon {
 protected:
  void writeConf(const std::string& extra, const std::string& comment = "#test daemon") {
    writeConfText("ServerComment \"" + comment + "\"\n" + extra);
  }

  // Starts the daemon with the configuration text and waits until it serves.
  void start(const std::string& extraConf = "", std::map<std::string, std::string> more = {}) {
    writeConf(extraConf);
    RealDaemon::start({"-d", "-c", conf()}, std::move(more));
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  }

  // Sessions that fill all 32 slots, each greeted.
  std::vector<std::unique_ptr<Conn>> fillSlots() {
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 32; ++i) {
      held.push_back(std::make_unique<Conn>(port));
      EXPECT_EQ(held.back()->line().rfind("200 VEZ", 0), 0u) << i;
    }
    return held;
  }

  UzSession* session() {
    if (!client) client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
    UzSession* s = client->addSession(nullptr, kLoopback, port);
    s->replyTimeout = 5;
    return s;
  }

  std::unique_ptr<UzClient> client;
};

TEST_F(VezServer, GreetingVersionHelpInfoAndQuit) {
  start();
  Conn c(port);
  ASSERT_TRUE(c.ok());
  std::string greeting = c.line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(greeting, m, std::regex("200 VEZ vexadaemon \"([^\"]+)\" (R(\\d+)([A-Z])) \"#test daemon\"\n")))
      << greeting;
  EXPECT_EQ(m[1], kVexadaemonProductNumber);
  // Page servers refuse releases before R10C.
  EXPECT_TRUE(std::stoi(m[3]) > 10 || (std::stoi(m[3]) == 10 && m[4] >= "C")) << m[2];

  EXPECT_EQ(c.ask("ver"), "200 Version: vexadaemon \"" + std::string(kVexadaemonProductNumber) + "\" " +
                              kVexadaemonReleaseCode + " \"#test daemon\"\n");
  EXPECT_EQ(c.ask("HELP"),
            "200 Supported commands: BLOBTYPES CONT CONTV FLABEL GET HELP INFO LANGLIST LIST MLLIST MLNLIST MLSLIST "
            "MPSRCH MSRCH VXSRCH VXSRCHSGS PUSRCH QUIT RETR SLIST SRCH IDRETR VER\n");
  EXPECT_EQ(c.ask("HELP ver"), "200 VER -- Query server program version\n");
  EXPECT_EQ(c.ask("help UPDFILE"),
            "200 UPDFILE dbpat/ID filename filelength \\n data 200-UPDFILE END\\n -- Add/update a file in a zip "
            "database\n");
  EXPECT_EQ(c.ask("HELP user"), "400 No such command <USER>\n");
  EXPECT_EQ(c.ask("bogus word"), "400 Unknown command <BOGUS>. Try HELP.\n");
  EXPECT_EQ(c.ask("   "), "400 Missing command. Try HELP\n");

  c.send("INFO\n");
  std::vector<std::string> info;
  for (std::string l = c.line(); !l.empty(); l = c.line()) {
    info.push_back(l);
    if (l.rfind("200-", 0) == 0) break;
  }
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[0], "300-Server Information:\n");
  EXPECT_TRUE(std::regex_match(info[1], std::regex("300 Server start/reconfiguration time: \\[\\d{4}-\\d\\d-\\d\\d "
                                                   "\\d\\d:\\d\\d [^\\]]*\\] \\d+\n")))
      << info[1];
  EXPECT_EQ(info[2], "300 Number of client sessions: 1\n");
  EXPECT_EQ(info[3], "300 Number of active sessions: 1\n");
  // The library and the help library beside the program (its members too).
  EXPECT_EQ(info[4], "300 Number of databases: 2\n");
  EXPECT_EQ(info[6], "300 Total number of files: " + std::to_string(1 + helpMembers()) + "\n");
  EXPECT_TRUE(std::regex_match(info[8], std::regex("300 ZipStructure Pool: Heaps \\d+, usedItems \\d+, itemSize 176\n")))
      << info[8];
  EXPECT_TRUE(std::regex_match(info[9], std::regex("300 CentralHeader Pool: Heaps \\d+, usedItems \\d+, itemSize 28\n")))
      << info[9];
  EXPECT_EQ(info[11], "200-INFO executed.\n");

  // QUIT in any case, with words after it, ends the session.
  EXPECT_EQ(c.ask("quit now"), "200-See you later.\n");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(VezServer, TheClientReadsTheServersAnswers) {
  start();
  UzSession* s = session();
  UzReplyPtr g = s->connect();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 200);
  EXPECT_EQ(g->identity.program, "vexadaemon");
  EXPECT_EQ(g->identity.release, kVexadaemonReleaseCode);
  EXPECT_EQ(g->identity.comment, "#test daemon");
  UzReplyPtr v = s->ver();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, 200);
  EXPECT_EQ(v->identity.product, kVexadaemonProductNumber);
  UzReplyPtr i = s->info();
  ASSERT_TRUE(i);
  EXPECT_EQ(i->status, 200);
  EXPECT_EQ(i->info[3], 2);  // databases, the help library beside the program with them
  UzReplyPtr q = s->quit();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text, "See you later.");
}

TEST_F(VezServer, LineEndsAndOverlongLines) {
  start();
  Conn c(port);
  c.line();
  // CR LF is one line end, also when the LF comes in a later packet.
  c.send("VER\r\n");
  EXPECT_EQ(c.line().rfind("200 Version:", 0), 0u);
  EXPECT_EQ(c.ask("HELP QUIT"), "200 QUIT -- End session with server\n");
  c.send("VER\r");
  EXPECT_EQ(c.line().rfind("200 Version:", 0), 0u);
  c.send("\n");
  EXPECT_EQ(c.ask("HELP QUIT"), "200 QUIT -- End session with server\n");
  EXPECT_EQ(c.ask(""), "400 Missing command. Try HELP\n");

  // A line of exactly the limit is still a command.
  std::string padded = "HELP VER" + std::string(vez::kLineLimit - 8, ' ');
  EXPECT_EQ(c.ask(padded), "200 VER -- Query server program version\n");
  // A reply line never grows past its limit.
  std::string reply = c.ask("HELP " + std::string(vez::kLineLimit - 5, 'a'));
  EXPECT_EQ(reply.size(), vez::kReplyLineLimit);
  EXPECT_EQ(reply.substr(0, 21), "400 No such command <");

  // One byte more: a 400 answer, and the rest is never a command of its own.
  c.send(std::string(vez::kLineLimit + 1, 'x') + "\nVER\n");
  EXPECT_EQ(c.line(), "400 Command line too long.\n");
  EXPECT_TRUE(c.closedByServer());
  // The daemon goes on serving.
  Conn after(port);
  EXPECT_EQ(after.line().rfind("200 VEZ", 0), 0u);
}

TEST_F(VezServer, PipelinedCommandsAreAnsweredInOrder) {
  start();
  const std::string version = "200 Version: vexadaemon \"" + std::string(kVexadaemonProductNumber) + "\" " +
                              kVexadaemonReleaseCode + " \"#test daemon\"\n";
  const std::string helpVer = "200 VER -- Query server program version\n";
  const std::string helpQuit = "200 QUIT -- End session with server\n";
  struct Case {
    const char* what;
    std::string bytes;  // in one write
    std::vector<std::string> replies;
  } cases[] = {
      {"two lines", "VER\nHELP VER\n", {version, helpVer}},
      {"after a CR", "VER\rHELP VER\n", {version, helpVer}},
      {"CR LF", "VER\r\nHELP VER\r\n", {version, helpVer}},
      {"an empty line between", "HELP VER\n\nHELP QUIT\n", {helpVer, "400 Missing command. Try HELP\n", helpQuit}},
      {"after UPDFILE's data", "UPDFILE bad name 3\nabc200-UPDFILE END\nHELP VER\n",
       {"500-ZIP file update not allowed by server\n", helpVer}},
      {"many", "VER\nVER\nVER\nVER\nHELP QUIT\n", {version, version, version, version, helpQuit}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Conn c(port);
    c.line();
    ASSERT_TRUE(c.send(k.bytes));
    for (const std::string& expected : k.replies) EXPECT_EQ(c.line(), expected);
    // Nothing more came: the next answer is to the next command.
    EXPECT_EQ(c.ask("HELP VER"), helpVer);
  }
}

TEST_F(VezServer, ANewClientEndsTheSessionIdleLongest) {
  start();
  std::vector<std::unique_ptr<Conn>> held = fillSlots();
  // The first is used again: the second has been idle longest.
  EXPECT_EQ(held[0]->ask("HELP VER"), "200 VER -- Query server program version\n");
  Conn extra(port);
  EXPECT_EQ(extra.line().rfind("200 VEZ", 0), 0u);
  EXPECT_EQ(extra.ask("VER").rfind("200 Version:", 0), 0u);
  // Ended as its idle time-out would: without a reply.
  EXPECT_TRUE(held[1]->closedByServer());
  EXPECT_TRUE(logHas("Info: All sessions taken, ending the session idle longest"));
  // Everyone else is still served.
  for (int i : {0, 2, 31}) EXPECT_EQ(held[i]->ask("HELP VER"), "200 VER -- Query server program version\n") << i;
  EXPECT_EQ(held[0]->ask("QUIT"), "200-See you later.\n");
  EXPECT_TRUE(held[0]->closedByServer());
  // The ended session's slot is free again at once.
  Conn next(port);
  EXPECT_EQ(next.line().rfind("200 VEZ", 0), 0u);
}

TEST_F(VezServer, ASessionInTheMiddleOfACommandIsNotCutBeforeItStalls) {
  // Its client may take its time up to the stall limit (long here).
  start("", {{"VEXA_STALL_MS", "600000"}});
  std::vector<std::unique_ptr<Conn>> held = fillSlots();
  for (auto& c : held) {
    // Answered VER, the session has the UPDFILE line with it and waits for
    // the rest of its data.
    ASSERT_TRUE(c->send("VER\nUPDFILE bad name 10\n12345"));
    EXPECT_EQ(c->line().rfind("200 Version:", 0), 0u);
  }
  Conn extra(port);
  ASSERT_TRUE(extra.ok());
  EXPECT_TRUE(extra.closedByServer());
  EXPECT_TRUE(logHas("Err.: Cannot accept more clients"));
  // Each command goes on where it was.
  for (auto& c : held) {
    ASSERT_TRUE(c->send("67890200-UPDFILE END\n"));
    EXPECT_EQ(c->line(), "500-ZIP file update not allowed by server\n");
  }
  // Now all are idle: a new client gets in.
  Conn next(port);
  EXPECT_EQ(next.line().rfind("200 VEZ", 0), 0u);
}

// A new client that finds no room gets in: one try after another, until
// one is greeted.
std::unique_ptr<Conn> getIn(int port) {
  std::unique_ptr<Conn> in;
  waitUntil(
      [&] {
        in = std::make_unique<Conn>(port);
        return in->ok() && in->line(2s).rfind("200 VEZ", 0) == 0;
      },
      kWaitLimit, 50ms);
  return in;
}

TEST_F(VezServer, ASessionStalledInTheMiddleOfACommandGivesItsSlotUp) {
  start("", {{"VEXA_STALL_MS", "300"}});
  std::vector<std::unique_ptr<Conn>> held = fillSlots();
  for (auto& c : held) {
    ASSERT_TRUE(c->send("VER\nUPDFILE bad name 10\n12345"));
    EXPECT_EQ(c->line().rfind("200 Version:", 0), 0u);
  }
  // The first to stall gives way, without a reply; its data is not taken.
  std::unique_ptr<Conn> in = getIn(port);
  ASSERT_TRUE(in && in->ok());
  EXPECT_EQ(in->ask("HELP VER"), "200 VER -- Query server program version\n");
  EXPECT_TRUE(held[0]->closedByServer());
  EXPECT_TRUE(logHas("Info: All sessions taken, ending a session stalled in the middle of a command"));
  // One that sends on is served as before.
  ASSERT_TRUE(held[31]->send("67890200-UPDFILE END\n"));
  EXPECT_EQ(held[31]->line(), "500-ZIP file update not allowed by server\n");
  // Each new client ends one more stalled session, never a working one.
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Conn> more = getIn(port);
    ASSERT_TRUE(more && more->ok()) << i;
  }
  EXPECT_EQ(in->ask("HELP VER"), "200 VER -- Query server program version\n");
  EXPECT_EQ(held[31]->ask("HELP VER"), "200 VER -- Query server program version\n");
}

TEST_F(VezServer, AClientThatReadsNothingOfItsReplyGivesItsSlotUp) {
  // A member far larger than what the sockets hold on the way.
  writeFile(dir.file("big.txt"), std::string(48u << 20, 'k'));
  ASSERT_EQ(run("/usr/bin/zip", {"-q", "-j", dir.file("big.zip"), dir.file("big.txt")}).code, 0);
  ASSERT_EQ(std::rename(dir.file("big.zip").c_str(), (libs + "/big.kvo").c_str()), 0);
  start("", {{"VEXA_STALL_MS", "300"}});
  std::vector<std::unique_ptr<Conn>> held = fillSlots();
  // Each reads the head of its reply (so every command runs), and no more.
  for (auto& c : held) ASSERT_TRUE(c->send("RETR big.kvo big.txt\n"));
  for (auto& c : held) ASSERT_EQ(c->line().rfind("300-Length", 0), 0u);
  std::unique_ptr<Conn> in = getIn(port);
  ASSERT_TRUE(in && in->ok());
  EXPECT_EQ(in->ask("HELP VER"), "200 VER -- Query server program version\n");
  EXPECT_TRUE(logHas("Info: All sessions taken, ending a session stalled in the middle of a command", 5s)) << log();
}

TEST_F(VezServer, SessionsThatWorkAreEndedLast) {
  start();
  std::vector<std::unique_ptr<Conn>> held = fillSlots();
  // As the page servers' kept sessions: used, then idle longest of all.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(held[i]->ask("VER").rfind("200 Version:", 0), 0u) << i;
  // Clients that only connect end one another, oldest first.
  std::vector<std::unique_ptr<Conn>> more;
  for (int i = 0; i < 34; ++i) {
    more.push_back(std::make_unique<Conn>(port));
    ASSERT_EQ(more.back()->line().rfind("200 VEZ", 0), 0u) << i;
  }
  for (int i = 4; i < 10; ++i) EXPECT_TRUE(held[i]->closedByServer()) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(held[i]->ask("HELP VER"), "200 VER -- Query server program version\n") << i;
  EXPECT_EQ(more.back()->ask("HELP VER"), "200 VER -- Query server program version\n");
}

TEST_F(VezServer, AddressMasks) {
  struct Case {
    const char* conf;
    bool served;
  } cases[] = {
      {"IPMask \"Allow 127.0.0.*\"\n", true},
      {"IPMask \"Deny 127.0.0.1\"\n", false},
      {"IPMask \"Allow 10.0.0.*\"\n", false},                     // no entry matches; enforced by default
      {"IPMask \"Allow 10.0.0.*\"\nEnforceIPMask 0\n", true},
      {"IPMask \"Deny 127.0.0.1\"\nIPMask \"Allow 127.0.0.*\"\n", false},  // the first match decides
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.conf);
    port = freePort();
    start(k.conf);
    Conn c(port);
    if (k.served) {
      EXPECT_EQ(c.line().rfind("200 VEZ", 0), 0u);
    } else {
      EXPECT_EQ(c.line(), "500 Access denied.\n");
      EXPECT_TRUE(c.closedByServer());
      EXPECT_TRUE(logHas("Warn: Client denied based on address, 127.0.0.1"));
    }
    daemon.stop();
  }
}

// The bytes a browser sends for a page's cross-site request: a fetch in
// no-cors mode or a text/plain form posts a body of VEZ lines, a plain GET
// and a preflight come without one.
std::string browserRequest(const std::string& method, int port, const std::string& body, bool crlf) {
  std::string text = method + " /notes HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\nConnection: keep-alive\nOrigin: http://pages.example\n"
                     "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0.0.0 Safari/537.36\n"
                     "Sec-Fetch-Mode: no-cors\nAccept: */*\n";
  if (method == "OPTIONS") text += "Access-Control-Request-Method: POST\n";
  if (!body.empty())
    text += "Content-Type: text/plain;charset=UTF-8\nContent-Length: " + std::to_string(body.size()) + "\n";
  text += "\n";
  if (crlf) {
    std::string withCr;
    for (char c : text) withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = withCr;
  }
  return text + body;
}

TEST_F(VezServer, ABrowsersRequestEndsTheSessionUnanswered) {
  // Each refusal is in the log, as its own line or in a count; a count is
  // told a moment after the line before it.
  start("", {{"KIVO_LOG_INTERVAL_MS", "100"}});
  auto refusals = [this] {
    const std::string text = log();
    return countOf(text, "HTTP request from 127.0.0.1 refused") + countedInLog(text, "HTTP requests refused");
  };
  const std::string body = "VER\r\nHELP VER\r\n";
  for (const char* method : {"GET", "POST", "OPTIONS"}) {
    for (bool crlf : {true, false}) {
      SCOPED_TRACE(std::string(method) + (crlf ? " with CR" : " without CR"));
      const size_t refusedBefore = refusals();
      Conn c(port);
      EXPECT_EQ(c.line().rfind("200 VEZ", 0), 0u);
      ASSERT_TRUE(c.send(browserRequest(method, port, std::string(method) == "GET" ? "" : body, crlf)));
      // Not one line of the request, nor of its body, is answered.
      EXPECT_TRUE(c.closedByServer());
      EXPECT_TRUE(waitUntil([&] { return refusals() == refusedBefore + 1; }, kWaitLimit))
          << log();
      // The daemon serves its own clients right after.
      Conn next(port);
      next.line();
      EXPECT_EQ(next.ask("HELP VER"), "200 VER -- Query server program version\n");
    }
  }
  EXPECT_EQ(countOf(log(), "Invalid command"), 0u) << log();

  // A header line alone ends a session too; a lone unknown word is still an
  // unknown command.
  Conn c(port);
  c.line();
  EXPECT_EQ(c.ask("POST"), "400 Unknown command <POST>. Try HELP.\n");
  EXPECT_EQ(c.ask("OPTIONS /x"), "400 Unknown command <OPTIONS>. Try HELP.\n");
  c.send("Host: 127.0.0.1\nVER\n");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(VezServer, IdleSessionsEndWithoutAReply) {
  start("", {{"VEXA_IDLE_TIMEOUT_MS", "300"}});
  Conn c(port);
  c.line();
  EXPECT_EQ(c.ask("HELP VER"), "200 VER -- Query server program version\n");
  EXPECT_TRUE(c.closedByServer());
  EXPECT_TRUE(logHas("Info: Client timeout, closing connection"));
}

TEST_F(VezServer, ReconfigurationWithSessionsOpen) {
  start();
  Conn idle(port);
  idle.line();
  Conn other(port);
  other.line();
  EXPECT_EQ(other.ask("HELP VER"), "200 VER -- Query server program version\n");
  writeConf("", "#second");
  ASSERT_TRUE(daemon.signal(SIGHUP));
  ASSERT_TRUE(logHas("Note: Reconfigure finished.")) << log();
  // The old daemon's sessions end; the new one greets with its comment.
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(other.closedByServer());
  Conn c(port);
  EXPECT_EQ(c.line(), "200 VEZ vexadaemon \"" + std::string(kVexadaemonProductNumber) + "\" " +
                          kVexadaemonReleaseCode + " \"#second\"\n");
  EXPECT_TRUE(daemon.running());
}

TEST_F(VezServer, AnIdleSessionDoesNotHoldOffARefresh) {
  start();
  Conn idle(port);
  idle.line();
  addLibrary("guide.kvo");
  ASSERT_TRUE(logHas("Note: Refresh finished, 0 changed, 1 new databases.")) << log();
  // The idle session goes on, and sees the new registry.
  idle.send("INFO\n");
  std::string databases;
  for (std::string l = idle.line(); !l.empty() && l.rfind("200-", 0) != 0; l = idle.line())
    if (l.find("databases:") != std::string::npos) databases = l;
  EXPECT_EQ(databases, "300 Number of databases: 3\n");  // with the help library
  // One change, one refresh: no second one within three more scans.
  EXPECT_FALSE(waitUntil([&] { return countOf(log(), "Refresh finished") > 1; }, 300ms));
  EXPECT_EQ(countOf(log(), "Refresh finished"), 1u) << log();
}

// An update whose client has not sent all its data yet holds no refresh
// off, so the refresh another update asks for (and its answer) does not
// wait for that client; the first goes on after it.
TEST_F(VezServer, AnUpdateWaitingForItsDataDoesNotHoldOffARefresh) {
  const std::string annotations = dir.path() + "/annotations";
  run("/bin/mkdir", {"-p", annotations});
  start("AnnotationDb " + annotations + "\n");
  Conn waiting(port), other(port);
  waiting.line();
  other.line();
  ASSERT_TRUE(waiting.send("UPDFILE annot.anx first.A.1 10\n12345"));
  ASSERT_TRUE(other.send("UPDFILE annot.anx second.A.1 5\nabcde200-UPDFILE END\n"));
  EXPECT_EQ(other.line(), "200-UPDFILE executed.\n");
  EXPECT_TRUE(logHas("Parent updated cache successfully")) << log();
  ASSERT_TRUE(waiting.send("67890200-UPDFILE END\n"));
  EXPECT_EQ(waiting.line(), "200-UPDFILE executed.\n");
  EXPECT_EQ(waiting.ask("HELP VER"), "200 VER -- Query server program version\n");
}

// A UDP socket of the test on a port of its own.
class Udp {
 public:
  Udp() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Udp() { close(fd_); }
  int port() const { return port_; }
  void sendTo(int port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // One datagram, or "" when none comes in time.
  std::string receive(std::chrono::milliseconds timeout = kWaitLimit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
    char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(VezServer, DatagramsAndTheKnownServers) {
  std::string cache = tmp + "/known.cache";
  start("AnswerBroadcasts 1\nCacheFile " + cache + "\n");
  std::string self = "127.0.0.1:" + std::to_string(port);
  std::string announcement = "vexadaemon \"" + std::string(kVexadaemonProductNumber) + "\" " + kVexadaemonReleaseCode +
                             " \"#test daemon\"\n";
  Udp peer;
  std::string peerText = "127.0.0.1:" + std::to_string(peer.port());
  peer.sendTo(port, "VEZ " + peerText + " peerd \"7\" R11A \"peer comment\"\n");
  EXPECT_EQ(peer.receive(), "VEz " + self + " " + announcement);
  EXPECT_EQ(peer.receive(300ms), "");  // answered once

  UzSession* s = session();
  UzReplyPtr list = s->slist();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  ASSERT_EQ(list->servers.size(), 1u);
  EXPECT_EQ(list->servers[0].address, peerText);
  EXPECT_EQ(list->servers[0].comment, "peer comment");
  std::string text = readFile(cache);
  EXPECT_EQ(text.rfind("# List of known servers, written by vexadaemon.\n", 0), 0u) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n16777343 " + std::to_string(peer.port()) +
                                                 " \\d+ \"peer comment\"\n")))
      << text;

  // A second announcement refreshes; a changed comment is not taken over.
  peer.sendTo(port, "VEz " + peerText + " peerd \"7\" R11A \"other\"\n");
  ASSERT_TRUE(logHas("Info: Updated server timestamp for " + peerText));
  EXPECT_EQ(peer.receive(300ms), "");  // VEz is never answered
  list = s->slist();
  ASSERT_TRUE(list && list->servers.size() == 1u);
  EXPECT_EQ(list->servers[0].comment, "peer comment");

  // UZC gets the announcement itself; bad datagrams are dropped unanswered.
  peer.sendTo(port, "UZC " + peerText + "\n");
  EXPECT_EQ(peer.receive(), "VEZ " + self + " " + announcement);
  peer.sendTo(port, "VEZ 127.0.0.1:0 x \"1\" R1 \"c\"\n");
  EXPECT_TRUE(logHas("Invalid port number in broadcast message"));
  peer.sendTo(port, "HELLO " + peerText + "\n");
  EXPECT_TRUE(logHas("Warn: Invalid peer-ID <HELLO> received in UDP message"));
  EXPECT_EQ(peer.receive(300ms), "");
  // More of them, long ones too, are counted, not written a line each: the
  // first of the minute was, and held its text short.
  for (int i = 0; i < 40; ++i) {
    peer.sendTo(port, "VEZ 127.0.0.1:0 " + std::string(900, 'x') + "\n");
    peer.sendTo(port, std::string(900, 'y') + " " + peerText + "\n");
  }
  peer.sendTo(port, "UZC " + peerText + "\n");
  EXPECT_EQ(peer.receive(), "VEZ " + self + " " + announcement);
  EXPECT_EQ(countOf(log(), "Invalid iaddr/port specification received"), 1u) << log();
  EXPECT_EQ(countOf(log(), "Invalid peer-ID"), 1u) << log();
  EXPECT_EQ(log().find(std::string(kivo::kLogValueLength + 1, 'y')), std::string::npos);

  // The daemon's own announcement adds nothing but is answered.
  peer.sendTo(port, "VEZ " + self + " vexadaemon \"1\" R11A \"me\"\n");
  EXPECT_EQ(peer.receive(), "VEz " + self + " " + announcement);

  peer.sendTo(port, "UZR " + peerText + "\n");
  ASSERT_TRUE(logHas("Info: Removed server " + peerText));
  list = s->slist();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->servers.empty());
}

// Another account's process reaches the UDP port too: its datagrams are
// dropped unread, unanswered, and add no known server.
TEST_F(VezServer, DatagramsOfAnotherUserAreDropped) {
  ASSERT_EQ(OtherUser::cannotRun(), "") << "this test starts a process as another user";
  start("AnswerBroadcasts 1\n");
  const int daemonPort = port;
  OtherUser other;
  ASSERT_TRUE(other.start([daemonPort] {
    Udp stranger;
    const std::string self = "127.0.0.1:" + std::to_string(stranger.port());
    stranger.sendTo(daemonPort, "VEZ " + self + " peerd \"7\" R11A \"fake server\"\n");
    stranger.sendTo(daemonPort, "UZC " + self + "\n");
    // Held open a while, so that the daemon finds the socket and its owner.
    return stranger.receive(std::chrono::milliseconds(1500));
  }));
  EXPECT_EQ(other.result(), std::optional<std::string>("")) << "not answered";
  EXPECT_TRUE(logHas("refused, not the user's own (user " + std::to_string(OtherUser::uid()) + ")")) << log();
  UzSession* s = session();
  UzReplyPtr list = s->slist();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->servers.empty());
  // The user's own datagram is answered as ever.
  Udp peer;
  peer.sendTo(port, "UZC 127.0.0.1:" + std::to_string(peer.port()) + "\n");
  EXPECT_EQ(peer.receive().rfind("VEZ 127.0.0.1:", 0), 0u);
}

TEST_F(VezServer, UserWithoutDirectory) {
  start();
  Conn c(port);
  c.line();
  EXPECT_EQ(c.ask("USER alice"), "500-LDAP usage not defined\n");
  EXPECT_EQ(c.ask("USER \"\" 5 \"12|7\""), "200-User profile successfuly set\n");
  EXPECT_EQ(c.ask("USER \"\" 5 \"12|7\""), "500-User profile already exists\n");
}

class VezServerLdap : public VezServer {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(Slapd::available(), "slapd");
    VezServer::SetUp();
    slapd = std::make_unique<Slapd>(
        "dn: uid=alice,ou=people,dc=kivo,dc=test\n"
        "objectClass: account\nobjectClass: kivoUser\nuid: alice\n"
        "kivoLibraryAttribute: manual*\nkivoSystemAttribute: sysA\n\n"
        "dn: uid=o\\+brien\\,jr,ou=people,dc=kivo,dc=test\n"
        "objectClass: account\nobjectClass: kivoUser\nuid: o+brien,jr\nkivoLibraryAttribute: guide\n\n"
        "dn: kivoLibraryPath=" + libs + "/manual.kvo,res=libraries,dc=kivo,dc=test\n"
        "objectClass: kivoLibrary\nkivoLibraryPath: " + libs + "/manual.kvo\nkivoLibraryAttribute: manual-1\n"
        "publishedInExtranet: true\n\n");
    ASSERT_TRUE(slapd->ok()) << slapd->error();
  }
  std::string ldapConf(int ldapPort) const {
    return "LDAPServerName 127.0.0.1\nLDAPServerPort " + std::to_string(ldapPort) +
           "\nLDAPSearchBaseUser \"ou=people,dc=kivo,dc=test\"\nLDAPSearchBaseRes \"dc=kivo,dc=test\"\n"
           "SuperUserName root\n";
  }
  std::unique_ptr<Slapd> slapd;
};

TEST_F(VezServerLdap, UserAgainstTheDirectory) {
  start(ldapConf(slapd->port()));
  struct Case {
    const char* command;
    std::vector<std::string> reply;
  } cases[] = {
      {"USER alice", {"200-User executed\n"}},
      {"USER bob", {"589-Invalid user name or LDAP server error\n"}},
      // Special characters are the name's own, never part of the DN's syntax.
      {"USER \"o+brien,jr\"", {"200-User executed\n"}},
      {"USER \"alice,ou=people\"", {"589-Invalid user name or LDAP server error\n"}},
      {"USER \"*\"", {"589-Invalid user name or LDAP server error\n"}},
      {"USER \"alice)(uid=*\"", {"589-Invalid user name or LDAP server error\n"}},
      // A long name is refused, never cut to someone else's.
      {"USER \"alice                           x\"", {"589-Invalid user name or LDAP server error\n"}},
      {"USER \"\"", {"550-No username specified\n"}},
      {"USER ROOT", {"200-User executed\n"}},  // a superuser needs no entry
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    Conn c(port);
    c.line();
    c.send(std::string(k.command) + "\n");
    for (const std::string& expected : k.reply) EXPECT_EQ(c.line(), expected);
  }
  EXPECT_TRUE(logHas("Info: Session runs on superuser account"));

  // A second USER reports the user already set, without another lookup.
  Conn c(port);
  c.line();
  EXPECT_EQ(c.ask("USER alice"), "200-User executed\n");
  EXPECT_EQ(c.ask("USER bob"), "300 alice\n");
  EXPECT_EQ(c.line(), "200-User executed\n");
}

TEST_F(VezServerLdap, AnUnreachableDirectoryIsReported) {
  start(ldapConf(slapd->port()));
  slapd->stop();
  Conn c(port);
  c.line();
  EXPECT_EQ(c.ask("USER alice"), "500-Failed to connect to LDAP server, Failed to bind to LDAP server\n");
  EXPECT_TRUE(logHas("Err.: Failed to connect to LDAP server, Failed to bind to LDAP server"));
  EXPECT_EQ(c.ask("HELP VER"), "200 VER -- Query server program version\n");
}

// The registry's attributes come from the directory: without it the daemon
// does not start.
TEST_F(VezServerLdap, NoStartWithoutTheDirectory) {
  int ldapPort = slapd->port();
  slapd->stop();
  writeConf(ldapConf(ldapPort));
  RealDaemon::start({"-d", "-c", conf()});
  EXPECT_TRUE(logHas("Failed to connect to LDAP server Failed to bind to LDAP server"));
  EXPECT_TRUE(logHas("Failed to scan file system, aborting"));
  EXPECT_FALSE(waitForFile(pidFile(), 500ms));
}

}  // namespace
}  // namespace kivo::test
