// Small helpers of the daemon: a large socket print, file and text
// helpers, the wildcard matcher of the index search.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::daemon {

// Position of the first occurrence of part in text (an empty part is found at 0).
std::optional<size_t> findSubstring(std::string_view text, std::string_view part);

// Wildcard match of the index search: '?', '[set]', '\' escapes, '*' followed
// by a literal run. flags bit 0: ignore case.
int wildMatchRuns(std::string_view pattern, std::string_view text, unsigned flags);

// Environment expansion applied until nothing changes (a bounded number of
// rounds, so variables naming each other cannot loop).
std::string expandEnvRepeated(const std::string& text);

// Copies text into out; a byte with the high bit set stands for (byte & 0x7F)
// blanks. False (out incomplete) when the result with its terminator would
// reach size.
bool expandBlankRuns(std::string& out, std::string_view text, size_t size);

// "Stored", "Shrunk", ... "Deflated" for methods 0 to 8, else "Unknown[n]".
std::string methodName(unsigned method);

// True when the file's first 64 bytes can be read and begin with "PK\3\4".
bool isZipFile(const std::string& path);
// The same test on an open file.
bool hasZipHead(int fd);

// Waits up to seconds for data, then receives once: the count, 0 on time-out
// or a failed wait, -1 on error.
long recvTimeout(int sock, void* buffer, size_t size, int seconds);

// The system's texts are EUC-JP: kivo.conf in the temp folder, which the
// page servers read, sets CharEncoding to an EUC-JP name. Read once.
bool eucSystem();
// The same test of kivo.conf's text.
bool eucCharEncoding(const std::string& confPath);

// $HOME with a '/' appended unless it ends in one; none when unset or empty.
std::optional<std::string> homeDir();

// Escapes double quotes with a backslash; a backslash with a following
// character is kept as the pair, a trailing one is doubled.
std::string escapeForQuotes(std::string_view text);

// The text without white space, at most size characters.
std::string removeSpaces(std::string_view text, size_t size);
// As removeSpaces; a text ending in '/' loses its last character.
std::string removeSpacesDir(std::string_view text, size_t size);

// After "CAT:", the text between the next two double quotes.
std::optional<std::string> categoryFromComment(std::string_view comment);

}  // namespace kivo::daemon
