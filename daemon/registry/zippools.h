// The registry's pool group: library records, central headers and the name
// pool, made together with fixed sizes (0 chooses the default).
#pragma once
#include "base/util/pool.h"
#include "daemon/registry/heappool.h"

#include <memory>

namespace kivo::daemon {

class ZipPools {
 public:
  static constexpr uint32_t kLibraryItemSize = 176;
  static constexpr uint32_t kLibrariesPerChunk = 700;
  static constexpr uint32_t kHeaderItemSize = 28;
  static constexpr uint32_t kHeadersPerChunk = 280000;
  static constexpr size_t kNamePoolBytes = 9004800;
  static constexpr size_t kNameBlockSize = 384;

  // Percent in use of each pool (0 for an empty capacity), for INFO.
  void usage(int& libraries, int& headers, int& names) const;

  Pool* libraries() { return libraries_.get(); }
  Pool* headers() { return headers_.get(); }
  HeapPool* names() { return names_.get(); }

 private:
  friend std::unique_ptr<ZipPools> NewZipPools(size_t, size_t, size_t);
  std::unique_ptr<Pool> libraries_;
  std::unique_ptr<Pool> headers_;
  std::unique_ptr<HeapPool> names_;
};

// Null when any pool cannot be made.
std::unique_ptr<ZipPools> NewZipPools(size_t librariesPerChunk, size_t headersPerChunk, size_t nameBytes);

}  // namespace kivo::daemon
