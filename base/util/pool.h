// Allocator of small fixed-size items, in chunks of anonymous mappings.
// Items are handed out in constant time and can all be freed at once; free
// items are linked by offsets inside their chunk, not by addresses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kivo {

class Pool {
 public:
  // Bit 1: mapping handles are not inherited (every pool is made with 3).
  static constexpr uint32_t kNoInherit = 2;

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Adds one chunk of `count` items; 0 when it cannot be mapped (errno set).
  int addChunk(uint32_t itemSize, uint32_t count);
  // Unmaps one chunk; its items are gone. The chunk count stays.
  void dropChunk(int index);
  // One item (its bytes are left as they were), or null when the pool
  // cannot grow.
  void* alloc();
  // Gives an item back; an address that is not an item of a chunk is ignored.
  void free(void* item);
  void resetAll();
  void resetChunk(int index);
  bool owns(const void* address) const { return chunkOf(address) >= 0; }
  // Index of the chunk whose item area holds the address, or -1.
  int chunkOf(const void* address) const;

  uint32_t flags() const { return flags_; }
  uint32_t itemSize() const { return itemSize_; }
  uint32_t itemsPerChunk() const { return itemsPerChunk_; }
  uint32_t totalItems() const { return totalItems_; }
  uint32_t itemsInUse() const { return inUse_; }
  int chunkCount() const { return static_cast<int>(chunks_.size()); }

 private:
  friend std::unique_ptr<Pool> newPool(uint32_t, uint32_t, uint32_t);
  struct Chunk {
    uint32_t count = 0;
    uint32_t inUse = 0;
    char* memory = nullptr;  // null once dropped
  };
  Pool(uint32_t itemSize, uint32_t itemsPerChunk, uint32_t flags)
      : flags_(flags), itemSize_(itemSize), itemsPerChunk_(itemsPerChunk) {}
  void* take(Chunk& chunk);

  uint32_t flags_;
  uint32_t itemSize_;
  uint32_t itemsPerChunk_;
  uint32_t totalItems_ = 0;
  uint32_t inUse_ = 0;
  std::vector<Chunk> chunks_;
};

// A pool with its first chunk; null when the size or count is 0 or the
// first chunk cannot be made.
std::unique_ptr<Pool> newPool(uint32_t itemSize, uint32_t itemsPerChunk, uint32_t flags);

}  // namespace kivo
