#include "base/util/latin1.h"

#include "base/util/ascii.h"

#include <array>
#include <cstring>

namespace kivo {

namespace {

// ASCII letters as in the C locale, 0xC0-0xFF by bit 5. Built at compile
// time: the folds run per byte of every page, so no guard on each call.
struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
  constexpr CaseTables() {
    for (int c = 0; c < 256; ++c) {
      int u = c, l = c;
      if (c >= 'a' && c <= 'z') u = c - 'a' + 'A';
      if (c >= 'A' && c <= 'Z') l = c - 'A' + 'a';
      if (c >= 0xC0) {
        u = c & ~0x20;
        l = c | 0x20;
      }
      upper[c] = static_cast<unsigned char>(u);
      lower[c] = static_cast<unsigned char>(l);
    }
  }
};

constexpr CaseTables kTables;

constexpr const CaseTables& tables() { return kTables; }

unsigned char up(char c) { return tables().upper[static_cast<unsigned char>(c)]; }
unsigned char low(char c) { return tables().lower[static_cast<unsigned char>(c)]; }

}  // namespace

int latin1Upper(int c) { return c < 0 || c > 255 ? c : tables().upper[c]; }
int latin1Lower(int c) { return c < 0 || c > 255 ? c : tables().lower[c]; }

char* upperCase(char* text) {
  static char empty[1] = {0};
  if (!text) {
    empty[0] = 0;
    return empty;
  }
  for (char* p = text; *p; ++p) *p = static_cast<char>(up(*p));
  return text;
}

char* lowerCase(char* text) {
  if (!text) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(low(*p));
  return text;
}

std::string& upperCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(up(c));
  return text;
}

std::string& lowerCase(std::string& text) {
  for (char& c : text) c = static_cast<char>(low(c));
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  return lowerCase(out);
}

int compareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int d = up(a[i]) - up(b[i]);
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

const char* findNoCase(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  size_t n = std::strlen(part);
  for (const char* t = text;; ++t) {
    size_t i = 0;
    while (i < n && t[i] && up(t[i]) == up(part[i])) ++i;
    if (i == n) return t;
    if (!*t) return nullptr;
  }
}

size_t findNoCase(std::string_view text, std::string_view part, size_t from) {
  if (part.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (part.size() > text.size()) return std::string_view::npos;
  // Whole pages are searched: only places that hold a byte of the part in
  // either case are compared, found by memchr when the part holds a byte
  // that has no other case.
  const size_t last = text.size() - part.size();
  size_t anchor = 0;
  while (anchor < part.size() && latin1Upper(part[anchor]) != latin1Lower(part[anchor])) ++anchor;
  if (anchor < part.size()) {
    for (size_t at = text.find(part[anchor], from + anchor); at != std::string_view::npos && at - anchor <= last;
         at = text.find(part[anchor], at + 1))
      if (equalNoCase(text.substr(at - anchor, part.size()), part)) return at - anchor;
    return std::string_view::npos;
  }
  const char upper = latin1Upper(part[0]), lower = latin1Lower(part[0]);
  for (size_t i = from; i <= last; ++i)
    if ((text[i] == upper || text[i] == lower) && equalNoCase(text.substr(i, part.size()), part)) return i;
  return std::string_view::npos;
}

const char* findLast(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  size_t tn = std::strlen(text), pn = std::strlen(part);
  if (tn == 0) return pn == 0 ? text : nullptr;
  size_t pos = std::string_view(text, tn).rfind(std::string_view(part, pn));
  return pos == std::string_view::npos ? nullptr : text + pos;
}

bool hasWildcard(const char* text) { return text && std::strpbrk(text, "*?[") != nullptr; }

std::string longestLiteral(std::string_view pattern) {
  std::string_view best;
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i) {
    if (i == pattern.size() || pattern[i] == '*' || pattern[i] == '?') {
      if (i - start > best.size()) best = pattern.substr(start, i - start);
      start = i + 1;
    }
  }
  return std::string(best);
}

namespace {

// Last position of run (already folded) in rest, comparing rest folded.
size_t findLastFolded(std::string_view rest, const std::string& run, bool noCase) {
  if (run.size() > rest.size()) return std::string_view::npos;
  for (size_t pos = rest.size() - run.size() + 1; pos-- > 0;) {
    size_t i = 0;
    while (i < run.size() && (noCase ? static_cast<char>(low(rest[pos + i])) : rest[pos + i]) == run[i]) ++i;
    if (i == run.size()) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

int wildMatch(const char* pattern, const char* text, int flags) {
  if (!pattern) return 1;
  if (!text) text = "";
  const bool noCase = (flags & kWildNoCase) != 0;
  auto fold = [noCase](char c) { return noCase ? static_cast<char>(low(c)) : c; };
  const char* p = pattern;
  std::string_view t(text);
  while (!t.empty()) {
    if (!*p) return 0;
    switch (*p) {
      case '*': {
        while (*p == '*' || *p == '?') ++p;
        if (!*p) return 1;
        // The literal run up to the next wildcard; a backslash escapes and is
        // not part of it. A '[' right after the star gives an empty run.
        std::string run;
        while (*p && *p != '*' && *p != '?' && *p != '[') {
          if (*p == '\\' && p[1]) ++p;
          run += fold(*p++);
        }
        size_t pos = run.empty() ? t.size() : findLastFolded(t, run, noCase);
        if (pos == std::string_view::npos) return 0;
        t.remove_prefix(pos + run.size());
        continue;
      }
      case '?':
        ++p;
        break;
      case '[': {
        const char* q = p + 1;
        bool hit = false;
        for (; *q && *q != ']'; ++q) hit = hit || fold(*q) == fold(t[0]);
        if (!hit) return 0;
        p = *q ? q + 1 : q;
        break;
      }
      case '\\':
        if (p[1]) ++p;
        [[fallthrough]];
      default:
        if (fold(*p) != fold(t[0])) return 0;
        ++p;
        break;
    }
    t.remove_prefix(1);
  }
  // The text is used up: what is left of the pattern may be nothing, or a
  // single '*' or '?'.
  return !*p || ((*p == '*' || *p == '?') && !p[1]) ? 1 : 0;
}

namespace {

// Matches one text character against the class at p ('['). Sets next to the
// pattern behind the class. An unclosed class is a literal '['.
bool matchClass(const char* p, char c, const char** next) {
  const char* q = p + 1;
  bool negate = false;
  if (*q == '!') {
    negate = true;
    ++q;
  }
  bool matched = false;
  for (bool first = true;; first = false) {
    if (!*q) {
      *next = p + 1;
      return c == '[';
    }
    if (*q == ']' && !first) break;
    signed char lo = static_cast<signed char>(q[0]);
    if (q[1] == '-' && q[2] && q[2] != ']' && lo < static_cast<signed char>(q[2])) {
      signed char sc = static_cast<signed char>(c);
      if (sc >= lo && sc <= static_cast<signed char>(q[2])) matched = true;
      q += 3;
    } else {
      if (*q == c) matched = true;
      ++q;
    }
  }
  *next = q + 1;
  return matched != negate;
}

}  // namespace

int globMatch(const char* pattern, const char* text) {
  if (!pattern) pattern = "";
  if (!text) text = "";
  if (std::strchr(pattern, '\n')) return 0;
  const char* p = pattern;
  const char* t = text;
  // The pattern behind the last '*' and the text position it was tried at:
  // a later mismatch retries one character further on.
  const char* starP = nullptr;
  const char* starT = nullptr;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    const char* next = p + 1;
    bool ok;
    if (*p == '?')
      ok = true;
    else if (*p == '[')
      ok = matchClass(p, *t, &next);
    else
      ok = *p && *p == *t;
    if (ok) {
      p = next;
      ++t;
    } else if (starP) {
      p = starP;
      t = ++starT;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p ? 0 : 1;
}

int isNonWordChar(int c) {
  if (c < 0 || c > 127) return 1;
  if (isAsciiAlnum(static_cast<unsigned char>(c))) return 0;
  return c == '#' || c == '-' || c == '_' ? 0 : 1;
}

}  // namespace kivo
