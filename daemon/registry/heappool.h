// The registry's name pool: chunks of fixed-size blocks with free lists for
// the 8-, 16- and 24-byte names that dominate, so that hundreds of thousands
// of names cost no system call each. Allocated blocks carry no header: the
// caller gives the size back when freeing. Not locked: only the daemon's
// thread changes the registry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kivo::daemon {

class HeapPool {
 public:
  HeapPool(size_t chunkBytes, size_t blockSize, unsigned flags);
  HeapPool(const HeapPool&) = delete;
  HeapPool& operator=(const HeapPool&) = delete;

  bool addChunk(size_t bytes, size_t blockSize);
  void freeChunk(size_t index);
  void initChunk(size_t index);
  void* alloc(size_t size);
  void* allocIn(size_t chunk, size_t size);
  char* strdup(std::string_view text);
  void free(void* address, size_t size);
  void reset();
  bool contains(const void* address) const { return chunkOf(address) >= 0; }
  int chunkOf(const void* address) const;

  size_t bytesInUse() const { return inUse_; }
  size_t chunkCount() const { return chunks_.size(); }
  size_t chunkSize() const { return chunkBytes_; }
  void setMaxChunks(size_t n) { maxChunks_ = n; }

 private:
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;
  // An anonymous mapping: its pages cost nothing until a block is used.
  struct Unmap {
    size_t size;  // set with the mapping (an initializer here would make unique_ptr refuse the type)
    void operator()(uint8_t* memory) const;
  };
  struct Chunk {
    std::unique_ptr<uint8_t, Unmap> memory;
    size_t blockSize = 0;
    size_t size = 0;
    // Blocks from here on are free but not yet on the general list; they
    // join its end one at a time, in address order.
    size_t fresh = 0;
    uint32_t freeGeneral = kEnd, free8 = kEnd, free16 = kEnd, free24 = kEnd;
    size_t inUse = 0;
  };
  static uint32_t& listFor(Chunk& c, size_t size);
  static void push(Chunk& c, uint32_t& list, uint32_t offset, size_t size);
  static uint32_t pop(Chunk& c, uint32_t& list);

  unsigned flags_;
  size_t chunkBytes_;
  size_t blockSize_;
  size_t inUse_ = 0;
  size_t maxChunks_ = 0;  // 0: no limit
  std::vector<Chunk> chunks_;
};

// The pool and its first chunk; null when the chunk cannot be made.
std::unique_ptr<HeapPool> NewHeapPool(size_t chunkBytes, size_t blockSize, unsigned flags);

}  // namespace kivo::daemon
