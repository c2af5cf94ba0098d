/*
 * Checks the functions that build and read the protocol's text: lines, commands, heads, CRCs and
 * listings. The tests at the front send bytes through a local socket pair and read them back with
 * LineReader, which keeps what it has read too far; readExact and readUpdfileData must take those
 * pending bytes before they touch the socket. The later tests are pure text in, text out, often
 * built and then parsed again to show that both directions agree. Exact strings are compared on
 * purpose, since blanks, tabs and padding are part of the format.
 */
#include "base/vez/vezprotocol.h"

#include "base/util/text.h"

#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdio>
#include <zlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kivo::vez {
namespace {

// Both ends of a local stream connection.
struct Pair {
  // Tests write into b and read from a. -1 marks an end that is not open, so the destructor closes
  // only what is there. The object owns both descriptors and must not be copied.
  int a = -1, b = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~Pair() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
  // A failed check leaves only this helper, not the test that called it. The write has nobody
  // reading meanwhile, so it suits short texts; tests with large ones send from a thread.
  void write(const std::string& s) { ASSERT_EQ(sendAll(b, s), Io::Ok); }
  void closeWriter() {
    close(b);
    // Keeps the destructor from closing the number again, which may by then belong to another
    // descriptor.
    b = -1;
  }
};

TEST(LineReader, EndsAtCrOrLfAndKeepsTheRestPending) {
  Pair p;
  p.write("200 VEZ a\r\n300 x\nrest");
  LineReader r;
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "200 VEZ a");
  // The LF after the CR reads as an empty line.
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "");
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "300 x");
  // Bytes behind the last line end are held back until their own end comes.
  EXPECT_EQ(r.pending(), "rest");
  // A line that the peer ends by closing is what came.
  p.closeWriter();
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "rest");
  // The unfinished line was handed out once, by the read before; the close is reported only when
  // nothing is left.
  EXPECT_EQ(r.readLine(p.a, 1000), LineReader::Result::Closed);
}

TEST(LineReader, ALineBegunBehindTakenLinesEndsWithTheNextRead) {
  // Taken lines leave the rest where it was: a line that began behind them
  // still reads whole when its end comes with a later read.
  Pair p;
  p.write("a\rb\nline one\nline tw");
  LineReader r;
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "a");
  // Tells which of the two ended the line, as either one does.
  EXPECT_EQ(r.lineEnd(), '\r');
  // True when a whole line is already in the buffer, so that the next readLine needs no new bytes.
  // Further down only "line tw" is left, which has no end yet.
  EXPECT_TRUE(r.hasLine());
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "b");
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "line one");
  EXPECT_FALSE(r.hasLine());
  EXPECT_EQ(r.pending(), "line tw");
  p.write("o\nxyz");
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "line two");
  r.dropPending(2);
  EXPECT_EQ(r.pending(), "z");
  // Asks for more than the one byte that is left: the reader ends up empty and does not go below
  // that.
  r.dropPending(2);
  EXPECT_EQ(r.pending(), "");
}

TEST(LineReader, TimeOutIsNotALine) {
  Pair p;
  p.write("partial");
  LineReader r;
  // The bytes read so far stay in the reader. A caller may try again and gets the whole line, not
  // just its second half.
  EXPECT_EQ(r.readLine(p.a, 50), LineReader::Result::Timeout);
  p.write(" line\n");
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "partial line");
}

TEST(LineReader, LimitOfALine) {
  // Exactly the limit with its end is one line; one byte more fills the
  // reader without an end, and the rest reads as the next line.
  Pair p;
  // The two lines together are larger than twice the limit, more than a socket may hold unread, so
  // they are sent while the test reads.
  std::thread writer([&] {
    sendAll(p.b, std::string(kLineLimit, 'a') + "\n" + std::string(kLineLimit + 1, 'b') + "\n");
  });
  LineReader r;
  ASSERT_EQ(r.readLine(p.a, 5000), LineReader::Result::Line);
  EXPECT_EQ(r.line().size(), kLineLimit);
  // Full hands out the bytes it has, exactly the limit, and moves past them. A caller must not
  // treat the next line as the start of something new.
  ASSERT_EQ(r.readLine(p.a, 5000), LineReader::Result::Full);
  EXPECT_EQ(r.line(), std::string(kLineLimit, 'b'));
  ASSERT_EQ(r.readLine(p.a, 5000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "b");
  writer.join();
}

TEST(LineReader, LinesAroundTheReadSizesSurviveGrowthAndCompaction) {
  // The reader's buffer starts small and grows while reads fill it; pending
  // bytes move to its front before each read. Lines at and around those
  // sizes, each with a member's bytes behind it, come back byte for byte.
  const size_t lengths[] = {0, 1, 4095, 4096, 4097, 8191, 8192, 30000, 65535, 65536, 65537, 70000, 3};
  std::string stream;
  // The letters step by 7 through the alphabet and start at i, so a lost, doubled or swapped piece
  // changes the text. No line end occurs in it, which leaves the ends added below as the only
  // ones.
  auto lineOf = [](size_t n, size_t i) {
    std::string line(n, '\0');
    for (size_t k = 0; k < n; ++k) line[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    return line;
  };
  // Line i is followed by i * 1000 bytes that have no end of their own; the next line starts right
  // behind them.
  for (size_t i = 0; i < std::size(lengths); ++i) stream += lineOf(lengths[i], i) + "\n" + lineOf(i * 1000, i + 1);
  Pair p;
  std::thread writer([&] { sendAll(p.b, stream); });
  LineReader r;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    ASSERT_EQ(r.readLine(p.a, 5000), LineReader::Result::Line) << i;
    ASSERT_EQ(r.line(), lineOf(lengths[i], i)) << "line " << i;
    std::string member;
    // Alternates with readLine on the same reader, so the two must agree on where the pending
    // bytes begin after every growth of the buffer.
    ASSERT_EQ(readExact(p.a, r, i * 1000, 5000,
                        [&](const char* d, size_t n) {
                          member.append(d, n);
                          return true;
                        }),
              Io::Ok);
    ASSERT_EQ(member, lineOf(i * 1000, i + 1)) << "member " << i;
  }
  writer.join();
}

TEST(ReadExact, TakesPendingBytesFirstThenTheSocket) {
  Pair p;
  p.write("300-Length 10 \"db\" \"m\" \"0\"\n0123");
  LineReader r;
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  // 4 of the 10 bytes are pending already, so exactly 6 may be taken from what follows. One more
  // would eat into the CRC line.
  p.write("456789300-CRC 0x0\n");
  std::string data;
  ASSERT_EQ(readExact(p.a, r, 10, 1000, [&](const char* d, size_t n) { data.append(d, n); return true; }), Io::Ok);
  EXPECT_EQ(data, "0123456789");
  ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
  EXPECT_EQ(r.line(), "300-CRC 0x0");
}

// The member and the lines after it mostly come in one read: the member is
// taken from the pending bytes alone and the CRC line stays for readLine; a
// sink that refuses them still moves the reader past them.
TEST(ReadExact, AMemberWithinThePendingBytesLeavesTheLinesAfterIt) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "taken");
    Pair p;
    p.write("300-Length 10 \"db\" \"m\" \"0\"\n0123456789300-CRC 0x0\n");
    LineReader r;
    ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
    std::string data;
    uint64_t got = 0;
    // Both rounds deliver the same 10 bytes to the sink and count them; only its answer differs.
    // Error therefore does not mean that the reader is out of step.
    Io io = readExact(p.a, r, 10, 1000, [&](const char* d, size_t n) { data.append(d, n); return !refuse; }, &got);
    EXPECT_EQ(io, refuse ? Io::Error : Io::Ok);
    EXPECT_EQ(data, "0123456789");
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(r.pending(), "300-CRC 0x0\n");
  }
}

// The separator decides for the 2xx and 3xx codes: "200-" ends a reply while "200 " is data, and
// "300-" is a head while "300 " is data. Codes from 400 on end the reply with either separator. A
// line without a full code is Short.
TEST(ReplyLines, ClassifiedAsAListingReaderTakesThem) {
  struct Case {
    const char* line;
    LineKind kind;
  } cases[] = {
      {"20", LineKind::Short},
      {"200-CONT executed.", LineKind::End},
      {"200 Version: x", LineKind::Data},
      {"300-Contents of Database lib1.kvo", LineKind::Head},
      {"300 a.htm", LineKind::Data},
      {"310-Failed to unzip x y", LineKind::Head},
      {"348 \"n\" \"d\" 1 2", LineKind::Data},
      {"400-File \"x\" not found", LineKind::End},
      {"577 Library \"x\" is being updated.", LineKind::End},
      {"500 Access denied.", LineKind::End},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyLine(c.line), c.kind) << c.line;
  ReplyLine r = parseReplyLine("577 Library \"x\" is being updated.");
  EXPECT_EQ(r.code, 577);
  EXPECT_EQ(r.separator, ' ');
  EXPECT_EQ(r.text, "Library \"x\" is being updated.");
}

TEST(ReplyLines, FormatRefusesLineEndsAndOverlongText) {
  EXPECT_EQ(formatReplyLine(200, '-', "CONT executed."), "200-CONT executed.\n");
  EXPECT_FALSE(formatReplyLine(300, ' ', "a\nb"));
  // The limit counts the whole line: 3 digits, the separator and the line feed make 5. With limit
  // - 5 characters the line is exactly full, with one more it is refused.
  EXPECT_TRUE(formatReplyLine(300, ' ', std::string(kReplyLineLimit - 5, 'x')));
  EXPECT_FALSE(formatReplyLine(300, ' ', std::string(kReplyLineLimit - 4, 'x')));
}

TEST(CommandLines, ArgumentsAreQuotedAsTheDaemonReadsThem) {
  struct Case {
    std::vector<std::string> args;
    const char* wire;
  } cases[] = {
      {{"lib1"}, "CONT lib1\n"},
      {{"lib1.kvo", "*.htm"}, "CONT \"lib1.kvo\" \"*.htm\"\n"},
      {{"say \"hi\""}, "CONT \"say \\\"hi\\\"\"\n"},
      {{""}, "CONT \"\"\n"},
      {{"\"[My label]\""}, "CONT \"[My label]\"\n"},  // a caller's own quoting is not doubled
  };
  for (const Case& c : cases) {
    // The line comes with its line feed, ready to send. It is cut off again before parsing,
    // because the parser takes a line without its end.
    auto line = buildCommandLine("CONT", c.args);
    ASSERT_TRUE(line) << c.wire;
    EXPECT_EQ(*line, c.wire);
    // The daemon's side reads back what was meant.
    CommandLine parsed = parseCommandLine(line->substr(0, line->size() - 1));
    EXPECT_EQ(parsed.name, "CONT");
    std::vector<std::string> expected = c.args;
    // The one case where the text read back differs from the text given: the caller's quotes were
    // used as the argument's own.
    if (c.args[0] == "\"[My label]\"") expected = {"[My label]"};
    EXPECT_EQ(parsed.args, expected);
  }
}

TEST(CommandLines, NoArgumentCanEndOrSplitTheLine) {
  // The last text needs its length of 3, otherwise it would end at the zero byte and be the
  // harmless argument "a".
  for (std::string bad : {std::string("a\nQUIT"), std::string("a\rb"), std::string("a\0b", 3)}) {
    BuildError why;
    std::string error;
    EXPECT_FALSE(buildCommandLine("RETR", {"lib", bad}, &why, &error));
    EXPECT_EQ(why, BuildError::BadArgument);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CommandLines, LengthLimitCountsTheBlanks) {
  // "CONT " + argument = exactly the limit.
  std::string arg(kCommandLimit - 5, 'a');
  auto ok = buildCommandLine("CONT", {arg});
  ASSERT_TRUE(ok);
  // The limit applies to the line without its line feed, hence one more byte in the result.
  EXPECT_EQ(ok->size(), kCommandLimit + 1);
  BuildError why;
  EXPECT_FALSE(buildCommandLine("CONT", {arg + "a"}, &why));
  EXPECT_EQ(why, BuildError::TooLong);
}

TEST(CommandLines, NamesAreCaseInsensitiveArgumentsKeepTheirCase) {
  CommandLine c = parseCommandLine("quit Now please");
  EXPECT_EQ(c.name, "QUIT");
  EXPECT_EQ(c.args, (std::vector<std::string>{"Now", "please"}));
  // A line of blanks is no error; it gives an empty name, which callers have to expect.
  EXPECT_TRUE(parseCommandLine("   ").name.empty());
}

TEST(Greeting, FieldsAndUnsetValues) {
  EXPECT_EQ(formatGreeting({"vexadaemon", "KVO 123", "R11A", "My daemon"}),
            "200 VEZ vexadaemon \"KVO 123\" R11A \"My daemon\"\n");
  // Unset words must not leave a gap, or the fields behind them would move up when the line is
  // split. The comment stands last and may stay empty.
  EXPECT_EQ(formatGreeting({}), "200 VEZ unknown \"unknown\" unknown \"\"\n");
  EXPECT_EQ(formatVersionLine({"vexadaemon", "1", "R10C", ""}), "200 Version: vexadaemon \"1\" R10C \"\"\n");
}

// A library line keeps printf's layout: fields padded to their widths,
// longer values whole.
TEST(Listing, LibraryLineInItsColumns) {
  // Besides a common line the rows hold values wider than their columns, the largest 32-bit
  // number, a time below 0 and texts with line ends.
  const struct {
    int level;
    const char* file;
    const char* code;
    unsigned id;
    uint64_t size;
    size_t entries;
    int64_t modified;
    const char* comment;
    bool published;
  } cases[] = {
      {0, "bench.kvo", "00", 21311, 83143, 6, 1797487400, "Benchmark [KVO-BEN 100 01/1]", false},
      {3, "a.kvo", "", 0, 0, 0, 0, "", true},
      {-1, "a-very-long-library-name.kvo", "KVO|x", 4294967295u, 123456789012ull, 1234567, -5, "say \"hi\"\\",
       true},
      {123456, "line\nbreak.kvo", "c\rd", 7, 1, 1, 9999999999, "two\nlines", false},
  };
  for (const auto& c : cases) {
    // The expected text is built from names already made fit for one line, while the function
    // under test gets them raw and has to do that itself.
    const std::string file = lineText(c.file), code = lineText(c.code);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "300   DB %5d \"%12s\"  \"%s|%u|%s|\" \t %8" PRIu64 " %5zu %10" PRId64 " %s %s\n", c.level,
                  file.c_str(), code.c_str(), c.id, file.c_str(), c.size, c.entries, c.modified,
                  listingArgument(c.comment).c_str(), c.published ? "TRUE" : "FALSE");
    EXPECT_EQ(formatLibraryLine(c.level, c.file, c.code, c.id, c.size, c.entries, c.modified, c.comment,
                                c.published),
              expected);
  }
}

TEST(Bulk, HeadsAndCrcLinesRoundTrip) {
  std::string head = formatRetrHead(1234, "lib1.kvo", "dir/a \"b\".htm", 7);
  EXPECT_EQ(head, "300-Length 1234 \"lib1.kvo\" \"dir/a \\\"b\\\".htm\" \"7\"\n");
  // Parsed without the line feed, as readLine would deliver it.
  auto h = parseLengthHead(head.substr(0, head.size() - 1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->length, 1234u);
  EXPECT_EQ(h->database, "lib1.kvo");
  EXPECT_EQ(h->member, "dir/a \"b\".htm");
  EXPECT_EQ(h->folderId, 7);
  // A head may name the library only; the member is then empty, and the head still counts as
  // valid.
  auto g = parseLengthHead("300-Length 99 \"lib\"");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->length, 99u);
  EXPECT_TRUE(g->member.empty());
  EXPECT_FALSE(parseLengthHead("300-Length abc \"lib\""));
  EXPECT_FALSE(parseLengthHead("300-CRC 0x1"));

  // The number is written without leading zeros, so 0x0badf00d has seven digits. The parser below
  // takes both this form and one filled up with zeros.
  EXPECT_EQ(formatCrcLine(0x0badf00d), "300-CRC 0xbadf00d\n");
  EXPECT_EQ(formatCrcLine(0), "300-CRC 0x0\n");
  EXPECT_EQ(formatCrcLine(0xffffffffu), "300-CRC 0xffffffff\n");
  // Names quoted whole; one that cannot stay on the line is left empty.
  EXPECT_EQ(formatRetrHead(0, "", "a\\b", 0), "300-Length 0 \"\" \"a\\\\b\" \"0\"\n");
  EXPECT_EQ(formatRetrHead(5, "lib", "a\nb", -1), "300-Length 5 \"lib\" \"\" \"-1\"\n");
  EXPECT_EQ(formatRetrHead(5, "\"lib 1\"", "m", 2), "300-Length 5 \"lib 1\" \"m\" \"2\"\n");
  EXPECT_EQ(parseCrcLine("300-CRC 0xbadf00d"), 0x0badf00du);
  // The result is optional, so a CRC of 0 stays different from a line that has no number.
  EXPECT_EQ(parseCrcLine("300-CRC 0x00000000"), 0u);
  EXPECT_FALSE(parseCrcLine("300-CRC"));
  // The published check value of CRC-32 for these nine digits, independent of zlib.
  EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
}

// The folded CRC takes whole 16-byte blocks from 64 bytes on and leaves the
// tail to zlib: every length around those edges, at odd starts and split
// anywhere, must give zlib's value.
TEST(ReplyFormats, CrcMatchesZlibAtEveryLengthStartAndSplit) {
  std::string bytes(4200, '\0');
  // A fixed start value gives the same bytes in every run, so a failing length can be repeated.
  // The unsigned product wraps around by design, and the higher bits are used because the low ones
  // of such a generator repeat quickly.
  uint32_t seed = 20;
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  auto zlibCrc = [](const char* p, size_t n) {
    return static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(p), uInt(n)));
  };
  for (size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{15}}) {
    // Every length below 300, then steps of 97. As 97 is odd, the larger lengths still pass
    // through all remainders of 16.
    for (size_t n = 0; n + start <= bytes.size(); n += (n < 300 ? 1 : 97)) {
      const char* p = bytes.data() + start;
      ASSERT_EQ(crc32Of(p, n), zlibCrc(p, n)) << "start " << start << " length " << n;
      for (size_t cut : {n / 3, n / 2 + 5}) {
        // For lengths below 9 the second cut lies past the end: 8 / 2 + 5 is 9. At 9 it falls on
        // the end, which tests an empty second part.
        if (cut > n) continue;
        // The CRC of the first part is passed in as the start of the second, as when a member
        // comes in several reads.
        ASSERT_EQ(crc32Of(p + cut, n - cut, crc32Of(p, cut)), zlibCrc(p, n)) << "length " << n << " cut " << cut;
      }
    }
  }
}

// A word that does not start as a number, or is negative, counts as 0. One that starts with digits
// but goes on otherwise, or exceeds the maximum, gives no value, so callers can tell the two
// apart.
TEST(UpdfileData, LengthWord) {
  EXPECT_EQ(parseUpdfileLength("10"), 10u);
  EXPECT_EQ(parseUpdfileLength("0"), 0u);
  EXPECT_EQ(parseUpdfileLength(""), 0u);
  EXPECT_EQ(parseUpdfileLength("abc"), 0u);
  EXPECT_EQ(parseUpdfileLength("-5"), 0u);
  EXPECT_EQ(parseUpdfileLength("10x"), std::nullopt);
  EXPECT_EQ(parseUpdfileLength("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(parseUpdfileLength(std::to_string(kUpdfileMaxBytes)), kUpdfileMaxBytes);
  EXPECT_EQ(parseUpdfileLength(std::to_string(kUpdfileMaxBytes + 1)), std::nullopt);
}

TEST(UpdfileData, DataAndEndLineExactly) {
  struct Case {
    const char* what;
    std::string afterLine;  // in the read that brought the line
    std::string later;      // sent afterwards
    bool closeAfter;
    UpdfileRead expected;
    const char* data;
  } cases[] = {
      {"all in one read", "abc200-UPDFILE END\n", "", false, UpdfileRead::Ok, "abc"},
      {"in pieces", "a", "bc200-UPD" "FILE END\n", false, UpdfileRead::Ok, "abc"},
      {"data holding a line feed", "a\n", "b200-UPDFILE END\n", false, UpdfileRead::Ok, "a\nb"},
      {"short body", "ab200-UPDFILE END\n", "", true, UpdfileRead::Closed, nullptr},
      {"long body", "abcdef200-UPDFILE END\n", "", true, UpdfileRead::BadEnd, nullptr},
      {"wrong end line", "abc200-UPDFILE EN!\n", "", false, UpdfileRead::BadEnd, nullptr},
      {"no end line", "abc", "", false, UpdfileRead::Timeout, nullptr},
  };
  // With a length of 3 the short body shows how the count rules: "ab2" is taken as data, the end
  // line then lacks one byte, and the close ends the wait. In the long body "def" stands where the
  // end line should start, which is a wrong end at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    p.write("UPDFILE annot.anx m 3\n" + c.afterLine);
    LineReader r;
    ASSERT_EQ(r.readLine(p.a, 1000), LineReader::Result::Line);
    // Sent only after the command line has been read, so these bytes cannot already be among the
    // pending ones.
    if (!c.later.empty()) p.write(c.later);
    if (c.closeAfter) p.closeWriter();
    std::string data;
    EXPECT_EQ(readUpdfileData(p.a, r, 3, data, 200), c.expected);
    // A null means that the data is not looked at, since a failed read promises nothing about it.
    if (c.data) {
      EXPECT_EQ(data, c.data);
    }
  }
}

TEST(UpdfileData, DeadlineEndsASlowSender) {
  Pair p;
  LineReader r;
  std::thread drip([&] {
    for (int i = 0; i < 10; ++i) {
      if (sendAll(p.b, "x") != Io::Ok) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  std::string data;
  // The bytes come 30 ms apart, well within the wait of 1000, so only the total of 100 can end the
  // read while the sender is still busy.
  EXPECT_EQ(readUpdfileData(p.a, r, 10, data, 1000, 100), UpdfileRead::Timeout);
  drip.join();
}

TEST(ListingLines, ExactFormatsOfTheDaemon) {
  // A folder's line has dashes in the columns a library fills with size and entries. Their widths
  // stay the same, so both kinds line up in one listing.
  EXPECT_EQ(formatNodeLine(1, 5, 1700000000, "Pump station"),
            "300  SUB     1            - S|5|-|\t\t\t-     - 1700000000 \"Pump station\"\n");
  EXPECT_EQ(formatLibraryLine(2, "ops.kvo", "EN", 77, 1234, 12, 1700000000, "Ops [AB 1]", false),
            "300   DB     2 \"     ops.kvo\"  \"EN|77|ops.kvo|\" \t     1234    12 1700000000 \"Ops [AB 1]\" FALSE\n");
  EXPECT_EQ(formatListLine("ops.kvo", 1234, 12, 1700000000, "Ops"),
            "300 \"      ops.kvo\"     1234    12 1700000000 Ops\n");
  EXPECT_EQ(formatSlistLine("127.0.0.1", 9239, ""), "300 127.0.0.1:9239 \n");
  EXPECT_EQ(formatContHead("ops.kvo"), "300-Contents of Database ops.kvo\n");
  EXPECT_EQ(formatContLine("a.htm", ""), "300 a.htm\n");
  EXPECT_EQ(formatContLine("a.htm", "a note"), "300 a.htm \"a note\"\n");
  EXPECT_EQ(formatContvHead("12"), "300-  Length       Method     Size Ratio CRC-32 12\n");
  // 80 of 120 is 66 percent after cutting the fraction, so the line shows 34%.
  EXPECT_EQ(formatContvLine(120, "Deflated", 80, 0x0badf00d, "a.htm", ""),
            "300      120     Deflated       80 34% 0badf00d a.htm\n");
  // The 12 counts the section's bytes with its line feed, but not the one that ends the line.
  EXPECT_EQ(formatIdretrLine("ops.kvo", "a.htm", "<h2>x</h2>\ny", true),
            "300 12 \"ops.kvo\" \"a.htm\"  <h2>x</h2>\ny\n");
  EXPECT_EQ(formatIdretrLine("ops.kvo", "a.htm", "", false), "300 0 \"ops.kvo\" \"a.htm\" \n");
}

// A quote opens a quoted word only at the start of a word; inside one it is an ordinary character.
// Within quotes a backslash frees a quote or another backslash and otherwise stays. A closing
// quote ends the word even when no blank follows, an open one runs to the end of the text, and a
// zero byte ends everything.
TEST(ListingLines, WordsAsTheArgumentReaderReadsThem) {
  struct {
    std::string_view text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"ops.kvo  12\t0 ", {"ops.kvo", "12", "0"}},
      {"\"a b\" 'c d' e", {"a b", "c d", "e"}},
      {"\"\" x", {"", "x"}},
      {R"("say \"hi\"" 'it\'s' "back\\slash" "\n")", {"say \"hi\"", "it's", "back\\slash", "\\n"}},
      {R"("ends with \\" next)", {"ends with \\", "next"}},
      {"\"open to the end", {"open to the end"}},
      {"\"ab\"cd ef", {"ab", "cd", "ef"}},
      {"a\"b c\"", {"a\"b", "c\""}},
      {std::string_view("one\0two", 7), {"one"}},
      {"tail\\", {"tail\\"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitWords(c.text), c.words) << c.text;
    // The same as the argument reader over a copy.
    std::string copy(c.text);
    // The argument reader moves the cursor along and returns null at the end. An empty quoted word
    // is not null, so the loop goes on past it.
    char* cursor = copy.data();
    std::vector<std::string> read;
    while (char* word = nextArgument(&cursor)) read.emplace_back(word);
    EXPECT_EQ(read, c.words) << c.text;
  }
}

TEST(ListingLines, StoredTextsNeverSplitTheLine) {
  // A comment or a name with a line end stays on its line, still readable.
  std::string line = formatListLine("a\nb.kvo", 1, 1, 1, "one\rtwo\nthree");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // The 4 skips the code and its blank. CR and LF each became a blank, and the quotes keep the
  // comment together as one word.
  EXPECT_EQ(splitWords(line.substr(4)).back(), "one two three");
  line = formatContLine("dir/with blank\n.htm", "");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(splitWords(line.substr(4)).front(), "dir/with blank .htm");
  // Comments are cut to their limit before quoting.
  EXPECT_EQ(formatNodeLine(0, 0, 0, std::string(3000, 'x')).size(), std::string("300  SUB     0            - S|0|-|\t\t\t-     -          0 ").size() + 1023 + 1);
}

// The share saved, in percent: 100 minus compressed * 100 / length, with the fraction of the
// division cut, so 2 of 3 gives 100 - 66 = 34. A 0 on either side gives 0, and data that grew
// gives a negative value.
TEST(ListingLines, CompressionRatio) {
  struct {
    uint64_t length, compressed;
    int ratio;
  } cases[] = {{0, 2, 0}, {10, 0, 0}, {100, 100, 0}, {100, 25, 75}, {3, 2, 34}, {10, 20, -100}};
  for (auto& c : cases) EXPECT_EQ(compressionRatio(c.length, c.compressed), c.ratio) << c.length << " " << c.compressed;
}

}  // namespace
}  // namespace kivo::vez
