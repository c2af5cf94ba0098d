/*
 * Turns an expression string into a tree of ExprTree nodes by recursive descent. setExpression
 * stores the text, and buildTree drops the old tree, rewinds the cursor and runs parseExpression,
 * which joins the operands that parseFactor delivers; a parenthesis leads from parseFactor back
 * into parseExpression. Both share the cursor, the depth counter and the error text. Nodes are raw
 * pointers, so a parse step that fails frees the subtrees it holds and returns null.
 */
#include "daemon/search/exprparser.h"

#include "base/util/text.h"

#include <cstdio>
#include <new>
#include <vector>

namespace kivo::daemon {

namespace {

// White space is ASCII only: a byte of 128 or more always belongs to a word.
bool isSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isOperator(char c) {
  return c == '(' || c == ')' || c == '&' || c == '|' || c == '!';
}

}  // namespace

ExprTree* newExprTree() {
  return new (std::nothrow) ExprTree();
}

ExprParser::~ExprParser() {
  // The hook is still alive here, since members are destroyed after this body, so remaining hits
  // can be released.
  clearTree();
}

ExprParser* ExprParser::create() {
  return new (std::nothrow) ExprParser();
}

int ExprParser::setExpression(const char* text) {
  expression_.clear();
  hasExpression_ = false;
  cursor_ = 0;
  // Null counts as success, yet hasExpression_ stays false and buildTree will refuse to run. An
  // empty string is an expression, and fails later with "Missing token".
  if (!text) return 1;
  try {
    expression_ = text;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  hasExpression_ = true;
  return 1;
}

void ExprParser::clearTree() {
  freeNode(root_);
  root_ = nullptr;
}

// Iterative, so that a long chain of words cannot exhaust the stack.
void ExprParser::freeNode(ExprTree* node) {
  std::vector<ExprTree*> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    ExprTree* n = pending.back();
    pending.pop_back();
    if (n->left) pending.push_back(n->left);
    if (n->right) pending.push_back(n->right);
    // The hook sees the node before it is deleted, so it can still read its fields. It has to be
    // set before nodes carrying hits are freed.
    if (n->hits && hook_) hook_(n);
    n->hits = nullptr;
    delete n;
  }
}

int ExprParser::readToken(const char** cursor, std::string& text) {
  text.clear();
  const char* p = *cursor;
  while (*p && isSpace(static_cast<unsigned char>(*p))) ++p;
  if (!*p) {
    *cursor = p;
    // The cursor rests on the terminator, so further reads keep returning kTokEnd.
    return kTokEnd;
  }
  if (isOperator(*p)) {
    text = *p;
    *cursor = p + 1;
    switch (*p) {
      case '(': return kTokOpen;
      case ')': return kTokClose;
      case '&': return kTokAnd;
      case '|': return kTokOr;
      default: return kTokNot;
    }
  }
  bool quoted = false;
  while (*p) {
    char c = *p;
    if (!quoted && (isSpace(static_cast<unsigned char>(c)) || isOperator(c))) break;
    // Quotes only switch the mode and are not stored; between them blanks and operators belong to
    // the word. a" b"c is the single word "a bc".
    if (c == '"') {
      quoted = !quoted;
      ++p;
      continue;
    }
    // Tested after the quote case, so a closing quote right behind the 254th character is still
    // consumed and does not start another token.
    if (text.size() >= kMaxWord) break;
    // The next character is taken literally, even a quote, blank or operator: a\&b gives the word
    // "a&b". A backslash at the very end is dropped.
    if (c == '\\') {
      if (!p[1]) {
        ++p;
        break;
      }
      text += p[1];
      p += 2;
      continue;
    }
    text += c;
    ++p;
  }
  *cursor = p;
  return kTokWord;
}

int ExprParser::peekToken(std::string& text) {
  const char* p = expression_.c_str() + cursor_;
  // readToken advances only the local p; cursor_ stays, so the next takeToken returns the same
  // token.
  return readToken(&p, text);
}

int ExprParser::takeToken(std::string& text) {
  const char* start = expression_.c_str();
  const char* p = start + cursor_;
  int kind = readToken(&p, text);
  cursor_ = static_cast<size_t>(p - start);
  return kind;
}

// Takes over both children at once: if no node can be made they are freed here, and callers must
// not free them again.
ExprTree* ExprParser::makeNode(int kind, ExprTree* left, ExprTree* right) {
  ExprTree* node = newExprTree();
  if (!node) {
    setError("newExprTree failed");
    freeNode(left);
    freeNode(right);
    return nullptr;
  }
  node->kind = kind;
  node->left = left;
  node->right = right;
  return node;
}

int ExprParser::buildTree() {
  clearTree();
  setError(nullptr);
  cursor_ = 0;
  // An allocation exception leaves the parse without undoing its depth increments, so the count
  // has to restart here.
  depth_ = 0;
  if (!hasExpression_) {
    setError("No expression defined, cannot build tree.");
    return 0;
  }
  try {
    root_ = parseExpression();
  } catch (const std::bad_alloc&) {
    // A token text could not grow: no tree (nodes of the half-built one are
    // lost, memory being short anyway).
    setError("newExprTree failed");
    root_ = nullptr;
  }
  return root_ ? 1 : 0;
}

ExprTree* ExprParser::parseExpression() {
  // Operators are applied as they come, each result becoming the left operand of the next: "a | b
  // & c" gives "((a OR b) AND c)".
  ExprTree* tree = parseFactor();
  if (!tree) {
    if (errorText().empty()) setError("NULL expression");
    return nullptr;
  }
  std::string token;
  while (true) {
    // Only peeked, because a ')' must stay unread for the parseFactor call that opened the group.
    int kind = peekToken(token);
    if (kind == kTokAnd || kind == kTokOr) {
      takeToken(token);
      ExprTree* factor = parseFactor();
      if (!factor) {
        setError(kind == kTokAnd ? "Missing factor after AND operator" : "Missing factor after OR operator");
        freeNode(tree);
        return nullptr;
      }
      tree = makeNode(kind == kTokAnd ? kExprAnd : kExprOr, tree, factor);
      // tree and factor already belong to makeNode, which has freed them on failure.
      if (!tree) return nullptr;
    } else if (kind == kTokNot) {
      takeToken(token);
      // A NOT directly after an operand takes a single word and is joined by AND: "a !b" gives "(a
      // AND !b)". After '&' or '|' the NOT goes through parseFactor instead, which also accepts a
      // group.
      if (takeToken(token) != kTokWord) {
        setError("Expected word after NOT operator");
        freeNode(tree);
        return nullptr;
      }
      ExprTree* word = makeNode(kExprWord, nullptr, nullptr);
      if (!word) {
        freeNode(tree);
        return nullptr;
      }
      word->word = token;
      ExprTree* negation = makeNode(kExprNot, word, nullptr);
      if (!negation) {
        freeNode(tree);
        return nullptr;
      }
      tree = makeNode(kExprAnd, tree, negation);
      if (!tree) return nullptr;
    } else if (kind == kTokWord) {
      takeToken(token);
      ExprTree* word = makeNode(kExprWord, nullptr, nullptr);
      if (!word) {
        freeNode(tree);
        return nullptr;
      }
      word->word = token;
      // Juxtaposed words extend the tree in this loop without recursion, so they do not count
      // towards kMaxDepth: "a b c" gives "((a AND b) AND c)".
      tree = makeNode(kExprAnd, tree, word);
      if (!tree) return nullptr;
    } else {
      // The end, '(' or ')': left for the caller.
      return tree;
    }
  }
}

ExprTree* ExprParser::parseFactor() {
  std::string token;
  int kind = takeToken(token);
  switch (kind) {
    case kTokEnd:
      setError("Missing token");
      return nullptr;
    case kTokOpen: {
      // Parentheses and NOTs share one counter, since both recurse; the limit bounds the stack
      // that nested input can use.
      if (depth_ >= kMaxDepth) {
        setError("Expression nested too deeply");
        return nullptr;
      }
      ++depth_;
      ExprTree* inner = parseExpression();
      --depth_;
      if (!inner) return nullptr;
      // parseExpression stops at the first token it cannot use without consuming it, so that token
      // is the one examined here.
      if (takeToken(token) != kTokClose) {
        setError("Expected closing parenthesis, got %s", token.c_str());
        freeNode(inner);
        return nullptr;
      }
      return inner;
    }
    case kTokNot: {
      if (depth_ >= kMaxDepth) {
        setError("Expression nested too deeply");
        return nullptr;
      }
      ++depth_;
      // NOT binds to one factor only: "!a b" gives "(!a AND b)", while "!(a b)" negates the whole
      // group.
      ExprTree* operand = parseFactor();
      --depth_;
      if (!operand) {
        setError("Missing factor after NOT operator");
        return nullptr;
      }
      return makeNode(kExprNot, operand, nullptr);
    }
    case kTokWord: {
      ExprTree* node = makeNode(kExprWord, nullptr, nullptr);
      if (node) node->word = token;
      return node;
    }
    // Reached by ')', '&' and '|', none of which can start an operand.
    default:
      setError("Unexpected token %s", token.c_str());
      return nullptr;
  }
}

void ExprParser::printTree() const {
  std::printf("%s\n", printNode(root_).c_str());
}

// Each AND and OR gets its own parentheses, so the output shows the grouping the parser chose. A
// null node gives an empty text.
std::string ExprParser::printNode(const ExprTree* node) {
  if (!node) return "";
  switch (node->kind) {
    case kExprWord: return node->word;
    case kExprNot: return "!" + printNode(node->left);
    case kExprAnd: return "(" + printNode(node->left) + " AND " + printNode(node->right) + ")";
    case kExprOr: return "(" + printNode(node->left) + " OR " + printNode(node->right) + ")";
    default: return "?";
  }
}

}  // namespace kivo::daemon
