// A session's user profile: the top-level folder IDs and the library kinds
// it may see, set by USER and applied by every listing and search.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

// Kind of a library by its extension (without the point, any case):
// kvo and ahx 1, z 2, zip 3, zdf 4, zsw 5, zgp 6, anything else 0.
int libraryKind(std::string_view extension);

class IdList {
 public:
  IdList() = default;

  // 1 when the folder ID may be shown.
  int containsId(unsigned id) const;
  // 1 when the library kind of that extension may be shown.
  int kindAllowed(std::string_view extension) const;
  // "12|7": only those folders; empty, absent or "0": every folder; any
  // "-1", or no usable number: no folder.
  void setIds(const char* text);
  // A number; absent or negative: every kind (bit k-1 is kind k).
  void setKindMask(const char* text);

  int32_t kindMask() const { return kindMask_; }

 private:
  enum class Ids { All, None, Listed };
  // A new profile allows no folder until setIds is called.
  Ids mode_ = Ids::Listed;
  std::vector<std::string> ids_;
  int32_t kindMask_ = -1;
};

std::unique_ptr<IdList> NewIdList();

}  // namespace kivo::daemon
