/*
 * Reads the daemon's settings from a text file of keyword and value lines into typed values.
 * registerKeywords turns a table such as daemonKeywords into the keyword list, readFile fills that
 * list from the file and then from the defaults, and number and text look values up by name.
 * Registration has to come before reading, since a line with an unregistered keyword is only
 * logged and skipped. findConfigFile separately picks the path to read.
 */
#include "daemon/core/config.h"

#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <strings.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Sets just one of number and text, by the type; isDefault matters to BOOL values alone.
ConfigValue parseValue(int type, const std::string& text, bool isDefault) {
  ConfigValue v;
  switch (type) {
    case CONFIG_BOOL: v.number = parseBoolValue(text, isDefault) ? 1 : 0; break;
    case CONFIG_INT: v.number = parseIntValue(text); break;
    default: v.text = expandEnvRepeated(text); break;
  }
  return v;
}

// An IPMask value must be one double-quoted text: "Allow 10.0.0.1".
bool ipMaskQuoted(const std::string& rest) {
  size_t b = rest.find_first_not_of(" \t");
  size_t e = rest.find_last_not_of(" \t\r\n");
  if (b == std::string::npos || e <= b) return false;
  if (rest[b] != '"' || rest[e] != '"') return false;
  return rest.find('"', b + 1) == e;
}

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

// Text beginning with y is true, as is ON in either case; other text without a leading number is
// false, which covers "no" and "off". A negative number depends on its source: -1 is false as a
// table default but true from the file.
bool parseBoolValue(const std::string& text, bool isDefault) {
  if (!text.empty() && (text[0] == 'Y' || text[0] == 'y')) return true;
  if (strcasecmp(text.c_str(), "ON") == 0) return true;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  return isDefault ? n > 0 : n != 0;
}

// Only the last character is tested for a suffix: "4M" gives 4 * 1048576 = 4194304 and "64k" gives
// 65536. Text without a leading number gives 0.
long parseIntValue(const std::string& text) {
  long n = std::strtol(text.c_str(), nullptr, 10);
  if (!text.empty()) {
    char last = text.back();
    if (last == 'M' || last == 'm') n *= 1048576L;
    else if (last == 'K' || last == 'k') n *= 1024L;
  }
  return n;
}

std::unique_ptr<Config> NewConfig(std::optional<std::string> path) {
  return std::make_unique<Config>(std::move(path));
}

// Appends to the keywords already held. A row with an empty type ends the table; one of an unknown
// type is skipped and not counted.
int Config::registerKeywords(const std::vector<ConfigRow>& table) {
  int added = 0;
  for (const ConfigRow& row : table) {
    if (row.type.empty()) break;
    ConfigKeyword kw;
    if (row.type == "BOOL") kw.type = CONFIG_BOOL;
    else if (row.type == "INT") kw.type = CONFIG_INT;
    else if (row.type == "STR") kw.type = CONFIG_STR;
    else continue;
    kw.name = row.name.substr(0, 31);
    if (row.multi) kw.flags |= ConfigKeyword::kMulti;
    if (row.defaultValue) {
      kw.defaultValue = parseValue(kw.type, *row.defaultValue, true);
      kw.flags |= ConfigKeyword::kHasDefault;
    }
    keywords_.push_back(std::move(kw));
    ++added;
  }
  return added;
}

ConfigKeyword* Config::find(const std::string& name) {
  for (auto& kw : keywords_)
    if (sameName(kw.name, name)) return &kw;
  return nullptr;
}

const ConfigKeyword* Config::find(const std::string& name) const {
  return const_cast<Config*>(this)->find(name);
}

// The fallback serves an unregistered name as well as a keyword left without a value.
long Config::number(const std::string& name, long fallback) const {
  const ConfigKeyword* kw = find(name);
  return kw && kw->first() ? kw->first()->number : fallback;
}

std::optional<std::string> Config::text(const std::string& name) const {
  const ConfigKeyword* kw = find(name);
  if (!kw || !kw->first()) return std::nullopt;
  return kw->first()->text;
}

// Drops the keywords themselves along with their values, so registerKeywords must run again before
// readFile can recognise a line.
void Config::clearValues() { keywords_.clear(); }

int Config::readFile() {
  // Old values go first, or a second reading would take the file's lines for duplicates of them.
  for (auto& kw : keywords_) kw.values.clear();
  std::ifstream in;
  if (path_) in.open(*path_);
  std::string line;
  // Whole lines are read: a long path must not be split into a second line.
  while (in.is_open() && std::getline(in, line)) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    char* cursor = buffer.data();
    const char* token = nextToken(&cursor);
    if (!token || token[0] == '#') continue;
    ConfigKeyword* kw = find(token);
    if (!kw) {
      logMessage(kWarn, "Unknown configuration keyword ignored: <%s>", token);
      continue;
    }
    // Looks at the raw rest of the line, so it must run before the next nextToken moves cursor on.
    bool badMask = sameName(token, "IPMask") && !ipMaskQuoted(cursor);
    const char* value = nextToken(&cursor);
    if (!value) continue;
    // The first definition wins: a second LogLevel line is logged and dropped, while a second
    // IPMask line is added.
    if (!kw->values.empty() && !kw->multi()) {
      logMessage(kWarn, "Multiple definitions for keyword not allowed: <%s>", kw->name.c_str());
      continue;
    }
    // A badly quoted mask still leaves a value, the text "error", so the keyword doesn't look
    // unset.
    kw->values.push_back(badMask ? ConfigValue{0, "error"} : parseValue(kw->type, value, false));
  }
  // Defaults come last: put in earlier, they would turn the file's line for a single keyword into
  // a duplicate and stay beside the file's values of a multiple one. When the file can't be
  // opened, this step alone sets the values.
  for (auto& kw : keywords_)
    if (kw.values.empty() && kw.hasDefault()) kw.values.push_back(kw.defaultValue);
  return static_cast<int>(keywords_.size());
}

// Defaults are written as text and parsed by registerKeywords. A row with none has no value until
// the file gives one, and the empty last row ends the table.
std::vector<ConfigRow> daemonKeywords() {
  const std::string cache = platform::tempFolder() + "/vexaknown.cache";
  auto none = std::nullopt;
  return {
      {"WellKnownPort", "INT", false, "9239"},
      {"AnswerBroadcasts", "BOOL", false, "no"},
      {"DetectStructChange", "BOOL", false, "yes"},
      {"IPMask", "STR", true, none},
      {"CentralServer", "STR", false, none},
      {"ServerComment", "STR", false, none},  // without one: the library folder in use
      {"CacheFile", "STR", false, cache},
      {"FoldNames", "BOOL", false, "Yes"},
      {"LogLevel", "STR", false, "Notice"},
      {"LogFile", "STR", false, none},
      {"UseSysLog", "BOOL", false, "yes"},
      {"VerboseMode", "BOOL", false, "no"},
      {"DebugMode", "BOOL", false, "no"},
      {"RecursiveDir", "STR", true, none},
      {"NonRecursiveDir", "STR", true, none},
      {"WritableNonRecursiveDir", "STR", true, none},
      {"AnnotationDb", "STR", false, none},
      {"LibraryPath", "STR", false, none},
      {"LDAPServerName", "STR", false, none},
      {"LDAPSearchBaseUser", "STR", false, none},
      {"LDAPSearchBaseRes", "STR", false, none},
      {"LDAPServerPort", "INT", false, none},
      {"IncludePattern", "STR", true, "*.[kK][vV][oO]"},
      {"IncludePattern", "STR", true, "*.[aA][nN][xX]"},
      {"ExcludePattern", "STR", true, none},
      {"EnforceIPMask", "BOOL", false, "yes"},
      {"SuperUserName", "STR", true, none},
      {"User", "STR", false, none},
      {"Group", "STR", false, none},
      {"ParentWaitTime", "INT", false, "30"},
      {"LibStatusPath", "STR", false, none},
      {"MaxLogSize", "INT", false, "0"},
      {"MaxLogBackups", "INT", false, "1"},
      {"", "", false, none},
  };
}

std::string findConfigFile(const std::string& name) {
  // An existing VEXAHOME settles the path without a look for the file in it; the places after it
  // count only if the file is readable there.
  if (const char* vexaHome = std::getenv("VEXAHOME"); vexaHome && access(vexaHome, F_OK) == 0)
    return std::string(vexaHome) + "/" + name;
  if (std::optional<std::string> home = homeDir()) {
    std::string path = *home + ".apstools/vexatool/" + name;
    if (readable(path)) return path;
  }
  const std::string relative = "lib/vexatool/" + name;
  const char* prerel = std::getenv("PRERELHOME");
  const char* aps = std::getenv("APSHOME");
  if (prerel && *prerel && readable(std::string(prerel) + "/" + relative))
    return std::string(prerel) + "/" + relative;
  if (aps && readable(std::string(aps) + "/" + relative)) return std::string(aps) + "/" + relative;
  if (readable("/usr/local/etc/" + name)) return "/usr/local/etc/" + name;
  // No place had the file, so the bare name is left, which resolves against the working directory.
  return name;
}

}  // namespace kivo::daemon
