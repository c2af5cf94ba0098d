/*
 * Finds, strips and swaps language marks by scanning for their shape, with no list of known
 * languages. prefixName rests on skipTwoLetterPrefix. wildcardLanguage and replaceLanguage share
 * replaceSuffix, which edits just the range findLanguageSuffix reports.
 */
#include "base/doc/langprefix.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {

std::optional<std::string> bracketKey(std::string_view label) {
  size_t close = label.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  size_t open = label.rfind('[', close);
  // In "[]" the difference is 1, so 2 is the least that leaves a character between the brackets.
  if (open == std::string_view::npos || close - open < 2) return std::nullopt;
  std::string key;
  for (char c : label.substr(open + 1, close - open - 1)) {
    if (c != ' ') key += c;
  }
  return upperCase(key);
}

std::optional<std::string_view> skipTwoLetterPrefix(std::string_view id) {
  if (id.size() >= 3 && isAsciiLetter(id[0]) && isAsciiLetter(id[1]) && id[2] == '/') {
    return id.substr(2);
  }
  return std::nullopt;
}

std::string prefixName(std::string_view id, const char* language) {
  std::optional<std::string_view> slash = skipTwoLetterPrefix(id);
  if (!language) return std::string(slash ? *slash : id);
  // The view still begins with the '/', which goes here because the return adds its own: "en/abc"
  // gives "/abc", then "abc".
  std::string bare(slash ? slash->substr(1) : id);
  return std::string(language) + "/" + upperCase(bare);
}

int findLanguageSuffix(std::string_view name, size_t& position, size_t& length) {
  if (name.empty()) return -1;
  std::string_view stem = name.substr(0, name.find('.'));
  // Only the last 'U' of the stem is tried: in "1553-ABC123Uen.html" u is 11 and letters is 14 -
  // 11 - 1 = 2.
  size_t u = stem.rfind('U');
  if (u == std::string_view::npos) return 0;
  size_t letters = stem.size() - u - 1;
  if (letters < 1 || letters > 2) return 0;
  for (size_t i = u + 1; i < stem.size(); ++i) {
    if (!isAsciiLetter(stem[i])) return 0;
  }
  position = u + 1;
  length = letters;
  return 1;
}

namespace {
std::string replaceSuffix(std::string_view name, std::string_view letters) {
  size_t position = 0, length = 0;
  if (findLanguageSuffix(name, position, length) != 1) return std::string(name);
  std::string out(name);
  out.replace(position, length, letters);
  return out;
}
}  // namespace

std::string wildcardLanguage(std::string_view name) { return replaceSuffix(name, "*"); }

std::string replaceLanguage(std::string_view name, const char* letters) {
  if (!letters) return std::string(name);
  return replaceSuffix(name, letters);
}

}  // namespace kivo
