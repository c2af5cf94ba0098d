#include "launcher/confwriter.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/web/confsyntax.h"

namespace kivo::launcher {

namespace {

using DropKey = bool (*)(std::string_view key);

size_t SkipBlanks(std::string_view s, size_t at) {
  while (at < s.size() && isBlank(s[at])) ++at;
  return at;
}
size_t WordEnd(std::string_view s, size_t at) {
  while (at < s.size() && !isBlank(s[at])) ++at;
  return at;
}
bool BlankLine(std::string_view line) { return SkipBlanks(line, 0) == line.size(); }

// One line of an old file as it is written back, or nothing when it goes.
// A key line keeps its key and value with one blank between them; a
// comment becomes "#", a blank, its first word and the rest ("#word" names
// the word too); a lone word and a blank line stay as they are.
std::optional<std::string> KeptLine(std::string_view line, DropKey drop) {
  size_t first = SkipBlanks(line, 0);
  if (first == line.size()) return std::string(line);
  size_t firstEnd = WordEnd(line, first);
  std::string_view word = line.substr(first, firstEnd - first);
  size_t restAt = SkipBlanks(line, firstEnd);
  std::string_view rest = line.substr(restAt);
  if (word[0] != '#') {
    if (drop(word)) return std::nullopt;
    return rest.empty() ? std::string(word) : std::string(word) + " " + std::string(rest);
  }
  std::string_view key = word.substr(1), after = rest;
  if (key.empty() && !rest.empty()) {
    size_t keyEnd = WordEnd(rest, 0);
    key = rest.substr(0, keyEnd);
    after = rest.substr(SkipBlanks(rest, keyEnd));
  }
  if (!key.empty() && drop(key)) return std::nullopt;
  if (rest.empty()) return std::string(word);
  std::string out = "# " + std::string(key);
  if (!after.empty()) out += " " + std::string(after);
  return out;
}

// The kept lines of an old text, each ending in a line feed, without the
// blank lines at its end (the appended lines bring their own).
std::string KeptText(const std::string& old, DropKey drop) {
  std::vector<std::string> kept;
  std::istringstream in(old);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<std::string> k = KeptLine(line, drop)) kept.push_back(std::move(*k));
  }
  while (!kept.empty() && BlankLine(kept.back())) kept.pop_back();
  std::string out;
  for (const std::string& k : kept) out += k + "\n";
  return out;
}

// The daemon takes a keyword whole, without regard to case.
bool VexaLibraryKey(std::string_view key) {
  return equalNoCase(key, "LibraryPath") || equalNoCase(key, "ServerComment");
}

// The page servers take a key by its beginning.
bool KivoEncodingKey(std::string_view key) {
  std::string k(key);
  return confKeyMatches(k.c_str(), "CharEncoding") || confKeyMatches(k.c_str(), "LanguageCodes");
}

}  // namespace

std::string VexaConfText(const std::string* old, const std::string& comment, const std::string& libraryPath) {
  std::string out = old ? KeptText(*old, VexaLibraryKey) : std::string();
  out += "\nServerComment\t\"#Libraries in " + comment + "\"\n";
  out += "\nLibraryPath\t\"" + libraryPath + "\"\n";
  return out;
}

std::string KivoConfText(const std::string* old, bool japanese) {
  std::string out = old ? KeptText(*old, KivoEncodingKey) : std::string();
  if (japanese) {
    out += "\nCharEncoding\t EUC-JP \n";
    out += "\nLanguageCodes\t ja=Japanese(JA); \n";
  }
  return out;
}

bool KivoConfJapanese(const std::string& text) {
  bool japanese = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    char* cursor = line.data();
    const char* key = nextToken(&cursor);
    if (!key || !confKeyMatches(key, "CharEncoding")) continue;
    const char* value = nextToken(&cursor);
    if (value) japanese = equalNoCase(value, "EUC-JP");
  }
  return japanese;
}

std::string SubsystemName(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    char* cursor = line.data();
    const char* word = nextToken(&cursor);
    if (!word || std::string_view(word) != "Name:") continue;
    const char* name = nextToken(&cursor);
    std::string value = name ? name : "";
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
  }
  return "";
}

bool ConfValueSafe(const std::string& value) {
  return value.find_first_of(std::string_view("\"\\$\r\n\0", 6)) == std::string::npos;
}

bool ReadWholeFile(const std::string& path, std::string* text, bool* missing) {
  *missing = false;
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    *missing = errno == ENOENT;
    return false;
  }
  std::string all;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) *text = std::move(all);
  return ok;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace kivo::launcher
