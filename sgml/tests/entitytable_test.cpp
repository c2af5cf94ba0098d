// Entity expansion into HTML text and the conversions back.
#include <gtest/gtest.h>

#include <string>

#include "sgml/entitytable.h"

namespace kivo::sgml {
namespace {

// Checks how entity references become HTML text and how text is turned back into references. The
// expand cases give source, size limit, result and the number of replacements, where -1 means
// failure with a key in the error text. Later tests cover the strict mode, entities added at run
// time, and the box drawing, escaping and in-place conversions, which treat unknown references
// differently.
TEST(EntityTable, Expand) {
  const struct {
    const char* source;
    size_t size;
    const char* output;
    int count;
    const char* key;  // expected failure
  } cases[] = {
      {"a&mdash;b", 100, "a-b", 1, nullptr},
      {"a < b", 100, "a &lt; b", 1, nullptr},
      {"R & D", 100, "R &amp; D", 1, nullptr},
      {"R&D", 100, "R&D", 0, nullptr},
      {"&#65;", 100, "A", 1, nullptr},
      {"&#8364; euro", 100, "&#8364; euro", 0, nullptr},
      {"&#0;x", 100, "&#0;x", 0, nullptr},
      {"&#x", 100, "&#x", 0, nullptr},
      {"&#x41; &#", 100, "&#x41; &#", 0, nullptr},
      {"&#x41; & b", 100, "&#x41; &amp; b", 1, nullptr},
      {"KVX&trade; pump", 100, "KVX(TM) pump", 1, nullptr},
      {"KVX&trade, pump", 100, "KVX(TM) pump", 1, nullptr},
      {"&nope. end", 100, "&nope; end", 1, nullptr},
      {"&nope;", 100, "&nope;", 0, nullptr},
      {"x&ge;y", 100, "x&gt;=y", 1, nullptr},
      {"&hellip;&hellip;&hellip;&hellip;", 10, ".........", -1, "entity/5"},
      {"abcdef<", 10, "abcdef", -1, "entity/1"},
      {"abcdef>", 10, "abcdef", -1, "entity/2"},
      {"abcdefg&", 10, "abcdefg", -1, "entity/5"},
  };
  for (const auto& c : cases) {
    auto table = newEntityTable(0);
    std::string out;
    EXPECT_EQ(table->expand(out, c.source, c.size), c.count) << c.source;
    EXPECT_EQ(out, c.output) << c.source;
    // The size counts one place beyond the text. Three "..." fill 9 of 10 and the fourth fails;
    // "abcdef" plus the four characters of "&lt;" makes 10 and fails too. What was written before
    // stays in the output.
    EXPECT_LT(out.size(), c.size) << c.source;
    if (c.key) {
      EXPECT_NE(std::string(table->errorText()).find(c.key), std::string::npos) << c.source;
    }
  }
}

// With strict names a bare "&" is dropped; "&#" that is no decimal
// reference is kept as in the other mode.
TEST(EntityTable, StrictNamesDropBareAmpersands) {
  auto table = newEntityTable(EntityTable::kStrictNames);
  std::string out;
  EXPECT_EQ(table->expand(out, "R & D &#x41; a&b.c", 100), 1);
  // The blanks on both sides of the dropped "&" remain, hence two in a row, and the "." that ended
  // the name becomes ";".
  EXPECT_EQ(out, "R  D &#x41; a&b;c");
}

// Adding a name again replaces its text, and an empty name is refused with null. A reset removes
// additions but keeps built-in names such as mdash.
TEST(EntityTable, ResetDropsAddedEntities) {
  auto table = newEntityTable(0);
  ASSERT_NE(table->add("kvo", "KVO library", nullptr, 0), nullptr);
  std::string out;
  EXPECT_EQ(table->expand(out, "&kvo;", 100), 1);
  EXPECT_EQ(out, "KVO library");
  EXPECT_EQ(table->lookup("kvo")->text, "KVO library");
  ASSERT_NE(table->add("kvo", "again", nullptr, 0), nullptr);
  EXPECT_EQ(table->lookup("kvo")->text, "again");
  EXPECT_EQ(table->add("", "x", nullptr, 0), nullptr);
  table->reset();
  EXPECT_EQ(table->lookup("kvo"), nullptr);
  EXPECT_NE(table->lookup("mdash"), nullptr);
}

TEST(EntityTable, BoxDrawingAndEscapes) {
  auto table = newEntityTable(EntityTable::kBoxDrawing);
  std::string out;
  EXPECT_EQ(table->expand(out, "&boxh;", 100), 1);
  EXPECT_EQ(out, "\x87");
  std::string back;
  ASSERT_EQ(table->escape8bit(&back, "\x87 a & b &amp; <x>\xa0", 100), 1);
  // The existing "&amp;" is not escaped twice, ">" stays as it is, and the byte A0 becomes a plain
  // blank.
  EXPECT_EQ(back, "&boxh; a &amp; b &amp; &lt;x> ");
  // A reference that does not fit is left out whole.
  ASSERT_EQ(table->escape8bit(&back, "ab\x87", 5), 1);
  EXPECT_EQ(back, "ab");
  EXPECT_EQ(table->escape8bit(nullptr, "x", 5), 0);
  EXPECT_NE(std::string(table->errorText()).find("entity/9"), std::string::npos);

  std::string decoded;
  EXPECT_EQ(table->decodeBasic(decoded, "a &lt; b & c", 100), 3);
  EXPECT_EQ(decoded, "a < b & c");
  // Tabs run to the next multiple of 8: "a" gets 7 blanks, and the tab after the line break gets
  // 8, since the column starts again. The carriage return is dropped.
  EXPECT_EQ(table->textToHtml("a\tb\r\n\tc&<", 9), "a       b\n        c&amp;&lt;");
  std::string inPlace = "&#65;&#9999;x&mdash;y&none;z&#;";
  table->expandInPlace(inPlace);
  // Unlike expand, this form removes references it cannot resolve, here 9999 and "none"; "&#;" has
  // no number and stays.
  EXPECT_EQ(inPlace, "Ax-yz&#;");
  EXPECT_EQ(table->expandImages(out, "x", 10), 0);
  EXPECT_NE(std::string(table->errorText()).find("entity/14"), std::string::npos);
}

}  // namespace
}  // namespace kivo::sgml
