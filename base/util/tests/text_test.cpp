/*
 * Runs the text helpers over small tables of inputs and expected results: word readers, quoting,
 * trimming, splitting, byte order, writers and environment expansion. The helper at the top drives
 * both word readers, so plain splitting and the quoting round trip share one loop. Several helpers
 * change their input in place, so the tests hand them copies of the table rows. The socket tests
 * run over local socket pairs, and the environment tests share a fixture that sets the variables.
 */
#include "base/util/text.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace kivo {
namespace {

// The line is taken by value because the readers write terminators into it and return pointers
// into the same buffer; each word is copied out before the next call.
std::vector<std::string> tokens(std::string line, char* (*reader)(char**) = nextToken) {
  std::vector<std::string> out;
  char* cursor = line.data();
  while (char* t = reader(&cursor)) out.emplace_back(t);
  EXPECT_EQ(*cursor, 0);  // the cursor rests on the terminator
  return out;
}

using Words = std::vector<std::string>;

// A quote opens a word only at its start, so it"s stays whole. A lone quote at the end gives one
// empty word, while blanks alone give no word.
TEST(Text, NextToken) {
  struct Case { std::string line; Words words; };
  const Case cases[] = {
      {"  \"two words\"  third", {"two words", "third"}},
      {"'word", {"word"}},
      {"it\"s one", {"it\"s", "one"}},
      {"\"a \\\"quoted\\\" b\" \\x", {"a \"quoted\" b", "\\x"}},
      {"'it\\'s' \"c:\\dir\"", {"it's", "c:\\dir"}},
      {"\"a\\\\b\"", {"a\\\\b"}},  // the configuration reader keeps "\\"
      {"x \"", {"x", ""}},
      {"\"unclosed rest", {"unclosed rest"}},
      {"caf\xE9\xA0s\tnext\r\n", {"caf\xE9\xA0s", "next"}},  // high bytes are no blanks
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(tokens(k.line), k.words);
  }
}

TEST(Text, QuoteArgumentRefusesLineBreaksAndZeroBytes) {
  // The length 3 is needed: without it the string would end at the zero byte and hold just "a".
  for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3), std::string("\n")}) {
    std::string error;
    EXPECT_FALSE(quoteArgument(bad, &error).has_value());
    EXPECT_NE(error.find("line feed"), std::string::npos);
  }
}

// Only a non-empty text of ASCII letters and digits goes out bare; the dot in lib.kvo is enough to
// bring quotes. An empty argument needs its two quotes, or the reader would see no word there.
TEST(Text, QuoteArgumentForms) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"abc123", "abc123"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"lib.kvo", "\"lib.kvo\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"c:\\dir\\", "\"c:\\\\dir\\\\\""},
      {"caf\xE9", "\"caf\xE9\""},
  };
  for (const Case& k : cases) EXPECT_EQ(quoteArgument(k.in).value_or("<refused>"), k.out) << k.in;
}

// Every argument that can be sent comes back unchanged from the daemon's
// word reader, however it mixes quotes, backslashes and blanks.
TEST(Text, QuoteArgumentRoundTrips) {
  const std::vector<std::string> args = {
      "plain", "", " ", "two words", "\"", "\\", "\\\"", "\"\\", "ends with \\", "'single'",
      "a\\\\b", "\\\"quoted\\\"", "tab\there", "*.kvo", "x\"y'z", "caf\xE9\xFF", "-", "\\n"};
  std::string line = "CMD";
  for (const std::string& a : args) line += " " + *quoteArgument(a);
  // nextToken would not do here: it leaves the backslashes that quoteArgument doubled as they are.
  Words got = tokens(line, nextArgument);
  // Stops the test on a wrong count, since the loop below indexes got[i + 1].
  ASSERT_EQ(got.size(), args.size() + 1);
  EXPECT_EQ(got[0], "CMD");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(got[i + 1], args[i]) << line;
}

// An unknown escape keeps both its characters, and a doubled backslash is such a case. A single
// backslash at the end stays too.
TEST(Text, UnescapeC) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a\\tb\\r\\n", "a\tb\r\n"},
      {"\\a\\b\\f\\v", "\a\b\f\v"},
      {"\\x\\\\", "\\x\\\\"},
      {"end\\", "end\\"},
  };
  for (Case k : cases) EXPECT_EQ(std::string(unescapeC(k.in.data())), k.out);
}

TEST(Text, TrimAndFlatten) {
  struct Trim { std::string in, out; };
  // A text of blanks alone keeps its first one: "\t " becomes "\t", not "".
  for (Trim k : {Trim{"   ", " "}, Trim{"\t ", "\t"}, Trim{"", ""}, Trim{" a b\n", "a b"}, Trim{"x", "x"}})
    EXPECT_EQ(std::string(trimBlanks(k.in.data())), k.out) << k.in;

  // The tab is dropped without a blank in its place, hence "linetwo"; two line feeds in a row make
  // one blank.
  EXPECT_EQ(flattenText("\nline one\n\nline\ttwo \n", 100), "line one linetwo");
  EXPECT_EQ(flattenText("ab \ncd", 100), "ab cd");
  EXPECT_EQ(flattenText("caf\xE9\x01", 100), "caf\xE9");
  // The size counts a terminator as a C buffer would: 4 leaves three characters and 0 leaves none.
  EXPECT_EQ(flattenText("abcdef", 4), "abc");
  EXPECT_EQ(flattenText("abc", 0), "");
  EXPECT_EQ(removeBlanks(" a b\tc\x7F" "d\xE9 ", 100), "abcd\xE9");
  // Here the limit counts the characters kept, with no place taken off for a terminator.
  EXPECT_EQ(removeBlanks("a b c d", 3), "abc");
}

TEST(Text, SmallParsers) {
  EXPECT_EQ(parseHex("1aF/x"), 0x1AFu);
  EXPECT_EQ(parseHex("x1"), 0u);
  // More than eight digits push the first ones out at the top.
  EXPECT_EQ(parseHex("123456789A"), 0x3456789Au);
  EXPECT_FALSE(endsWithPlus(""));
  EXPECT_TRUE(endsWithPlus("Title+"));
  EXPECT_FALSE(endsWithPlus("+Title"));

  struct Bars { std::string in, out; };
  // With a single bar the field runs to the end of the text; with none it is empty.
  for (Bars k : {Bars{"a|b|c", "b"}, Bars{"a||c", ""}, Bars{"a|b", "b"}, Bars{"none", ""}, Bars{"", ""}})
    EXPECT_EQ(std::string(fieldBetweenBars(k.in.data())), k.out) << k.in;
  EXPECT_STREQ(fieldBetweenBars(nullptr), "");

  EXPECT_EQ(splitFields("one||two", '|'), (Words{"one", "two"}));
  EXPECT_EQ(splitFields("|a|b|", '|'), (Words{"a", "b"}));
  EXPECT_EQ(splitFields("", '|'), Words{});
  // Two separators, one for the text after the last of them and one on top make 4, though
  // splitFields returns just two fields.
  EXPECT_EQ(countSplitFields("one||two", '|'), 4u);
  EXPECT_EQ(countSplitFields("a|b|", '|'), 3u);
  EXPECT_EQ(countSplitFields("abc", '|'), 2u);
  EXPECT_EQ(countSplitFields("", '|'), 1u);

  const unsigned char b[] = {0x34, 0x12, 0x56, 0x78};
  EXPECT_EQ(getU16le(b), 0x1234u);
  EXPECT_EQ(getU32be(b), 0x34125678u);
}

TEST(Text, SetDirPath) {
  EXPECT_EQ(setDirPath("/lib/docs"), "/lib/docs/");
  EXPECT_EQ(setDirPath("/lib/docs/"), "/lib/docs/");
  EXPECT_EQ(setDirPath("-"), "-");
  EXPECT_EQ(setDirPath(""), "");
  std::string longPath(400, 'x');  // no cut, whatever the length
  EXPECT_EQ(setDirPath(longPath).size(), 401u);
}

// Parts of any number and size leave in order, also when the socket takes
// them a piece at a time.
TEST(Text, GatheredSocketWrite) {
  // 8 and 9 lie on either side of the number of parts sockWrite holds without an allocation.
  for (size_t count : {0, 1, 8, 9, 40}) {
    std::vector<std::string> texts;
    std::vector<std::string_view> parts;
    std::string expected;
    for (size_t i = 0; i < count; ++i) texts.push_back(std::string(i % 3 == 0 ? 70000 : i, char('a' + i % 26)));
    // The views are taken once texts is complete, because a growing vector could move the strings
    // they point into.
    for (const std::string& t : texts) {
      parts.push_back(t);
      expected += t;
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string got;
    // The reader must run beside the writer: 40 parts come to more than 980000 bytes, and a send
    // that fills the socket's buffer waits until someone reads.
    std::thread reader([&] { got = test::recvBytes(sv[1], expected.size()); });
    EXPECT_EQ(sockWrite(sv[0], parts), static_cast<long>(expected.size())) << count;
    reader.join();
    EXPECT_TRUE(got == expected) << count << " parts: " << got.size() << " of " << expected.size() << " bytes";
    close(sv[0]);
    close(sv[1]);
  }
}

TEST(Text, SocketAndStreamWriters) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string big(200000, 'q');
  EXPECT_EQ(sockPrintf(sv[0], "%d %s\n", 200, "VEZ"), 8);
  char buf[16] = {};
  EXPECT_EQ(read(sv[1], buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "200 VEZ\n");
  close(sv[1]);
  // A closed peer is an error, not a SIGPIPE that ends the program.
  EXPECT_EQ(sockWrite(sv[0], big), -1);
  close(sv[0]);

  char out[8] = {};
  std::FILE* f = fmemopen(out, sizeof out, "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(putU32be(f, 0x01020304u));
  // Closing flushes the stream, so the four bytes are in the array before it is compared.
  std::fclose(f);
  EXPECT_EQ(std::string(out, 4), "\x01\x02\x03\x04");
}

class EnvVars : public ::testing::Test {
 protected:
  test::ScopedEnv env;
};

TEST_F(EnvVars, Expansion) {
  env.set("KIVO_T_DIR", "/data/kivo");
  env.set("KIVO_T_UP", "upper");
  env.unset("KIVO_T_UNSET");
  struct Case { std::string in, out; bool changed; };
  // A name without braces runs on to a slash, a backslash or a blank, so "x" right behind a name
  // needs the braces. An unset variable at the start becomes "." to keep "/lib" from meaning the
  // root; further on it just vanishes and the two slashes merge.
  const Case cases[] = {
      {"$KIVO_T_DIR//lib", "/data/kivo/lib", true},
      {"${KIVO_T_DIR}x/y", "/data/kivox/y", true},
      {"$KIVO_T_UNSET/lib", "./lib", true},
      {"a/$KIVO_T_UNSET/lib", "a/lib", true},
      {"\\$KIVO_T_DIR/x", "$KIVO_T_DIR/x", false},
      {"c:\\dir", "c:\\dir", false},
      {"$kivo_t_up/x", "upper/x", true},  // looked up upper-cased too
      {"${KIVO_T_DIR", "/data/kivo", true},
      {"plain", "plain", false},
      {"", "", false},
  };
  for (const Case& k : cases) {
    // Starts as the opposite of the expected value, so a call that never sets it fails.
    bool changed = !k.changed;
    EXPECT_EQ(expandEnvVars(k.in, &changed), k.out) << k.in;
    EXPECT_EQ(changed, k.changed) << k.in;
  }
}

TEST_F(EnvVars, VariablesNamingEachOtherDoNotLoop) {
  env.set("KIVO_T_A", "$KIVO_T_B");
  env.set("KIVO_T_B", "$KIVO_T_A");
  // An inserted value is not expanded again, so the text of the first variable comes out as it is.
  EXPECT_EQ(expandEnvVars("$KIVO_T_A/x"), "$KIVO_T_B/x");
  std::string value(5000, 'v');  // a long value is inserted whole
  env.set("KIVO_T_LONG", value);
  EXPECT_EQ(expandEnvVars("$KIVO_T_LONG/end"), value + "/end");
}

}  // namespace
}  // namespace kivo
