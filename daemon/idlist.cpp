#include "daemon/idlist.h"

#include "base/latin1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivo::daemon {

int libraryKind(std::string_view extension) {
  static const struct {
    const char* ext;
    int kind;
  } kKinds[] = {{"kvo", 1}, {"z", 2}, {"zip", 3}, {"zdf", 4}, {"zsw", 5}, {"zgp", 6}, {"ahx", 1}};
  for (const auto& k : kKinds)
    if (equalNoCase(extension, k.ext)) return k.kind;
  return 0;
}

int IdList::containsId(int id) const {
  if (nothing_) return 0;
  if (!ids_) return 1;
  std::string text = std::to_string(id);
  return std::find(ids_->begin(), ids_->end(), text) != ids_->end() ? 1 : 0;
}

int IdList::kindAllowed(std::string_view extension) const {
  if (kindMask_ == -1) return 1;
  int kind = libraryKind(extension);
  if (kind == 0) return 0;
  return (kindMask_ & (1L << (kind - 1))) ? 1 : 0;
}

void IdList::setIds(const char* text) {
  nothing_ = false;
  ids_.reset();
  while (text && *text == ' ') ++text;
  if (!text || !*text || std::strcmp(text, "0") == 0) return;
  if (std::strstr(text, "-1")) {
    nothing_ = true;
    return;
  }
  std::vector<std::string> kept;
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    long n = std::strtol(p, nullptr, 10);
    if (n > 0) kept.push_back(std::to_string(n));
    const char* bar = std::strchr(p, '|');
    if (!bar) break;
    p = bar + 1;
  }
  if (kept.empty()) nothing_ = true;
  else ids_ = std::move(kept);
}

void IdList::setKindMask(const char* text) {
  long n = text ? std::strtol(text, nullptr, 10) : -1;
  kindMask_ = n < 0 ? -1 : n;
}

namespace {

// The tokens of a product pattern over its lower-cased text.
class ProductPattern {
 public:
  enum Kind { kEnd, kNot, kAnd, kOr, kText };
  ProductPattern(std::string pattern, std::string subject) : pattern_(std::move(pattern)), subject_(std::move(subject)) {}

  Kind next(std::string& text) {
    while (pos_ < pattern_.size() && pattern_[pos_] == ' ') ++pos_;
    if (pos_ >= pattern_.size()) return kEnd;
    char c = pattern_[pos_];
    if (c == '!' || c == '&' || c == '|') {
      ++pos_;
      return c == '!' ? kNot : c == '&' ? kAnd : kOr;
    }
    if (c == '"') {
      size_t close = pattern_.find('"', pos_ + 1);
      if (close == std::string::npos) {
        pos_ = pattern_.size();  // an unclosed quote ends the pattern
        return kEnd;
      }
      text = pattern_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      return kText;
    }
    size_t end = pattern_.find_first_of(" !&|", pos_);
    if (end == std::string::npos) end = pattern_.size();
    text = pattern_.substr(pos_, end - pos_);
    pos_ = end;
    return kText;
  }

  // The term that starts with this token: 1 or 0; -1 when it is no term.
  int term(Kind kind, const std::string& text) {
    if (kind == kText) return subject_.find(text) != std::string::npos ? 1 : 0;
    if (kind == kNot) {
      std::string inner;
      Kind k = next(inner);
      int v = term(k, inner);
      return v < 0 ? 0 : !v;
    }
    return -1;
  }

 private:
  std::string pattern_, subject_;
  size_t pos_ = 0;
};

}  // namespace

int productMatches(const char* pattern, const char* subject) {
  if (!pattern || !*pattern) return 1;
  if (!subject) return 0;
  std::string p = pattern, s;
  lowerCase(p);
  for (const char* c = subject; *c; ++c)
    if (*c != ' ') s += *c;
  lowerCase(s);

  ProductPattern tokens(std::move(p), std::move(s));
  int result = -1;  // before the first term; counts as true
  for (;;) {
    std::string text;
    ProductPattern::Kind kind = tokens.next(text);
    if (kind == ProductPattern::kEnd) break;
    bool orOp = kind == ProductPattern::kOr;
    int value;
    if (kind == ProductPattern::kAnd || kind == ProductPattern::kOr) {
      ProductPattern::Kind k = tokens.next(text);
      value = tokens.term(k, text);
      if (value < 0) return -1;
    } else {
      value = tokens.term(kind, text);
    }
    bool current = result != 0;
    result = orOp ? (current || value) : (current && value);
  }
  return result;
}

}  // namespace kivo::daemon
