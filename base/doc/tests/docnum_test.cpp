#include "base/doc/docnum.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(DocNumber, WorkedExampleRoundTrips) {
  auto name = docNumberToFilePattern("1/1551-ABC 123 4567/1 Uen", "A", "html");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "1_1551-ABC1234567_1Uen.A.html");

  std::string display, revision, extension;
  ASSERT_TRUE(formatDocNumber(*name, &display, &revision, &extension));
  EXPECT_EQ(display, "1/1551-ABC 123 4567/1 Uen");
  EXPECT_EQ(revision, "A");
  EXPECT_EQ(extension, "html");
}

TEST(DocNumber, FilePatternForms) {
  EXPECT_EQ(docNumberToFilePattern("  1/1551-ABC 123 4567/1 Uen", std::nullopt, ""),
            "1_1551-ABC1234567_1Uen..*");
  EXPECT_EQ(docNumberToFilePattern("1/1551-ABC 123 4567/1 UEN", "P1A/2", std::nullopt),
            "1_1551-ABC1234567_1Uen.P1A_2.");
  EXPECT_EQ(docNumberToFilePattern("1551-ABC 123", " R1A ", "HT ML"), "1551-ABC123.R1A.html");
  // A 'U' right behind a capital is part of the body, not a suffix.
  EXPECT_EQ(docNumberToFilePattern("1551-ABCUX 12", "", "sgm"), "1551-ABCUX12..sgm");
  EXPECT_FALSE(docNumberToFilePattern("ABC DEF", "A", "html"));
  EXPECT_FALSE(docNumberToFilePattern("1551-A@C 12", "A", "html"));
  EXPECT_FALSE(docNumberToFilePattern("1_1551-ABC", "A", "html"));
  EXPECT_FALSE(docNumberToFilePattern("   ", "A", "html"));
}

TEST(DocNumber, ParseMemberName) {
  DocNumberParts p;
  ASSERT_TRUE(parseDocNumber("1_15431-ABC123_1Uen..html", &p));
  EXPECT_EQ(p.prefix, "1");
  EXPECT_EQ(p.docClass, "15431");
  EXPECT_EQ(p.body, "ABC123/1");
  EXPECT_EQ(p.tail, "");
  EXPECT_EQ(p.language, "Uen");
  EXPECT_EQ(p.revision, "");

  ASSERT_TRUE(parseDocNumber("19082-CRA1191234-2Uen.B.sgm", &p));
  EXPECT_EQ(p.prefix, "");
  EXPECT_EQ(p.docClass, "19082");
  EXPECT_EQ(p.body, "CRA1191234");
  EXPECT_EQ(p.tail, "-2");
  EXPECT_EQ(p.revision, "B");

  // Without a language suffix nothing is cut off and no language is made up.
  ASSERT_TRUE(parseDocNumber("1551-ABC12.A.sgm", &p));
  EXPECT_EQ(p.docClass, "1551");
  EXPECT_EQ(p.body, "ABC12");
  EXPECT_EQ(p.language, "");

  // Named form: body up to the first ':'.
  ASSERT_TRUE(parseDocNumber("LZN:ABC.A.sgm", &p));
  EXPECT_EQ(p.docClass, "");
  EXPECT_EQ(p.body, "LZN:");

  EXPECT_FALSE(parseDocNumber("no-point-here", &p));
  EXPECT_FALSE(parseDocNumber("", &p));
}

TEST(DocNumber, FormatSplitsLongDigitRuns) {
  std::string display;
  ASSERT_TRUE(formatDocNumber("19082-CRA1191234Uen.A.sgm", &display, nullptr, nullptr));
  EXPECT_EQ(display, "190 82-CRA 119 1234 Uen");
  ASSERT_TRUE(formatDocNumber("1551-ABC1234Uen.A.sgm", &display, nullptr, nullptr));
  EXPECT_EQ(display, "1551-ABC 1234 Uen");
}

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
  ASSERT_TRUE(splitDottedNumber(std::string(80, 'x') + "." + std::string(20, 'y'), &f, &s, nullptr));
  EXPECT_EQ(f.size(), 63u);
  EXPECT_EQ(s.size(), 15u);
}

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
  EXPECT_FALSE(badDocNumber("1/1551-ABC 123 4567/1 Uen"));
  EXPECT_TRUE(badDocNumber("1/1551-ABC 123 4567/1. Uen"));
  EXPECT_TRUE(badDocNumber("123-456"));
  EXPECT_FALSE(badDocNumber("15 51-1"));  // blanks do not count
  EXPECT_TRUE(badDocNumber(""));
  EXPECT_TRUE(badDocNumber("1551-" + std::string(60, 'A')));
}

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

TEST(DocClass, KindNamesAndMemberKinds) {
  EXPECT_STREQ(docKindName(0), "ZUnknown");
  EXPECT_STREQ(docKindName(369), "ZUnknown");
  EXPECT_STREQ(docKindName(-1), "ZUnknown");
  EXPECT_STREQ(docKindName(1), "User Guide");
  EXPECT_STREQ(docKindName(294), "Technical Document");
  EXPECT_STREQ(docKindName(368), "Managed Object Model");
  EXPECT_EQ(docNumberKind("1_1551-ABC1234567_1Uen.A.html"), 18);
  EXPECT_EQ(docNumberKind("1_19082-CRA1191234Uen.A.html"), 11);
  EXPECT_EQ(docNumberKind("nopoint"), 0);
}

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
  EXPECT_FALSE(parseRevision("R1A", nullptr));
}

TEST(Revision, ReleaseState) {
  EXPECT_TRUE(isPreliminaryRevision("P1A"));
  EXPECT_TRUE(isPreliminaryRevision("Uen P1A"));
  EXPECT_FALSE(isPreliminaryRevision("P1A R1B"));
  EXPECT_FALSE(isPreliminaryRevision(""));

  EXPECT_TRUE(isReleased("", "R1A"));
  EXPECT_FALSE(isReleased("", "P1A"));
  EXPECT_TRUE(isReleased("X STA:REL", "P1A"));
  EXPECT_FALSE(isReleased("STA:PRE", "R1A"));
  EXPECT_FALSE(isReleased("STA:INT", "R1A"));
}

TEST(Library, FileTypeByExtension) {
  EXPECT_EQ(libraryFileType("lib.kvo"), 1);
  EXPECT_EQ(libraryFileType("LIB.KVO"), 1);
  EXPECT_EQ(libraryFileType("a.b.z"), 2);
  EXPECT_EQ(libraryFileType("x.Zip"), 3);
  EXPECT_EQ(libraryFileType("x.zdf"), 4);
  EXPECT_EQ(libraryFileType("x.zsw"), 5);
  EXPECT_EQ(libraryFileType("x.zgp"), 6);
  EXPECT_EQ(libraryFileType("x.ahx"), 0);
  EXPECT_EQ(libraryFileType("zip"), 0);
  EXPECT_EQ(libraryFileType("x.zip.bak"), 0);
}

}  // namespace
}  // namespace kivo
