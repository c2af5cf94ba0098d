/*
 * Reads and writes the text protocol spoken over a socket: lines that start with a three-digit
 * code, words with optional quotes, and counted runs of raw bytes. LineReader keeps bytes that
 * arrived past the current line, and readExact drains those before it touches the socket, so lines
 * and counted data on one connection must go through the same reader. The format functions build
 * lines ending in a newline, and the parse functions take received lines apart with splitWords and
 * leadingNumber. Outside text is quoted or cleaned on its way into a line, since a stray line end
 * would split one reply into two. A CRC-32 routine at the end uses processor instructions where it
 * can and zlib for the rest.
 */
#include "base/vez/vezprotocol.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <zlib.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/util/text.h"

namespace kivo::vez {

// ---- Socket input and output -------------------------------------------

int64_t toMillis(int64_t seconds) {
  // Turns seconds into the milliseconds that waitReadable takes, where -1 means no limit. Zero,
  // negative and overflowing values all become -1, so 30 gives 30000 and 0 waits without end.
  if (seconds <= 0) return -1;
  if (seconds > INT64_MAX / 1000) return -1;
  return seconds * 1000;
}

Io waitReadable(int fd, int64_t timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    // poll takes an int, so a longer timeout is cut to INT32_MAX milliseconds, about 24.8 days.
    int wait = timeoutMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, INT32_MAX));
    int r = poll(&p, 1, wait);
    if (r > 0) return Io::Ok;  // readable, or an error the next recv tells
    if (r == 0) return Io::Timeout;
    // A signal only restarts the wait, with its full timeout again; other failures leave errno for
    // the caller to read.
    if (errno != EINTR) return Io::Error;
  }
}

// Loops because send may take only part of the data. `sent` is filled on failure too, so the
// caller learns how many bytes had gone out before the error.
Io sendAll(int fd, std::string_view data, size_t* sent) {
  size_t done = 0;
  Io result = Io::Ok;
  while (done < data.size()) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and by default
    // end the process; with it the send fails with EPIPE, reported as Reset below.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    result = (errno == ECONNRESET || errno == EPIPE) ? Io::Reset : Io::Error;
    break;
  }
  if (sent) *sent = done;
  return result;
}

Io sendAll(int fd, std::string_view first, std::string_view second) {
  if (sockWrite(fd, first, second) >= 0) return Io::Ok;
  // Reads errno as sockWrite left it, so no other call may come between the two. The mapping is
  // the same as in the one-part sendAll.
  return (errno == ECONNRESET || errno == EPIPE) ? Io::Reset : Io::Error;
}

// `got` is above zero only with Ok, and `err` is written only for Reset and Error. An orderly
// close by the peer is Closed and leaves `err` alone.
static Io recvSome(int fd, char* buf, size_t size, size_t& got, int& err) {
  got = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Io::Ok;
    }
    if (n == 0) return Io::Closed;
    if (errno == EINTR) continue;
    err = errno;
    return errno == ECONNRESET ? Io::Reset : Io::Error;
  }
}

// Finds the first CR or LF, whichever comes first. The CR is sought only before the first LF, so a
// long buffer of many lines is not scanned past its first one. In "ab\r\ncd" the LF is at 3 and
// the CR at 2, so the result is 2; npos means no line end yet.
size_t LineReader::lineEndIn(std::string_view bytes) {
  if (bytes.empty()) return std::string_view::npos;  // memchr takes no null, even for no bytes
  const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
  size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
  const void* cr = std::memchr(bytes.data(), '\r', end);
  if (cr) return static_cast<size_t>(static_cast<const char*>(cr) - bytes.data());
  return lf ? end : std::string_view::npos;
}

void LineReader::consume(size_t count) {
  start_ += count;
  // Once all pending bytes are used the buffer is cleared, so the next read needs no move in
  // roomFor.
  if (start_ >= end_) clearPending();
}

// Moves the unread bytes to the front before growing, so space used up by earlier lines is taken
// again. Both the move and the resize make views from rest() stale, and the returned pointer holds
// only until the next change of the buffer.
char* LineReader::roomFor(size_t size) {
  if (start_ > 0) {
    std::memmove(pending_.data(), pending_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (pending_.size() - end_ < size) pending_.resize(end_ + size);
  return pending_.data() + end_;
}

bool LineReader::cutLine() {
  std::string_view r = rest();
  size_t end = lineEndIn(r);
  if (end == std::string_view::npos) return false;
  // The end byte and the text must be copied before consume, which may clear the buffer that `r`
  // points into.
  lineEnd_ = r[end];
  line_.assign(r.data(), end);
  // Drops one end byte only. After "ab\r\n" the LF stays pending and the next cut gives an empty
  // line, with lineEnd_ telling which byte ended each.
  consume(end + 1);
  return true;
}

// Works from pending bytes alone and does not touch the socket. On false the line is empty and an
// unfinished line stays pending for readLine.
bool LineReader::takeBufferedLine() {
  line_.clear();
  lineEnd_ = 0;
  if (cutLine()) return true;
  return false;
}

// Returns one line without its end byte. After Timeout, Reset or Error the line is empty but the
// bytes read so far stay pending, so a later call goes on with the same line.
LineReader::Result LineReader::readLine(int fd, int64_t timeoutMs) {
  line_.clear();
  error_ = 0;
  lineEnd_ = 0;
  if (cutLine()) return Result::Line;
  // Pending bytes without an end begin the line. A read takes up to 64 KB:
  // a member's bytes and the lines after them mostly come with its first
  // line, and wait in the pending bytes. A fresh reader reads 4 KB at first
  // and doubles while reads fill it, so a session of short lines stays small.
  constexpr size_t kMostRead = 65536, kFirstRead = 4096;
  for (;;) {
    // No end within limit_ bytes: the first limit_ bytes are handed out as Full with lineEnd_ at
    // 0, and the next call goes on behind them.
    if (rest().size() >= limit_) {
      line_.assign(rest().data(), limit_);
      consume(limit_);
      return Result::Full;
    }
    // The one byte over the limit leaves room for the line end, so a line of exactly limit_ bytes
    // still comes back as Line. With a limit of 100 and 10 bytes pending, at most 91 are read.
    const size_t want = std::min(kMostRead, limit_ - rest().size() + 1);
    const size_t kept = end_ - start_;
    // Free space the buffer already has is used in full, but at least 4 KB is asked for and no
    // more than `want`.
    const size_t room = std::min(want, std::max(kFirstRead, pending_.size() - kept));
    char* into = roomFor(room);
    size_t got = 0;
    Io r = receive(fd, into, room, timeoutMs, got);
    if (r == Io::Timeout) return Result::Timeout;
    // Text before the close without a line end still counts as a line, with lineEnd_ at 0; Closed
    // comes only when nothing is left to hand out.
    if (r == Io::Closed) {
      if (rest().empty()) return Result::Closed;
      line_.assign(rest());
      clearPending();
      return Result::Line;
    }
    if (r == Io::Reset) return Result::Reset;
    if (r != Io::Ok) return Result::Error;
    end_ += got;
    // A read that filled its room suggests more is waiting, so the buffer doubles, up to what one
    // full read needs. With a large limit, a first read of 4096 bytes that fills up takes the
    // buffer from 4096 to 8192.
    if (got == room && room < want)
      pending_.resize(std::max(pending_.size(), std::min(2 * pending_.size(), end_ + want)));
    if (cutLine()) return Result::Line;
  }
}

// Waits and reads in one of two ways: poll and then recv, or a timed reader's single recv with the
// limit set on the socket, which saves a system call per read. The bytes go to the given buffer
// and not into the pending ones.
Io LineReader::receive(int fd, char* buffer, size_t size, int64_t timeoutMs, size_t& got) {
  got = 0;
  error_ = 0;
  // A timeout of 0 must go through poll even for a timed reader, because a zero SO_RCVTIMEO means
  // no limit and recv would block.
  if (!timed_ || timeoutMs == 0) {
    Io w = waitReadable(fd, timeoutMs);
    if (w != Io::Ok) {
      if (w == Io::Error) error_ = errno;
      return w;
    }
    return recvSome(fd, buffer, size, got, error_);
  }
  // The limit stays on the socket, so it is set only when the descriptor or the timeout differs
  // from the last one.
  if (fd != timedFd_ || timeoutMs != timedMs_) {
    timeval wait{};  // zero: no limit
    if (timeoutMs > 0) {
      wait.tv_sec = static_cast<time_t>(timeoutMs / 1000);
      // 1500 ms becomes 1 second and 500000 microseconds.
      wait.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000 * 1000);
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
      error_ = errno;
      return Io::Error;
    }
    // Remembered only after setsockopt worked; otherwise the next call would skip setting a limit
    // that is not there.
    timedFd_ = fd;
    timedMs_ = timeoutMs;
  }
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Io::Ok;
    }
    if (n == 0) return Io::Closed;
    if (errno == EINTR) continue;
    // On a blocking socket with SO_RCVTIMEO, this errno means that the time ran out.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::Timeout;
    error_ = errno;
    return errno == ECONNRESET ? Io::Reset : Io::Error;
  }
}

// Hands exactly `length` bytes to the sink in pieces and takes nothing beyond them from the
// reader. The timeout holds for each wait, not for the whole transfer. A sink that returns false
// ends it with Error and errno 0, which tells a refusal from a socket failure; `got` then includes
// the refused piece.
Io readExact(int fd, LineReader& reader, uint64_t length, int64_t timeoutMs,
             const std::function<bool(const char*, size_t)>& sink, uint64_t* got) {
  uint64_t done = 0;
  char buf[65536];
  Io result = Io::Ok;
  while (done < length) {
    // Bytes that came with the lines before go to the sink where they lie:
    // a member that came with its head is not copied once more.
    if (std::string_view pending = reader.pending(); !pending.empty()) {
      // Takes no more than the count still needs, so bytes after it stay pending for the next
      // line.
      size_t n = static_cast<size_t>(std::min<uint64_t>(pending.size(), length - done));
      const bool taken = sink(pending.data(), n);
      // The sink must run first, since `pending` is a view into the buffer that this call
      // releases.
      reader.dropPending(n);
      done += n;
      if (!taken) {
        result = Io::Error;
        errno = 0;
        break;
      }
      continue;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, length - done));
    size_t n = 0;
    // The rest of a member is mostly here already: taken without a wait.
    ssize_t ready = ::recv(fd, buf, want, MSG_DONTWAIT);
    // `want` is at least 1 here, so a zero from recv can only mean that the peer closed.
    if (ready == 0) {
      result = Io::Closed;
      break;
    }
    if (ready < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      result = errno == ECONNRESET ? Io::Reset : Io::Error;
      break;
    }
    if (ready > 0) n = static_cast<size_t>(ready);
    // Nothing was ready or a signal came in between, so this is the read that waits.
    if (n == 0) {
      Io r = reader.receive(fd, buf, want, timeoutMs, n);
      if (r != Io::Ok) {
        // Puts the reader's saved error back into errno for the caller; it is 0 after a timeout or
        // a close.
        errno = reader.error();
        result = r;
        break;
      }
    }
    done += n;
    if (!sink(buf, n)) {
      result = Io::Error;
      errno = 0;
      break;
    }
  }
  if (got) *got = done;
  return result;
}

// ---- Reply lines ---------------------------------------------------------

long leadingNumber(std::string_view text) {
  // Skips blanks, takes one optional sign, then reads digits up to the first other byte.
  // "300-Length" gives 300, "-5x" gives -5, and text without digits gives 0, so the caller cannot
  // tell that from a real zero.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > 100000000000L) break;  // far past any code or count we read
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

ReplyLine parseReplyLine(std::string_view line) {
  ReplyLine r;
  // A line too short for a code returns the default ReplyLine. "200 VEZ" gives code 200, a blank
  // as separator and the text "VEZ".
  if (line.size() < 3) return r;
  r.code = static_cast<int>(leadingNumber(line.substr(0, 3)));
  if (line.size() >= 4) {
    r.separator = line[3];
    r.text = line.substr(4);
  }
  return r;
}

// Decides from the code and the byte after it. "300 x" and "200 x" are Data, "300-Length" is Head,
// "200-done" and "404 x" are End. A line under three bytes is Short.
LineKind classifyLine(std::string_view line) {
  if (line.size() < 3) return LineKind::Short;
  if (line[0] != '2' && line[0] != '3') return LineKind::End;
  if (line.size() >= 4 && line[3] == '-') return leadingNumber(line) >= 300 ? LineKind::Head : LineKind::End;
  return LineKind::Data;
}

// The 5 bytes are the three digits, the separator and the newline, so the limit holds for the
// whole line as sent.
bool fitsReplyLine(std::string_view text) {
  // Two scans, not find_first_of, which tests each byte against both.
  return text.size() + 5 <= kReplyLineLimit && !std::memchr(text.data(), '\n', text.size()) &&
         !std::memchr(text.data(), '\r', text.size());
}

std::optional<std::string> formatReplyLine(int code, char separator, std::string_view text) {
  // Codes outside 0 to 999 would break the three-digit form. Text that does not fit is refused,
  // not cut; 7 with a blank and "ok" gives "007 ok" and a newline.
  if (code < 0 || code > 999 || (separator != ' ' && separator != '-')) return std::nullopt;
  if (!fitsReplyLine(text)) return std::nullopt;
  char head[8];
  std::snprintf(head, sizeof head, "%03d%c", code, separator);
  std::string out(head);
  out.append(text);
  out.push_back('\n');
  return out;
}

// ---- Words and arguments -------------------------------------------------

std::vector<std::string> splitWords(std::string_view text) {
  // Words as nextArgument reads them, but from the view itself: every reply
  // line of the daemon comes through here, and a copy to cut in place cost
  // more than the words. A zero byte ends the text, as it would the copy.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> words;
  // Room for ten words up front, so an ordinary line does not regrow the vector.
  words.reserve(10);
  const size_t n = text.size();
  size_t p = 0;
  for (;;) {
    while (p < n && isBlank(text[p])) ++p;
    if (p >= n) break;
    const char quote = text[p];
    // A quote counts only at the start of a word: a"b stays one word with its quote. An unclosed
    // quote takes the rest of the text, and a closing quote ends the word even with no blank after
    // it.
    if (quote == '"' || quote == '\'') {
      std::string& word = words.emplace_back();
      size_t run = ++p;
      for (; p < n && text[p] != quote; ++p) {
        // A backslash escapes only the quote in use or another backslash; before other bytes it is
        // kept. The stretch before it is copied and `run` starts at the escaped byte, so "a\"b" is
        // built from a and then "b, giving a"b.
        if (text[p] == '\\' && p + 1 < n && (text[p + 1] == quote || text[p + 1] == '\\')) {
          word.append(text.substr(run, p - run));
          run = ++p;
        }
      }
      word.append(text.substr(run, p - run));
      if (p < n) ++p;  // the closing quote
      continue;
    }
    const size_t start = p;
    while (p < n && !isBlank(text[p])) ++p;
    words.emplace_back(text.substr(start, p - start));
    if (p < n) ++p;  // the blank that ended the word
  }
  return words;
}

// Accepts plain text or a word the caller has already quoted, and quotes it once. Text such as "a"
// b, which is more than one word, is taken as raw text with its quotes included. `error` is
// written only on failure.
std::optional<std::string> encodeArgument(std::string_view arg, std::string* error) {
  std::string_view raw = arg;
  std::string decoded;
  if (!arg.empty() && arg[0] == '"') {
    // Already quoted by the caller: it must be exactly one word.
    std::string copy(arg);
    char* cursor = copy.data();
    char* word = nextArgument(&cursor);
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (word && *cursor == '\0') {
      // `word` points into `copy`, which ends with this block, so the text is kept in `decoded`,
      // which outlives the view `raw`.
      decoded = word;
      raw = decoded;
    }
  }
  std::string why;
  auto quoted = quoteArgument(raw, &why);
  if (!quoted) {
    if (error) *error = why;
    return std::nullopt;
  }
  return quoted;
}

// A field without quotes of the caller's, quoted onto the end of `out`
// ("" for one that cannot stay on the line).
static void appendQuoted(std::string& out, std::string_view text) {
  // The start is remembered so that a half-written field can be taken back when a forbidden byte
  // turns up. The text a"b comes out as "a\"b".
  const size_t start = out.size();
  out += '"';
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') {
      out.resize(start);
      out += "\"\"";
      return;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// quotedField's text appended to `out`.
static void appendQuotedField(std::string& out, std::string_view text) {
  if (text.empty() || text.front() != '"') {
    // No quotes of the caller's to take apart: quoted here at once.
    appendQuoted(out, text);
    return;
  }
  auto q = encodeArgument(text);
  std::string s = q ? *q : std::string("\"\"");
  // Adds the quotes if the encoded word has none, so a field written here always has them.
  if (s.empty() || s.front() != '"') s = "\"" + s + "\"";
  out += s;
}

std::string quotedField(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 4);
  appendQuotedField(s, text);
  return s;
}

// ---- Command lines -------------------------------------------------------

std::optional<std::string> buildCommandLine(std::string_view name, const std::vector<std::string>& args,
                                            BuildError* why, std::string* error) {
  if (why) *why = BuildError::None;
  std::string line;
  size_t room = name.size() + 2;
  // Counts a blank and two quotes for each argument; escapes may still make the string grow.
  for (const std::string& a : args) room += a.size() + 3;
  line.reserve(room);
  line.append(name);
  for (const std::string& a : args) {
    std::string err;
    auto enc = encodeArgument(a, &err);
    if (!enc) {
      if (why) *why = BuildError::BadArgument;
      if (error) *error = err;
      return std::nullopt;
    }
    line.push_back(' ');
    line += *enc;
  }
  // The limit is checked before the newline is added, so the newline does not count towards it.
  if (line.size() > kCommandLimit) {
    if (why) *why = BuildError::TooLong;
    if (error) *error = "command line longer than " + std::to_string(kCommandLimit) + " bytes";
    return std::nullopt;
  }
  line.push_back('\n');
  return line;
}

CommandLine parseCommandLine(std::string_view line) {
  CommandLine c;
  std::vector<std::string> words = splitWords(line);
  if (words.empty()) return c;
  c.name = words.front();
  // Only ASCII letters of the name are raised, whatever the locale; arguments keep their case. A
  // blank line returns an empty name.
  for (char& ch : c.name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  c.args.assign(words.begin() + 1, words.end());
  return c;
}

// ---- Greeting and version ------------------------------------------------

static std::string orUnknown(const std::string& s) { return s.empty() ? "unknown" : s; }

static std::string identityWords(const ServerIdentity& id) {
  // The program and release go out without quotes, so each has to be a single word; the product
  // and comment may hold blanks.
  return orUnknown(id.program) + " " + quotedField(orUnknown(id.product)) + " " + orUnknown(id.release) + " " +
         quotedField(id.comment);
}

std::string formatGreeting(const ServerIdentity& id) { return "200 VEZ " + identityWords(id) + "\n"; }

std::string formatVersionLine(const ServerIdentity& id) { return "200 Version: " + identityWords(id) + "\n"; }

// ---- Bulk transfer framing -----------------------------------------------

std::string formatRetrHead(uint64_t length, std::string_view database, std::string_view member, int folderId) {
  std::string head;
  head.reserve(48 + database.size() + member.size());
  // Holds a uint64_t, at most 20 digits, or a signed int; append copies the digits, so the array
  // can be used again for the folder id.
  char digits[24];
  head += "300-Length ";
  head.append(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
  head += ' ';
  appendQuotedField(head, database);
  head += ' ';
  appendQuotedField(head, member);
  head += " \"";
  head.append(digits, std::to_chars(digits, digits + sizeof digits, folderId).ptr);
  head += "\"\n";
  return head;
}

std::string formatGetHead(uint64_t length, std::string_view database) {
  // Leaves out the member and folder id; parseLengthHead then keeps their defaults.
  return "300-Length " + std::to_string(length) + " " + quotedField(database) + "\n";
}

std::string formatCrcLine(uint32_t crc) {
  char buf[32] = "300-CRC 0x";
  // The digits start at offset 10, right after "0x", and are not padded: 255 is written as 0xff.
  // Eight digits and the newline fit well within the buffer.
  char* end = std::to_chars(buf + 10, buf + sizeof buf - 1, crc, 16).ptr;
  *end++ = '\n';
  return std::string(buf, end);
}

static std::optional<uint64_t> parseLength(std::string_view word) {
  // Nineteen nines are still below 2^64, so the length check alone rules out overflow in the loop.
  if (word.empty() || word.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Reads what formatRetrHead and formatGetHead write. Only a valid length is required; words that
// are absent leave their fields at the defaults.
std::optional<BulkHead> parseLengthHead(std::string_view line) {
  if (line.substr(0, 10) != "300-Length") return std::nullopt;
  std::vector<std::string> w = splitWords(line.substr(10));
  if (w.empty()) return std::nullopt;
  auto len = parseLength(w[0]);
  if (!len) return std::nullopt;
  BulkHead h;
  h.length = *len;
  if (w.size() > 1) h.database = w[1];
  if (w.size() > 2) h.member = w[2];
  if (w.size() > 3) h.folderId = static_cast<int>(leadingNumber(w[3]));
  return h;
}

std::optional<uint32_t> parseHexWord(std::string_view word) {
  if (word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
  // A bare "0x" or a word that starts with no hex digit is refused here. The cast matters because
  // isxdigit must not be given a negative char.
  if (word.empty() || !std::isxdigit(static_cast<unsigned char>(word[0]))) return std::nullopt;
  return parseHex(word);
}

std::optional<uint32_t> parseCrcLine(std::string_view line) {
  std::vector<std::string> w = splitWords(line);
  // "300-CRC" has no blank and is one word, so the value is the second. The first word is not
  // compared; the caller must already know which line this is.
  if (w.size() < 2) return std::nullopt;
  return parseHexWord(w[1]);
}

// ---- Listing lines -------------------------------------------------------

static std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string printed(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = vformatText(format, ap).value_or(std::string());
  va_end(ap);
  return out;
}

std::string lineText(std::string_view text) {
  // Replaces each line end and zero byte by a blank, so the length stays the same and the text
  // cannot break out of its line.
  std::string clean(text);
  for (char& c : clean)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return clean;
}

std::string listingArgument(std::string_view text, size_t limit) {
  // The cut comes before the quoting, so `limit` counts bytes of the source text and a closing
  // quote is not cut off.
  auto q = quoteArgument(lineText(text.substr(0, limit)));
  return q ? *q : std::string("\"\"");
}

std::string memberWord(std::string_view name) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    // One such byte sends the whole name through quoting. The unsigned value keeps bytes from 0x80
    // up out of the control range, so accented names stay bare.
    if (u <= ' ' || u == 0x7F || c == '"' || c == '\'' || c == '\\') return listingArgument(name, name.size());
  }
  return name.empty() ? std::string("\"\"") : std::string(name);
}

std::string formatNodeLine(int level, unsigned id, int64_t created, std::string_view name) {
  return printed("300  SUB %5d            - S|%u|-|\t\t\t-     - %10" PRId64 " %s\n", level, id, created,
                 listingArgument(name).c_str());
}

namespace {

// Text right-aligned in a field of the width, as printf's "%*s".
void appendRight(std::string& out, std::string_view text, size_t width) {
  // Longer text is not cut and pushes the columns after it to the right, as printf does.
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

template <typename Number>
void appendNumber(std::string& out, Number value, size_t width) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  appendRight(out, std::string_view(digits, static_cast<size_t>(end - digits)), width);
}

}  // namespace

// Every library line of every listing: put together without printf, in
// printf's layout ("300   DB %5d \"%12s\"  \"%s|%u|%s|\" \t %8llu %5zu %10lld %s %s").
std::string formatLibraryLine(int level, std::string_view fileName, std::string_view code, unsigned id,
                              uint64_t size, size_t entries, int64_t modified, std::string_view comment,
                              bool published) {
  // The pieces are made first so that their sizes are known for one reserve; the file name counts
  // twice because it is written twice.
  const std::string file = lineText(fileName), cd = lineText(code), shown = listingArgument(comment);
  std::string line;
  line.reserve(80 + 2 * file.size() + cd.size() + shown.size());
  line += "300   DB ";
  appendNumber(line, level, 5);
  line += " \"";
  appendRight(line, file, 12);
  line += "\"  \"";
  line += cd;
  line += '|';
  appendNumber(line, id, 0);
  line += '|';
  line += file;
  line += "|\" \t ";
  appendNumber(line, size, 8);
  line += ' ';
  appendNumber(line, entries, 5);
  line += ' ';
  appendNumber(line, modified, 10);
  line += ' ';
  line += shown;
  line += published ? " TRUE\n" : " FALSE\n";
  return line;
}

std::string formatListLine(std::string_view fileName, uint64_t size, size_t entries, int64_t modified,
                           std::string_view comment) {
  std::string file = lineText(fileName);
  return printed("300 \"%13s\" %8" PRIu64 " %5zu %10" PRId64 " %s\n", file.c_str(), size, entries, modified,
                 listingArgument(comment).c_str());
}

std::string quotedText(std::string_view text) {
  std::string q = listingArgument(text, text.size());
  // listingArgument may return a bare word, and this function promises quotes, so they are added
  // when the first byte is not one.
  return q.front() == '"' ? q : "\"" + q + "\"";
}

std::string formatSrchLine(std::string_view database, std::string_view member, uint64_t offset,
                           std::string_view context) {
  // The context goes last and without quotes, so blanks in it cannot shift the fields before it.
  return "300 " + quotedText(database) + " " + quotedText(member) + " " + std::to_string(offset) + " " +
         lineText(context) + "\n";
}

std::string formatPusrchLine(std::string_view database, std::string_view member, std::string_view extension,
                             const std::vector<std::string>& fields) {
  std::string line = "300 " + quotedText(database) + " " + quotedText(member) + " " + lineText(extension) + " ";
  // Each field is followed by a blank, the last one too, so the line ends in a blank before its
  // newline.
  for (const std::string& f : fields) line += quotedText(f) + " ";
  return line + "\n";
}

std::string formatPusrchEnd(uint64_t databases, uint64_t files, uint64_t lines) {
  // The dash after 200 makes classifyLine see this line as End, not Data.
  return printed("200-PUSRCH executed. Databases, files and lines inspected: %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                 databases, files, lines);
}

std::string formatSystemLine(std::string_view fileName, int id, std::string_view comment, int64_t modified,
                             std::string_view path, uint64_t size, bool published) {
  // An empty comment leaves nothing between two blanks, not a pair of quotes, so splitWords finds
  // one word fewer in such a line.
  std::string quotedComment = comment.empty() ? std::string() : listingArgument(comment);
  return printed("300 %s %8i %s %10" PRId64 " %s %8" PRIu64 " %s\n", quotedText(fileName).c_str(), id,
                 quotedComment.c_str(), modified, quotedText(path).c_str(), size, published ? "TRUE" : "FALSE");
}

std::string formatSlistLine(std::string_view address, unsigned port, std::string_view comment) {
  // A string_view need not end in a zero byte, which "%s" relies on, so the text is copied. The
  // temporary behind the comment's c_str lives until the call is done.
  std::string a(address);
  return printed("300 %s:%u %s\n", a.c_str(), port, comment.empty() ? "" : listingArgument(comment).c_str());
}

std::string formatContHead(std::string_view database) {
  // The code 300 with a dash makes this a Head for classifyLine, and the member lines that follow
  // are Data.
  return "300-Contents of Database " + memberWord(database) + "\n";
}

std::string formatContLine(std::string_view member, std::string_view comment) {
  std::string line = "300 " + memberWord(member);
  if (!comment.empty()) line += " " + listingArgument(comment, 1022);
  return line + "\n";
}

std::string formatContvHead(std::string_view databaseOrId) {
  return "300-  Length       Method     Size Ratio CRC-32 " + memberWord(databaseOrId) + "\n";
}

// The share saved in percent: 1000 bytes packed to 250 give 100 - 25 = 75. Data that grew gives a
// negative number, 100 to 150 being -50, hence the signed cast. Zero on either side gives 0, which
// also avoids dividing by zero.
int compressionRatio(uint64_t length, uint64_t compressed) {
  if (compressed == 0 || length == 0) return 0;
  return static_cast<int>(100 - static_cast<int64_t>(compressed * 100 / length));
}

std::string formatContvLine(uint64_t length, std::string_view method, uint64_t compressed, uint32_t crc,
                            std::string_view member, std::string_view comment) {
  std::string m(method);
  // The CRC is padded to eight hex digits here to keep the column, unlike in formatCrcLine.
  std::string line = printed("300 %8" PRIu64 " %12s %8" PRIu64 " %2d%% %08" PRIx32 " ", length, m.c_str(),
                             compressed, compressionRatio(length, compressed), crc);
  line += memberWord(member);
  if (!comment.empty()) line += " " + listingArgument(comment, 1022);
  return line + "\n";
}

std::string formatIdretrLine(std::string_view database, std::string_view member, std::string_view section,
                             bool byId) {
  // The section is added raw after its byte count and may hold line ends, so a reader must go by
  // the count and not by the newline. With `byId` two blanks come before it instead of one.
  std::string line = "300 " + std::to_string(section.size()) + " " + quotedField(database) + " " +
                     quotedField(member) + (byId ? "  " : " ");
  line.append(section);
  return line + "\n";
}

// Each piece ends in a zero byte, the last one too: "a" and "bc" make 5 bytes. An empty piece is a
// lone zero, and a zero inside a piece would read as a border.
std::string buildUpdfileData(const std::vector<std::string>& pieces) {
  std::string data;
  for (const std::string& p : pieces) {
    data += p;
    data.push_back('\0');
  }
  return data;
}

std::optional<std::string> buildUpdfileHead(std::string_view database, std::string_view member, uint64_t length,
                                            std::string* error) {
  // The length is that of the data alone; the end mark that readUpdfileData expects after it is
  // not counted.
  return buildCommandLine("UPDFILE", {std::string(database), std::string(member), std::to_string(length)}, nullptr,
                          error);
}

std::optional<uint64_t> parseUpdfileLength(std::string_view word, uint64_t max) {
  // A word that is empty or does not begin with a digit counts as 0, while a bad byte later on, as
  // in "12x", is refused.
  if (word.empty() || word[0] < '0' || word[0] > '9') return 0;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the value is at most `max` before the next multiplication. With
    // a max of 100, "1000" passes 1, 10 and 100 and is refused at 1000.
    if (value > max) return std::nullopt;
  }
  return value;
}

// Reads the data and then the end mark, which is read even for a length of 0. Two limits apply:
// readTimeoutMs for each wait and deadlineMs for the whole. On failure `data` may hold a part, and
// on BadEnd all of it, so check the result before using it.
UpdfileRead readUpdfileData(int fd, LineReader& reader, uint64_t length, std::string& data, int64_t readTimeoutMs,
                            int64_t deadlineMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  bool late = false;
  auto into = [&](std::string& out) {
    return [&](const char* p, size_t n) {
      out.append(p, n);
      // The deadline is tested only as bytes arrive, which stops a peer that sends slowly but
      // steadily; a silent one is stopped by the read timeout.
      late = std::chrono::steady_clock::now() > deadline;
      return !late;
    };
  };
  auto outcome = [&](Io io) {
    // `late` must be looked at first, because a sink that refuses makes readExact return Error,
    // which would hide the timeout.
    if (late || io == Io::Timeout) return UpdfileRead::Timeout;
    if (io == Io::Closed || io == Io::Reset) return UpdfileRead::Closed;
    return UpdfileRead::Error;
  };
  data.clear();
  // The whole length is reserved at once, so the caller must have bounded it, as
  // parseUpdfileLength does with its max.
  data.reserve(static_cast<size_t>(length));
  Io io = readExact(fd, reader, length, readTimeoutMs, into(data));
  if (io != Io::Ok) return outcome(io);
  std::string end;
  io = readExact(fd, reader, kUpdfileEnd.size(), readTimeoutMs, into(end));
  if (io != Io::Ok) return outcome(io);
  return end == kUpdfileEnd ? UpdfileRead::Ok : UpdfileRead::BadEnd;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// zlib's CRC-32 by carry-less multiplication: 64 bytes folded at a time in
// four lanes, then one lane, then reduced (Barrett). A member's CRC is
// checked as its bytes come in, and the table-driven loop was the largest
// user-time item of a member's relay. `crc` is the running value as zlib
// keeps it inside (inverted); `size` at least 64 and a multiple of 16.
// One lane folded forward over the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  // Multiplies the high halves (0x11) and the low halves (0x00) of lane and constant, then mixes
  // in the next block by xor.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t foldCrc32(const unsigned char* p, size_t size, uint32_t crc) {
  // The tables are aligned to 16 bytes because _mm_load_si128 faults on other addresses; the data
  // itself may lie anywhere and is read with the unaligned load.
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  // Mixing the running value into the first four bytes is what lets a checksum go on from an
  // earlier piece. Four blocks are loaded before any size test, so at least 64 bytes must be
  // there.
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; size >= 64; p += 64, size -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // The lanes are joined in the order of their bytes; another order would give a different
  // checksum.
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  // Takes the blocks left over from the 64-byte steps. For 112 bytes, 64 are loaded at the start
  // and the other 48 pass here in three steps.
  for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k, load(p));
  // 128 bits to 64, then Barrett reduction to 32.
  __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

// Both features are needed, since foldCrc32 is compiled for them and would hit an illegal
// instruction without them. The test runs once at start-up.
const bool kFoldCrc = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

}  // namespace
#endif

// `crc` is the result for the bytes before, or 0 at the start, so a checksum can be built piece by
// piece. An empty piece returns it unchanged.
uint32_t crc32Of(const char* data, size_t size, uint32_t crc) {
  uLong c = crc;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kFoldCrc && size >= 64) {
    // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and the last 4 go to zlib.
    size_t whole = size & ~size_t{15};
    // foldCrc32 works on the inverted value while zlib's crc32 takes and returns the plain one, so
    // it is inverted on the way in and out.
    c = ~foldCrc32(reinterpret_cast<const unsigned char*>(data), whole, ~crc);
    data += whole;
    size -= whole;
  }
#endif
  while (size > 0) {
    // zlib's length is a uInt, narrower than size_t on 64-bit systems, so large data goes in
    // pieces of at most 1 GB.
    uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    c = ::crc32(c, reinterpret_cast<const Bytef*>(data), chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace kivo::vez
