// Product patterns, comment parts and date bounds of MSRCH and MPSRCH.
#include <gtest/gtest.h>

#include "daemon/search/productpattern.h"
#include "daemon/search/productsearch.h"

namespace kivo::daemon {
namespace {

TEST(ProductMatches, Table) {
  struct Case {
    const char* pattern;
    const char* subject;
    int result;
  } cases[] = {
      {"", "anything", 1},
      {nullptr, "anything", 1},
      {"ab", nullptr, 0},
      {"ab !cd", "x ab y", 1},
      {"ab !cd", "ab cd", 0},
      {"ab | cd & ef", "abcd", 0},  // (ab OR cd) AND ef
      {"ef & ab | cd", "cd", 1},    // (ef AND ab) OR cd
      {"ab cd", "cd-ab", 1},        // nothing between terms means AND
      {"abc | def", "Pump DE F 2005", 1},  // blanks of the subject are removed
      {"AB", "xaby", 1},            // case does not count
      {"\"a b\"", "a b", 0},        // a phrase with a blank never matches
      {"\"pump&valve\"", "pump & valve", 1},
      {"\"ab", "ab", -1},           // an unclosed quote alone
      {"ab \"cd", "ab", 1},         // ends with the result so far
      {"zz \"cd", "ab", 0},
      {"ab & \"cd", "ab", -1},      // an operator without a term behind it
      {"ab |", "ab", -1},
      {"ab & | cd", "ab", -1},
      {"   ", "ab", -1},
      {"& ab", "ab", 1},            // a leading '&' gives the term's value
      {"& zz", "ab", 0},
      {"| zz", "ab", 1},            // a leading '|' gives 1
      {"!", "ab", 0},               // '!' before nothing is false
      {"!!ab", "ab", 1},
      {"! | ab", "ab", 1},
      // '*' and '?' in a word: a wildcard pattern for a part of the subject
      {"install*", "Installation Guide [1553-KVO 110 02/1] 2026-01-05", 1},
      {"Install*", "Operations Manual [1553-KVO 110 01/1]", 0},
      {"1553*", "Installation Guide [1553-KVO 110 02/1]", 1},
      {"*guide", "Installation Guide", 1},
      {"inst*guide", "Installation Guide", 1},  // blanks of the subject are removed
      {"guide*inst", "Installation Guide", 0},
      {"pump?", "pumps", 1},
      {"pump?", "pump", 0},
      {"p?mp", "Pump", 1},
      {"*", "ab", 1},
      {"install* !r1a", "Installation Guide R1A", 0},
      {"install* | zz", "Installation Guide", 1},
      {"zz* | ab", "ab", 1},
      {"\"inst*\"", "Installation", 1},       // in a phrase too
  };
  for (const Case& c : cases)
    EXPECT_EQ(productMatches(c.pattern, c.subject), c.result)
        << (c.pattern ? c.pattern : "(null)") << " on " << (c.subject ? c.subject : "(null)");
}

TEST(DateBound, Table) {
  struct Case {
    const char* word;
    bool upper;
    std::optional<std::string> bound;
  } cases[] = {
      {"2005", false, "2005-01-01"},
      {"2005", true, "2005-12-31"},
      {"200502", true, "2005-02-31"},  // compared as text: any day of February passes
      {"20050215", false, "2005-02-15"},
      {"2005-02-15", false, "2005-01-01"},  // the '-' ends the number
      {"  2005 3", false, "2005-03-01"},
      {"x2005", false, std::nullopt},
      {"-1", true, std::nullopt},
      {"", false, std::nullopt},
      {"99", false, "0099-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(readDateBound(c.word, c.upper), c.bound) << c.word;
}

TEST(CommentParts, Table) {
  EXPECT_EQ(commentNamePart("Operations Manual PS-400 [1553-KVO 110 01/1]"), "Operations Manual PS-400");
  EXPECT_EQ(commentNamePart("No number   "), "No number");
  EXPECT_EQ(commentProductPart("Manual [1553-KVO 110 01/1]"), "1553-KVO 110 01/1");
  EXPECT_EQ(commentProductPart("Manual [ABC [x] y"), "ABC [x");
  EXPECT_EQ(commentProductPart("Manual [ABC 1"), "ABC 1");
  EXPECT_EQ(commentProductPart("a ] b [c"), "c");
  EXPECT_EQ(commentProductPart("Manual"), std::nullopt);
  EXPECT_EQ(msrchSubject("Manual", std::string("2005-01-02")), "Manual 2005-01-02");
  EXPECT_EQ(msrchSubject("Manual", std::nullopt), "Manual");
}

TEST(MpsrchFilter, Table) {
  const std::string comment = "Installation Guide PS-400 R2A [1553-KVO 110 02/1]";
  const std::optional<std::string> date = "2006-05-17";
  struct Case {
    std::string name, product;
    std::optional<std::string> from, to;
    std::string comment;
    std::optional<std::string> date;
    MpsrchFilter::Result result;
  } cases[] = {
      {"", "", {}, {}, comment, date, MpsrchFilter::kAccept},
      {"guide", "kvo", {}, {}, comment, date, MpsrchFilter::kAccept},
      {"kvo", "", {}, {}, comment, date, MpsrchFilter::kReject},     // the name part stops at '['
      {"", "guide", {}, {}, comment, date, MpsrchFilter::kReject},   // the product part is inside
      {"", "02/1 | 03/1", {}, {}, comment, date, MpsrchFilter::kAccept},
      {"\"x", "", {}, {}, comment, date, MpsrchFilter::kBadName},
      {"", "a &", {}, {}, comment, date, MpsrchFilter::kBadProduct},
      {"", "", "2006-01-01", {}, comment, date, MpsrchFilter::kAccept},
      {"", "", "2006-05-18", {}, comment, date, MpsrchFilter::kReject},
      {"", "", {}, "2006-05-17", comment, date, MpsrchFilter::kAccept},
      {"", "", {}, "2006-04-31", comment, date, MpsrchFilter::kReject},
      {"", "", "2006-01-01", {}, comment, std::nullopt, MpsrchFilter::kReject},
      {"zz", "zz", {}, {}, "", date, MpsrchFilter::kAccept},  // no comment: patterns not tested
      {"", "kvo", {}, {}, "Guide without number", date, MpsrchFilter::kReject},
  };
  for (const Case& c : cases) {
    MpsrchFilter f{c.name, c.product, c.from, c.to};
    EXPECT_EQ(f.accepts(c.comment, c.date), c.result) << c.name << "|" << c.product << "|" << c.comment;
  }
}

TEST(LibraryDateText, LocalDate) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(libraryDateText(int64_t(1136214245) * 1000000000), "2006-01-02");
}

}  // namespace
}  // namespace kivo::daemon
