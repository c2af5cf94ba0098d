// SRCH, PUSRCH, MSRCH and MPSRCH against the real kivovexa on a free port,
// over a multilevel structure of fixture libraries with known comments and
// modification dates.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <map>
#include <regex>

#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "daemon/registry/ziplist.h"
#include "tests/support/testsupport.h"
#include "tools/puwriter.h"
#include "tools/zipwriter.h"

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// The page holds near misses on purpose: "impeller" stands in a class attribute, inside
// "impellers" and as an entity before it comes as a plain word. Expected offsets are computed with
// find() on this text, so a new earlier occurrence of a searched phrase would move them.
const std::string kPage =
    "<html><head><title>Pump A</title></head><body>\n<!--@BODY-->\n"
    "<h1 class=\"DOCTITLE\"><span class=\"DOCTITLE\">Pump A</span></h1>\n"
    "<a name=\"KW:FILTERS\"></a>\n"
    "<h1><span class=\"CHAPNUMBER\">1 &#160; </span><span class=\"CHAPTITLE\">"
    "<a name=\"CHAPTER1\" href=\"#TOP\" class=\"CHAPLINK\">Cleaning</a></span></h1>\n"
    "<p class=\"impeller\">Remove the impellers first; &impeller; then clean the impeller housing.</p>\n"
    "<h2><span class=\"CHAPNUMBER\">1.2 &#160; </span><span class=\"CHAPTITLE\">"
    "<a name=\"CHAPTER1.2\" href=\"#TOP\" class=\"CHAPLINK\">Seals</a></span></h2>\n"
    "<p>Replace the seal ring.</p>\n<!--@/BODY-->\n</body></html>\n";

// Pads or cuts the text to 117 characters, so that the extension always starts at the same column
// whatever the length of the fields before it.
std::string puRecord(const std::string& text, const std::string& ext) {
  std::string line = text;
  line.resize(117, ' ');
  line += ext + "  ISSUED";
  return tools::puRecord(line);
}

// Three PU lines, which is where the 3 in the PUSRCH counters comes from; the short first record
// is not counted. Another record here changes those counters.
const std::string kPuIndex = tools::puRecord("PU INDEX") +  // a short record, no PU line
                             puRecord("ABC1 ABD/KVO 110 02 M1 R2B A1", "DOC") +
                             puRecord("ABC2 ABD/KVO 110 03 M2 R2A A1", "HTM") +
                             puRecord("PMP7 SXK/CAA 207 11 M5 R3C B1", "DOC");

// Noon UTC, read by a daemon that is started with TZ set to UTC, so the day in a date search is
// the day given here.
time_t dateAt(int year, int month, int day) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return timegm(&t);
}

// Each test gets its own directory tree, port and daemon, so a test may change or add libraries
// without affecting the others. All commands of a test go over the one session in fd, so a reply
// left partly unread would spoil the next one.
class SearchCommands : public ::testing::Test {
 protected:
  // The libraries and the structure file are written before the daemon starts, so that its first
  // reading finds them all. The configuration comes after the port is known and names the
  // structure file.
  void SetUp() override {
    tmp = dir.path() + "/tmp";
    root = dir.path() + "/root";
    for (const char* sub : {"", "/pumps", "/pumps/seals", "/hidden"}) run("/bin/mkdir", {"-p", root + sub});
    run("/bin/mkdir", {"-p", tmp});
    library("pumps/pump_a.kvo", "Pump Manual A [ABC 101 01/1]", dateAt(2005, 6, 1), true);
    library("pumps/pump_b.kvo", "Pump Manual B [ABC 102 01/1]", dateAt(2007, 3, 10), true);
    library("pumps/internal.kvo", "Internal Pump Notes [//ABC 300 01/1]", dateAt(2007, 1, 1), false);
    library("pumps/nocomment.kvo", "", dateAt(2007, 1, 1), false);
    library("pumps/seals/seal.kvo", "Seal Kit [XYZ 200 01/1]", dateAt(2006, 1, 15), false);
    library("hidden/secret.kvo", "Secret Pump [ABC 999 01/1]", dateAt(2006, 5, 5), false);
    std::string ml;
    // Appends one record of the structure file. Nesting comes from the level and the order: Seals
    // at level 2 follows Pumps at level 1 and so is listed as "Pumps / Seals".
    auto node = [&](const std::string& name, int level, const std::string& path) {
      ml += "Name: " + name + "\nLabel: " + name + "\nLevel: " + std::to_string(level) + "\nPath: " + root + path +
            "\nIndexFile: -\n\n";
    };
    node("Plant", 0, "");
    node("Pumps", 1, "/pumps");
    node("Seals", 2, "/pumps/seals");
    // The name's leading underscores hide this node from an MPSRCH over everything, while MSRCH
    // still lists its library.
    node("__Hidden", 1, "/hidden");
    writeFile(dir.file("structure.txt"), ml);
    port = freePort();
    writeFile(dir.file("vexadaemon.conf"), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " +
                                               dir.file("structure.txt") + "\nLogLevel Debug\n");
    // The scan interval of 86400000 ms is 24 hours, so no later scan picks up a change in the
    // middle of a test. A test that adds a library has to signal the daemon itself.
    ASSERT_TRUE(daemon.start(binPath("kivovexa"), {"-d", "-c", dir.file("vexadaemon.conf")},
                             {{"KIVO_TMP", tmp}, {"HOME", dir.path()}, {"TZ", "UTC"}, {"VEXA_SCAN_INTERVAL_MS", "86400000"}}, dir.path()));
    ASSERT_TRUE(waitForFile(tmp + "/kivovexa.pid", kWaitLimit)) << readFile(tmp + "/vexadaemon.log");
    fd = connectTcp(port);
    ASSERT_GE(fd, 0);
    // The greeting must be read here, or the first command would take it for its own reply.
    ASSERT_EQ(recvLine(fd).compare(0, 7, "200 VEZ"), 0);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp failed, so the session and the
    // daemon may not exist yet.
    if (fd >= 0) close(fd);
    if (daemon.running()) daemon.stop();
  }

  // Writes one archive whose comment is what MSRCH and MPSRCH search. Only the libraries with
  // pages hold page.html and pu.pui, so the wildcard searches of the SRCH and PUSRCH tests find
  // just pump_a and pump_b.
  void library(const std::string& rel, const std::string& comment, time_t mtime, bool withPages) {
    tools::ZipWriter zip;
    zip.archiveComment = comment;
    zip.add("index.html", "<html><body><!--@BODY-->index of " + rel + "</body></html>\n");
    if (withPages) {
      zip.add("page.html", kPage);
      tools::ZipEntry pu;
      pu.name = "pu.pui";
      pu.data = kPuIndex;
      pu.method = 0;
      zip.add(pu);
    }
    std::string path = root + "/" + rel;
    ASSERT_TRUE(zip.write(path));
    // Set after the write, which would otherwise leave the present time. The date limits of MPSRCH
    // and the CTime column of MSRCH depend on this value.
    struct utimbuf times {mtime, mtime};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }

  // Every line of the reply to one command.
  std::vector<std::string> ask(const std::string& command) {
    sendAll(fd, command + "\n");
    std::vector<std::string> lines;
    while (true) {
      std::string line = recvLine(fd);
      // An empty string means that no line came; a blank line would still hold its line end. The
      // marker keeps front() and back() valid for the callers, and their comparisons then show it.
      if (line.empty()) {
        lines.push_back("<no reply>");
        break;
      }
      line.pop_back();
      lines.push_back(line);
      // A pattern's syntax error is followed by the command's failure line.
      if (line.rfind("500-Invalid syntax of ", 0) == 0) continue;
      // Codes outside 2xx and 3xx end the reply at once, as "511 Invalid ID 32767" does.
      if (line.size() < 4 || (line[0] != '2' && line[0] != '3')) break;
      // A dash after a code below 300 ends the reply, as in "200-SRCH executed.". The header
      // "300-Database" and the line "310-Failed to unzip" also have the dash but let the reading
      // go on.
      if (line[3] == '-' && line.compare(0, 3, "300") < 0) break;
    }
    return lines;
  }

  // The ID column of a library in an MSRCH listing.
  int idOf(const std::string& file) {
    // The daemon gives out the IDs, so they are looked up in a listing with an empty pattern
    // instead of being written into the tests. A library that isn't listed gives -1.
    for (const std::string& l : ask("MSRCH \"\"")) {
      std::smatch m;
      if (std::regex_search(l, m, std::regex("^300 \"" + file + "\" +(\\d+) "))) return std::stoi(m[1]);
    }
    return -1;
  }

  TempDir dir;
  std::string tmp, root;
  int port = 0;
  int fd = -1;
  // Declared last and so destroyed first, while the directory it runs in still exists.
  Process daemon;
};

// Collects the library names of the hit lines, each followed by a blank, in reply order, so a
// comparison also checks the order. The header starts with "300-" and is passed over. In a line
// starting 300 "seal.kvo" the name begins at 5 and the closing quote is at 13, which gives 8
// characters.
std::string names(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    if (l.compare(0, 5, "300 \"") == 0) out += l.substr(5, l.find('"', 5) - 5) + " ";
  return out;
}

// The number after the page name chooses what is searched. With 0 it is words of the text, with 1
// the name after "KW:" in an anchor, with 2 the chapter number in an anchor. Tags, entities and
// longer words don't match in mode 0: "impeller" is first hit at "impeller housing", while
// "IMPELL*" already hits "impellers first".
TEST_F(SearchCommands, SrchModesOffsetsAndContexts) {
  struct Case {
    std::string command;
    std::string hitLine;  // empty: no hit
  } cases[] = {
      {"SRCH impeller pump_a.kvo page.html 0 x",
       "300 \"pump_a.kvo\" \"page.html\" " + std::to_string(kPage.find("impeller housing")) +
           " \"1 &#160; Cleaning: Remove the impellers first; &impeller; then clean the impeller housing. 1.2"},
      {"SRCH IMPELL* pump_a.kvo page.html 0 x",
       "300 \"pump_a.kvo\" \"page.html\" " + std::to_string(kPage.find("impellers first")) +
           " \"1 &#160; Cleaning: Remove the impellers first; &impeller; then clean"},
      {"SRCH filters pump_a.kvo page.html 1 FILTERS",
       "300 \"pump_a.kvo\" \"page.html\" " + std::to_string(kPage.find("FILTERS")) + " \"FILTERS\\\""},
      {"SRCH 1.2 pump_a.kvo page.html 2 1.2",
       "300 \"pump_a.kvo\" \"page.html\" " + std::to_string(kPage.find("1.2\" href"))},
      {"SRCH gasket pump_a.kvo page.html 0 x", ""},
      {"SRCH seal pump_b.kvo page.html 0 x",
       "300 \"pump_b.kvo\" \"page.html\" " + std::to_string(kPage.find("seal ring"))},
      // Only the first member matching the pattern is searched: index.html.
      {"SRCH seal pump_b.kvo *.html 0 x", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reply = ask(c.command);
    ASSERT_GE(reply.size(), 2u) << c.command;
    EXPECT_EQ(reply.front(), "300-Database Filename Offset Context") << c.command;
    EXPECT_EQ(reply.back(), "200-SRCH executed.") << c.command;
    if (c.hitLine.empty()) {
      // The header and the end line alone: finding nothing is not an error.
      EXPECT_EQ(reply.size(), 2u) << c.command;
    } else {
      ASSERT_EQ(reply.size(), 3u) << c.command;
      // Only the start of the line is compared, so the expected text may stop anywhere in the
      // context.
      EXPECT_EQ(reply[1].compare(0, c.hitLine.size(), c.hitLine), 0) << c.command << "\n" << reply[1];
    }
  }
}

TEST_F(SearchCommands, SrchLibrarySelection) {
  // A name pattern: one hit per library.
  EXPECT_EQ(names(ask("SRCH impeller pump_* page.html 0 x")), "pump_a.kvo pump_b.kvo ");
  int id = idOf("pump_b.kvo");
  ASSERT_GT(id, 0);
  EXPECT_EQ(names(ask("SRCH impeller " + std::to_string(id) + " page.html 0 x")), "pump_b.kvo ");
  // With too few arguments the error is the whole reply, without a header line.
  EXPECT_EQ(ask("SRCH a b c d"), std::vector<std::string>{"400 Syntax error in SRCH command. Try HELP SRCH"});
  std::vector<std::string> invalid = ask("SRCH a 32767 page.html 0 x");
  EXPECT_EQ(invalid.back(), "511 Invalid ID 32767");
}

TEST_F(SearchCommands, SrchAnswers577ForAChangedLibrary) {
  struct utimbuf times {dateAt(2008, 1, 1), dateAt(2008, 1, 1)};
  // The scan thread's one look at the start (it looks no more) must come
  // first: it would read the changed library again.
  ASSERT_TRUE(waitForText(tmp + "/vexadaemon.log", "Filesystem scan thread found no changes", kWaitLimit));
  // Only the file's times change, not its content: a modification time other than the one the
  // daemon read is enough for the 577.
  ASSERT_EQ(utime((root + "/pumps/pump_a.kvo").c_str(), &times), 0);
  std::vector<std::string> reply = ask("SRCH impeller pump_a.kvo page.html 0 x");
  EXPECT_EQ(reply.back().compare(0, 24, "577 Library \"pump_a.kvo\""), 0) << reply.back();
}

TEST_F(SearchCommands, BrokenMemberGives310AndTheEndLine) {
  tools::ZipWriter zip;
  zip.archiveComment = "Broken [BRK 1]";
  tools::ZipEntry page;
  page.name = "page.html";
  page.data = kPage;
  // The wrong checksum is copied into the pu.pui entry below, so both members fail to unpack.
  page.crc = 0x12345678;  // never matches what the member decodes to
  zip.add(page);
  tools::ZipEntry pu = page;
  pu.name = "pu.pui";
  pu.data = kPuIndex;
  zip.add(pu);
  // Written after the daemon has started, so it is unknown until the signal below.
  ASSERT_TRUE(zip.write(root + "/pumps/broken.kvo"));
  // Registered by a refresh.
  ASSERT_TRUE(daemon.signal(SIGUSR1));
  // The refresh runs beside the session, so the listing is asked for until the library shows up.
  // "brk" finds it through its comment, in which the word is in capitals.
  ASSERT_TRUE(waitUntil([&] { return !names(ask("MSRCH brk")).empty(); }, kWaitLimit, 100ms));
  ASSERT_EQ(names(ask("MSRCH brk")), "broken.kvo ");

  std::vector<std::string> srch = ask("SRCH impeller broken.kvo page.html 0 x");
  ASSERT_EQ(srch.size(), 3u) << ::testing::PrintToString(srch);
  EXPECT_EQ(srch[1], "310-Failed to unzip " + root + "/pumps/broken.kvo page.html");
  EXPECT_EQ(srch[2], "200-SRCH executed.");
  std::vector<std::string> pusrch = ask("PUSRCH broken.kvo pu.pui");
  ASSERT_EQ(pusrch.size(), 3u) << ::testing::PrintToString(pusrch);
  EXPECT_EQ(pusrch[1], "310-Failed to unzip " + root + "/pumps/broken.kvo pu.pui");
  // The library is counted, but the file that could not be unpacked is not, and so no line is
  // either.
  EXPECT_EQ(pusrch[2], "200-PUSRCH executed. Databases, files and lines inspected: 1 0 0");
  // The session goes on.
  EXPECT_EQ(ask("SRCH impeller pump_a.kvo page.html 0 x").size(), 3u);
}

// The patterns after the file name apply in the order of the header's columns, from Block on. An
// empty pattern or "*" accepts any value, '?' stands for one character, and case is ignored. "1*"
// with "M?" keeps ABC1 and ABC2, whose Ind1 is 110, and drops PMP7 with 207.
TEST_F(SearchCommands, PusrchCountersAndFields) {
  struct Case {
    std::string command;
    std::vector<std::string> blocks;
    // Libraries, files and lines looked at, not hits: one block found in each of two libraries
    // still gives "2 2 6". The "*.html" case counts two files and no lines, as neither page holds
    // PU records.
    std::string final;
  } cases[] = {
      {"PUSRCH pump_a.kvo pu.pui", {"ABC1", "ABC2", "PMP7"}, "1 1 3"},
      {"PUSRCH pump_* pu.pui aBC1", {"ABC1", "ABC1"}, "2 2 6"},
      {"PUSRCH pump_a.kvo pu.pui \"\" abd kvo 110 03", {"ABC2"}, "1 1 3"},
      {"PUSRCH pump_a.kvo pu.pui * * * 1* * M?", {"ABC1", "ABC2"}, "1 1 3"},
      {"PUSRCH pump_a.kvo *.html", {}, "1 2 0"},
      {"PUSRCH none.kvo pu.pui", {}, "0 0 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reply = ask(c.command);
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply.front(), "300-Database Index Ext Block Prefix Caa Ind1 Ind2 Marshal Rev Adj");
    EXPECT_EQ(reply.back(), "200-PUSRCH executed. Databases, files and lines inspected: " + c.final) << c.command;
    std::vector<std::string> blocks;
    // Skips the header and the end line, which are checked above.
    for (size_t i = 1; i + 1 < reply.size(); ++i) {
      std::smatch m;
      // The pattern asks for the block and exactly seven more quoted fields, then a trailing
      // blank, so a missing or additional column fails.
      ASSERT_TRUE(std::regex_match(reply[i], m, std::regex("300 \"[^\"]+\" \"pu.pui\" [A-Z]{3} \"([A-Z0-9]+)\"( \"[^\"]*\"){7} ")))
          << reply[i];
      blocks.push_back(m[1]);
    }
    EXPECT_EQ(blocks, c.blocks) << c.command;
  }
  EXPECT_EQ(ask("PUSRCH pump_a.kvo"), std::vector<std::string>{"400 Syntax error in PUSRCH command. Try HELP PUSRCH"});
  std::vector<std::string> one = ask("PUSRCH pump_a.kvo pu.pui ABC1");
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[1], "300 \"pump_a.kvo\" \"pu.pui\" DOC \"ABC1\" \"ABD\" \"KVO\" \"110\" \"02\" \"M1\" \"R2B\" \"A1\" ");
}

TEST_F(SearchCommands, MsrchPatternsAndNodes) {
  struct Case {
    std::string command;
    std::string libraries;
    std::string final;
  } cases[] = {
      {"MSRCH pump", "internal.kvo pump_a.kvo pump_b.kvo secret.kvo ", "200-MSRCH executed."},
      {"MSRCH \"pump !internal\"", "pump_a.kvo pump_b.kvo secret.kvo ", "200-MSRCH executed."},
      // Left to right: (pump | seal) & 2006 (the date is part of the subject).
      {"MSRCH \"pump | seal & 2006\"", "seal.kvo secret.kvo ", "200-MSRCH executed."},
      {"MSRCH \"abc102 | xyz 200\"", "pump_b.kvo seal.kvo ", "200-MSRCH executed."},
      {"MSRCH \"\\\"abc 102\\\"\"", "", "200-MSRCH executed."},  // a phrase with a blank never matches
      // A syntax error: its line, with the pattern as sent, then the
      // failure line.
      {"MSRCH \"a |\"", "", "500-MSRCH failed."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reply = ask(c.command);
    ASSERT_GE(reply.size(), 2u) << c.command;
    // The header comes first even when the pattern turns out to be wrong, so a failed search has
    // three lines.
    EXPECT_EQ(reply.front(), "300-Database     ID    \"Comment\"    CTime  \"Path\" Size");
    EXPECT_EQ(names(reply), c.libraries) << c.command;
    EXPECT_EQ(reply.back(), c.final) << c.command;
  }
  // The line itself: ID, quoted comment, time, node path, size, published mark.
  std::vector<std::string> seal = ask("MSRCH seal");
  ASSERT_EQ(seal.size(), 3u);
  struct stat st;
  ASSERT_EQ(stat((root + "/pumps/seals/seal.kvo").c_str(), &st), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(seal[1], m, std::regex("300 \"seal.kvo\" +(\\d+) \"Seal Kit \\[XYZ 200 01/1\\]\" +(\\d+) "
                                                      "\"Pumps / Seals\" +(\\d+) FALSE")))
      << seal[1];
  // The CTime column holds the file's modification time in seconds, as set by the fixture.
  EXPECT_EQ(std::stol(m[2]), dateAt(2006, 1, 15));
  EXPECT_EQ(std::stol(m[3]), st.st_size);

  // The error line has to show the pattern with its quoting undone and nothing cut. The cases
  // cover a doubled backslash, single quotes around a double quote, 2000 characters, and a pattern
  // followed by a node ID.
  struct BadPattern {
    std::string command;
    std::string pattern;  // as it stands in the error line
  } bad[] = {
      {"MSRCH \"a |\"", "a |"},
      {"MSRCH \"a\\\\b |\"", "a\\b |"},  // the quoting's backslash undone
      {"MSRCH '\"x |'", "\"x |"},
      {"MSRCH \"" + std::string(2000, 'x') + " |\"", std::string(2000, 'x') + " |"},
      {"MSRCH \"a |\" " + std::to_string(daemon::ZipList::hashId("Pumps", root + "/pumps")), "a |"},
  };
  for (const BadPattern& b : bad) {
    std::vector<std::string> reply = ask(b.command);
    ASSERT_EQ(reply.size(), 3u) << b.command;
    EXPECT_EQ(reply[1], "500-Invalid syntax of search pattern \"" + b.pattern + "\"");
    EXPECT_EQ(reply[2], "500-MSRCH failed.");
  }
  // The session goes on.
  EXPECT_EQ(ask("MSRCH seal").back(), "200-MSRCH executed.");

  // The ID is a valid one, but of a library, where the command expects a node.
  std::vector<std::string> fromNode = ask("MSRCH \"\" " + std::to_string(idOf("seal.kvo")));
  EXPECT_EQ(fromNode.back(), "500 Invalid Product Name''");  // a library ID names no node
}

// The page servers' client takes the failure line with the syntax error,
// so the next command reads its own answer.
TEST_F(SearchCommands, TheClientReadsASyntaxErrorWhole) {
  std::unique_ptr<UzClient> client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
  UzSession* s = client->addSession(nullptr, 0x7F000001, port);
  s->replyTimeout = 10;
  // The error arrives as two lines, and the text must come from the first. If the second stayed
  // unread, the mpsrch() below would get it as its own answer.
  UzReplyPtr r = s->msrch("a |", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->text, "Invalid syntax of search pattern \"a |\"");
  // A second syntax error, now in the product pattern, shows that the reading is still in step;
  // ver() then checks the same after this one.
  r = s->mpsrch("", "a &", "", "", "", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->text, "Invalid syntax of prodid pattern \"a &\"");
  UzReplyPtr v = s->ver();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->status, 200);
  EXPECT_EQ(v->identity.program, "vexadaemon");
}

TEST_F(SearchCommands, WalksFromANode) {
  // Node IDs are a hash of name and path, so the test can compute them itself. Both must be
  // exactly what the structure file says, or the ID names no node.
  std::string pumps = std::to_string(daemon::ZipList::hashId("Pumps", root + "/pumps"));
  std::string hidden = std::to_string(daemon::ZipList::hashId("__Hidden", root + "/hidden"));
  // A walk from Pumps includes the Seals node below it but not secret.kvo, which lies under
  // another node. From the same start MSRCH lists internal.kvo and MPSRCH leaves it out, because
  // its comment has "//". The limit 2006 in the fourth argument is an upper one: pump_a of 2005
  // stays and pump_b of 2007 goes.
  struct Case {
    std::string command;
    std::string libraries;
    std::string final;
  } cases[] = {
      {"MSRCH pump " + pumps, "internal.kvo pump_a.kvo pump_b.kvo ", "200-MSRCH executed."},
      {"MSRCH \"\" " + pumps, "internal.kvo pump_a.kvo pump_b.kvo seal.kvo ", "200-MSRCH executed."},
      {"MPSRCH \"\" \"\" \"\" \"\" \"\" " + pumps, "pump_a.kvo pump_b.kvo seal.kvo ", "200-MPSRCH executed."},
      // Starting at a hidden node hides nothing.
      {"MPSRCH \"\" \"\" \"\" \"\" \"\" " + hidden, "secret.kvo ", "200-MPSRCH executed."},
      {"MPSRCH pump \"\" \"\" 2006 \"\" " + pumps, "pump_a.kvo ", "200-MPSRCH executed."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reply = ask(c.command);
    EXPECT_EQ(names(reply), c.libraries) << c.command;
    EXPECT_EQ(reply.back(), c.final) << c.command;
  }
  // Paths of a walk from a level-1 node start with its name.
  std::vector<std::string> seal = ask("MSRCH seal " + pumps);
  ASSERT_EQ(seal.size(), 3u);
  EXPECT_NE(seal[1].find(" \"Pumps / Seals\" "), std::string::npos) << seal[1];
}

// The arguments are name, product, first date, last date, one left empty here, and an optional
// node ID. A date may be a year, a month or a day, and a last date includes its whole period:
// 200601 still takes in seal.kvo of 15 January 2006. A first date of 20050602 leaves out pump_a,
// which is one day older.
TEST_F(SearchCommands, MpsrchProductsDatesAndHiddenItems) {
  struct Case {
    std::string command;
    std::string libraries;
    std::string final;
  } cases[] = {
      // Hidden nodes and "//" libraries stay out (a library without a
      // comment belongs to no node list); the help library beside the
      // daemon's program is listed when nothing limits the search.
      {"MPSRCH \"\" \"\" \"\" \"\" \"\"", "pump_a.kvo pump_b.kvo seal.kvo kivo_help.ahx ", "200-MPSRCH executed."},
      {"MPSRCH pump abc \"\" \"\" \"\"", "pump_a.kvo pump_b.kvo ", "200-MPSRCH executed."},
      {"MPSRCH \"\" \"abc101 | xyz\" \"\" \"\" \"\"", "pump_a.kvo seal.kvo ", "200-MPSRCH executed."},
      {"MPSRCH \"\" \"\" 2006 \"\" \"\"", "pump_b.kvo seal.kvo kivo_help.ahx ", "200-MPSRCH executed."},
      {"MPSRCH \"\" \"\" 2005 200601 \"\"", "pump_a.kvo seal.kvo ", "200-MPSRCH executed."},
      {"MPSRCH \"\" \"\" 20050602 20061231 \"\"", "seal.kvo ", "200-MPSRCH executed."},
      {"MPSRCH \"\" \"a &\" \"\" \"\" \"\"", "", "500-MPSRCH failed."},
      {"MPSRCH \"\\\"x\" \"\" \"\" \"\" \"\"", "", "500-MPSRCH failed."},
      {"MPSRCH \"\" \"\" \"\" \"\" \"\" 31999", "", "500-MPSRCH failed."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reply = ask(c.command);
    ASSERT_GE(reply.size(), 1u) << c.command;
    EXPECT_EQ(names(reply), c.libraries) << c.command;
    EXPECT_EQ(reply.back(), c.final) << c.command;
  }
  EXPECT_EQ(ask("MPSRCH \"\" \"a &\" \"\" \"\" \"\"")[1], "500-Invalid syntax of prodid pattern \"a &\"");
  EXPECT_EQ(ask("MPSRCH \"\\\"x\" \"\" \"\" \"\" \"\"")[1], "500-Invalid syntax of name pattern \"\"x\"");
  // This header has two blanks before Size where the MSRCH header has one, so the two can't share
  // one expected string.
  EXPECT_EQ(ask("MPSRCH \"\" \"\" \"\" \"\" \"\"").front(), "300-Database     ID    \"Comment\"    CTime  \"Path\"  Size");
}

}  // namespace
}  // namespace kivo::test
