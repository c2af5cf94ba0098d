// Search expressions of the index search: words joined by '&' (AND), '|'
// (OR), juxtaposition (AND) and '!' (NOT), grouped with parentheses. AND and
// OR bind equally and group from left to right. The parser only builds and
// frees trees; the index reader hangs its hit lists on the nodes.
#pragma once
#include "base/util/record.h"
#include <cstdarg>
#include <functional>
#include <string>

namespace kivo::daemon {

enum ExprKind : int { kExprNull = 0, kExprWord = 1, kExprOr = 2, kExprAnd = 3, kExprNot = 4 };

struct ExprTree {
  ExprTree* left = nullptr;   // for NOT the negated operand
  ExprTree* right = nullptr;  // right operand of AND and OR
  int kind = kExprNull;
  std::string word;
  void* hits = nullptr;  // released through the parser's hits hook
};

// One node with every field zero; null when memory is short.
ExprTree* newExprTree();

enum ExprToken : int { kTokEnd = 0, kTokOpen = 1, kTokClose = 2, kTokAnd = 3, kTokOr = 4, kTokNot = 5, kTokWord = 6 };

class ExprParser : public ErrorRecord {
 public:
  // Longest word of a token; a longer run of word characters is cut there
  // and the rest read as the next token.
  static constexpr size_t kMaxWord = 254;
  // Deepest nesting of parentheses and NOTs the parser accepts.
  static constexpr int kMaxDepth = 500;

  using HitsHook = std::function<void(ExprTree* node)>;

  ExprParser() : ErrorRecord(511) {}
  ~ExprParser();
  ExprParser(const ExprParser&) = delete;
  ExprParser& operator=(const ExprParser&) = delete;

  static ExprParser* create();
  void destroy() { delete this; }

  // A copy of the text (null only drops it); the cursor goes to its start.
  int setExpression(const char* text);
  void setHitsHook(HitsHook hook) { hook_ = std::move(hook); }
  void clearTree();
  // Frees the node and its subtree; carried hits go through the hook.
  void freeNode(ExprTree* node);
  // Error texts are cut at 511 bytes, like the replies that carry them.
  const std::string& errorText() const { return errorString(); }

  int peekToken(std::string& text);
  int takeToken(std::string& text);
  // Parses the whole expression; 1 when a root was built.
  int buildTree();
  ExprTree* root() const { return root_; }

  // Diagnostic forms: "(a AND b)", "(a OR b)", "!a", words as they are.
  void printTree() const;
  static std::string printNode(const ExprTree* node);

  ExprTree* parseExpression();
  ExprTree* parseFactor();
  // The tokenizer: the token at *cursor, with the cursor moved past it.
  static int readToken(const char** cursor, std::string& text);

 private:
  ExprTree* makeNode(int kind, ExprTree* left, ExprTree* right);

  ExprTree* root_ = nullptr;
  std::string expression_;
  bool hasExpression_ = false;
  size_t cursor_ = 0;
  HitsHook hook_;
  int depth_ = 0;
};

}  // namespace kivo::daemon
