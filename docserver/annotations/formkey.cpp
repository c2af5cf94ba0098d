#include "docserver/annotations/formkey.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr size_t kTokenBytes = 16;
constexpr size_t kTokenLength = 2 * kTokenBytes;

std::string randomToken() {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      ::close(fd);
    }
  }
  // Without randomness there is no token, and no change is accepted.
  if (got < sizeof bytes) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool isToken(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The key file's token: only from a plain file of this user's that nobody
// else may read or write (a key others could read would let their pages
// forge forms). nullopt when there is no such file; `present` tells whether
// something stands under the name.
std::optional<std::string> readKey(const std::string& path, bool& present) {
  present = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    present = errno != ENOENT;
    return std::nullopt;
  }
  present = true;
  struct stat st;
  std::optional<std::string> token;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size <= static_cast<off_t>(kTokenLength + 1)) {
    char text[kTokenLength + 2] = {};
    ssize_t n;
    do {
      n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    std::string_view got(text, n > 0 ? static_cast<size_t>(n) : 0);
    if (!got.empty() && got.back() == '\n') got.remove_suffix(1);
    if (isToken(got)) token = std::string(got);
  }
  ::close(fd);
  return token;
}

// Puts the token under the name unless another process put one there first
// (false then). The file is whole before it gets its name.
bool keepKey(const std::string& folder, const std::string& path, const std::string& token) {
  std::string temp = folder + "/." + kAnnotationKeyFile + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const std::string line = token + "\n";
  bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  bool linked = whole && ::link(temp.c_str(), path.c_str()) == 0;
  const int error = linked ? 0 : whole ? errno : EIO;
  ::unlink(temp.c_str());
  errno = error;
  return linked;
}

std::string& token() {
  static std::string value;
  return value;
}

bool loaded = false;

}  // namespace

bool loadAnnotationToken(const std::string& folder) {
  const std::string path = folder + "/" + kAnnotationKeyFile;
  std::string made;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool present = false;
    if (std::optional<std::string> kept = readKey(path, present)) {
      token() = *kept;
      loaded = true;
      return true;
    }
    // A key of the wrong form or mode is never taken; a new one replaces it.
    if (present && ::unlink(path.c_str()) != 0 && errno != ENOENT) break;
    if (made.empty()) made = randomToken();
    if (made.empty()) break;
    if (keepKey(folder, path, made)) {
      token() = made;
      loaded = true;
      return true;
    }
    if (errno != EEXIST) break;  // another start put its key there first: that one holds
  }
  // Not kept: this run still has one token for all its workers.
  if (made.empty()) made = randomToken();
  token() = made;
  loaded = true;
  return !made.empty();
}

const std::string& annotationToken() {
  if (!loaded) {
    token() = randomToken();
    loaded = true;
  }
  return token();
}

bool annotationTokenMatches(const char* text) {
  const std::string& expected = annotationToken();
  if (expected.empty() || !text || std::strlen(text) != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(text[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace kivo
