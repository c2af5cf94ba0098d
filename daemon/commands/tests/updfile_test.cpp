// The real kivovexa changing annot.anx in its AnnotationDb through UPDFILE
// and RMFILE: what it writes, what it refuses, the lock, two daemons on one
// folder, and a daemon killed in the middle of many updates.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "platform/namedmutex.h"
#include "daemon/tests/smallfs.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Runs real kivovexa processes against an annotation folder and checks both their replies and the
// archive left on disk. The fixture lays out folders and one library archive, and each daemon gets
// its own root, port and log but shares the annotation folder. Tests talk to it either through the
// client library or through a raw connection, which can send malformed bytes. Replies are compared
// word for word, and then annot.anx is read directly, so a wrong answer and a wrong file are both
// noticed. A test has to start its daemon before it connects, and has to join its threads before
// it reads what they collected.
constexpr uint32_t kLoopback = 0x7F000001;

// The wire form of an UPDFILE with its data and end line.
std::string updfile(const std::string& database, const std::string& name, const std::string& data) {
  // No newline separates the data from the end line, so only the length tells where the data
  // stops: annot.anx, m and "data" give "UPDFILE annot.anx m 4\ndata200-UPDFILE END\n". Names are
  // not quoted here; a caller whose name needs quotes passes them as part of the name.
  return "UPDFILE " + database + " " + name + " " + std::to_string(data.size()) + "\n" + data + "200-UPDFILE END\n";
}

// A raw protocol session. The constructor reads the greeting line at once, so the first line read
// afterwards is the reply to the first command.
class Conn {
 public:
  explicit Conn(int port) : fd_(connectTcp(port)) {
    if (fd_ >= 0) greeting = recvLine(fd_);
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool send(const std::string& bytes) { return sendAll(fd_, bytes); }
  std::string line(std::chrono::milliseconds timeout = kWaitLimit) { return recvLine(fd_, timeout); }
  // Reads exactly one line, so it suits only commands with a one-line reply. Anything beyond that
  // line stays unread and would be taken for the next command's reply.
  std::string ask(const std::string& bytes) {
    send(bytes);
    return line();
  }
  // Closes only the sending direction: the daemon sees the end of the input, while its reply can
  // still be read.
  void shutWrite() { ::shutdown(fd_, SHUT_WR); }
  // True when the daemon ends the session (nothing more arrives).
  bool closedByServer() {
    // Every expected reply must have been read before, because a leftover byte makes this return
    // false. An orderly end (0) and a reset (-1) both count as closed; ten seconds of silence do
    // not.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) <= 0;
  }
  std::string greeting;

 private:
  int fd_;
};

// Owns one kivovexa process with its configuration, temporary folder and log under its own root,
// so several can run side by side. The destructor skips a process that is no longer running, such
// as one a test has killed and waited for.
class Daemon {
 public:
  Daemon(const std::string& root, const std::string& annotationDb, const std::string& libs,
         std::map<std::string, std::string> env = {}, const std::string& extraConf = "")
      : tmp_(root + "/tmp"), port_(freePort()) {
    run("/bin/mkdir", {"-p", tmp_});
    writeFile(root + "/vexadaemon.conf", "WellKnownPort " + std::to_string(port_) + "\nLibraryPath " + libs +
                                             "\nAnnotationDb " + annotationDb + "\nLogLevel Debug\n" + extraConf);
    env["KIVO_TMP"] = tmp_;
    env["HOME"] = root;
    // The short interval is only a default; a value passed by the test is kept.
    if (!env.count("VEXA_SCAN_INTERVAL_MS")) env["VEXA_SCAN_INTERVAL_MS"] = "100";
    started_ = process.start(binPath("kivovexa"), {"-d", "-c", root + "/vexadaemon.conf"}, env, root);
    // A started process is not yet a ready one, so the pid file is awaited too. If it does not
    // appear in time, ok() is false.
    started_ = started_ && waitForFile(tmp_ + "/kivovexa.pid", kWaitLimit);
  }
  ~Daemon() {
    if (process.running()) process.stop();
  }
  bool ok() const { return started_; }
  int port() const { return port_; }
  std::string log() const { return readFile(tmp_ + "/vexadaemon.log"); }
  const std::string& tmpFolder() const { return tmp_; }
  Process process;

 private:
  std::string tmp_;
  int port_;
  bool started_ = false;
};

class Updfile : public ::testing::Test {
 protected:
  void SetUp() override {
    annotations = dir.path() + "/annotations";
    libs = dir.path() + "/libs";
    // The Daemon constructor makes its root with "mkdir -p" as well, so a test may use other names
    // than d1 and d2.
    run("/bin/mkdir", {"-p", annotations, libs, dir.path() + "/d1", dir.path() + "/d2"});
    writeFile(dir.file("index.html"), "<html>manual</html>\n");
    ASSERT_EQ(run("/usr/bin/zip", {"-q", "-j", libs + "/manual.kvo", dir.file("index.html")}).code, 0);
  }
  std::string annot() const { return annotations + "/annot.anx"; }
  std::unique_ptr<Daemon> start(const std::string& name = "d1", std::map<std::string, std::string> env = {},
                                const std::string& extraConf = "") {
    auto d = std::make_unique<Daemon>(dir.file(name), annotations, libs, std::move(env), extraConf);
    // An ASSERT would need a void function, so a daemon that failed to start is reported here with
    // its log and still returned.
    EXPECT_TRUE(d->ok()) << d->log();
    return d;
  }
  UzSession* session(int port) {
    // The client is made on the first call and kept; every call adds another session to it.
    if (!client) client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
    UzSession* s = client->addSession(nullptr, kLoopback, port);
    s->replyTimeout = 10;
    return s;
  }

  // Declared first and therefore destroyed last, after the client.
  TempDir dir;
  std::string annotations, libs;
  std::unique_ptr<UzClient> client;
};

TEST_F(Updfile, CreateReadReplaceAndRemove) {
  auto d = start();
  UzSession* s = session(d->port());
  // The explicit length keeps the embedded NULs: 7 + 7 + 8 + 2 = 24 bytes, each field followed by
  // one NUL. The literal is split before the last field because "\00" would be read as a single
  // octal escape and swallow the digit 0.
  std::string content("Header\0Author\0Comment\0" "0\0", 24);
  UzReplyPtr r = s->updfile("annot.anx", "abc.B.0", {"Header", "Author", "Comment", "0"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text << d->log();
  EXPECT_EQ(r->text, "UPDFILE executed.");
  ASSERT_TRUE(zipTests(annot()));
  EXPECT_EQ(unzipMember(annot(), "abc.B.0"), content);
  // The lock file stays after the update, and no temporary file is left beside the archive.
  EXPECT_EQ(folderEntries(annotations), (std::set<std::string>{"annot.anx", "annot.anx.lock"}));

  // The daemon serves what it wrote.
  std::unique_ptr<std::string> fetched = s->fetchFile("annot.anx", "abc.B.0");
  ASSERT_TRUE(fetched) << s->errorText();
  EXPECT_EQ(*fetched, content);

  ASSERT_EQ(s->updfile("annot.anx", "abc.B.3.2", {"second"})->status, 200);
  ASSERT_EQ(s->updfile("annot.anx", "abc.B.0", {"replaced"})->status, 200);
  // Eight letters and the closing NUL make 9 bytes; nothing of the longer old content may remain.
  EXPECT_EQ(unzipMember(annot(), "abc.B.0"), std::string("replaced\0", 9));
  fetched = s->fetchFile("annot.anx", "abc.B.0");
  ASSERT_TRUE(fetched) << s->errorText();
  EXPECT_EQ(*fetched, std::string("replaced\0", 9));

  r = s->rmfile("annot.anx", "abc.B.0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text;
  EXPECT_EQ(r->text, "RMFILE executed.");
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"abc.B.3.2"}));
  EXPECT_TRUE(zipTests(annot()));

  // A pattern removes nothing but a member of exactly that name.
  ASSERT_EQ(s->updfile("annot.anx", "abc.C.0", {"c"})->status, 200);
  r = s->rmfile("annot.anx", "abc.*");
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"abc.B.3.2", "abc.C.0"}));
  r = s->rmfile("annot.anx", "missing.A.0");
  EXPECT_EQ(r->status, 500);

  // The last member goes: the archive stays, empty.
  ASSERT_EQ(s->rmfile("annot.anx", "abc.C.0")->status, 200);
  ASSERT_EQ(s->rmfile("annot.anx", "abc.B.3.2")->status, 200);
  ASSERT_TRUE(fileExists(annot()));
  // These four bytes are the ZIP end-of-central-directory signature. A file that starts with them
  // has no member before it, which is the valid form of an empty archive.
  EXPECT_EQ(readFile(annot()).compare(0, 4, "PK\x05\x06"), 0);
  ASSERT_EQ(s->updfile("annot.anx", "abc.D.0", {"again"})->status, 200);
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"abc.D.0"}));
}

// Another session lists what an update has just written, the moment the
// writer has its answer: never "being updated" (577), never the old list.
// The first update makes the archive, the others rewrite it.
TEST_F(Updfile, AnotherSessionSeesEachUpdateAtOnce) {
  // With ten minutes between scans, no periodic scan falls into the test, so what the reader sees
  // must come from the update itself.
  auto d = start("d1", {{"VEXA_SCAN_INTERVAL_MS", "600000"}});
  UzSession* writer = session(d->port());
  std::unique_ptr<UzClient> otherClient = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
  UzSession* reader = otherClient->addSession(nullptr, kLoopback, d->port());
  reader->replyTimeout = 10;
  // Returns a word or the failing reply instead of a bool, so a failed comparison shows what the
  // reader was told.
  auto listed = [&](const std::string& member) -> std::string {
    UzReplyPtr r = reader->contv("annot.anx", "*");
    if (!r) return std::string("no reply: ") + reader->errorText();
    if (r->status != 200) return std::to_string(r->status) + " " + r->text;
    for (const UzMember& m : r->members)
      if (m.member == member) return "listed";
    return "missing";
  };
  for (int n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    const std::string member = "abc.b." + std::to_string(n);  // CONTV names members in lower case
    UzReplyPtr w = writer->updfile("annot.anx", member, {"note " + std::to_string(n)});
    ASSERT_TRUE(w && w->status == 200) << (w ? w->text : writer->errorText()) << d->log();
    ASSERT_EQ(listed(member), "listed");
    // Removes members 2, 5, 8 and so on up to 29, so removals are checked between updates while
    // the other members keep the archive from becoming empty.
    if (n % 3 == 2) {
      ASSERT_EQ(writer->rmfile("annot.anx", member)->status, 200);
      ASSERT_EQ(listed(member), "missing");
    }
  }
}

// Sessions that read annot.anx while others keep updating it never meet it
// as "being updated" (577): a change the daemon makes itself is complete
// once its registry holds the new file, and a reader that met it half-way
// is answered from the new file.
TEST_F(Updfile, ReadersNeverMeetAnUpdateInProgress) {
  auto d = start("d1", {{"VEXA_SCAN_INTERVAL_MS", "600000"}});
  // Written before any reader starts, so both kinds of reader have an archive to list and a member
  // to fetch from their first request on.
  ASSERT_EQ(session(d->port())->updfile("annot.anx", "keep.a.0", {"kept"})->status, 200);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::mutex m;
  std::vector<std::string> failures;
  // Called from reader and writer threads alike, hence the lock. Only the first ten messages are
  // kept, since one fault could repeat in every pass.
  auto failed = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(m);
    if (failures.size() < 10) failures.push_back(what);
  };
  // Gives each thread a client of its own. The caller holds it in a local variable, so it lives as
  // long as the thread uses the session.
  auto connect = [&](std::unique_ptr<UzClient>& client) {
    client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
    UzSession* s = client->addSession(nullptr, kLoopback, d->port());
    s->replyTimeout = 10;
    return s;
  };
  std::vector<std::thread> readers, writers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&, i] {
      std::unique_ptr<UzClient> client;
      UzSession* s = connect(client);
      while (!stop) {
        // Odd readers fetch the member no writer touches, even ones list the archive: two threads
        // for each.
        if (i % 2) {
          std::unique_ptr<std::string> kept = s->fetchFile("annot.anx", "keep.a.0");
          if (!kept || *kept != std::string("kept\0", 5)) failed(std::string("RETR: ") + s->errorText());
        } else {
          UzReplyPtr r = s->contv("annot.anx", "*");
          if (!r || r->status != 200)
            failed("CONTV: " + (r ? std::to_string(r->status) + " " + r->text : std::string(s->errorText())));
        }
        ++answered;
      }
    });
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      std::unique_ptr<UzClient> client;
      UzSession* s = connect(client);
      for (int n = 0; n < 15; ++n) {
        const std::string member = "w" + std::to_string(i) + "." + std::to_string(n);
        UzReplyPtr r = n % 4 == 3 ? s->rmfile("annot.anx", "w" + std::to_string(i) + "." + std::to_string(n - 1))
                                  : s->updfile("annot.anx", member, {"x"});
        if (!r || r->status != 200) failed("update: " + (r ? r->text : std::string(s->errorText())));
      }
    });
  // The order matters: readers run until stop is set, so the writers are joined first to keep the
  // reading going through every update, and joining the readers before setting stop would hang.
  for (std::thread& t : writers) t.join();
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_GT(answered.load(), 0);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // vector. No lock is needed once all threads are joined.
  EXPECT_TRUE(failures.empty()) << failures.front() << "\n" << d->log();
}

TEST_F(Updfile, ExactMemberWithWildcardCharactersIsRemovedAlone) {
  auto d = start();
  // Made by an older writer: names the daemon itself refuses to store.
  writeFile(dir.file("a[1]"), "x");
  writeFile(dir.file("a1"), "y");
  ASSERT_EQ(run("/usr/bin/zip", {"-qj", annot(), dir.file("a[1]"), dir.file("a1")}).code, 0);
  Conn c(d->port());
  // Read as a pattern, a[1] would match a1 and not itself, so this shows that the name is compared
  // literally.
  EXPECT_EQ(c.ask("RMFILE annot.anx \"a[1]\"\n"), "200-RMFILE executed.\n") << d->log();
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"a1"}));
}

TEST_F(Updfile, HostileNamesAreRefusedAndNothingOutsideChanges) {
  auto d = start();
  // A file beside the archive; its unchanged content later shows that a member of the same name is
  // stored in the archive and not written over it.
  writeFile(annotations + "/kivo.conf", "conf");
  Conn c(d->port());
  ASSERT_EQ(c.ask(updfile("annot.anx", "keep.A.0", "keep")), "200-UPDFILE executed.\n") << d->log();
  std::string before = readFile(annot());
  std::set<std::string> outside = folderEntries(dir.path());

  // Names carry their own quotes where the wire needs them, and replies show them unquoted, with
  // the control byte as '?'. That byte's literal is split because "\x01b" would be read as one
  // longer hex escape.
  struct Case {
    std::string database, name, reply;
  } cases[] = {
      {"annot.anx", "../x", "500-Invalid file name '../x'\n"},
      {"annot.anx", "\"/etc/x\"", "500-Invalid file name '/etc/x'\n"},
      {"annot.anx", "a*", "500-Invalid file name 'a*'\n"},
      {"annot.anx", "\"a\\b\"", "500-Invalid file name 'a\\b'\n"},
      {"annot.anx", "\"a\x01" "b\"", "500-Invalid file name 'a?b'\n"},
      {"../annot.anx", "m", "500-ZIP file update not allowed by server\n"},
      {annotations + "/annot.anx", "m", "500-ZIP file update not allowed by server\n"},
      {"*.anx", "m", "500-ZIP file update not allowed by server\n"},
      {"new.zip", "m", "500-ZIP file update not allowed by server\n"},
      {"12345", "m", "500-ZIP file update not allowed by server\n"},
      {"manual.kvo", "m", "500-ZIP database may not be modified '" + libs + "/manual.kvo'\n"},
  };
  // All cases share one connection, so each refused update must also have its body consumed;
  // otherwise the leftover data would be read as the next command and its reply would not match.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.database + " " + k.name);
    EXPECT_EQ(c.ask(updfile(k.database, k.name, "data")), k.reply);
  }
  // A member called like the archive or a file beside it is only a member.
  EXPECT_EQ(c.ask(updfile("annot.anx", "annot.anx", "inner")), "200-UPDFILE executed.\n");
  EXPECT_EQ(c.ask(updfile("annot.anx", "kivo.conf", "inner")), "200-UPDFILE executed.\n");
  EXPECT_EQ(readFile(annotations + "/kivo.conf"), "conf");
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"keep.A.0", "annot.anx", "kivo.conf"}));
  EXPECT_EQ(c.ask("RMFILE annot.anx \"../annot.anx\"\n"), "500-Zip Error in RMFILE, invalid file name '../annot.anx'\n");
  EXPECT_EQ(c.ask("RMFILE \"/tmp/annot.anx\" x\n"), "500-Cannot remove database, file does not exist '/tmp/annot.anx'\n");
  EXPECT_EQ(c.ask("RMFILE manual.kvo index.html\n"),
            "500-Database is not in a writable directory, cannot remove '" + libs + "/manual.kvo'\n");
  EXPECT_EQ(c.ask("RMFILE other.anx x\n"), "500-Cannot remove database, file does not exist 'other.anx'\n");
  // A refused removal must not create the archive it names.
  EXPECT_FALSE(fileExists(annotations + "/other.anx"));
  EXPECT_EQ(folderEntries(annotations), (std::set<std::string>{"annot.anx", "annot.anx.lock", "kivo.conf"}));
  EXPECT_EQ(folderEntries(dir.path()), outside);
  EXPECT_TRUE(zipTests(annot()));
  EXPECT_EQ(c.ask("VER\n").compare(0, 13, "200 Version: "), 0);

  // A name with a line feed cannot be one word of a line: the line ends
  // early, the update is refused and the session ends.
  Conn lf(d->port());
  EXPECT_EQ(lf.ask("UPDFILE annot.anx \"a\nb\" 4\ndata200-UPDFILE END\n"),
            "400-Syntax error in UPDFILE command. Try HELP UPDFILE\n");
  EXPECT_TRUE(lf.closedByServer());
  // The three members stored above are still the only ones.
  EXPECT_EQ(zipMembers(annot()).size(), 3u);
}

TEST_F(Updfile, BodiesThatDoNotMatchTheirLengthChangeNothing) {
  auto d = start();
  {
    Conn c(d->port());
    ASSERT_EQ(c.ask(updfile("annot.anx", "keep.A.0", "keep")), "200-UPDFILE executed.\n");
  }
  std::string before = readFile(annot());
  // The short body declares 10 bytes, so "abc200-UPD" is taken as data and only "FILE END\n" is
  // left where the end line should be; closing the sending side makes sure nothing more can
  // follow. The long body declares 3, so "def" stands in front of the end line.
  struct Case {
    const char* what;
    std::string bytes;
    bool shutWrite;
    std::string reply;
  } cases[] = {
      {"short body", "UPDFILE annot.anx m.A.0 10\nabc200-UPDFILE END\n", true,
       "500-System error, failed to terminate UPDFILE\n"},
      {"long body", "UPDFILE annot.anx m.A.0 3\nabcdef200-UPDFILE END\n", false,
       "500-System error, failed to terminate UPDFILE\n"},
      {"wrong end line", "UPDFILE annot.anx m.A.0 3\nabc200-UPDFILE EN!\n", false,
       "500-System error, failed to terminate UPDFILE\n"},
      {"length past the maximum", "UPDFILE annot.anx m.A.0 99999999999\nabc200-UPDFILE END\n", false,
       "500-File too large or length invalid, at most " + std::to_string(vez::kUpdfileMaxBytes) + " bytes\n"},
      {"length with junk", "UPDFILE annot.anx m.A.0 3x\nabc200-UPDFILE END\n", false,
       "500-File too large or length invalid, at most " + std::to_string(vez::kUpdfileMaxBytes) + " bytes\n"},
      {"no length", "UPDFILE annot.anx m.A.0\nabc200-UPDFILE END\n", false,
       "400-Syntax error in UPDFILE command. Try HELP UPDFILE\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case needs a new connection because the daemon ends the session: with a wrong length it
    // cannot tell where the next command begins.
    Conn c(d->port());
    c.send(k.bytes);
    if (k.shutWrite) c.shutWrite();
    EXPECT_EQ(c.line(), k.reply);
    EXPECT_TRUE(c.closedByServer());
    EXPECT_EQ(readFile(annot()), before);
  }
  // Length 0 reads the end line and keeps the session.
  Conn c(d->port());
  EXPECT_EQ(c.ask("UPDFILE annot.anx m.A.0 0\n200-UPDFILE END\n"), "500-File contained no data 'm.A.0'\n");
  EXPECT_EQ(c.ask("VER\n").compare(0, 13, "200 Version: "), 0);
  EXPECT_EQ(readFile(annot()), before);
  EXPECT_EQ(folderEntries(annotations), (std::set<std::string>{"annot.anx", "annot.anx.lock"}));
}

TEST_F(Updfile, HeldLockAnswers520AndTheSessionGoesOn) {
  // The daemon must give up on the lock before this client's own read limit runs out, or the 520
  // line would come too late to be seen.
  auto d = start("d1", {{"KIVO_ZUPD_WAIT", "0.3"}});
  Conn c(d->port());
  ASSERT_EQ(c.ask(updfile("annot.anx", "keep.A.0", "keep")), "200-UPDFILE executed.\n");
  {
    // The test process takes the same lock file the daemon uses, standing in for another writer.
    // The lock is released at the end of this block, which lets the update after it succeed.
    platform::FileLock held;
    ASSERT_EQ(held.lock(annot() + ".lock", kWaitLimit), platform::FileLock::kLocked);
    EXPECT_EQ(c.ask(updfile("annot.anx", "late.A.0", "late")),
              "520-Cannot update ZIP, function locked by other user\n");
    EXPECT_EQ(c.ask("RMFILE annot.anx keep.A.0\n"), "520-Cannot perform ZIP updates, the update function is busy\n");
    EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"keep.A.0"}));
  }
  EXPECT_EQ(c.ask(updfile("annot.anx", "late.A.0", "late")), "200-UPDFILE executed.\n");
  EXPECT_EQ(zipMembers(annot()), (std::set<std::string>{"keep.A.0", "late.A.0"}));
}

// Bytes that do not compress: an archive of them is as large as they are.
std::string noise(size_t size) {
  std::string out(size, '\0');
  // The fixed start value gives the same bytes on every run. It must not be zero: shifts and XORs
  // would keep a zero state at zero and the output would compress to almost nothing.
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// An archive is rewritten whole beside the old one: with less room left than
// its size, updates fail and say so, and the archive stays as it was.
TEST_F(Updfile, AFullDiskIsNamedAndChangesNothing) {
  // Declared before the daemon so that it is destroyed after it, when no process uses the folder
  // any more.
  SmallFs fs(annotations, 256 * 1024, 64);
  ASSERT_TRUE(fs.ok()) << fs.error();
  auto d = start();
  Conn c(d->port());
  ASSERT_EQ(c.ask(updfile("annot.anx", "small.A.0", "small")), "200-UPDFILE executed.\n");
  // This still fits, because the archive it replaces is tiny. From here on a rewrite needs another
  // 150 KB beside the existing 150 KB, more than the 256 KB there are.
  ASSERT_EQ(c.ask(updfile("annot.anx", "big.A.0", noise(150 * 1024))), "200-UPDFILE executed.\n");
  std::string before = readFile(annot());

  EXPECT_EQ(c.ask(updfile("annot.anx", "late.A.0", "late")),
            "500-System error, could not write to temporary file, No space left on device\n");
  // Removing a member writes a new copy too, so it fails for lack of room even though the result
  // would be smaller.
  std::string removed = c.ask("RMFILE annot.anx small.A.0\n");
  EXPECT_EQ(removed.rfind("500-Zip Error in RMFILE, ", 0), 0u) << removed;
  EXPECT_NE(removed.find("No space left on device"), std::string::npos) << removed;
  EXPECT_EQ(readFile(annot()), before);
  EXPECT_EQ(folderEntries(annotations), (std::set<std::string>{"annot.anx", "annot.anx.lock"}));
  EXPECT_TRUE(waitForText(d->tmpFolder() + "/vexadaemon.log",
                          "Err.: UPDFILE: Failed to write to temporary file, No space left on device '" + annot() + "'",
                          kWaitLimit))
      << d->log();
  EXPECT_EQ(c.ask("VER\n").rfind("200 Version: ", 0), 0u);
}

// Without an inode for its lock file an update names that, not the mutex.
TEST_F(Updfile, NoInodeLeftIsNamed) {
  SmallFs fs(annotations, 1024 * 1024, 16);
  ASSERT_TRUE(fs.ok()) << fs.error();
  auto d = start();
  Conn c(d->port());
  // Creates the archive and its lock file while inodes remain; the last update below relies on
  // that lock file.
  ASSERT_EQ(c.ask(updfile("annot.anx", "a.A.0", "first")), "200-UPDFILE executed.\n");
  std::string before = readFile(annot());
  // Take every inode left.
  for (int i = 0;; ++i) {
    // O_EXCL makes sure that every round creates a new file and so uses up an inode. The files
    // stay empty, which leaves the space for data free.
    int fd = ::open((annotations + "/fill" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      // Any other error would mean the inodes are not used up, and the checks below would test
      // something else.
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
  }
  // No update has named other.anx before, so its lock file would have to be created first, and
  // that is where it fails.
  EXPECT_EQ(c.ask(updfile("other.anx", "a.A.0", "x")),
            "500-Cannot update ZIP, could not create lock file, No space left on device\n");
  EXPECT_TRUE(waitForText(d->tmpFolder() + "/vexadaemon.log",
                          "Err.: Cannot update ZIP, could not create lock file, No space left on device '" +
                              annotations + "/other.anx.lock'",
                          kWaitLimit))
      << d->log();
  // The archive's own lock file is there; its new copy has no inode.
  EXPECT_EQ(c.ask(updfile("annot.anx", "b.A.0", "x")),
            "500-System error, could not write to temporary file, No space left on device\n");
  EXPECT_EQ(readFile(annot()), before);
  EXPECT_FALSE(fileExists(annotations + "/other.anx"));
}

// Sends updates of distinct members until told to stop (or `count` are
// done); every member answered with success is noted.
void updateLoop(int port, const std::string& prefix, int count, std::atomic<bool>& stop,
                std::vector<std::string>& acked, std::mutex& m) {
  Conn c(port);
  for (int i = 0; i < count && !stop; ++i) {
    std::string name = prefix + std::to_string(i);
    // Sizes run from 50 to 349 bytes and letters from a to z: i = 27 gives 77 times 'b'.
    std::string reply = c.ask(updfile("annot.anx", name, std::string(50 + i % 300, 'a' + i % 26)));
    // Any other reply, including none from a daemon that has died, ends the loop without noting
    // the name. That update may still have reached the archive, so the noted names can be fewer
    // than the stored ones.
    if (reply != "200-UPDFILE executed.\n") return;
    std::lock_guard<std::mutex> lock(m);
    acked.push_back(name);
  }
}

TEST_F(Updfile, TwoDaemonsOnOneFolderLoseNoUpdate) {
  // The two daemons differ in root, port and temporary folder and share only the annotation
  // folder.
  auto a = start("d1");
  auto b = start("d2");
  std::atomic<bool> stop{false};
  std::vector<std::string> acked;
  std::mutex m;
  std::thread ta([&] { updateLoop(a->port(), "a.", 30, stop, acked, m); });
  std::thread tb([&] { updateLoop(b->port(), "b.", 30, stop, acked, m); });
  ta.join();
  tb.join();
  // One refused update would end its loop early, so 30 + 30 names also mean that no update failed.
  EXPECT_EQ(acked.size(), 60u) << a->log() << b->log();
  ASSERT_TRUE(zipTests(annot()));
  // Equality works both ways: no answered member is lost and no unexpected one appears.
  EXPECT_EQ(zipMembers(annot()), std::set<std::string>(acked.begin(), acked.end()));
}

TEST_F(Updfile, KilledDaemonLeavesEveryAnsweredUpdate) {
  // Kept across the rounds, so each round also checks that the updates of earlier, killed daemons
  // are still there.
  std::vector<std::string> acked;
  std::mutex m;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto d = start("k" + std::to_string(round));
    std::atomic<bool> stop{false};
    const std::string prefix = "r" + std::to_string(round) + ".";
    // The count is only an upper bound; the loop normally ends when the killed daemon stops
    // answering.
    std::thread t([&] { updateLoop(d->port(), prefix, 100000, stop, acked, m); });
    // Killed after a growing number of answered updates.
    EXPECT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> lock(m);
      return std::count_if(acked.begin(), acked.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }) >=
             5 + 10 * round;
    }, 30s, 2ms));
    // SIGKILL cannot be caught, so the daemon gets no chance to finish or tidy up an update in
    // progress.
    d->process.signal(SIGKILL);
    d->process.wait(kWaitLimit);
    stop = true;
    t.join();
    ASSERT_TRUE(fileExists(annot()));
    ASSERT_TRUE(zipTests(annot()));
    std::set<std::string> have = zipMembers(annot());
    std::lock_guard<std::mutex> lock(m);
    // Only answered names are required. One more member may be present, stored just before the
    // kill but never answered.
    for (const std::string& name : acked) EXPECT_TRUE(have.count(name)) << name;
  }
  EXPECT_GT(acked.size(), 3u);
}

TEST_F(Updfile, FlabelChecksItsIdAndAlwaysAnswers) {
  // The directory's own cases are in the LDAP suite.
  auto d = start();
  Conn c(d->port());
  EXPECT_EQ(c.ask("FLABEL 12a\n"), "511 Invalid ID 12a\n");
  EXPECT_EQ(c.ask("FLABEL 99999\n"), "511 Invalid ID 99999\n");
  EXPECT_EQ(c.ask("FLABEL 12345678901234\n"), "511 Invalid ID 12345678901234\n");
  // 0 passes the ID check that the numbers above fail, so the answer is about the directory, which
  // this configuration does not set up.
  EXPECT_EQ(c.ask("FLABEL 0\n"), "500-LDAP usage not defined\n");
  EXPECT_EQ(c.ask("VER\n").compare(0, 13, "200 Version: "), 0);
}

}  // namespace
}  // namespace kivo::test
