/*
 * Turns the text of a session's profile into two independent filters, one on folder IDs and one on
 * library kinds, and answers 1 or 0 for each. The setters parse once and leave a mode, a list of
 * decimal strings and a mask; the queries only read these. No lock is taken here, so a setter must
 * not overlap another call on the same object.
 */
#include "daemon/idlist.h"

#include "base/text.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kivo::daemon {

int libraryKind(std::string_view extension) {
  static const struct {
    const char* ext;
    int kind;
  } kinds[] = {{"kvo", 1}, {"z", 2}, {"zip", 3}, {"zdf", 4}, {"zsw", 5}, {"zgp", 6}, {"ahx", 1}};
  // Sizes are compared first, so "zi" cannot pass as a prefix of "zip".
  for (const auto& k : kinds)
    if (extension.size() == std::strlen(k.ext) && strncasecmp(extension.data(), k.ext, extension.size()) == 0)
      return k.kind;
  return 0;
}

std::unique_ptr<IdList> NewIdList() { return std::make_unique<IdList>(); }

int IdList::containsId(unsigned id) const {
  if (mode_ == Ids::All) return 1;
  if (mode_ == Ids::None) return 0;
  std::string text = std::to_string(id);
  for (const std::string& s : ids_)
    if (s == text) return 1;
  return 0;
}

int IdList::kindAllowed(std::string_view extension) const {
  if (kindMask_ == -1) return 1;
  int kind = libraryKind(extension);
  if (kind == 0) return 0;
  // Mask 5, binary 101, lets kinds 1 and 3 through.
  return (static_cast<uint32_t>(kindMask_) >> (kind - 1)) & 1u;
}

void IdList::setIds(const char* text) {
  ids_.clear();
  if (text)
    while (isBlank(*text)) ++text;
  if (!text || !*text || std::strcmp(text, "0") == 0) {
    mode_ = Ids::All;
    return;
  }
  if (std::strstr(text, "-1")) {
    mode_ = Ids::None;
    return;
  }
  for (const std::string& piece : splitFields(text, '|')) {
    const char* p = piece.c_str();
    while (isBlank(*p)) ++p;
    long n = std::strtol(p, nullptr, 10);
    // Storing the number, not the piece, makes "007" match folder 7.
    if (n > 0) ids_.push_back(std::to_string(n));
  }
  mode_ = ids_.empty() ? Ids::None : Ids::Listed;
}

void IdList::setKindMask(const char* text) {
  long n = text ? std::strtol(text, nullptr, 10) : -1;
  kindMask_ = n < 0 ? -1 : static_cast<int32_t>(n);
}

}  // namespace kivo::daemon
