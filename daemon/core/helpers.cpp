/*
 * Mostly stateless helpers for text, files and sockets; the one thing remembered between calls is
 * whether the system's texts are EUC-JP. The index search's matcher, wildMatchRuns, eats pattern
 * and text from the left and hands each literal run after a '*' to findSubstring. The zip test and
 * the EUC-JP test are split in two: an inner function examines the content, an outer one opens the
 * file or keeps the answer. Failure is told through the return value, as an empty optional, false,
 * 0 or -1, so callers have to look at it.
 */
#include "daemon/core/helpers.h"

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "base/web/confsyntax.h"
#include "platform/folders.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>

namespace kivo::daemon {

// Each CharEncoding line overwrites the answer, so the last one decides; one without a value sets
// it back to false.
bool eucCharEncoding(const std::string& confPath) {
  bool euc = false;
  readConfLines(confPath, [&](std::string& line) {
    char* cursor = line.data();
    const char* key = nextToken(&cursor);
    if (!key || !confKeyMatches(key, "CharEncoding")) return;
    const char* value = nextToken(&cursor);
    euc = value && namesEucJp(value);
  });
  return euc;
}

bool eucSystem() {
  // The file is read during the first call only, so a later change to kivo.conf has no effect
  // until the process restarts.
  static const bool euc = eucCharEncoding(platform::tempFolder() + "/kivo.conf");
  return euc;
}

std::optional<size_t> findSubstring(std::string_view text, std::string_view part) {
  size_t pos = text.find(part);
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

int wildMatchRuns(std::string_view patternIn, std::string_view textIn, unsigned flags) {
  // Declared outside the if because the two views point into these strings for the rest of the
  // match.
  std::string patternStore, textStore;
  if (flags & 1) {
    patternStore = lowered(patternIn);
    textStore = lowered(textIn);
    patternIn = patternStore;
    textIn = textStore;
  }
  std::string_view p = patternIn, t = textIn;
  while (!t.empty()) {
    if (p.empty()) return 0;
    char c = p.front();
    if (c == '*') {
      while (!p.empty() && (p.front() == '*' || p.front() == '?')) p.remove_prefix(1);
      if (p.empty()) return 1;
      std::string run;
      while (!p.empty() && p.front() != '*' && p.front() != '?' && p.front() != '[') {
        // The escaped character joins the run as a literal, even a '*'. A backslash that ends the
        // pattern stands for itself.
        if (p.front() == '\\' && p.size() > 1) p.remove_prefix(1);
        run += p.front();
        p.remove_prefix(1);
      }
      // The first occurrence is taken and not reconsidered: "*.z*p" on "a.zip" finds ".z" at 1,
      // leaves "ip", finds "p" at 1 and ends with both sides used up.
      std::optional<size_t> at = findSubstring(t, run);
      if (!at) return 0;
      t.remove_prefix(*at + run.size());
      continue;
    }
    if (c == '?') {
      p.remove_prefix(1);
    } else if (c == '[') {
      size_t close = p.find(']', 1);
      if (close == std::string_view::npos) return 0;  // an unclosed set matches nothing
      // Set members are compared literally, so "[a-z]" holds just 'a', '-' and 'z'.
      if (p.substr(1, close - 1).find(t.front()) == std::string_view::npos) return 0;
      p.remove_prefix(close + 1);
    } else {
      if (c == '\\' && p.size() > 1) {
        p.remove_prefix(1);
        c = p.front();
      }
      if (c != t.front()) return 0;
      p.remove_prefix(1);
    }
    t.remove_prefix(1);
  }
  return p.empty() || p == "*" || p == "?" ? 1 : 0;
}

std::string expandEnvRepeated(const std::string& text) {
  // Enough for any sensible nesting; A=$B, B=$A stops here.
  constexpr int kMaxRounds = 16;
  std::string current = text;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool changed = false;
    std::string next = expandEnvVars(current, &changed);
    // The comparison also ends the rounds for a variable whose value is its own reference, where
    // the text stays the same.
    if (!changed || next == current) break;
    current = std::move(next);
  }
  return current;
}

bool expandBlankRuns(std::string& out, std::string_view text, size_t size) {
  out.clear();
  for (unsigned char c : text) {
    // 0x85 adds five blanks, 0x80 none.
    size_t add = (c & 0x80) ? (c & 0x7F) : 1;
    // The 1 is the terminator, and reaching size already fails: with size 10 the longest result
    // has 8 characters.
    if (out.size() + add + 1 >= size) return false;
    if (c & 0x80) out.append(add, ' ');
    else out += static_cast<char>(c);
  }
  return true;
}

std::string methodName(unsigned method) {
  static const char* const kNames[] = {"Stored",   "Shrunk",   "Reduce1",   "Reduce2", "Reduce3",
                                       "Reduce4",  "Imploded", "Tokenized", "Deflated"};
  if (method < 9) return kNames[method];
  return "Unknown[" + std::to_string(method) + "]";
}

bool hasZipHead(int fd) {
  unsigned char head[64];
  ssize_t n;
  do {
    // pread leaves the descriptor's file position alone, so the caller can go on reading where it
    // was. A file shorter than 64 bytes fails the test whatever it begins with.
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof head) && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

bool isZipFile(const std::string& path) {
  // One read of the head, not a buffered stream.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool zip = hasZipHead(fd);
  ::close(fd);
  return zip;
}

long recvTimeout(int sock, void* buffer, size_t size, int seconds) {
  for (;;) {
    struct pollfd pfd{sock, POLLIN, 0};
    int r = poll(&pfd, 1, seconds * 1000);
    if (r <= 0) return 0;
    ssize_t n = recv(sock, buffer, size, 0);
    // The retry polls again with the full time, so interruptions can stretch the wait beyond
    // seconds.
    if (n < 0 && errno == EINTR) continue;
    // A peer that closed the connection gives 0 too, the same as a time-out.
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

std::optional<std::string> homeDir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  std::string h = home;
  if (h.back() != '/') h += '/';
  return h;
}

std::string escapeForQuotes(std::string_view text) {
  if (text.find_first_of("\"\\") == std::string_view::npos) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // Copying the pair whole keeps an already escaped quote from being escaped twice.
      out += '\\';
      // A lone backslash at the end would escape the closing quote.
      out += i + 1 < text.size() ? text[++i] : '\\';
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string removeSpaces(std::string_view text, size_t size) {
  std::string out;
  for (char c : text) {
    if (out.size() >= size) break;
    // Bytes from 0x80 up skip isspace, so that no locale can drop part of a multibyte character.
    if (!(static_cast<unsigned char>(c) < 0x80 && std::isspace(static_cast<unsigned char>(c)))) out += c;
  }
  return out;
}

std::string removeSpacesDir(std::string_view text, size_t size) {
  std::string out = removeSpaces(text, size);
  if (!text.empty() && text.back() == '/' && !out.empty()) out.pop_back();
  return out;
}

std::optional<std::string> categoryFromComment(std::string_view comment) {
  size_t cat = comment.find("CAT:");
  if (cat == std::string_view::npos) return std::nullopt;
  // Anything between "CAT:" and the first quote is skipped: CAT: x "Guides" gives Guides. Empty
  // quotes give an empty string, not none.
  size_t open = comment.find('"', cat + 4);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = comment.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(comment.substr(open + 1, close - open - 1));
}

}  // namespace kivo::daemon
