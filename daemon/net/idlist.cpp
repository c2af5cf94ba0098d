/*
 * Parses a profile's folder list and kind mask and tests single IDs and extensions against them.
 * Two members hold three states: nothing_ refuses every folder, ids_ without a value allows every
 * one, and otherwise the list decides. setIds resets both first, so each call replaces the one
 * before.
 */
#include "daemon/net/idlist.h"

#include "base/util/latin1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivo::daemon {

int libraryKind(std::string_view extension) {
  static const struct {
    const char* ext;
    int kind;
  } kKinds[] = {{"kvo", 1}, {"z", 2}, {"zip", 3}, {"zdf", 4}, {"zsw", 5}, {"zgp", 6}, {"ahx", 1}};
  for (const auto& k : kKinds)
    if (equalNoCase(extension, k.ext)) return k.kind;
  return 0;
}

int IdList::containsId(int id) const {
  // Must come first: setIds leaves ids_ without a value when it sets nothing_, which the next test
  // would take as unrestricted.
  if (nothing_) return 0;
  if (!ids_) return 1;
  std::string text = std::to_string(id);
  return std::find(ids_->begin(), ids_->end(), text) != ids_->end() ? 1 : 0;
}

int IdList::kindAllowed(std::string_view extension) const {
  if (kindMask_ == -1) return 1;
  int kind = libraryKind(extension);
  if (kind == 0) return 0;
  return (kindMask_ & (1L << (kind - 1))) ? 1 : 0;
}

void IdList::setIds(const char* text) {
  nothing_ = false;
  ids_.reset();
  while (text && *text == ' ') ++text;
  if (!text || !*text || std::strcmp(text, "0") == 0) return;
  if (std::strstr(text, "-1")) {
    nothing_ = true;
    return;
  }
  std::vector<std::string> kept;
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    // Conversion stops at the bar, so "12|x|7" gives 12, 0 and 7, and the 0 is dropped.
    long n = std::strtol(p, nullptr, 10);
    if (n > 0) kept.push_back(std::to_string(n));
    const char* bar = std::strchr(p, '|');
    if (!bar) break;
    p = bar + 1;
  }
  if (kept.empty()) nothing_ = true;
  else ids_ = std::move(kept);
}

void IdList::setKindMask(const char* text) {
  long n = text ? std::strtol(text, nullptr, 10) : -1;
  kindMask_ = n < 0 ? -1 : n;
}

}  // namespace kivo::daemon
