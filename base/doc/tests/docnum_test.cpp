/*
 * Pins down how document numbers, class numbers, revisions and library file names are read and
 * written. Nearly all tests walk a table of inputs and expected results and stream the input into
 * the assertion, so a failing row names itself. Where a parser is expected to refuse a row, the
 * loop checks the return value and skips the output fields. The tests share no state and can run
 * in any order.
 */
#include "base/doc/docnum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {
namespace {

// Goes from the written number to the member name and back. '/' turns into '_' and the blanks
// vanish on the way there, so formatDocNumber has to put them back from the shape alone:
// "ABC1234567" becomes "ABC 123 4567".
TEST(DocNumber, WorkedExampleRoundTrips) {
  auto name = docNumberToFilePattern("1/1551-ABC 123 4567/1 Uen", "A", "html");
  // An assertion that ends the test is needed here, since the next line dereferences the optional.
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "1_1551-ABC1234567_1Uen.A.html");

  std::string display, revision, extension;
  ASSERT_TRUE(formatDocNumber(*name, &display, &revision, &extension));
  EXPECT_EQ(display, "1/1551-ABC 123 4567/1 Uen");
  EXPECT_EQ(revision, "A");
  EXPECT_EQ(extension, "html");
}

TEST(DocNumber, FilePatternForms) {
  struct Case {
    const char* number;
    // Optional, so that a row can tell a missing value from an empty one. The difference shows in
    // the extension: an empty one gives '*', a missing one leaves the name ending in its point. An
    // empty and a missing revision both leave nothing between the two points.
    std::optional<std::string_view> revision, extension;
    std::optional<std::string> name;  // nullopt: no member name
  };
  const Case cases[] = {
      {"  1/1551-ABC 123 4567/1 Uen", std::nullopt, "", "1_1551-ABC1234567_1Uen..*"},
      {"1/1551-ABC 123 4567/1 UEN", "P1A/2", std::nullopt, "1_1551-ABC1234567_1Uen.P1A_2."},
      {"1551-ABC 123", " R1A ", "HT ML", "1551-ABC123.R1A.html"},
      // A 'U' right behind a capital is part of the body, not a suffix.
      {"1551-ABCUX 12", "", "sgm", "1551-ABCUX12..sgm"},
      {"ABC DEF", "A", "html", std::nullopt},
      {"1551-A@C 12", "A", "html", std::nullopt},
      {"1_1551-ABC", "A", "html", std::nullopt},
      {"   ", "A", "html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(docNumberToFilePattern(c.number, c.revision, c.extension), c.name) << c.number;
}

// Shows where a member name is cut: the prefix ends at the first '_', the class at the hyphen, and
// a later '_' in the body reads back as '/'. A tail keeps its hyphen, as in "-2". A name without a
// point is refused.
TEST(DocNumber, ParseMemberName) {
  struct Case {
    const char* name;
    bool ok;
    DocNumberParts parts;  // prefix, class, body, tail, language, revision
  };
  const Case cases[] = {
      {"1_15431-ABC123_1Uen..html", true, {"1", "15431", "ABC123/1", "", "Uen", ""}},
      {"19082-CRA1191234-2Uen.B.sgm", true, {"", "19082", "CRA1191234", "-2", "Uen", "B"}},
      // Without a language suffix nothing is cut off and no language is made up.
      {"1551-ABC12.A.sgm", true, {"", "1551", "ABC12", "", "", "A"}},
      // Named form: body up to the first ':'.
      {"LZN:ABC.A.sgm", true, {"", "", "LZN:", "", "", "A"}},
      {"no-point-here", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so no field can carry over from the row before.
    DocNumberParts p;
    ASSERT_EQ(parseDocNumber(c.name, &p), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(p.prefix, c.parts.prefix) << c.name;
    EXPECT_EQ(p.docClass, c.parts.docClass) << c.name;
    EXPECT_EQ(p.body, c.parts.body) << c.name;
    EXPECT_EQ(p.tail, c.parts.tail) << c.name;
    EXPECT_EQ(p.language, c.parts.language) << c.name;
    EXPECT_EQ(p.revision, c.parts.revision) << c.name;
  }
}

// Seven digits in a row are shown as three and four ("1191234" as "119 1234") and the five-digit
// class as "190 82", while runs of four stay whole. The null pointers show that a caller may ask
// for the display form alone.
TEST(DocNumber, FormatSplitsLongDigitRuns) {
  struct Case {
    const char* name;
    const char* display;
  };
  const Case cases[] = {
      {"19082-CRA1191234Uen.A.sgm", "190 82-CRA 119 1234 Uen"},
      {"1551-ABC1234Uen.A.sgm", "1551-ABC 1234 Uen"},
  };
  for (const Case& c : cases) {
    std::string display;
    ASSERT_TRUE(formatDocNumber(c.name, &display, nullptr, nullptr)) << c.name;
    EXPECT_EQ(display, c.display) << c.name;
  }
}

// One point is enough for success, and the third part is then empty. Points at the start are
// skipped ("..a.b" gives "a" and "b"), but an empty part in the middle counts ("a..c").
TEST(DocNumber, SplitDottedNumber) {
  struct Case {
    const char* name;
    bool ok;
    const char *first, *second, *third;
  } cases[] = {
      {"a.b.c", true, "a", "b", "c"},
      {"a..c", true, "a", "", "c"},
      {"a.b", true, "a", "b", ""},
      {"a..", true, "a", "", ""},
      {"..a.b", true, "a", "b", ""},
      {"a", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string f, s, t;
    EXPECT_EQ(splitDottedNumber(c.name, &f, &s, &t), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(f, c.first) << c.name;
    EXPECT_EQ(s, c.second) << c.name;
    EXPECT_EQ(t, c.third) << c.name;
  }
  std::string f, s;
  // Overlong parts are cut, not refused: 80 characters come back as 63 and 20 as 15. A null third
  // pointer is accepted.
  ASSERT_TRUE(splitDottedNumber(std::string(80, 'x') + "." + std::string(20, 'y'), &f, &s, nullptr));
  EXPECT_EQ(f.size(), 63u);
  EXPECT_EQ(s.size(), 15u);
}

// The last word is split off only when it can be a revision: "Uen" and "123" stay with the number,
// whereas "R1A", "*" and a lone "U" come off. Without a split, work still receives the whole
// number and revision is empty.
TEST(DocNumber, SplitRevisionToken) {
  struct Case {
    const char* number;
    bool split;
    const char *work, *revision;
  } cases[] = {
      {"1/1551-ABC 123 Uen R1A", true, "1/1551-ABC 123 Uen", "R1A"},
      {"1/1551-ABC 123 Uen *  ", true, "1/1551-ABC 123 Uen", "*"},
      {"1/1551-ABC 123 Uen", false, "1/1551-ABC 123 Uen", ""},
      {"1/1551-ABC 123", false, "1/1551-ABC 123", ""},
      {"1/1551-ABC", false, "1/1551-ABC", ""},
      {"1551-ABC U", true, "1551-ABC", "U"},
  };
  for (const Case& c : cases) {
    std::string work, revision;
    EXPECT_EQ(splitRevisionToken(c.number, work, revision), c.split) << c.number;
    EXPECT_EQ(work, c.work) << c.number;
    EXPECT_EQ(revision, c.revision) << c.number;
  }
}

TEST(DocNumber, BadDocNumber) {
  struct Case {
    // A std::string rather than a plain pointer, because the last row is put together at run time:
    // 5 characters and 60 letters make 65.
    std::string text;
    bool bad;
  };
  const Case cases[] = {
      {"1/1551-ABC 123 4567/1 Uen", false},
      {"1/1551-ABC 123 4567/1. Uen", true},
      {"123-456", true},
      {"15 51-1", false},  // blanks do not count
      {"", true},
      {"1551-" + std::string(60, 'A'), true},
  };
  for (const Case& c : cases) EXPECT_EQ(badDocNumber(c.text), c.bad) << c.text;
}

// Class numbers are compared as text, so "00021" and "21" differ. Some rows check a class next to
// one with a kind of its own: 28423 gives 309, but 28424 falls to 311. Empty and all-zero input
// shares kind 366, and a class that fits nowhere gives 0.
TEST(DocClass, ClassNumberToKind) {
  struct Case {
    const char* docClass;
    int kind;
  } cases[] = {
      {"1553", 1},   {"15451", 2},  {"19082", 11}, {"1551", 18},  {"00692", 23},
      {"28423", 309}, {"0450", 357}, {"09802", 362}, {"19089", 367}, {"15554", 368},
      {"00021", 312}, {"21", 311},    // leading zeros count
      {"", 366},     {"0", 366},    {"00000", 366},
      {"00699", 363}, {"0999", 364}, {"18000", 294}, {"1", 294},
      {"28424", 311}, {"39999", 365}, {"3", 365},    {"4711", 0},    {"9", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(classNumberToKind(c.docClass), c.kind) << c.docClass;
}

// Kinds on either side of the named range, such as -1, 0 and 369, all get the same fallback name.
// The member rows tie in with the class table above: "1551" gives 18 there and "19082" gives 11.
TEST(DocClass, KindNamesAndMemberKinds) {
  struct Name {
    int kind;
    const char* name;
  };
  for (const Name& n : {Name{0, "ZUnknown"}, Name{369, "ZUnknown"}, Name{-1, "ZUnknown"}, Name{1, "User Guide"},
                        Name{294, "Technical Document"}, Name{368, "Managed Object Model"}})
    EXPECT_STREQ(docKindName(n.kind), n.name) << n.kind;
  struct Member {
    const char* name;
    int kind;
  };
  for (const Member& m : {Member{"1_1551-ABC1234567_1Uen.A.html", 18}, Member{"1_19082-CRA1191234Uen.A.html", 11},
                          Member{"nopoint", 0}})
    EXPECT_EQ(docNumberKind(m.name), m.kind) << m.name;
}

// The value attribute loses the blank of "154 31" while the label keeps it. The options are not in
// input order, and the 1553 behind the closing tag must not add a second option.
TEST(DocClass, DecClassOptions) {
  std::string xml =
      "<?xml version=\"1.0\"?><dec-classes>\n"
      "  <dc>1553</dc>\n"
      "  <dc>154 31</dc>\n"
      "  <dc>0</dc>\n"        // kind 366: left out
      "  <dc>4711</dc>\n"     // kind 0: left out
      "  <dc>1<b>x</b></dc>\n"  // not a class
      "  <dc>1543</dc>\n"
      "</dec-classes><dc>1553</dc>";
  EXPECT_EQ(decClassOptions(xml),
            "            <option value=\"1543\">Operating Instructions (1543)</option>\n"
            "            <option value=\"15431\">Operational Instruction (154 31)</option>\n"
            "            <option value=\"1553\">User Guide (1553)</option>\n");
  EXPECT_EQ(decClassOptions("<dec-classes></dec-classes>"), "");
  EXPECT_EQ(decClassOptions(""), "");
}

// Case does not matter, and the number may have up to three digits: 999 passes, 1000 fails. A
// digit behind the letter counts only for 'P': "P1A2" has sub 2, "R1A2" has 0.
TEST(Revision, ParseRevision) {
  struct Case {
    const char* text;
    bool ok;
    char kind;
    int number;
    char letter;
    int sub;
  } cases[] = {
      {"r10c", true, 'R', 10, 'C', 0}, {"P1A2", true, 'P', 1, 'A', 2},
      {"R1A2", true, 'R', 1, 'A', 0},  {"R999Z", true, 'R', 999, 'Z', 0},
      {"P12B", true, 'P', 12, 'B', 0}, {"X1A", false, 0, 0, 0, 0},
      {"R1000A", false, 0, 0, 0, 0},   {"RA", false, 0, 0, 0, 0},
      {"R1", false, 0, 0, 0, 0},       {"R1-", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Revision r;
    ASSERT_EQ(parseRevision(c.text, &r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.number, c.number) << c.text;
    EXPECT_EQ(r.letter, c.letter) << c.text;
    EXPECT_EQ(r.sub, c.sub) << c.text;
  }
  // Even a well-formed revision is refused when there is nowhere to put the result.
  EXPECT_FALSE(parseRevision("R1A", nullptr));
}

// With two revisions in the text the last one decides, so "P1A R1B" is not preliminary. A "STA:"
// mark in the category outranks the revision either way; the revision counts when the category is
// empty.
TEST(Revision, ReleaseState) {
  struct Preliminary {
    const char* text;
    bool preliminary;
  };
  for (const Preliminary& c : {Preliminary{"P1A", true}, Preliminary{"Uen P1A", true}, Preliminary{"P1A R1B", false},
                               Preliminary{"", false}})
    EXPECT_EQ(isPreliminaryRevision(c.text), c.preliminary) << c.text;

  struct Released {
    const char* category;
    const char* revision;
    bool released;
  };
  for (const Released& c : {Released{"", "R1A", true}, Released{"", "P1A", false}, Released{"X STA:REL", "P1A", true},
                            Released{"STA:PRE", "R1A", false}, Released{"STA:INT", "R1A", false}})
    EXPECT_EQ(isReleased(c.category, c.revision), c.released) << c.category << " " << c.revision;
}

// Only what follows the last point counts, in any case: "a.b.z" is type 2, "x.zip.bak" is 0, and a
// bare "zip" without a point is 0 as well.
TEST(Library, FileTypeByExtension) {
  struct Case {
    const char* name;
    int type;
  };
  const Case cases[] = {
      {"lib.kvo", 1}, {"LIB.KVO", 1}, {"a.b.z", 2}, {"x.Zip", 3}, {"x.zdf", 4},      {"x.zsw", 5},
      {"x.zgp", 6},   {"x.ahx", 0},   {"zip", 0},   {"x.zip.bak", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(libraryFileType(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace kivo
