/*
 * Runs ExprParser on search expressions and checks the printed tree, the error text and the root
 * node. The table tests give each case its own parser and go through setExpression, buildTree and
 * then root or errorText. The remaining tests check token reading, the hook that releases hits,
 * and very long or deeply nested input.
 */
#include "daemon/search/exprparser.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::daemon {
namespace {

struct ParseCase {
  const char* expression;
  const char* tree;   // printNode form, "" when the build fails
  const char* error;  // error text after a failed build
};

// A failed build comes back as "", so callers also check errorText.
std::string parse(ExprParser& p, const char* expression) {
  p.setExpression(expression);
  return p.buildTree() ? ExprParser::printNode(p.root()) : "";
}

TEST(ExprParser, ErrorTexts) {
  const ParseCase cases[] = {
      {"", "", "Missing token"},
      {"   \t ", "", "Missing token"},
      {"a &", "", "Missing factor after AND operator"},
      {"a |", "", "Missing factor after OR operator"},
      {"a | | b", "", "Missing factor after OR operator"},
      {"a & )", "", "Missing factor after AND operator"},
      {"a ! (b)", "", "Expected word after NOT operator"},
      {"a !", "", "Expected word after NOT operator"},
      {"a !(b|c)", "", "Expected word after NOT operator"},
      {"!", "", "Missing factor after NOT operator"},
      {"(a b", "", "Expected closing parenthesis, got "},
      {"(a (b))", "", "Expected closing parenthesis, got ("},
      {")", "", "Unexpected token )"},
      {"|a", "", "Unexpected token |"},
      {"&", "", "Unexpected token &"},
  };
  for (const ParseCase& c : cases) {
    ExprParser p;
    EXPECT_EQ(parse(p, c.expression), c.tree) << c.expression;
    EXPECT_EQ(p.errorText(), c.error) << c.expression;
    EXPECT_EQ(p.root(), nullptr) << c.expression;
  }
  // A parser that was never given an expression reports its own message, while one given ""
  // reports "Missing token".
  ExprParser p;
  EXPECT_EQ(p.buildTree(), 0);
  EXPECT_EQ(p.errorText(), "No expression defined, cannot build tree.");
}

// AND and OR bind equally and group from the left, so "a | b c" becomes ((a OR b) AND c). Words
// side by side mean AND. A leftover token that cannot continue the expression ends it without an
// error: "a ) b" and "a (b)" both give a.
TEST(ExprParser, Trees) {
  const ParseCase cases[] = {
      {"a", "a", ""},
      {"a b | c", "((a AND b) OR c)", ""},
      {"a | b c", "((a OR b) AND c)", ""},
      {"a & b | c & d", "(((a AND b) OR c) AND d)", ""},
      {"!a", "!a", ""},
      {"!!a", "!!a", ""},
      {"!(b)", "!b", ""},
      {"!(b|c)", "!(b OR c)", ""},
      {"a !b", "(a AND !b)", ""},
      {"a|!b", "(a OR !b)", ""},
      {"(a | b) !c", "((a OR b) AND !c)", ""},
      {"a ) b", "a", ""},
      {"a (b)", "a", ""},
      {"((a))", "a", ""},
      {"\"pump station\" | x", "(pump station OR x)", ""},
      {"\"a|b (c) & !d\"", "a|b (c) & !d", ""},
      {"pu\"mp st\"ation", "pump station", ""},
      {"a\\&b", "a&b", ""},
      {"a\\", "a", ""},
      {"\xA4\xB3\xA4\xF3 x", "(\xA4\xB3\xA4\xF3 AND x)", ""},
      {"a\xA0" "b", "a\xA0" "b", ""},
  };
  for (const ParseCase& c : cases) {
    ExprParser p;
    EXPECT_EQ(parse(p, c.expression), c.tree) << c.expression;
    EXPECT_EQ(p.errorText(), "") << c.expression;
  }
}

TEST(ExprParser, LongWordIsCut) {
  ExprParser p;
  std::string word(300, 'x');
  // A word is cut at 254 characters and the rest is read as the next word, so 300 characters
  // become 254 and 46 joined by AND.
  ASSERT_EQ(parse(p, word.c_str()), "(" + std::string(254, 'x') + " AND " + std::string(46, 'x') + ")");
}

TEST(ExprParser, TokensDoNotMoveOnPeek) {
  ExprParser p;
  p.setExpression("  (ab|c)");
  std::string t;
  EXPECT_EQ(p.peekToken(t), kTokOpen);
  EXPECT_EQ(p.takeToken(t), kTokOpen);
  EXPECT_EQ(p.peekToken(t), kTokWord);
  EXPECT_EQ(t, "ab");
  EXPECT_EQ(p.takeToken(t), kTokWord);
  EXPECT_EQ(p.takeToken(t), kTokOr);
  EXPECT_EQ(p.takeToken(t), kTokWord);
  EXPECT_EQ(p.takeToken(t), kTokClose);
  EXPECT_EQ(p.takeToken(t), kTokEnd);
  // Taking past the end keeps giving kTokEnd.
  EXPECT_EQ(p.takeToken(t), kTokEnd);
}

TEST(ExprParser, HooksReleaseHitsOnEveryFree) {
  // Declared before the parser, so the hook's reference stays valid while the parser is destroyed.
  int released = 0;
  ExprParser p;
  p.setHitsHook([&](ExprTree* node) {
    ++released;
    node->hits = nullptr;
  });
  int marker = 0;
  p.setExpression("a b | c");
  ASSERT_EQ(p.buildTree(), 1);
  p.root()->hits = &marker;
  // The root is the OR node and its left child the AND node. The word nodes carry no hits, so the
  // hook is expected twice.
  p.root()->left->hits = &marker;
  p.clearTree();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(p.root(), nullptr);
}

// Deep input must fail cleanly or succeed, never exhaust the stack.
TEST(ExprParser, DeepNestingAndLongChains) {
  ExprParser p;
  std::string open(100000, '('), bang(100000, '!');
  EXPECT_EQ(parse(p, (open + "a").c_str()), "");
  EXPECT_EQ(p.errorText(), "Expression nested too deeply");
  // The parser is reused after a failure, so this build's error must replace the nesting one.
  EXPECT_EQ(parse(p, (bang + "a").c_str()), "");
  EXPECT_EQ(p.errorText(), "Missing factor after NOT operator");
  std::string chain;
  // 60000 words joined from the left give a chain of 59999 AND nodes, which clearTree must also be
  // able to free.
  for (int i = 0; i < 60000; ++i) chain += "w ";
  p.setExpression(chain.c_str());
  EXPECT_EQ(p.buildTree(), 1);
  p.clearTree();
}

}  // namespace
}  // namespace kivo::daemon
