/*
 * Rewrites search strings character by character and sorts chapter hits by a padded text key.
 * normalizeQuery has to run before normalizeQuerySpaces, because the second pass groups around the
 * '&' and '!' that the first one makes of typed signs. The rewriting functions fill a new string
 * and swap it in last, so a look at a neighbouring character sees the input, not the output.
 */
#include "base/doc/searchtext.h"

#include <algorithm>
#include <vector>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {

namespace {
// A character that opens a group: '(' or a word.
bool opensGroup(char c) { return c == '(' || isAsciiAlnum(c); }
}  // namespace

void normalizeQuery(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '|' || text[0] == '-' || text[0] == '&')) {
    start = 1;
  }
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    // White space in front tells an operator from a hyphen: "a -b" becomes "a !b", while "a-b"
    // stays one word.
    bool afterSpace = i > 0 && isBlank(text[i - 1]);
    if (c == '!') {
      out += ' ';
    } else if (c == '+' && afterSpace) {
      out += '&';
    } else if (c == '-' && afterSpace) {
      out += '!';
    } else {
      out += c;
    }
  }
  text.swap(out);
}

size_t searchWordCount(std::string_view text) {
  size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    const bool parts = isBlank(c) || c == '&' || c == '|' || c == '+' || c == '!' || c == '(' || c == ')' || c == '"';
    if (!parts && !inWord) ++words;
    inWord = !parts;
  }
  return words;
}

void normalizeQuerySpaces(std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  // Counts the groups opened so far. They are all closed at the very end, which nests them to the
  // right: "a b c" grows to "a (b (c" and then gets "))".
  size_t owed = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    char prev = i > 0 ? text[i - 1] : '\0';
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (isBlank(c)) {
      // Of a run of blanks only the last can survive, as the earlier ones see a blank next; a
      // blank at the end goes too.
      if (next == '\0' || isBlank(next) || prev == '&' || prev == '!') continue;
      out += ' ';
      if (prev != '|' && opensGroup(next)) {
        out += '(';
        ++owed;
      }
    } else if (c == '&') {
      out += '&';
      char behind = next;
      // In "a & b" this looks past the blank to 'b', so the '(' follows the '&' at once and the
      // blank is dropped on the next round.
      if (isBlank(behind)) behind = i + 2 < n ? text[i + 2] : '\0';
      if (opensGroup(behind)) {
        out += '(';
        ++owed;
      }
    } else {
      out += c;
    }
  }
  out.append(owed, ')');
  text.swap(out);
}

namespace {
// The parts of a chapter number between points, each as three characters.
std::vector<std::string> chapterParts(std::string number) {
  size_t quote = number.find('"');
  if (quote != std::string::npos) number.resize(quote);
  size_t b = 0, e = number.size();
  while (b < e && isBlank(number[b])) ++b;
  while (e > b && isBlank(number[e - 1])) --e;
  number = number.substr(b, e - b);

  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    size_t dot = number.find('.', at);
    std::string part = number.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Without this cap the unsigned 3 - part.size() below would wrap around for a longer part.
    if (part.size() > 3) part = "999";
    parts.push_back(std::string(3 - part.size(), '0') + part);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts;
}
}  // namespace

void sortByChapterNumber(std::string& text) {
  std::vector<std::string> fields = splitFields(text, '|');
  if (fields.size() < 3) return;

  struct Pair {
    std::string text;
    std::vector<std::string> parts;
    std::string key;
  };
  std::vector<Pair> pairs;
  size_t longest = 0;
  for (size_t i = 0; i < fields.size(); i += 2) {
    Pair p;
    p.text = fields[i];
    std::string number = i + 1 < fields.size() ? fields[i + 1] : "";
    if (i + 1 < fields.size()) p.text += "|" + number;
    p.parts = chapterParts(number);
    longest = std::max(longest, p.parts.size());
    pairs.push_back(std::move(p));
  }
  for (Pair& p : pairs) {
    for (const std::string& part : p.parts) p.key += part;
    // Short numbers are filled up with zeros to equal length: beside "2.10" (002010), "2" becomes
    // 002000 and "2.9" is 002009.
    p.key.resize(longest * 3, '0');
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return compareNoCase(a.key, b.key) < 0; });

  std::string out;
  for (const Pair& p : pairs) {
    if (!out.empty()) out += '|';
    out += p.text;
  }
  text.swap(out);
}

}  // namespace kivo
