#include "daemon/search/productpattern.h"

#include <string>
#include <string_view>

#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo::daemon {

namespace {

enum class Tok { kEnd, kNot, kAnd, kOr, kText };

class PatternReader {
 public:
  PatternReader(std::string_view pattern, const std::string& subject) : p_(pattern), subject_(subject) {}

  // The next token without taking it.
  Tok peek() {
    size_t save = pos_;
    Tok t = read();
    pos_ = save;
    return t;
  }

  Tok read() {
    while (pos_ < p_.size() && isBlank(p_[pos_])) ++pos_;
    if (pos_ >= p_.size()) return Tok::kEnd;
    char c = p_[pos_];
    if (c == '!' || c == '&' || c == '|') {
      ++pos_;
      return c == '!' ? Tok::kNot : c == '&' ? Tok::kAnd : Tok::kOr;
    }
    if (c == '"') {
      size_t close = p_.find('"', pos_ + 1);
      if (close == std::string_view::npos) return Tok::kEnd;  // an unclosed quote ends the pattern
      text_ = p_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      return Tok::kText;
    }
    size_t start = pos_;
    while (pos_ < p_.size() && !isBlank(p_[pos_]) && p_[pos_] != '!' && p_[pos_] != '&' && p_[pos_] != '|') ++pos_;
    text_ = p_.substr(start, pos_ - start);
    return Tok::kText;
  }

  static bool startsTerm(Tok t) { return t == Tok::kText || t == Tok::kNot; }

  // A part of the subject; with '*' (any run of characters) or '?' (one
  // character) the word is a wildcard pattern for such a part, as users
  // type Install* in the library search.
  bool occurs(std::string_view word) const {
    if (word.find_first_of("*?") == std::string_view::npos) return subject_.find(word) != std::string_view::npos;
    const std::string pattern = "*" + std::string(word) + "*";
    return globMatch(pattern.c_str(), subject_.c_str()) != 0;
  }

  // A text, or '!' and a term; '!' before anything else is false.
  bool term() {
    Tok t = read();
    if (t == Tok::kText) return occurs(text_);
    if (!startsTerm(peek())) return false;
    return !term();
  }

 private:
  std::string_view p_;
  const std::string& subject_;
  size_t pos_ = 0;
  std::string_view text_;
};

}  // namespace

int productMatches(const char* pattern, const char* subject) {
  if (!pattern || !*pattern) return 1;
  if (!subject) return 0;
  std::string p = pattern;
  lowerCase(p);
  std::string s;
  for (const char* c = subject; *c; ++c)
    if (!isBlank(*c)) s += latin1Lower(*c);

  PatternReader reader(p, s);
  int result = -1;  // before the first term; counts as true
  while (true) {
    Tok t = reader.peek();
    if (t == Tok::kEnd) break;
    Tok op = Tok::kAnd;
    if (t == Tok::kAnd || t == Tok::kOr) {
      op = t;
      reader.read();
      if (!PatternReader::startsTerm(reader.peek())) return -1;
    }
    bool value = reader.term();
    bool current = result != 0;
    result = (op == Tok::kOr ? (current || value) : (current && value)) ? 1 : 0;
  }
  return result;
}

}  // namespace kivo::daemon
