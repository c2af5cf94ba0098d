// A session's user profile: the top-level folder IDs and library kinds it may
// see, set by USER and applied by every listing and search.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

// "kvo" and "ahx" 1, "z" 2, "zip" 3, "zdf" 4, "zsw" 5, "zgp" 6 (any case),
// anything else 0. Kind k is bit k-1 of a kind mask.
int libraryKind(std::string_view extension);

class IdList {
 public:
  // Starts with no folder allowed and every kind allowed.
  IdList() : ids_(std::vector<std::string>{}) {}

  // 1 when the folder ID may be shown.
  int containsId(int id) const;
  // Extension without its point; 1 when that library kind may be shown.
  int kindAllowed(std::string_view extension) const;
  // "" or "0": no restriction; "-1" anywhere: nothing; else IDs split at '|'.
  void setIds(const char* text);
  // None or negative: every kind; else the mask.
  void setKindMask(const char* text);

  bool unrestricted() const { return !ids_ && !nothing_; }
  long kindMask() const { return kindMask_; }

 private:
  std::optional<std::vector<std::string>> ids_;  // none: no restriction
  bool nothing_ = false;
  long kindMask_ = -1;
};

}  // namespace kivo::daemon
