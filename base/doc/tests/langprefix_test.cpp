/*
 * Pins down, by literal inputs and results, how language marks in names are treated: the bracketed
 * key of a title, a two-letter prefix before a slash, and a language suffix before the extension.
 * The suffix finder is checked first, then the functions that put a wildcard or another language
 * in its place.
 */
#include "base/doc/langprefix.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(LanguagePrefix, BracketKey) {
  EXPECT_EQ(bracketKey("Radio Network [en/ abc 1 23]"), "EN/ABC123");
  // The last bracket pair counts. The expected text is split in two literals because a "1"
  // directly after \xC9 would be read as part of the hex escape.
  EXPECT_EQ(bracketKey("Title [x] more [caf\xE9 1]"), "CAF\xC9" "1");
  EXPECT_EQ(bracketKey("Empty []"), std::nullopt);
  EXPECT_EQ(bracketKey("No brackets"), std::nullopt);
  EXPECT_EQ(bracketKey("Only close]"), std::nullopt);
}

TEST(LanguagePrefix, PrefixName) {
  EXPECT_EQ(skipTwoLetterPrefix("en/ABC"), "/ABC");
  EXPECT_EQ(skipTwoLetterPrefix("e1/ABC"), std::nullopt);
  EXPECT_EQ(skipTwoLetterPrefix("en"), std::nullopt);
  EXPECT_EQ(prefixName("en/abc", "JA"), "JA/ABC");
  EXPECT_EQ(prefixName("abc 12", "AE"), "AE/ABC 12");
  // Without a new prefix the old letters go but the slash stays, and nothing is upper-cased.
  EXPECT_EQ(prefixName("en/abc", nullptr), "/abc");
  EXPECT_EQ(prefixName("abc", nullptr), "abc");
}

TEST(LanguageSuffix, FindWildcardReplace) {
  const struct {
    const char* name;
    int result;
    size_t position;
    size_t length;
  } cases[] = {
      {"1553-ABC123Uen.html", 1, 12, 2},
      {"docUe.x.y", 1, 4, 1},
      {"docU12.html", 0, 0, 0},
      {"docUeng.html", 0, 0, 0},
      {"docU.html", 0, 0, 0},
      {"plain.html", 0, 0, 0},
      {"", -1, 0, 0},
  };
  for (const auto& c : cases) {
    size_t position = 0, length = 0;
    EXPECT_EQ(findLanguageSuffix(c.name, position, length), c.result) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
  EXPECT_EQ(wildcardLanguage("1553-ABC123Uen.html"), "1553-ABC123U*.html");
  EXPECT_EQ(wildcardLanguage("plain.html"), "plain.html");
  EXPECT_EQ(replaceLanguage("1553-ABC123Uen.html", "ja"), "1553-ABC123Uja.html");
  EXPECT_EQ(replaceLanguage("1553-ABC123Uen.html", nullptr), "1553-ABC123Uen.html");
  EXPECT_EQ(replaceLanguage("docU12.html", "ja"), "docU12.html");
}

}  // namespace
}  // namespace kivo
