/*
 * Reads and quotes command words, cleans and converts short texts, expands environment variables,
 * and writes numbers and whole buffers to streams and sockets. Functions that take a char pointer
 * work in the caller's buffer and return pointers into it, while those that take a view build a
 * new string. quoteArgument and nextArgument are a pair: what one escapes the other must undo. The
 * socket writers go on until all bytes are taken; after a -1, part of the data may already have
 * gone out.
 */
#include "base/util/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <iterator>
#include <new>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

#include "base/util/ascii.h"
#include "base/util/latin1.h"

namespace kivo {

namespace {

// One word reader for both grammars; vezEscapes adds "\\" inside quotes.
char* readWord(char** cursor, bool vezEscapes) {
  if (!cursor || !*cursor) return nullptr;
  char* p = *cursor;
  while (isBlank(*p)) ++p;
  // The cursor stays on the terminator, so further calls keep returning null.
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    char* start = p;
    // Words are unescaped in place: out never gets ahead of p, since dropping a backslash only
    // makes the word shorter.
    char* out = p;
    // After the loop the cursor is set before the terminator is written. With no backslash
    // dropped, out equals p, and the zero would overwrite the closing quote that the cursor still
    // has to step over.
    while (*p && *p != quote) {
      // Skipping the backslash has the next line copy the character behind it unseen, so an
      // escaped quote does not end the word. Other backslashes stay, as in "c:\dir".
      if (*p == '\\' && (p[1] == quote || (vezEscapes && p[1] == '\\'))) ++p;
      *out++ = *p++;
    }
    *cursor = *p ? p + 1 : p;
    *out = 0;
    // The closing quote ends the word even with no blank behind it: "a"b reads as a, then b.
    return start;
  }
  char* start = p;
  while (*p && !isBlank(*p)) ++p;
  // Steps on only past a blank, so the cursor cannot leave the buffer.
  if (*p) *p++ = 0;
  *cursor = p;
  return start;
}

}  // namespace

char* nextToken(char** cursor) { return readWord(cursor, false); }

char* nextArgument(char** cursor) { return readWord(cursor, true); }

// Returns the text as one word for nextArgument, or nullopt if it cannot be sent; the error is
// written only then.
std::optional<std::string> quoteArgument(std::string_view text, std::string* error) {
  // One pass: every command's arguments come through here.
  bool plain = !text.empty();
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') {
      if (error) *error = "an argument must not hold a carriage return, a line feed or a zero byte";
      return std::nullopt;
    }
    // Once false it stays false, but the loop goes on, as a refused character may still follow.
    plain = plain && isAsciiAlnum(c);
  }
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\') continue;
    out.append(text.substr(run, i - run));
    out += '\\';
    run = i;
  }
  out.append(text.substr(run));
  out += '"';
  return out;
}

char* unescapeC(char* text) {
  if (!text) return nullptr;
  // The two tables belong together by position: a letter added to one needs its character at the
  // same place in the other.
  static const char kFrom[] = "abfnrtv";
  static const char kTo[] = "\a\b\f\n\r\t\v";
  char* w = text;
  for (const char* r = text; *r;) {
    // The check for a following character matters: strchr also finds the terminator, so a
    // backslash at the end would count as a known escape.
    if (*r == '\\' && r[1]) {
      const char* hit = std::strchr(kFrom, r[1]);
      if (hit) {
        *w++ = kTo[hit - kFrom];
        r += 2;
      } else {
        *w++ = *r++;
        *w++ = *r++;
      }
      continue;
    }
    *w++ = *r++;
  }
  *w = 0;
  return text;
}

// Null means a count of zero as well as no memory. The block comes from calloc, so it is released
// with free.
void* allocZeroed(size_t count) { return count ? std::calloc(1, count) : nullptr; }

char* trimBlanks(char* text) {
  if (!text || !*text) return text;
  size_t n = std::strlen(text);
  size_t first = 0;
  while (first < n && isBlank(text[first])) ++first;
  // A text of blanks alone is cut to its first one, not to nothing.
  if (first == n) {
    text[1] = 0;
    return text;
  }
  // Needs no lower bound, because a character that is not blank is known to exist.
  size_t last = n;
  while (isBlank(text[last - 1])) --last;
  // Source and target overlap, which memcpy does not allow.
  std::memmove(text, text + first, last - first);
  text[last - first] = 0;
  return text;
}

std::string flattenText(std::string_view source, size_t size) {
  std::string d;
  if (size == 0) return d;
  for (char c : source) {
    // One place is kept back as for a terminator. Size 0 has returned above, as size - 1 would
    // wrap to a huge number.
    if (d.size() >= size - 1) break;
    if (c == '\n') {
      if (d.empty() || d.back() != ' ') d += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      d += c;
    }
  }
  // Trimming comes after the cut, so leading blanks use up room: "  abc" with size 4 gives "a".
  size_t first = 0;
  while (first < d.size() && isBlank(d[first])) ++first;
  size_t last = d.size();
  while (last > first && (d[last - 1] == ' ' || d[last - 1] == '\n')) --last;
  return d.substr(first, last - first);
}

std::string removeBlanks(std::string_view source, size_t maximum) {
  std::string d;
  for (char c : source) {
    if (d.size() >= maximum) break;
    // Compared as unsigned, or bytes above 0x7F could count as control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ') continue;
    d += c;
  }
  return d;
}

uint32_t parseHex(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // From the ninth digit on, the highest one is shifted out without an error. A text with no
    // digit gives 0, the same as "0".
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

bool endsWithPlus(std::string_view text) { return !text.empty() && text.back() == '+'; }

char* fieldBetweenBars(char* text) {
  // Shared by all calls with a null text, and set to empty each time in case a caller wrote into
  // it.
  static char empty[1] = {0};
  if (!text) {
    empty[0] = 0;
    return empty;
  }
  char* bar = std::strchr(text, '|');
  if (!bar) return text + std::strlen(text);
  char* start = bar + 1;
  // Cuts the caller's text at the second bar, so a second call on it sees only the first.
  if (char* end = std::strchr(start, '|')) *end = 0;
  return start;
}

size_t countSplitFields(std::string_view text, char separator) {
  size_t n = 0;
  for (char c : text) n += c == separator;
  if (!text.empty() && text.back() != separator) ++n;
  // At least one more than the fields splitFields returns, as empty ones are counted too: "a||b"
  // gives 4 against 2.
  return n + 1;
}

std::vector<std::string> splitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(separator, i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) fields.emplace_back(text.substr(i, end - i));
    // May go one past the size when no separator is left, which ends the loop.
    i = end + 1;
  }
  return fields;
}

std::string expandEnvVars(std::string_view source, bool* changed) {
  std::string out;
  bool ch = false;
  size_t i = 0;
  while (i < source.size()) {
    char c = source[i];
    // An escaped dollar sign loses its backslash, but this does not count as a change.
    if (c == '\\' && i + 1 < source.size() && source[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    if (c == '$') {
      std::string name;
      ++i;
      if (i < source.size() && source[i] == '{') {
        // Steps past the brace first. Without a closing brace the rest of the text is the name.
        size_t end = source.find('}', ++i);
        if (end == std::string_view::npos) end = source.size();
        name = source.substr(i, end - i);
        i = end < source.size() ? end + 1 : end;
      } else {
        // Only these characters end a bare name, so "$A.txt" looks up "A.txt".
        size_t end = i;
        while (end < source.size() && source[end] != '/' && source[end] != '\\' && !isBlank(source[end])) ++end;
        name = source.substr(i, end - i);
        i = end;
      }
      const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
      // The name as written comes first, then its upper-case form.
      if (!value && !name.empty()) {
        std::string upper = name;
        value = std::getenv(upperCase(upper).c_str());
      }
      // The value goes straight to the output and is not scanned again, so variables that name
      // each other cannot loop.
      if (value) {
        out += value;
        // Keeps "$UNSET/lib" relative: dropping the name alone would leave "/lib".
        ch = true;
      } else if (out.empty() && i < source.size() && source[i] == '/') {
        out += '.';
        ch = true;
      }
      continue;
    }
    // Looks at the output, not the source, so a value that ends in a slash also merges with the
    // slash behind the name.
    if (c == '/' && !out.empty() && out.back() == '/') {
      ch = true;
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  if (changed) *changed = ch;
  return out;
}

std::string setDirPath(std::string_view source) {
  std::string r(source);
  // A text that starts with '-' is left alone, whatever follows.
  if (!r.empty() && r.back() != '/' && r.front() != '-') r += '/';
  return r;
}

uint8_t getU8(const void* bytes) { return *static_cast<const uint8_t*>(bytes); }

// Reading byte by byte works at any address and gives the same number on any host.
uint16_t getU16le(const void* bytes) {
  auto b = static_cast<const uint8_t*>(bytes);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint16_t getU16be(const void* bytes) {
  auto b = static_cast<const uint8_t*>(bytes);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t getU32le(const void* bytes) {
  auto b = static_cast<const uint8_t*>(bytes);
  // Each byte is widened before the shift: as a plain int, one of 0x80 or more moved up by 24
  // would reach the sign bit.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint32_t getU32be(const void* bytes) {
  auto b = static_cast<const uint8_t*>(bytes);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

void storeU32be(void* buffer, uint32_t value) {
  auto b = static_cast<uint8_t*>(buffer);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}

void appendU32be(std::string& out, uint32_t value) {
  char b[4];
  storeU32be(b, value);
  out.append(b, 4);
}

bool putU32be(std::FILE* stream, uint32_t value) {
  unsigned char b[4];
  storeU32be(b, value);
  // True means the stream took the bytes; a buffered stream may still fail when it is flushed.
  return stream && std::fwrite(b, 1, 4, stream) == 4;
}

long sockWrite(int socket, std::string_view data, bool more) {
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. MSG_MORE lets the
  // kernel hold back a part-filled packet for the data to come.
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, so each round starts behind what has gone.
    ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, flags);
    if (n < 0) {
      // A signal before any byte was taken is no failure, so the same piece is tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    sent += static_cast<size_t>(n);
  }
  return static_cast<long>(sent);
}

namespace {

// Sends the parts in order, moving past what each sendmsg took; the parts
// are changed on the way. The total or -1.
long sendParts(int socket, iovec* parts, size_t count) {
  // Summed up front, because the lengths shrink as the parts are sent.
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += parts[i].iov_len;
  size_t first = 0;
  while (first < count) {
    // Empty parts are passed over, so a list of nothing but empty parts returns 0 without a call
    // on the socket.
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr m{};
    m.msg_iov = parts + first;
    // sendmsg refuses more than IOV_MAX parts at once; the rest go in later rounds.
    m.msg_iovlen = std::min<size_t>(count - first, IOV_MAX);
    ssize_t n = ::sendmsg(socket, &m, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // With parts of 3 and 5 bytes and 4 taken, the first is passed, done falls to 1, and the
    // second goes on one byte further with 4 left.
    size_t done = static_cast<size_t>(n);
    while (first < count && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (done > 0) {  // the rest of a part that went in part
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return static_cast<long>(total);
}

}  // namespace

long sockWrite(int socket, std::string_view first, std::string_view second) {
  // iovec has no const pointer, but sendmsg only reads the bytes.
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  return sendParts(socket, parts, 2);
}

long sockWrite(int socket, std::span<const std::string_view> parts) {
  // A reply's few parts need no allocation.
  iovec few[8];
  std::vector<iovec> many;
  iovec* v = few;
  if (parts.size() > std::size(few)) {
    many.resize(parts.size());
    v = many.data();
  }
  for (size_t i = 0; i < parts.size(); ++i) v[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  return sendParts(socket, v, parts.size());
}

std::optional<std::string> vformatText(const char* format, va_list args) {
  // A va_list is used up by one vsnprintf, so the measuring and the writing each get their own
  // copy and the caller's stays usable.
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) return std::nullopt;
  std::string text;
  try {
    // One more byte for the terminator vsnprintf writes; it is cut off again at the end.
    text.resize(static_cast<size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  va_list again;
  va_copy(again, args);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string vformatLimited(const char* format, va_list args, size_t limit) {
  // A failed format gives an empty text, not an error.
  std::string text = vformatText(format, args).value_or(std::string());
  if (text.size() > limit) text.resize(limit);
  return text;
}

long sockPrintf(int socket, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> text = vformatText(format, args);
  va_end(args);
  // Returns -1 for a failed format as well as for a failed write.
  return text ? sockWrite(socket, *text) : -1;
}

}  // namespace kivo
