// Tokens and small text helpers on 8-bit texts, shared by every
// configuration reader, the VEZ client and the daemon's command parser.
// Bytes of 0x80 and above are never white space, letters or digits.
#pragma once
#include <cstddef>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// True for ASCII white space (blank, tab, LF, VT, FF, CR) only.
inline bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The token reader of configuration files: skips white space, returns the
// next token inside the text (terminated in place) and advances the cursor;
// null at the end. A token that begins with '"' or '\'' runs to the same
// quote; inside it a backslash right before that quote stands for the quote,
// any other backslash stays. A missing closing quote runs to the end.
char* nextToken(char** cursor);

// The word reader of VEZ lines (commands and replies): as nextToken, but
// inside quotes a backslash before a backslash or the quote also stands for
// the second character. It reads back exactly what quoteArgument wrote.
char* nextArgument(char** cursor);

// The one argument encoder of the VEZ line protocol. A non-empty text of
// ASCII letters and digits comes back as it is; any other text in double
// quotes, with a backslash before every '"' and '\'. A text holding CR, LF
// or NUL would end or split the command line: nullopt, and *error (when
// given) says why.
std::optional<std::string> quoteArgument(std::string_view text, std::string* error = nullptr);

// In place: \a \b \f \n \r \t \v become their control characters; any
// other backslash pair, and a backslash at the very end, stay.
char* unescapeC(char* text);

// A zeroed heap block of count bytes (release with std::free); null for a
// count of 0 or when memory is short.
void* allocZeroed(size_t count);

// In place: cuts leading and trailing white space. A text of white space
// only keeps its first character.
char* trimBlanks(char* text);

// Line breaks become single blanks (none after a blank), other control
// characters go, leading white space and trailing blanks/newlines are cut;
// at most size-1 bytes (nothing for size 0).
std::string flattenText(std::string_view source, size_t size);

// The source without white space and control characters, at most maximum
// characters.
std::string removeBlanks(std::string_view source, size_t maximum);

// Value of the leading hexadecimal digits (0 without any); of a longer run
// only the last eight digits count.
uint32_t parseHex(std::string_view text);

// True when the text is not empty and ends with '+'.
bool endsWithPlus(std::string_view text);

// The noun for a count: `one` for exactly 1, else `many`.
inline const char* countNoun(long count, const char* one, const char* many) { return count == 1 ? one : many; }

// In place: the part after the first '|', cut at the next '|'. "" for null
// or a text without '|'; a text with one '|' gives what follows it.
char* fieldBetweenBars(char* text);

// Array slots the C form of splitFields needs: separators, plus one when the
// last separator is not the last character, plus one for the closing entry.
size_t countSplitFields(std::string_view text, char separator);
// Splits like strtok: runs of separators count as one, no empty fields.
std::vector<std::string> splitFields(std::string_view text, char separator);

// Expands "$NAME" (to the next '/', '\\', white space or the end) and
// "${NAME}" from the environment, under the name as written, then upper-cased.
// An unknown name vanishes ("./" when it began the path); "\$" is a literal
// '$'; double slashes collapse. A value is inserted as it is and never
// expanded again, so variables that name each other cannot loop.
// *changed (when given) tells whether anything was expanded or collapsed.
std::string expandEnvVars(std::string_view source, bool* changed = nullptr);

// The folder path with a trailing '/' added, unless it already ends with '/'
// or begins with '-' (standard input/output). "" for an empty source.
std::string setDirPath(std::string_view source);

// Byte-order readers and writers of file formats and index files (le: least
// significant byte first, be: most significant first).
uint8_t getU8(const void* bytes);
uint16_t getU16le(const void* bytes);
uint16_t getU16be(const void* bytes);
uint32_t getU32le(const void* bytes);
uint32_t getU32be(const void* bytes);
void storeU32be(void* buffer, uint32_t value);
// Appends the four bytes, most significant first.
void appendU32be(std::string& out, uint32_t value);
// Writes the four bytes, most significant first; false on a short write.
bool putU32be(std::FILE* stream, uint32_t value);

// Sends all of data on a socket (MSG_NOSIGNAL, EINTR retried); the length or
// -1 on a socket error. The socket stays open. With `more`, the kernel holds
// the bytes back for the next send, so a head and its body share segments.
long sockWrite(int socket, std::string_view data, bool more = false);
// Both parts in order, in as few writes as the socket takes (a head and its
// body leave together, neither copied nor corked).
long sockWrite(int socket, std::string_view first, std::string_view second);
// Every part in order, gathered the same way (a queue of texts held in
// different places).
long sockWrite(int socket, std::span<const std::string_view> parts);

// Formats (the format is always a literal) and sends it all; the length or
// -1 on a socket error.
long sockPrintf(int socket, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The whole formatted text, measured first (never cut); nullopt when the
// format cannot be formatted or memory is short. The arguments stay usable.
std::optional<std::string> vformatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// As vformatText, cut to at most limit bytes; "" when it cannot be formatted.
std::string vformatLimited(const char* format, va_list args, size_t limit) __attribute__((format(printf, 1, 0)));

}  // namespace kivo
