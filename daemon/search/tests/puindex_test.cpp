// PU-index records: line reading, field matching and the record walk with
// its counters.
#include <gtest/gtest.h>

#include "daemon/search/puindex.h"
#include "daemon/archive/tests/ziptestutil.h"
#include "tools/puwriter.h"

namespace kivo::daemon {
namespace {

// A PU line: the text, padded with blanks so that ext stands at columns
// 118-120, and more blanks up to width.
std::string puLine(const std::string& text, const std::string& ext = "DOC", size_t width = 130) {
  std::string line = text;
  line.resize(kPuExtensionPos, ' ');
  line += ext;
  line.resize(std::max(width, line.size()), ' ');
  return line;
}

std::string record(const std::string& line) { return tools::puRecord(line); }

TEST(PuLine, ParseTable) {
  struct Case {
    std::string line;
    bool ok;
    std::vector<std::string> fields;
  } cases[] = {
      {puLine("BLK1 PFX/CAA 123 45 MAR1 R1A ADJ"), true, {"BLK1", "PFX", "CAA", "123", "45", "MAR1", "R1A", "ADJ"}},
      // A long Caa token ending in a digit is split into Caa and Ind1.
      {puLine("BLK2 PFX/CAA1234567 45 MAR R1A ADJ"), true, {"BLK2", "PFX", "CAA", "1234567", "45", "MAR", "R1A", "ADJ"}},
      // A revision far behind Ind2 leaves Marshal empty.
      {puLine("BLK3 PFX/CAA 123 45         R2B ADJ"), true, {"BLK3", "PFX", "CAA", "123", "45", "", "R2B", "ADJ"}},
      // Tokens before the '/' are pending; the last one is the Prefix.
      {puLine("BLK4 XX PFX / CAA 1 2 M R A"), true, {"BLK4", "PFX", "CAA", "1", "2", "M", "R", "A"}},
      {puLine("BLK5 / CAA 1 2 M R A"), true, {"BLK5", "", "CAA", "1", "2", "M", "R", "A"}},
      // "/--" stands for an empty field.
      {puLine("BLK6 PFX/CAA /--- 2 M R A B"), true, {"BLK6", "PFX", "CAA", "", "2", "M", "R", "A"}},
      // Ind1 and Ind2 must begin with a digit.
      {puLine("BLK7 PFX/CAA X1 2 M R A"), false, {}},
      // Too short, no letter first, blank in the extension, too few fields.
      {puLine("BLK8 PFX/CAA 1 2 M R A", "DOC", 119).substr(0, 119), false, {}},
      {puLine("1BLK PFX/CAA 1 2 M R A"), false, {}},
      {puLine("BLK9 PFX/CAA 1 2 M R A", "D C"), false, {}},
      {puLine("BLKA PFX/CAA 1 2"), false, {}},
  };
  for (const Case& c : cases) {
    PuLine line;
    ASSERT_EQ(parsePuLine(c.line, line), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(line.count, 8u);
    EXPECT_EQ(line.extension, c.line.substr(117, 3));
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(line.fields[i], c.fields[i]) << c.line << " field " << i;
  }
}

TEST(PuLine, SecondTokenAtTheExtensionGivesTheBlockAlone) {
  PuLine line;
  ASSERT_TRUE(parsePuLine(puLine("BLOCK1"), line));
  EXPECT_EQ(line.count, 1u);
  EXPECT_EQ(line.fields[0], "BLOCK1");
  EXPECT_EQ(puHitLine("lib.kvo", "pu.idx", line), "300 \"lib.kvo\" \"pu.idx\" DOC \"BLOCK1\" \n");
}

TEST(PuFieldMatcher, Table) {
  PuLine line;
  ASSERT_TRUE(parsePuLine(puLine("BLK1 PFX/CAA 123 45 MAR1 R1A ADJ"), line));
  struct Case {
    std::vector<std::string> values;
    bool match;
  } cases[] = {
      {{}, true},
      {{"blk1"}, true},
      {{"BLK1", "pfx", "caa"}, true},
      {{"BLK1", "PF"}, false},  // plain values compare whole
      {{"", "", "", "123"}, true},  // an empty value matches anything
      {{"blk*", "p?x"}, true},
      {{"blk*", "PFX", "CA"}, false},  // with one wildcard all are patterns: CA is not CAA
      {{"*", "*", "*", "*", "*", "*", "r1*", "ADJ"}, true},
      {{"BLK1", "PFX", "CAA", "123", "45", "MAR1", "R1B"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PuFieldMatcher(c.values).matches(line), c.match) << ::testing::PrintToString(c.values);
}

TEST(PuRecords, WalkCountsLinesAndStopsAtAnOverlongRecord) {
  std::string member = record(puLine("BLK1 PFX/CAA 123 45 MAR1 R1A ADJ")) + record("heading line, no PU line") +
                       record(puLine("BLK2 PFX/CAA 124 45 MAR2 R1A ADJ", "TXT", kPuLineMax)) +
                       record(puLine("BLK3 PFX/CAA 125 45 MAR3 R1A ADJ", "DOC", 200)) +  // ends the walk
                       record(puLine("BLK4 PFX/CAA 126 45 MAR4 R1A ADJ"));
  std::vector<std::string> hits;
  size_t lines = walkPuRecords(member, [&](const PuLine& l) {
    hits.push_back(puHitLine("lib.kvo", "pu.idx", l));
    return true;
  });
  EXPECT_EQ(lines, 2u);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1],
            "300 \"lib.kvo\" \"pu.idx\" TXT \"BLK2\" \"PFX\" \"CAA\" \"124\" \"45\" \"MAR2\" \"R1A\" \"ADJ\" \n");

  // Without a final NUL the last record still counts; a stop is reported.
  bool stopped = false;
  std::string unterminated = record(puLine("BLK1 PFX/CAA 123 45 MAR1 R1A ADJ"));
  unterminated.pop_back();
  EXPECT_EQ(walkPuRecords(unterminated + '\0' + unterminated, [](const PuLine&) { return false; }, &stopped), 1u);
  EXPECT_TRUE(stopped);
}

TEST(PuRecords, SampleLibraryIndex) {
  LogCapture log;
  auto zip = NewZipFile(std::string(KIVO_BIN_DIR) + "/libraries/install_r2b.kvo", 0, log.function());
  ASSERT_TRUE(zip) << log.text();
  const CentralHeader* member = zip->findMember("puindex.pui");
  ASSERT_TRUE(member);
  auto unzip = NewUnzip();
  ASSERT_EQ(unzip->extract(zip.get(), member, -1, -1), 1) << log.text();
  std::vector<PuLine> lines;
  walkPuRecords(std::string_view(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()),
                [&](const PuLine& l) {
                  lines.push_back(l);
                  return true;
                });
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].fields, (std::array<std::string, 8>{"ABC1", "ABD", "KVO", "110", "02", "M1", "R2B", "A1"}));
  EXPECT_EQ(lines[2].extension, "HTM");
  EXPECT_EQ(lines[5].fields[5], "");  // no marshal
  EXPECT_EQ(lines[5].fields[6], "R1A");
  EXPECT_EQ(lines[6].count, 1u);
  EXPECT_EQ(lines[6].fields[0], "ASM1");
}

}  // namespace
}  // namespace kivo::daemon
