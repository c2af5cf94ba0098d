// vexadaemon.conf: a table of registered keywords, each with a type, a default
// and the permission to repeat, filled from the file by `Config::readFile`.
// Lines are "Keyword value"; '#' starts a comment line; values may be quoted.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo::daemon {

enum ConfigType { CONFIG_BOOL = 0, CONFIG_INT = 1, CONFIG_STR = 2 };

// One row of a keyword table. An empty type ends the table; an unknown type
// skips the row.
struct ConfigRow {
  std::string name;
  std::string type;  // "BOOL", "INT" or "STR"
  bool multi = false;
  std::optional<std::string> defaultValue;
};

struct ConfigValue {
  long number = 0;   // BOOL (0/1) and INT
  std::string text;  // STR
};

struct ConfigKeyword {
  enum Flags : unsigned { kHasDefault = 1, kMulti = 2 };
  std::string name;
  int type = CONFIG_STR;
  unsigned flags = 0;
  ConfigValue defaultValue;
  std::vector<ConfigValue> values;  // in file order

  bool multi() const { return flags & kMulti; }
  bool hasDefault() const { return flags & kHasDefault; }
  const ConfigValue* first() const { return values.empty() ? nullptr : &values.front(); }
};

class Config {
 public:
  explicit Config(std::optional<std::string> path) : path_(std::move(path)) {}

  // Appends one keyword per row up to a row with an empty type; returns the
  // number added. Defaults are parsed at once.
  int registerKeywords(const std::vector<ConfigRow>& table);
  // Reads the file (a missing file gives the defaults) and fills in the
  // defaults; returns the number of registered keywords.
  int readFile();
  // Drops every keyword's values and the keywords themselves.
  void clearValues();
  void setPath(std::optional<std::string> path) { path_ = std::move(path); }
  const std::optional<std::string>& path() const { return path_; }

  // The first keyword of that name, compared ignoring case.
  ConfigKeyword* find(const std::string& name);
  const ConfigKeyword* find(const std::string& name) const;
  std::vector<ConfigKeyword>& keywords() { return keywords_; }

  // First value of a keyword, or the fallback when it has none.
  long number(const std::string& name, long fallback) const;
  std::optional<std::string> text(const std::string& name) const;

 private:
  std::optional<std::string> path_;
  std::vector<ConfigKeyword> keywords_;
};

std::unique_ptr<Config> NewConfig(std::optional<std::string> path);

// Value syntax shared by defaults and file values.
bool parseBoolValue(const std::string& text, bool isDefault);
long parseIntValue(const std::string& text);

// The keyword table of vexadaemon.conf, with this machine's defaults (library
// folder $HOME/libraries, the known-servers cache in the temp folder).
std::vector<ConfigRow> daemonKeywords();

// Where the daemon expects its configuration file when no -c names it:
// $VEXAHOME/<name>, $HOME/.apstools/vexatool/<name>, the tool-folder layouts,
// /usr/local/etc/<name>, else the bare name.
std::string findConfigFile(const std::string& name);

}  // namespace kivo::daemon
