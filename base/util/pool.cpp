#include "base/util/pool.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace kivo {

namespace {

// Chunk memory: a header of 32-bit words, then the items back to back. The
// header is 16 bytes so that items stay 8-byte aligned.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kNoItem = 0xFFFFFFFFu;

// Items at `fresh` and beyond were never handed out: they are free without
// being linked, so a chunk's pages are touched only as its items are used.
struct ChunkHeader {
  uint32_t firstFree;  // offset into the item area, kNoItem when none
  uint32_t mappingSize;
  uint32_t itemSize;
  uint32_t fresh;
};

ChunkHeader* header(char* memory) { return reinterpret_cast<ChunkHeader*>(memory); }
char* itemArea(char* memory) { return memory + kHeaderSize; }

uint32_t link(const char* item) {
  uint32_t v;
  std::memcpy(&v, item, 4);
  return v;
}
void setLink(char* item, uint32_t v) { std::memcpy(item, &v, 4); }

uint32_t roundedSize(uint32_t size) { return size < 4 ? 4 : (size + 3) & ~3u; }

}  // namespace

std::unique_ptr<Pool> newPool(uint32_t itemSize, uint32_t itemsPerChunk, uint32_t flags) {
  if (itemSize == 0 || itemsPerChunk == 0) return nullptr;
  std::unique_ptr<Pool> pool(new Pool(itemSize, itemsPerChunk, flags));
  if (!pool->addChunk(itemSize, itemsPerChunk)) return nullptr;
  return pool;
}

Pool::~Pool() {
  for (int i = 0; i < chunkCount(); ++i) dropChunk(i);
}

int Pool::addChunk(uint32_t itemSize, uint32_t count) {
  if (itemSize == 0 || count == 0 || itemSize > 0xFFFFFFFCu) {
    errno = EINVAL;
    return 0;
  }
  uint32_t size = roundedSize(itemSize);
  // Offsets and the mapping size are 32-bit words of the chunk header.
  uint64_t bytes = uint64_t{count} * size + kHeaderSize;
  if (bytes >= kNoItem) {
    errno = ENOMEM;
    return 0;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 0;
  Chunk chunk;
  chunk.count = count;
  chunk.memory = static_cast<char*>(memory);
  header(chunk.memory)->mappingSize = static_cast<uint32_t>(bytes);
  header(chunk.memory)->itemSize = size;
  chunks_.push_back(chunk);
  resetChunk(chunkCount() - 1);
  totalItems_ += count;
  return 1;
}

void Pool::dropChunk(int index) {
  if (index < 0 || index >= chunkCount() || !chunks_[index].memory) return;
  Chunk& chunk = chunks_[index];
  munmap(chunk.memory, header(chunk.memory)->mappingSize);
  totalItems_ -= chunk.count;
  inUse_ -= chunk.inUse;
  chunk = Chunk();
}

void Pool::resetChunk(int index) {
  if (index < 0 || index >= chunkCount() || !chunks_[index].memory) return;
  Chunk& chunk = chunks_[index];
  ChunkHeader* h = header(chunk.memory);
  h->firstFree = kNoItem;
  h->fresh = 0;
  inUse_ -= chunk.inUse;
  chunk.inUse = 0;
}

void Pool::resetAll() {
  for (int i = 0; i < chunkCount(); ++i) resetChunk(i);
  inUse_ = 0;
}

void* Pool::take(Chunk& chunk) {
  if (!chunk.memory) return nullptr;
  ChunkHeader* h = header(chunk.memory);
  char* item;
  if (h->firstFree != kNoItem) {
    item = itemArea(chunk.memory) + h->firstFree;
    h->firstFree = link(item);
  } else if (h->fresh < chunk.count * h->itemSize) {
    item = itemArea(chunk.memory) + h->fresh;
    h->fresh += h->itemSize;
  } else {
    return nullptr;
  }
  ++chunk.inUse;
  ++inUse_;
  return item;
}

void* Pool::alloc() {
  // The newest chunk first: older chunks are scanned only when it is full.
  if (!chunks_.empty()) {
    if (void* item = take(chunks_.back())) return item;
    for (size_t i = 0; i + 1 < chunks_.size(); ++i)
      if (void* item = take(chunks_[i])) return item;
  }
  if (!addChunk(itemSize_, itemsPerChunk_)) return nullptr;
  return take(chunks_.back());
}

int Pool::chunkOf(const void* address) const {
  auto p = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < chunkCount(); ++i) {
    char* memory = chunks_[i].memory;
    if (!memory) continue;
    auto area = reinterpret_cast<uintptr_t>(itemArea(memory));
    if (p >= area && p - area < header(memory)->mappingSize - kHeaderSize) return i;
  }
  return -1;
}

void Pool::free(void* item) {
  int index = chunkOf(item);
  if (index < 0) return;
  Chunk& chunk = chunks_[index];
  ChunkHeader* h = header(chunk.memory);
  uint32_t offset = static_cast<uint32_t>(static_cast<char*>(item) - itemArea(chunk.memory));
  if (offset % h->itemSize != 0 || offset >= h->fresh || chunk.inUse == 0) return;
  setLink(static_cast<char*>(item), h->firstFree);
  h->firstFree = offset;
  --chunk.inUse;
  --inUse_;
}

}  // namespace kivo
