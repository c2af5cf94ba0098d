// The listings and content commands of the real kivovexa over a socket, on
// fixture libraries in a multilevel structure and a sample library.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "daemon/commands/generatedpages.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// A plain page with numbered headings and anchors, and a DITA page.
const std::string kPlainPage =
    "<html><head><title>Alpha</title></head><BODY><h1>Alpha manual</h1><p>intro</p>"
    "<h2>Start</h2><p><a name=\"start-1\">s</a>Run it.</p><h3>Sub</h3><p>more</p>"
    "<h2>Stop</h2><p>halt</p><!--@/BODY--></html>\n";
const std::string kDitaPage =
    "<html><body><div class=\"topic\"><h2 id=\"pump\">Pump</h2><p>Check</p><div>a</div></div>"
    "<div class=\"topic\"><h2 id=\"valve\">Valve</h2><p>Close</p></div></body></html>\n";

std::string bigText() {
  std::string s;
  for (int i = 0; s.size() < 400000; ++i) s += "line " + std::to_string(i * 7919 % 10007) + " of the big member\n";
  return s;
}

// One VEZ connection read line by line.
class Vez {
 public:
  explicit Vez(int port) : fd_(connectTcp(port)) { greeting = line(); }
  ~Vez() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string line() {
    if (reader_.readLine(fd_, kWaitLimit.count()) != vez::LineReader::Result::Line) return "<no line>";
    return reader_.line();
  }
  bool send(const std::string& command) { return sendAll(fd_, command + "\n"); }
  // Every line of a listing reply up to and including its end line.
  std::vector<std::string> listing(const std::string& command) {
    send(command);
    std::vector<std::string> lines;
    for (;;) {
      lines.push_back(line());
      vez::LineKind kind = vez::classifyLine(lines.back());
      if (kind == vez::LineKind::End || kind == vez::LineKind::Short) return lines;
      if (lines.back().rfind("200 ", 0) == 0) return lines;  // one-line answers
    }
  }
  std::string bytes(uint64_t n) {
    std::string out;
    vez::readExact(fd_, reader_, n, kWaitLimit.count(), [&](const char* p, size_t k) { return out.append(p, k), true; });
    return out;
  }
  // The RETR reply: member name -> bytes, with the lines after each.
  struct Member {
    vez::BulkHead head;
    std::string data, after;
  };
  std::vector<Member> retr(const std::string& command, std::string* end) {
    send(command);
    std::vector<Member> out;
    for (;;) {
      std::string l = line();
      auto head = vez::parseLengthHead(l);
      if (!head) {
        *end = l;
        return out;
      }
      Member m{*head, bytes(head->length), line()};
      out.push_back(std::move(m));
    }
  }
  std::string greeting;

 private:
  int fd_;
  vez::LineReader reader_;
};

class ContentE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One daemon for the read-only cases of the whole suite.
    shared = new Daemon("structure");
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

 public:
  struct Daemon {
    explicit Daemon(const std::string& kind, const std::string& extraConf = "") {
      tmp = dir.path() + "/tmp";
      libs = dir.path() + "/libs";
      run("/bin/mkdir", {"-p", tmp, libs + "/manuals", libs + "/__hidden"});
      tools::ZipWriter alpha;
      alpha.archiveComment = "Alpha [AL 1]";
      alpha.add("index.html", kPlainPage);
      alpha.add("dita.html", kDitaPage);
      alpha.add("stored.txt", "stored bytes\n", 0);
      alpha.add("big.bin", bigText());
      alpha.add("a.htm", "<p>a</p>", 8, "a note");
      alpha.add("docs/manual.pdf", "%PDF-1.4 tiny", 0);
      tools::ZipEntry broken;
      broken.name = "short.htm";
      broken.data = std::string(5000, 'q');
      broken.size = 9000;  // announces more than the stream holds
      alpha.add(broken);
      alpha.write(libs + "/alpha.kvo");
      library(libs + "/hiddenlib.kvo", "Hidden [//HID 1]");
      library(libs + "/manuals/rev_r1a.kvo", "Manual R1A [ABC 123R1A]");
      library(libs + "/manuals/rev_r2a.kvo", "Manual R2A [ABC 123R2A]");
      library(libs + "/manuals/rev_r2b.kvo", "Manual R2B [ABC 123R2B]");
      library(libs + "/__hidden/secret.kvo", "Secret [SE 1]");
      run("/bin/cp", {binPath("libraries/opsmanual.kvo"), libs + "/opsmanual.kvo"});
      std::string libraryPath = libs;
      if (kind == "structure") {
        libraryPath = dir.file("structure.txt");
        writeFile(libraryPath,
                  "Name: Plant\nLabel: Plant\nLevel: 0\nPath: " + libs + "\nIndexFile: -\n\n"
                  "Name: Manuals\nLabel: Manuals\nLevel: 1\nPath: " + libs + "/manuals\nIndexFile: -\n\n"
                  "Name: __hidden\nLabel: Hidden\nLevel: 1\nPath: " + libs + "/__hidden\nIndexFile: -\n");
      }
      port = freePort();
      writeFile(dir.file("vexadaemon.conf"),
                "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + libraryPath + "\nLogLevel Debug\n" +
                    extraConf);
      // One scan of the library folder at the start and no more: a test that
      // changes a library waits for that scan, and no later one can take
      // the change in before the test asks.
      std::map<std::string, std::string> env = {
          {"KIVO_TMP", tmp}, {"HOME", dir.path()}, {"VEXA_SCAN_INTERVAL_MS", "86400000"}};
      EXPECT_TRUE(process.start(binPath("kivovexa"), {"-d", "-c", dir.file("vexadaemon.conf")}, env, dir.path()));
      EXPECT_TRUE(waitForFile(tmp + "/kivovexa.pid", kWaitLimit)) << log();
    }
    ~Daemon() { process.stop(); }
    static void library(const std::string& path, const std::string& comment) {
      tools::ZipWriter w;
      w.archiveComment = comment;
      w.add("index.html", "<html>" + comment + "</html>");
      w.write(path);
    }
    std::string log() const { return readFile(tmp + "/vexadaemon.log"); }
    // The ID the registry gave a library or node, from its dump.
    int idOf(const std::string& kind, const std::string& name) const {
      std::smatch m;
      std::string text = log();
      std::regex entry("Registry " + kind + " (\\d+) (?:level \\d+ )?'" + name + "'");
      return std::regex_search(text, m, entry) ? std::stoi(m[1].str()) : -1;
    }

    TempDir dir;
    std::string tmp, libs;
    int port = 0;
    Process process;
  };
  static Daemon* shared;
};
ContentE2E::Daemon* ContentE2E::shared = nullptr;

TEST_F(ContentE2E, ReplyLinesOfEveryCommand) {
  Daemon& d = *shared;
  const std::string alphaId = std::to_string(d.idOf("library", "alpha.kvo"));
  const std::string hiddenId = std::to_string(d.idOf("node", "__hidden"));
  ASSERT_NE(alphaId, "-1") << d.log();
  ASSERT_NE(hiddenId, "-1") << d.log();
  const std::string mlHead = "300-Type Level Name         ID  Size\t\tEntries CTime    \"Comment\"";
  struct Case {
    std::string command, first, last;
    std::vector<std::string> has = {}, hasNot = {};
  } cases[] = {
      {"LIST", "300-Database     Size    Entries CTime \"Comment\"", "200-LIST executed.",
       {"\"    alpha.kvo\"", "hiddenlib.kvo", "secret.kvo"}},
      {"list \"rev_*\"", "300-Database     Size    Entries CTime \"Comment\"", "200-LIST executed.",
       {"rev_r1a.kvo"}, {"alpha.kvo"}},
      {"CONT alpha.kvo", "300-Contents of Database alpha.kvo", "200-CONT executed.",
       {"300 index.html", "300 a.htm \"a note\"", "300 docs/manual.pdf"}},
      {"CONT alpha.kvo \"*.txt\"", "300-Contents of Database alpha.kvo", "200-CONT executed.",
       {"300 stored.txt"}, {"300 index.html"}},
      {"CONT", "400 Syntax error in CONT command. Try HELP CONT", "400 Syntax error in CONT command. Try HELP CONT"},
      {"CONT 32000", "511 Invalid ID 32000", "511 Invalid ID 32000"},
      {"CONTV alpha.kvo stored.txt", "300-  Length       Method     Size Ratio CRC-32 alpha.kvo",
       "200-CONTV executed.", {"300       13       Stored       13  0% "}},
      {"CONTV " + alphaId + " a.htm", "300-  Length       Method     Size Ratio CRC-32 " + alphaId,
       "200-CONTV executed.", {" a.htm \"a note\""}},
      {"CONTV " + alphaId + " kvo_ml_sub_main_page", "300-Length   Method  Size  Ratio   CRC-32  " + alphaId,
       "200-CONTV executed.", {"300    4096   Stored   4096    0        -   kvo_ml_sub_main_page"}},
      // A name that selects no library: not found, not an empty listing.
      {"CONTV nosuch.kvo", "400-Database \"nosuch.kvo\" not found", "400-Database \"nosuch.kvo\" not found"},
      {"CONTV", "400 Syntax error in CONTV command. Try HELP CONTV",
       "400 Syntax error in CONTV command. Try HELP CONTV"},
      {"GET", "400 Syntax error in GET command. Try HELP GET", "400 Syntax error in GET command. Try HELP GET"},
      {"RETR alpha.kvo", "400-Syntax error in RETR command. Try HELP RETR",
       "400-Syntax error in RETR command. Try HELP RETR"},
      {"RETR \"*.kvo\" nothing.htm", "400-File \"nothing.htm\" not found in database \"*.kvo\", 7 database(s) checked",
       "400-File \"nothing.htm\" not found in database \"*.kvo\", 7 database(s) checked"},
      {"RETR 32000 a.htm", "511 Invalid ID 32000", "511 Invalid ID 32000"},
      {"IDRETR x alpha.kvo", "400 Syntax error in IDRETR command. Try HELP IDRETR",
       "400 Syntax error in IDRETR command. Try HELP IDRETR"},
      {"IDRETR nowhere alpha.kvo index.html plain", "300-Size Database Filename Context", "200-IDRETR executed."},
      {"BLOBTYPES", "200 1  ", "200 1  "},
      {"LANGLIST", "200 en  ", "200 en  "},
      {"MLLIST", mlHead, "200-MLLIST executed.", {"SUB", "Plant", "Manuals", "rev_r1a.kvo", "alpha.kvo"},
       {"__hidden", "secret.kvo", "hiddenlib.kvo"}},
      {"MLLIST \"Manual [ABC 123*]\"", mlHead, "200-MLLIST executed.", {"\" rev_r2b.kvo\"  \"00|"},
       {"rev_r1a", "rev_r2a"}},
      {"MLLIST \"[ABC 123R1A]\"", mlHead, "200-MLLIST executed.", {"rev_r1a.kvo"}, {"rev_r2b"}},
      {"MLLIST " + hiddenId, mlHead, "200-MLLIST executed.", {"__hidden", "secret.kvo"}},
      {"MLLIST " + alphaId, mlHead, "200-MLLIST executed.", {"300   DB     0 \"   alpha.kvo\""}},
      {"MLLIST 32000", "511 Invalid ID 32000", "511 Invalid ID 32000"},
      {"MLLIST nosuch.kvo", "511 Invalid database 'nosuch.kvo'", "511 Invalid database 'nosuch.kvo'"},
      {"MLSLIST", "500 No Product Name/Path specified ", "500 No Product Name/Path specified "},
      {"MLSLIST Plant", "500 No Name/Path specified ", "500 No Name/Path specified "},
      {"MLSLIST Plant/Manuals name", mlHead, "200-MLSLIST executed.", {"Manuals", "rev_r2a.kvo"}, {"alpha.kvo"}},
      {"MLSLIST " + d.libs + "/manuals path", mlHead, "200-MLSLIST executed.", {"rev_r2a.kvo"}},
      {"MLSLIST Nowhere name", "511 Invalid Product Name/Path'Nowhere'", "511 Invalid Product Name/Path'Nowhere'"},
  };
  Vez v(d.port);
  ASSERT_EQ(v.greeting.rfind("200 VEZ vexadaemon", 0), 0u) << v.greeting;
  for (const Case& c : cases) {
    std::vector<std::string> lines = v.listing(c.command);
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_EQ(lines.front(), c.first) << c.command << "\n" << all;
    EXPECT_EQ(lines.back(), c.last) << c.command << "\n" << all;
    for (const std::string& part : c.has) EXPECT_NE(all.find(part), std::string::npos) << c.command << ": " << part << "\n" << all;
    for (const std::string& part : c.hasNot) EXPECT_EQ(all.find(part), std::string::npos) << c.command << ": " << part << "\n" << all;
  }
  // MLNLIST without rights ends the session after its line.
  std::vector<std::string> lines = v.listing("MLNLIST");
  EXPECT_EQ(lines.back(), "550-No folder with upload access available");
  EXPECT_EQ(v.line(), "<no line>");
}

TEST_F(ContentE2E, RetrBytesAreUnzipsWithZlibCrc) {
  Daemon& d = *shared;
  Vez v(d.port);
  // Each twice: the second answer comes from the decoded members kept in memory.
  for (const std::string member : {"stored.txt", "index.html", "big.bin", "a.htm", "stored.txt", "index.html",
                                   "big.bin", "a.htm"}) {
    std::string end;
    auto got = v.retr("RETR alpha.kvo " + member, &end);
    ASSERT_EQ(got.size(), 1u) << member << " " << end;
    RunResult unz = run("/usr/bin/unzip", {"-p", d.libs + "/alpha.kvo", member});
    EXPECT_EQ(got[0].data, unz.out) << member;
    EXPECT_EQ(got[0].head.database, "alpha.kvo");
    EXPECT_EQ(got[0].head.member, member);
    EXPECT_EQ(got[0].after, vez::formatCrcLine(tools::crc32Of(unz.out)).substr(0, got[0].after.size()));
    EXPECT_EQ(end, "200-RETR executed.");
  }
  // A pattern sends every match, each with its head and CRC, up to short.htm,
  // which cannot be decoded: its failure line ends the reply.
  std::string end;
  auto got = v.retr("RETR alpha.kvo \"*.htm*\"", &end);
  ASSERT_EQ(got.size(), 3u);  // index.html, dita.html and a.htm
  EXPECT_EQ(got[2].head.member, "a.htm");
  EXPECT_EQ(end.rfind("500-Failed, ", 0), 0u) << end;
  // Refused before any byte, and the stream stays in step for the next command.
  got = v.retr("RETR alpha.kvo short.htm", &end);
  EXPECT_EQ(got.size(), 0u);
  EXPECT_EQ(end.rfind("500-Failed, Unzip, ", 0), 0u) << end;
  got = v.retr("RETR alpha.kvo stored.txt", &end);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "stored bytes\n");
}

// Broken archives in a second library folder: a member that cannot be
// decoded is refused before any of its bytes (small ones decoded into
// memory, large ones checked before they are streamed), the session stays in
// step, and CONTV lists every member once even when a local header cannot
// be read.
TEST_F(ContentE2E, CorruptMembersAreRefusedBeforeTheirBytes) {
  TempDir broken;
  // Text that a flipped bit anywhere in its stream makes wrong.
  auto text = [](size_t size) {
    std::string out;
    uint32_t x = 12345;
    while (out.size() < size) {
      x = x * 1103515245u + 12345u;
      out += "abcdefgh ij\n"[(x >> 16) % 12];
    }
    return out;
  };
  const std::string large = text(9u << 20);  // past what is decoded into memory
  const std::string small = text(4050);
  struct Case {
    std::string archive, member;
    int method;
    std::string data;
    bool damageStream, wrongCrc, badOffset;
    std::string reply;  // how the RETR reply begins
  } cases[] = {
      {"inflate.kvo", "bad.htm", 8, small, true, false, false, "500-Failed, Unzip, "},
      {"inflatebig.kvo", "bad.bin", 8, large, true, false, false, "500-Failed, Unzip, "},
      {"crc.kvo", "bad.htm", 8, small, false, true, false, "500-Failed, Unzip, CRC mismatch"},
      {"crcbig.kvo", "bad.bin", 0, large, false, true, false, "500-Failed, Unzip, CRC mismatch"},
      {"crcstored.kvo", "bad.htm", 0, small, false, true, false, "500-Failed, Unzip, CRC mismatch"},
      {"offset.kvo", "bad.htm", 8, small, false, false, true,
       "500-Failed to read Local Header of file \"bad.htm\" in database \"offset.kvo\""},
  };
  for (const Case& c : cases) {
    tools::ZipWriter w;
    w.archiveComment = "Broken " + c.archive + " [KVO 9]";
    w.add("index.html", "<html>" + c.archive + "</html>");
    tools::ZipEntry bad;
    bad.name = c.member;
    bad.data = c.data;
    bad.method = c.method;
    if (c.wrongCrc) bad.crc = tools::crc32Of(c.data) ^ 1;
    w.add(bad);
    w.add("last.htm", "<p>" + c.archive + "</p>");
    tools::ZipImage image = w.build();
    if (c.damageStream) {
      // Bits flipped in the middle of the stream.
      size_t data = image.localOffsets[1] + 30 + c.member.size();
      size_t at = data + (image.localOffsets[2] - data) / 2;
      for (size_t i = 0; i < 16; ++i) image.bytes[at + i] ^= 0x55;
    }
    if (c.badOffset) {
      // The second entry's local header offset points at the central
      // directory, where no local header is (one inside another member's
      // bytes refuses the whole archive).
      size_t field = image.centralOffsets[1] + 42;
      for (int i = 0; i < 4; ++i) image.bytes[field + i] = static_cast<char>(image.centralStart >> (8 * i));
    }
    ASSERT_TRUE(tools::ZipWriter::writeBytes(broken.path() + "/" + c.archive, image.bytes)) << c.archive;
  }
  ContentE2E::Daemon d("folder", "NonRecursiveDir " + broken.path() + "\n");
  Vez v(d.port);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string end;
    auto got = v.retr("RETR " + c.archive + " " + c.member, &end);
    EXPECT_EQ(got.size(), 0u);
    EXPECT_EQ(end.rfind(c.reply, 0), 0u) << end;
    // The same connection goes on with the next command.
    got = v.retr("RETR " + c.archive + " last.htm", &end);
    ASSERT_EQ(got.size(), 1u) << end;
    EXPECT_EQ(got[0].data, "<p>" + c.archive + "</p>");
    EXPECT_EQ(end, "200-RETR executed.");
  }
  // One listing over every library: no line twice, although the broken
  // header asks the daemon for a refresh and the listing goes on after it.
  std::vector<std::string> lines = v.listing("CONTV \"*.kvo\"");
  std::map<std::string, int> seen;
  std::string all;
  for (const std::string& l : lines) {
    ++seen[l];
    all += l + "\n";
  }
  for (const auto& [line, n] : seen) EXPECT_EQ(n, 1) << line << "\n" << all;
  EXPECT_EQ(lines.back(), "500-CONTV, failed to read local header of bad.htm in " + broken.path() + "/offset.kvo")
      << all;
  EXPECT_EQ(seen.count("300-  Length       Method     Size Ratio CRC-32 offset.kvo"), 1u) << all;
  EXPECT_NE(d.log().find("Parent updated cache successfully"), std::string::npos) << d.log();
}

TEST_F(ContentE2E, GetIsTheArchiveFile) {
  Daemon& d = *shared;
  Vez v(d.port);
  v.send("GET alpha.kvo");
  std::string file = readFile(d.libs + "/alpha.kvo");
  EXPECT_EQ(v.line(), "300-Length " + std::to_string(file.size()) + " \"alpha.kvo\"");
  EXPECT_EQ(v.bytes(file.size()), file);
  EXPECT_EQ(v.line(), "200-GET executed.");
}

TEST_F(ContentE2E, PdfWaitPageAndMainPage) {
  Daemon& d = *shared;
  Vez v(d.port);
  std::string end;
  auto got = v.retr("RETR alpha.kvo docs/manual.fdp", &end);
  ASSERT_EQ(got.size(), 1u) << end;
  EXPECT_EQ(got[0].head.member, "wait.html");
  EXPECT_EQ(got[0].head.database, "alpha.kvo");
  EXPECT_EQ(got[0].data, daemon::pdfWaitPageText("docs/manual.pdf", 0));
  EXPECT_NE(got[0].data.find("FN=docs/manual.fdp"), std::string::npos);
  EXPECT_EQ(got[0].after, vez::formatCrcLine(tools::crc32Of("%PDF-1.4 tiny")).substr(0, got[0].after.size()));
  EXPECT_EQ(end, "200-RETR executed.");

  v.send("RETR " + std::to_string(d.idOf("node", "Manuals")) + " kvo_ml_sub_main_page");
  std::string page = daemon::mainPageText();
  EXPECT_EQ(v.line(), "300-Length " + std::to_string(page.size()) + " \"9999\" kvo_ml_sub_main_page");
  EXPECT_EQ(v.bytes(page.size()), page);
  EXPECT_EQ(v.line(), "300-CRC 0x00000000");
  EXPECT_EQ(v.line(), "200-RETR executed.");
}

TEST_F(ContentE2E, IdretrPlainAndDitaSections) {
  Daemon& d = *shared;
  auto client = newUzClient("test", "1", "R11A", 0);
  UzSession* s = client->addSession(nullptr, 0x7F000001, d.port);
  UzReplyPtr r = s->idretr("start-1", "alpha.kvo", "index.html", "plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text;
  ASSERT_EQ(r->sections.size(), 1u);
  EXPECT_EQ(r->sections[0].text, "<h2>Start</h2><p><a name=\"start-1\">s</a>Run it.</p><h3>Sub</h3><p>more</p>");
  r = s->idretr("valve", std::to_string(d.idOf("library", "alpha.kvo")), "dita.html", "dita");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->sections.size(), 1u);
  EXPECT_EQ(r->sections[0].text, "<div class=\"topic\"><h2 id=\"valve\">Valve</h2><p>Close</p></div>");
  // Line ends inside a section: the declared length carries it.
  r = s->idretr("start-1", "alpha.kvo", "index.html", "plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The client's typed replies against this daemon.
TEST_F(ContentE2E, ClientSessionAgainstTheRealDaemon) {
  Daemon& d = *shared;
  auto client = newUzClient("test", "1", "R11A", 0);
  UzSession* s = client->addSession(nullptr, 0x7F000001, d.port);
  UzReplyPtr r = s->connect();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->identity.program, "vexadaemon");
  r = s->list("");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->libraries.size(), 8u);  // with the help library beside the daemon
  r = s->mllist("\"Manual [ABC 123*]\"");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->nodes.size(), 1u);
  EXPECT_EQ(r->nodes[0].name, " rev_r2b.kvo");  // right-aligned in its quotes
  EXPECT_EQ(r->nodes[0].comment, "Manual R2B [ABC 123R2B]");
  EXPECT_EQ(r->nodes[0].published, "FALSE");
  r = s->mllist("");
  ASSERT_TRUE(r);
  EXPECT_GE(r->nodes.size(), 6u);
  r = s->contv("alpha.kvo", "*.txt");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 1u);
  EXPECT_EQ(r->members[0].member, "stored.txt");
  EXPECT_EQ(r->members[0].length, 13u);
  EXPECT_EQ(r->members[0].crc32, tools::crc32Of("stored bytes\n"));
  r = s->cont("alpha.kvo", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->members.size(), 7u);
  auto page = s->fetchFile("alpha.kvo", "index.html");
  ASSERT_TRUE(page) << s->errorText();
  EXPECT_EQ(*page, kPlainPage);
  auto big = s->fetchFile("alpha.kvo", "big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, bigText());
  auto main = s->fetchFile(std::to_string(d.idOf("node", "Plant")), "kvo_ml_sub_main_page");
  ASSERT_TRUE(main) << s->errorText();
  EXPECT_EQ(*main, daemon::mainPageText());
  r = s->langlist();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = s->blobtypes();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = s->retr("alpha.kvo", "missing.htm", nullptr, page->data(), page->size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

// What the document server's search and forms read of each reply, through
// the client: one case per command they parse.
TEST_F(ContentE2E, ClientContractOfTheSearchCommands) {
  Daemon& d = *shared;
  auto client = newUzClient("test", "1", "R11A", 0);
  UzSession* s = client->addSession(nullptr, 0x7F000001, d.port);
  auto mtimeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
  };

  // VER: the four texts; the comment is ServerComment, by default one that
  // names what LibraryPath names (here the structure file).
  UzReplyPtr r = s->ver();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->identity.program, "vexadaemon");
  EXPECT_FALSE(r->identity.product.empty());
  EXPECT_TRUE(std::regex_match(r->identity.release, std::regex("[RP][0-9]+[A-Z][0-9]*"))) << r->identity.release;
  EXPECT_EQ(r->identity.comment, "#Libraries in " + d.dir.file("structure.txt"));
  EXPECT_EQ(s->serverComment, r->identity.comment);
  // The pid file is the program's name with ".pid", in the temp folder.
  EXPECT_EQ(readFile(d.tmp + "/kivovexa.pid"), std::to_string(d.process.pid()) + "\n");

  // BLOBTYPES: the kinds served, by number.
  r = s->blobtypes();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->text.substr(0, 2), "1 ");

  // MLLIST: a library's fields; the value begins with its two-character
  // code and the time is the archive's modification time.
  r = s->mllist("\"Alpha [AL 1]\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->nodes.size(), 1u);
  const UzNode& alpha = r->nodes[0];
  EXPECT_TRUE(alpha.isDatabase);
  EXPECT_EQ(alpha.level, 0);  // in the root folder
  EXPECT_EQ(alpha.name.substr(alpha.name.find_first_not_of(' ')), "alpha.kvo");
  EXPECT_TRUE(std::regex_match(alpha.pathText, std::regex("[0-9A-Za-z]{2}\\|[0-9]+\\|alpha\\.kvo\\|"))) << alpha.pathText;
  EXPECT_EQ(alpha.pathText.substr(alpha.pathText.find('|') + 1, alpha.pathText.find('|', 3) - 3),
            std::to_string(d.idOf("library", "alpha.kvo")));
  EXPECT_EQ(alpha.time, mtimeOf(d.libs + "/alpha.kvo"));
  EXPECT_EQ(alpha.size, static_cast<long>(readFile(d.libs + "/alpha.kvo").size()));
  EXPECT_EQ(alpha.entries, 7);
  EXPECT_EQ(alpha.comment, "Alpha [AL 1]");
  EXPECT_EQ(alpha.published, "FALSE");
  // The whole structure holds the help node as a folder of level 1.
  r = s->mllist("");
  ASSERT_TRUE(r);
  bool help = false;
  for (const UzNode& n : r->nodes) help = help || (!n.isDatabase && n.level == 1 && n.comment == "kivo_help.ahx");
  EXPECT_TRUE(help);

  // MLSLIST: the part below one product.
  r = s->mlslist("Plant/Manuals", "name");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  std::string names;
  for (const UzNode& n : r->nodes) names += n.name + ";";
  EXPECT_NE(names.find("rev_r2a.kvo"), std::string::npos) << names;
  EXPECT_EQ(names.find("alpha.kvo"), std::string::npos) << names;

  // MSRCH and MPSRCH: libraries by comment (and date).
  for (int mp = 0; mp < 2; ++mp) {
    r = mp ? s->mpsrch("manual", "abc123r2b", "2000", "2999", "", "(null)") : s->msrch("manual&r2b", "(null)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << mp << " " << r->text;
    ASSERT_EQ(r->systems.size(), 1u) << mp;
    const UzSystem& sys = r->systems[0];
    EXPECT_EQ(sys.fileName, "rev_r2b.kvo");
    EXPECT_EQ(sys.idText, std::to_string(d.idOf("library", "rev_r2b.kvo")));
    EXPECT_EQ(sys.comment, "Manual R2B [ABC 123R2B]");
    EXPECT_EQ(sys.time, mtimeOf(d.libs + "/manuals/rev_r2b.kvo"));
    EXPECT_NE(sys.path.find("Manuals"), std::string::npos) << sys.path;
    EXPECT_EQ(sys.published, "FALSE");
  }

  // SRCH: the fourth field is the member's line holding the word.
  r = s->srch("Run", "alpha.kvo", "index.html", "0", "text string for bodytext that will never be used");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_FALSE(r->textHits.empty());
  EXPECT_NE(r->textHits[0].context.find("Run it."), std::string::npos) << r->textHits[0].context;

  // VXSRCH: hit lines, and the count line of a search beyond its maximum.
  r = s->vxsrch("strainer", "opsmanual.kvo", "fulltext.vxx", 500, "\"null\"", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->hits.size(), 3u);
  EXPECT_TRUE(r->hits[0].isHitLine);
  EXPECT_EQ(r->hits[0].database, "opsmanual.kvo");
  EXPECT_EQ(r->hits[0].databaseId, std::to_string(d.idOf("library", "opsmanual.kvo")));
  EXPECT_EQ(r->hits[0].fileName, "8_1543-KVO11001Uen.A.html");
  EXPECT_EQ(r->hits[0].comment, "TITLE: \"Cleaning the Suction Strainers\" CAT:\"Maintenance\"");
  EXPECT_FALSE(s->filterSelected());
  r = s->vxsrch("strainer", "opsmanual.kvo", "fulltext.vxx", 1, "\"null\"", 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_FALSE(r->hits[0].isHitLine);
  EXPECT_EQ(r->hits[0].count, 3);

  // VXSRCHSGS: the library and its suggestions; a library named (not
  // numbered) ends its data line with a blank, which the client drops.
  r = s->vxsrchsgs("strai", "opsmanual.kvo", "fulltext.vxx", 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->suggestions.size(), 1u);
  EXPECT_EQ(r->suggestions[0].database, "opsmanual.kvo");
  EXPECT_EQ(r->suggestions[0].suggestion, "STRAINER,STRAINERS");

  // USER with the type mask and folder list of the preferences.
  setenv("REMOTE_USER", "operator", 1);
  r = s->userWithArgs(1, "-", false);
  unsetenv("REMOTE_USER");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->text;
}

// Library files changed or removed after the scan: 577 and 578, never bytes.
TEST(ContentChanges, TouchGives577AndRemoveGives578) {
  ContentE2E::Daemon d("folder");
  // Changed before the scan thread's first look, the library would simply
  // be read again.
  ASSERT_TRUE(waitForText(d.tmp + "/vexadaemon.log", "Filesystem scan thread found no changes", kWaitLimit)) << d.log();
  Vez v(d.port);
  // Read once, so that its decoded bytes are kept: they must not hide the change.
  std::string end;
  ASSERT_EQ(v.retr("RETR alpha.kvo index.html", &end).size(), 1u);
  std::string path = d.libs + "/alpha.kvo";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::string busy = "577 Library \"alpha.kvo\" is being updated. Please perform this operation after some time.";
  for (const char* command : {"RETR alpha.kvo index.html", "CONT alpha.kvo", "CONTV alpha.kvo",
                                      "GET alpha.kvo", "IDRETR start-1 alpha.kvo index.html plain"}) {
    std::vector<std::string> lines = v.listing(command);
    EXPECT_EQ(lines.back(), busy) << command;
    if (std::string(command).rfind("IDRETR", 0) == 0) EXPECT_EQ(lines.size(), 2u);
    else EXPECT_EQ(lines.size(), 1u) << command;
  }
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const std::string gone = "578 Library \"alpha.kvo\" has been removed.";
  for (const char* command : {"RETR alpha.kvo index.html", "CONT alpha.kvo", "GET alpha.kvo"})
    EXPECT_EQ(v.listing(command).back(), gone) << command;
  // The other libraries are still served.
  EXPECT_EQ(v.retr("RETR opsmanual.kvo index.html", &end).size(), 1u);
  EXPECT_EQ(end, "200-RETR executed.");
}

// A library rewritten in place that a refresh found broken: once its bytes
// are back, the next request serves it, long before the next scan.
TEST(ContentChanges, LibraryWholeAgainIsServedAtTheNextRequest) {
  ContentE2E::Daemon d("folder");
  ASSERT_TRUE(waitForText(d.tmp + "/vexadaemon.log", "Filesystem scan thread found no changes", kWaitLimit)) << d.log();
  Vez v(d.port);
  std::string end;
  ASSERT_EQ(v.retr("RETR alpha.kvo index.html", &end).size(), 1u);
  const std::string path = d.libs + "/alpha.kvo";
  const std::string whole = readFile(path);
  const std::string id = std::to_string(d.idOf("library", "alpha.kvo"));
  ASSERT_NE(id, "-1") << d.log();

  // Cut short and partly overwritten, in place; a refresh (SCANFS) finds it so.
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    std::string broken = whole.substr(0, 64);
    broken.replace(10, 20, std::string(20, '#'));
    ASSERT_EQ(::write(fd, broken.data(), broken.size()), static_cast<ssize_t>(broken.size()));
    ::close(fd);
  }
  ASSERT_TRUE(d.process.signal(SIGUSR1));
  ASSERT_TRUE(waitForText(d.tmp + "/vexadaemon.log", "Failed to refresh \"" + path + "\"", kWaitLimit)) << d.log();
  ASSERT_TRUE(waitForText(d.tmp + "/vexadaemon.log", "Refresh finished", kWaitLimit)) << d.log();
  EXPECT_TRUE(v.retr("RETR alpha.kvo index.html", &end).empty()) << end;

  // Its bytes put back in place: served at once, by name and by its ID.
  {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
    ::close(fd);
  }
  std::vector<Vez::Member> members = v.retr("RETR alpha.kvo index.html", &end);
  ASSERT_EQ(members.size(), 1u) << end << "\n" << d.log();
  EXPECT_EQ(members[0].data, kPlainPage);
  EXPECT_EQ(end, "200-RETR executed.");
  std::vector<std::string> byId = v.listing("CONT " + id);
  EXPECT_NE(std::find(byId.begin(), byId.end(), "300 index.html"), byId.end()) << byId.back();
}

}  // namespace
}  // namespace kivo::test
