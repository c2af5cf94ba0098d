/*
 * Builds the three registry pools as one group and reports how full each one is. NewZipPools hands
 * out a complete group or none, so usage can read all three pointers of such a group without
 * testing them.
 */
#include "daemon/registry/zippools.h"

namespace kivo::daemon {

namespace {

int percent(size_t used, size_t capacity) {
  // The division truncates: 2 of 3 gives 66, and 1 of 700 shows as 0 although the pool is in use.
  return capacity ? static_cast<int>(used * 100 / capacity) : 0;
}

}  // namespace

std::unique_ptr<ZipPools> NewZipPools(size_t librariesPerChunk, size_t headersPerChunk, size_t nameBytes) {
  auto pools = std::make_unique<ZipPools>();
  pools->libraries_ = newPool(ZipPools::kLibraryItemSize,
                              static_cast<uint32_t>(librariesPerChunk ? librariesPerChunk : ZipPools::kLibrariesPerChunk),
                              Pool::kNoInherit | 1);
  pools->headers_ = newPool(ZipPools::kHeaderItemSize,
                            static_cast<uint32_t>(headersPerChunk ? headersPerChunk : ZipPools::kHeadersPerChunk),
                            Pool::kNoInherit | 1);
  pools->names_ = NewHeapPool(nameBytes ? nameBytes : ZipPools::kNamePoolBytes, ZipPools::kNameBlockSize, 0);
  // Dropping the group here also releases whichever pools were made, through their unique_ptrs.
  if (!pools->libraries_ || !pools->headers_ || !pools->names_) return nullptr;
  return pools;
}

void ZipPools::usage(int& libraries, int& headers, int& names) const {
  libraries = percent(libraries_->itemsInUse(), libraries_->totalItems());
  headers = percent(headers_->itemsInUse(), headers_->totalItems());
  names = percent(names_->bytesInUse(), names_->chunkSize());
}

}  // namespace kivo::daemon
