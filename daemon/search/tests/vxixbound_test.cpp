// What a search may cost: hit lists that keep only the hits able to reach
// the answer give the very answer of lists that keep every hit, and a search
// past the bounds is given up with its one text instead of growing.
#include "daemon/search/vxix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "daemon/search/vxixwriter.h"

namespace kivo::daemon {
namespace {

const std::string kKana = "\xA4\xDD\xA4\xF3\xA5\xD7";

// "name[tokens]score..." of each hit, or "null/count".
std::string describe(Vxix& v, const std::string& expression, int maximum = 0) {
  const VxixHits* hits = v.evaluate(expression.c_str(), maximum);
  if (!hits) return "null/" + std::to_string(v.count()) + (v.tooMany() ? " too many" : "");
  std::string out;
  for (const VxixSearchResult& h : *hits) {
    out += h.name + "[" + h.tokens + "]";
    for (uint8_t s : h.score) out += " " + std::to_string(s);
    out += "; ";
  }
  return out;
}

// Entries of one kind, so that patterns over their letters match several.
std::vector<std::string> vocabulary(int kind) {
  std::vector<std::string> words;
  for (char letter : {'A', 'B', 'C'})
    for (int n = 0; n < 4; ++n) {
      std::string w = std::string(1, letter) + std::string(1, static_cast<char>('K' + n)) + std::to_string(n);
      switch (kind) {
        case kVxixNoCase: words.push_back(n % 2 ? w + " list" : w); break;
        case kVxixTopic: words.push_back(w + "|" + std::to_string(n + 1) + "." + std::to_string(n) + "|"); break;
        default: words.push_back(w);
      }
    }
  if (kind == kVxixFulltext) {
    words.push_back("AK" + kKana);  // an EUC-JP word that "A*" matches
    words.push_back(kKana);
  }
  return words;
}

std::string randomIndex(int kind, std::mt19937& rng, const std::vector<std::string>& words) {
  VxixWriter w(kind, 2);
  const int documents = 8;
  // Two documents share a name: hits are told apart by name.
  for (int i = 0; i < documents; ++i) w.addDocument("doc" + std::to_string(i == 7 ? 3 : i) + ".html", 4, 0);
  for (const std::string& word : words)
    for (int d = 0; d < documents; ++d)
      if (rng() % 3 == 0) w.addWord(word, static_cast<uint32_t>(d), 1 + rng() % 4);
  return w.build();
}

std::string randomTerm(std::mt19937& rng, const std::vector<std::string>& words) {
  const std::string& w = words[rng() % words.size()];
  switch (rng() % 4) {
    case 0: return w.substr(0, 1) + "*";
    case 1: return "*" + w.substr(1, 1) + "*";
    case 2: return "\"" + w + "\"";
    default: return w.substr(0, 2) + "*";
  }
}

std::string randomExpression(std::mt19937& rng, const std::vector<std::string>& words, int depth = 0) {
  if (depth > 2 || rng() % 3 == 0) return randomTerm(rng, words);
  std::string left = randomExpression(rng, words, depth + 1);
  switch (rng() % 5) {
    // A NOT and a juxtaposed AND take a word.
    case 0: return "(" + left + " !" + randomTerm(rng, words) + ")";
    case 1: return "(" + left + " " + randomTerm(rng, words) + ")";
    case 2: return "(" + left + " | " + randomExpression(rng, words, depth + 1) + ")";
    default: return "(" + left + " & " + randomExpression(rng, words, depth + 1) + ")";
  }
}

TEST(VxixBound, KeptHitsGiveTheAnswerOfEveryHit) {
  std::mt19937 rng(91);
  int searches = 0, found = 0;
  for (int kind : {kVxixFulltext, kVxixNoCase, kVxixRuns, kVxixGeneral, kVxixTopic}) {
    const std::vector<std::string> words = vocabulary(kind);
    for (int round = 0; round < 20; ++round) {
      const std::string bytes = randomIndex(kind, rng, words);
      auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
      ASSERT_TRUE(v);
      // A system set to EUC-JP compares the texts of its words; any other not.
      v->eucText(round % 2 == 0);
      for (int e = 0; e < 60; ++e, ++searches) {
        std::string expression = randomExpression(rng, words);
        if (kind == kVxixFulltext && rng() % 8 == 0) expression += " | " + kKana;
        for (int maximum : {0, 3}) {
          v->keepEveryHit(true);
          const std::string every = describe(*v, expression, maximum);
          v->keepEveryHit(false);
          ASSERT_EQ(describe(*v, expression, maximum), every) << "kind " << kind << ": " << expression;
          ASSERT_EQ(v->errorText().rfind("Expression error", 0), std::string::npos) << expression;
          if (maximum == 0 && every.rfind("null", 0) != 0) ++found;
        }
      }
    }
  }
  // Most searches find something: the comparison is of answers, not of nothing.
  EXPECT_GT(found, searches / 2);
}

// One document that holds forty words of each letter: an AND of one-letter
// prefixes has 40^n combinations of them.
std::string manyWordsIndex(int kind) {
  VxixWriter w(kind, 2);
  w.addDocument("big.html", 4, 0);
  w.addDocument("small.html", 4, 0);
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    for (int n = 0; n < 40; ++n) w.addWord(std::string(1, letter) + "W" + std::to_string(100 + n), 0);
  w.addWord("AW100", 1);
  w.addWord(kKana, 0);
  w.addWord(kKana, 1);
  return w.build();
}

std::string prefixes(int n, const char* join) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? join : "") + std::string(1, static_cast<char>('a' + i)) + "*";
  return out;
}

TEST(VxixBound, ManyPrefixesAnswerOrAreGivenUp) {
  const std::string fulltext = manyWordsIndex(kVxixFulltext), noCase = manyWordsIndex(kVxixNoCase);
  std::string manyWords;
  for (size_t i = 0; i <= Vxix::kMaxTerms; ++i) manyWords += "aw100 ";
  const struct {
    const std::string* index;
    std::string expression;
    const char* answer;  // the start of describe's text
  } cases[] = {
      // Only a document's first hit can be answered: one kept per AND.
      {&fulltext, prefixes(26, " "), "big.html[AW100 BW100 CW100 DW100 EW100"},
      {&fulltext, prefixes(26, " & "), "big.html[AW100 BW100"},
      {&fulltext, prefixes(26, " | "), "big.html[AW100 BW100"},
      {&fulltext, "(" + prefixes(13, " ") + ") !zw100", "null/0"},
      {&fulltext, prefixes(2, " ") + " !(" + prefixes(5, " ") + ")", "null/0"},
      {&fulltext, "a* !b*", "small.html[AW100 \"!b*\"]"},
      {&fulltext, "\"aw100 bw100\" c*", "big.html[AW100 BW100 CW100]"},
      // Texts of each hit kept: the texts, not their combinations.
      {&noCase, prefixes(26, " "), "big.html[AW100 | AW101 | AW102"},
      // EUC-JP words compare every combination's texts: past the bound.
      {&fulltext, prefixes(8, " ") + " " + kKana, "null/0 too many"},
      {&fulltext, manyWords, "null/0 too many"},
  };
  for (const auto& c : cases) {
    auto v = Vxix::NewVxix(c.index->data(), c.index->size(), "test.vxx");
    ASSERT_TRUE(v);
    v->eucText(true);
    const std::string got = describe(*v, c.expression);
    EXPECT_EQ(got.substr(0, std::string(c.answer).size()), c.answer) << c.expression;
    EXPECT_EQ(v->tooMany(), got.find("too many") != std::string::npos);
    if (v->tooMany()) {
      EXPECT_EQ(v->errorText(), Vxix::kTooManyText);
    }
    // The reader serves the next search as before.
    EXPECT_EQ(describe(*v, "aw100").substr(0, 9), "big.html[");
  }
}

// Two Latin-1 letters in a row read as an EUC-JP pair only where the
// system is set to EUC-JP: there an AND compares the words' texts, and a
// search holding such a word keeps every hit of every list.
TEST(VxixBound, LatinLettersAreEucTextOnlyOnAnEucSystem) {
  const std::string latin = "gr\xF6\xDF" "e";
  VxixWriter w(kVxixFulltext, 2);
  w.addDocument("umlaut.html", 4, 0);
  w.addDocument("ascii.html", 4, 0);
  w.addWord(Vxix::prepareWord(latin), 0);
  w.addWord("GROSSE", 1);
  for (uint32_t d : {0u, 1u}) w.addWord("SW100", d);
  const std::string bytes = w.build();
  const struct {
    bool euc;
    std::string expression;
    const char* answer;
  } cases[] = {
      {false, latin + " s*", "umlaut.html["},
      {false, "grosse s*", "ascii.html["},
      {false, latin + " | s*", "umlaut.html["},
      {true, latin + " s*", "null/0"},
      {true, "grosse s*", "ascii.html["},
  };
  for (const auto& c : cases) {
    auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
    ASSERT_TRUE(v);
    v->eucText(c.euc);
    SCOPED_TRACE(c.expression + (c.euc ? " on EUC-JP" : " on Latin-1"));
    for (int maximum : {0, 5}) {
      const std::string got = describe(*v, c.expression, maximum);
      EXPECT_EQ(got.substr(0, std::strlen(c.answer)), c.answer) << got;
    }
  }
}

// Words "W0000".."W1999", each in most of 120 documents: a pattern that
// matches every word walks a quarter million postings.
const std::string& everyWordIndex() {
  static const std::string bytes = [] {
    VxixWriter w(kVxixFulltext, 2);
    for (int d = 0; d < 120; ++d) w.addDocument("doc" + std::to_string(d) + ".html", 4, 0);
    for (int n = 0; n < 2000; ++n) {
      char word[8];
      std::snprintf(word, sizeof word, "W%04d", n);
      for (int d = 0; d < 120; ++d)
        if ((n + d) % 9 != 0) w.addWord(word, static_cast<uint32_t>(d));
    }
    return w.build();
  }();
  return bytes;
}

std::string repeated(const std::string& word, size_t n, const char* join = " ") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? join : "") + word;
  return out;
}

// Patterns that are not alike as texts, each matching every word.
const std::vector<std::string> kEveryWord = {"w*",   "w?*",  "w??*", "w???*", "?*",  "??*", "???*",
                                             "*?",   "*??",  "*???", "*w*",   "w*?", "w*??", "*0*"};

TEST(VxixBound, AWordAskedAgainIsWalkedOnce) {
  const std::string& bytes = everyWordIndex();
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
  ASSERT_TRUE(v);
  for (int maximum : {0, 5, 500}) {
    for (const std::string& word : {std::string("?*"), std::string("w1*"), std::string("w0042")}) {
      SCOPED_TRACE(word + " maximum " + std::to_string(maximum));
      describe(*v, word, maximum);
      const size_t once = v->walkedSteps();
      ASSERT_GT(once, 0u);
      // AND, OR, and both in groups, with another word between.
      const std::string asked[] = {repeated(word, Vxix::kMaxTerms), repeated(word, Vxix::kMaxTerms, " & "),
                                   repeated(word, 64, " | "),
                                   "(" + repeated(word, 40) + ") | (w0007 " + repeated(word, 40) + ")"};
      for (const std::string& expression : asked) {
        SCOPED_TRACE(expression.substr(0, 40));
        // Looked up apart, the word is walked again and again, past the
        // budget where it matches every word.
        v->shareLookups(false);
        const std::string apart = describe(*v, expression, maximum);
        const size_t walkedApart = v->walkedSteps();
        const bool refusedApart = v->tooMany();
        v->shareLookups(true);
        const std::string shared = describe(*v, expression, maximum);
        if (!refusedApart) {
          EXPECT_EQ(shared, apart);
        }
        EXPECT_FALSE(v->tooMany());
        // Once for the word, and the other word's few steps.
        EXPECT_LE(v->walkedSteps(), once + 500);
        EXPECT_TRUE(walkedApart > 30 * once || refusedApart) << walkedApart;
      }
    }
  }
}

// The count that answers a maximum holds a document list for each word
// still to be joined: nested, every word's at once. Past the search's memory
// bound the search is given up, as the hit lists would be, instead of
// holding them all.
TEST(VxixBound, CountingListsAreHeldToTheSearchsMemory) {
  constexpr uint32_t kDocuments = 200000;  // 128 lists of them pass kMaxSearchBytes
  static_assert(size_t{kDocuments} * sizeof(uint32_t) * Vxix::kMaxTerms > Vxix::kMaxSearchBytes);
  VxixWriter w(kVxixFulltext, 2);
  for (uint32_t d = 0; d < kDocuments; ++d) {
    w.addDocument("d" + std::to_string(d) + ".html", 4, 0);
    w.addWord("PUMP", d);
  }
  w.addWord("VALVE", 7);
  const std::string bytes = w.build();
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
  ASSERT_TRUE(v);
  std::string nested = "pump";
  for (size_t i = 1; i < Vxix::kMaxTerms; ++i) nested = "pump | (" + nested + ")";
  EXPECT_EQ(describe(*v, nested, 5), "null/0 too many");
  // Few lists at once are counted as ever.
  EXPECT_EQ(describe(*v, "pump | (pump | valve)", 5), "null/" + std::to_string(kDocuments));
  EXPECT_EQ(describe(*v, repeated("pump", Vxix::kMaxTerms, " | "), 5), "null/" + std::to_string(kDocuments));
}

TEST(VxixBound, WalksPastTheBudgetAreGivenUp) {
  const std::string& bytes = everyWordIndex();
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
  ASSERT_TRUE(v);
  ASSERT_GT(v->walkBudget(), Vxix::kMinWalkSteps);
  const struct {
    size_t patterns;
    bool answered;
  } cases[] = {{1, true}, {3, true}, {6, true}, {kEveryWord.size(), false}};
  for (const auto& c : cases)
    for (int maximum : {0, 50}) {
      std::string expression;
      for (size_t i = 0; i < c.patterns; ++i) expression += (i ? " " : "") + kEveryWord[i];
      SCOPED_TRACE(expression + " maximum " + std::to_string(maximum));
      const std::string got = describe(*v, expression, maximum);
      EXPECT_EQ(v->tooMany(), !c.answered) << got.substr(0, 80);
      EXPECT_LE(v->walkedSteps(), v->walkBudget() + 1);
      if (!c.answered) {
        EXPECT_EQ(v->errorText(), Vxix::kTooManyText);
      }
    }
  // The reader serves the next search as before.
  EXPECT_EQ(describe(*v, "w0042").substr(0, 10), "doc0.html[");
  EXPECT_FALSE(v->tooMany());
}

TEST(VxixBound, AStopCheckEndsTheWalk) {
  const std::string& bytes = everyWordIndex();
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
  ASSERT_TRUE(v);
  int asked = 0;
  v->setStop([&] { return ++asked >= 2; });
  EXPECT_EQ(v->evaluate("?* w*", 0), nullptr);
  EXPECT_TRUE(v->stopped());
  EXPECT_FALSE(v->tooMany());
  EXPECT_EQ(asked, 2);
  EXPECT_LE(v->walkedSteps(), 2 * Vxix::kStopInterval);
  v->setStop(nullptr);
  EXPECT_NE(v->evaluate("?* w*", 0), nullptr);
  EXPECT_FALSE(v->stopped());
}

}  // namespace
}  // namespace kivo::daemon
