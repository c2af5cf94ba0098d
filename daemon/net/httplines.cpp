#include "daemon/net/httplines.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"

namespace kivo::daemon {

namespace {

size_t tokenLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && isHttpTokenChar(text[n])) ++n;
  return n;
}

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
  return text;
}

bool isRequestLine(std::string_view line) {
  const size_t method = tokenLength(line);
  if (method == 0 || method == line.size() || !isSpaceOrTab(line[method])) return false;
  std::string_view rest = skipBlanks(line.substr(method));
  size_t target = 0;
  while (target < rest.size() && !isSpaceOrTab(rest[target])) ++target;
  if (target == 0 || target == rest.size()) return false;
  rest = skipBlanks(rest.substr(target));
  // "HTTP/" and a digit; what follows does not matter.
  return rest.size() > 5 && startsWithNoCase(rest, "HTTP/") && isDigit(static_cast<unsigned char>(rest[5]));
}

}  // namespace

bool isHttpLine(std::string_view line) {
  // A header's name is followed by its colon at once; no VEZ command word
  // holds one.
  const size_t name = tokenLength(line);
  if (name > 0 && name < line.size() && line[name] == ':') return true;
  return isRequestLine(line);
}

}  // namespace kivo::daemon
