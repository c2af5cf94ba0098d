/*
 * Covers ParamList, an ordered list of name and value pairs, and the getopt reader. The list tests
 * keep the pointers that set returns and later pass them to next or remove, so a pair must stay at
 * its address while others come and go. getopt keeps its place between calls, so a run over new
 * arguments has to begin with resetGetopt.
 */
#include "base/util/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// Shows content and order in one comparison. A pair without a value looks like one with an empty
// text here, since text() gives "" for both.
std::vector<std::string> walk(const ParamList& list) {
  std::vector<std::string> out;
  for (ParamPair* p = list.first(); p; p = list.next(p)) out.push_back(p->name + "=" + p->text());
  return out;
}

TEST(ParamList, SetReplacesInPlaceAndKeepsOrder) {
  ParamList list(true);
  EXPECT_EQ(list.first(), nullptr);
  ParamPair* ac = list.set("AC", "LINK");
  list.set("DB", "lib.kvo");
  // The name matches without regard to case, so the same pair is reused; it keeps its place and
  // its first spelling, "AC".
  EXPECT_EQ(list.set("ac", "BODY"), ac);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"AC=BODY", "DB=lib.kvo"}));
  EXPECT_EQ(list.find("db"), list.next(ac));
  EXPECT_EQ(list.next(list.find("DB")), nullptr);
  EXPECT_EQ(list.next(nullptr), nullptr);
  // Latin-1 letters fold too, and an empty name is a name.
  ParamPair* umlaut = list.set("\xC4X", "1");
  EXPECT_EQ(list.find("\xE4x"), umlaut);
  ParamPair* empty = list.set("", "2");
  EXPECT_EQ(list.find(""), empty);
  list.remove(umlaut);
  list.remove(empty);

  ParamList exact(false);
  exact.set("AC", "LINK");
  exact.set("ac", "BODY");
  EXPECT_EQ(walk(exact), (std::vector<std::string>{"AC=LINK", "ac=BODY"}));
  EXPECT_EQ(exact.find("Ac"), nullptr);
}

TEST(ParamList, NullValuesAndRemoval) {
  ParamList list(true);
  list.set("A", "1");
  ParamPair* b = list.set("B", std::nullopt);
  list.set("C", "3");
  EXPECT_FALSE(b->value.has_value());
  EXPECT_STREQ(b->text(), "");

  list.remove(b);
  EXPECT_EQ(walk(list), (std::vector<std::string>{"A=1", "C=3"}));
  list.remove(list.find("C"));  // the tail: appending still works after it
  list.set("D", "4");
  EXPECT_EQ(walk(list), (std::vector<std::string>{"A=1", "D=4"}));

  ParamList other;
  // Its name also occurs in the first list, so this shows that remove goes by the pair itself and
  // not by its name.
  ParamPair* foreign = other.set("A", "x");
  list.remove(foreign);  // not ours: nothing happens
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(other.size(), 1u);

  list.clear();
  EXPECT_EQ(list.first(), nullptr);
  // clear must reset the end of the list as well, or this pair would be linked behind one that is
  // gone.
  list.set("E", "5");
  EXPECT_EQ(walk(list), (std::vector<std::string>{"E=5"}));
}

struct GetoptCase {
  std::vector<std::string> args;
  const char* letters;
  std::string expected;  // options read, "(x)" for an option argument, '.' at the end
  std::string stderrText;
};

TEST(Getopt, Table) {
  const GetoptCase cases[] = {
      {{"-dv"}, "dv", "dv.", ""},
      {{"-d", "-v", "file"}, "dv", "dv.", ""},
      {{"-x"}, "dv", "?.", ": illegal option -- x\n"},
      {{"-:"}, "c:", "?.", ": illegal option -- :\n"},
      {{"--", "-d"}, "dv", ".", ""},
      {{"-", "-d"}, "dv", ".", ""},
      {{"file", "-d"}, "dv", ".", ""},
      {{"-cfile", "-d"}, "c:d", "c(file)d.", ""},
      {{"-dc", "conf", "rest"}, "c:d", "dc(conf).", ""},
      {{"-c"}, "c:", "?.", ": option requires an argument -- c\n"},
  };
  for (const GetoptCase& k : cases) {
    std::vector<char*> argv;
    std::vector<std::string> storage = k.args;
    storage.insert(storage.begin(), "prog");
    // Pointers are taken only once storage is complete, since inserting a string could move the
    // others.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    resetGetopt();
    testing::internal::CaptureStderr();
    std::string got;
    for (int c; (c = getopt(static_cast<int>(storage.size()), argv.data(), k.letters)) != -1;) {
      got += static_cast<char>(c);
      // For "-dc conf" the letter d has no argument and c has "conf", which gives "dc(conf)" and
      // then the closing dot. An argument left over from an earlier letter would show up here.
      if (getoptState().argument) got += std::string("(") + getoptState().argument + ")";
      // Ends the loop should getopt never return -1.
      ASSERT_LT(got.size(), 20u);
    }
    got += '.';
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.stderrText) << k.args[0];
    EXPECT_EQ(got, k.expected) << k.args[0];
  }
}

TEST(Getopt, IndexPointsAtFirstOperand) {
  std::string a0 = "prog", a1 = "-d", a2 = "file";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  resetGetopt();
  EXPECT_EQ(getopt(3, argv, "d"), 'd');
  EXPECT_EQ(getopt(3, argv, "d"), -1);
  // The program name is index 0 and "-d" is 1, so the first operand is 2.
  EXPECT_EQ(getoptState().index, 2);
}

}  // namespace
}  // namespace kivo
