// Small helpers of the daemon: byte order, a large socket print, file and text
// helpers, the wildcard matcher of the index search.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::daemon {

uint32_t getU32le(const void* bytes);
uint16_t getU16le(const void* bytes);
uint16_t getU16be(const void* bytes);
uint8_t getU8(const void* bytes);
void storeU32be(void* buffer, uint32_t value);

// Formats and sends the whole text (MSG_NOSIGNAL); its length, or -1 on a
// socket error.
long sockPrintfLarge(int sock, const char* format, ...) __attribute__((format(printf, 2, 3)));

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

// Waits up to seconds for data, then receives once: the count, 0 on time-out
// or a failed wait, -1 on error.
long recvTimeout(int sock, void* buffer, size_t size, int seconds);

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

namespace kivo::daemon {

// Hit contexts and sections cut out of an HTML page held in memory, for the
// search and retrieval commands. Control characters become blanks, tags are
// left out, a double quote or backslash is escaped with a backslash, and
// every produced context is one text in double quotes of at most
// kHitContextLimit characters. Outputs grow as needed; nothing is cut
// without a mark.
inline constexpr size_t kHitContextLimit = 200;

// Offset just after the first "</span></h" and the two characters after it,
// when no CHAPTITLE span, "<!--@/BODY-->" or 150 control characters come
// before it: the end of the heading a hit lies in. 0 otherwise.
size_t titleEndOffset(std::string_view page);

// Appends the quoted text of the page from its start. titleFlag set: up to
// 200 characters, ":" after the heading's end (result 1, else 0). Clear:
// blank runs collapsed, at most 200 - usedLength characters; the result is
// titleEndOffset's.
size_t hitTitleText(std::string& out, std::string_view page, int titleFlag, size_t usedLength);

// Appends the opening quote and the context before a hit: the chapter
// title with its number, ":" (": ..." when the text before the hit was cut)
// and the text back to the start of the hit's block. A length above 0 says
// the hit lies in a heading: only the heading's text before the hit is
// written. Returns the characters written after the quote.
size_t hitContext(std::string& out, std::string_view page, size_t hit, size_t length);

// Appends the section of the page that holds the hit and returns its
// length. Mode 0: from the nearest heading h1-h5 before the hit to the next
// heading of the same or a higher level or the end of the body. Mode 1
// (DITA): from the nearest div before the hit; empty without one.
size_t sectionText(std::string& out, std::string_view page, size_t hit, int mode);

}  // namespace kivo::daemon
