// The pieces of kivo.conf's syntax that every reader of it shares: how a
// key matches, what counts as yes and no, port values and folder settings.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

// The longest line of kivo.conf that is read; the rest of a longer line is
// dropped, never read as a line of its own.
inline constexpr size_t kConfLineLimit = 131144;

// Hands each line of the file to `each`, whole (cut at kConfLineLimit),
// without its line end (LF, or CR LF). False when the file cannot be read.
// Every reader of kivo.conf reads its lines here.
bool readConfLines(const std::string& path, const std::function<void(std::string& line)>& each);

// The key of a line matches a name when it begins with it, without regard
// to case (so "UseHelpDesk" is taken as "UseHelp").
bool confKeyMatches(const char* key, const char* name);
// A reader's key table in the order its keys are tried: longest first, so
// that a key that begins another (TelnetProxy, TelnetProxyCmd) is tried last.
template <class Entry, size_t N>
std::vector<const Entry*> longestKeysFirst(const Entry (&table)[N], const char* Entry::*name) {
  std::vector<const Entry*> sorted;
  for (const Entry& e : table) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [name](const Entry* a, const Entry* b) { return std::strlen(a->*name) > std::strlen(b->*name); });
  return sorted;
}

// "Yes" and "No" count when the value begins with them, in any case.
inline bool confYes(const char* value) { return confKeyMatches(value, "Yes"); }
inline bool confNo(const char* value) { return confKeyMatches(value, "No"); }

// The port of a value "localhost:9040" or ":9040": the digits after the
// first ':'; 0 when there are none or the number is no port.
uint16_t portAfterColon(const std::string& text);

// A folder that exists (made 0700 when missing) and that we may read and
// write (permissions added when needed).
bool usableFolder(const std::string& folder);

// The temporary folder of a tempPath setting, in place: the setting (without
// one trailing slash) when it is usable, else $TMP when usable, else the
// platform's temp folder. False when even that is not usable.
bool settleTempFolder(std::string& folder);

}  // namespace kivo
