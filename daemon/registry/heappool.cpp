/*
 * Hands out small pieces of memory from mapped chunks, which are cut into blocks on demand. A
 * request of up to 24 bytes tries the small free lists first, then the general list, which takes
 * in a fresh block when its end is reached. alloc goes through the chunks from the newest and adds
 * one when none can serve. Links are offsets within a chunk, written into the free memory itself,
 * so free needs the size that was allocated.
 */
#include "daemon/registry/heappool.h"

#include <cstring>
#include <new>
#include <sys/mman.h>

namespace kivo::daemon {

namespace {

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
// Multiples of 8 let every free piece hold the 6-byte header: 0 becomes 8, 13 becomes 16.
size_t roundSize(size_t size) { return size == 0 ? 8 : roundUp(size, 8); }

// A free block starts with the offset of the next free block and its size.
void writeHeader(uint8_t* at, uint32_t next, size_t size) {
  std::memcpy(at, &next, 4);
  uint16_t s = static_cast<uint16_t>(size);
  std::memcpy(at + 4, &s, 2);
}
uint32_t nextOf(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
size_t sizeOf(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at + 4, 2);
  return v;
}

}  // namespace

void HeapPool::Unmap::operator()(uint8_t* memory) const {
  if (memory) ::munmap(memory, size);
}

HeapPool::HeapPool(size_t chunkBytes, size_t blockSize, unsigned flags)
    : flags_(flags), chunkBytes_(chunkBytes), blockSize_(blockSize) {}

std::unique_ptr<HeapPool> NewHeapPool(size_t chunkBytes, size_t blockSize, unsigned flags) {
  auto pool = std::make_unique<HeapPool>(chunkBytes, blockSize, flags);
  if (!pool->addChunk(chunkBytes, blockSize)) return nullptr;
  return pool;
}

bool HeapPool::addChunk(size_t bytes, size_t blockSize) {
  if (maxChunks_ && chunks_.size() >= maxChunks_) return false;
  Chunk c;
  c.blockSize = roundSize(blockSize);
  if (c.blockSize > 0xFFFF) return false;  // sizes are kept in 16 bits
  c.size = roundUp(bytes == 0 ? 1 : bytes, 4096);
  // The limit also keeps every offset below kEnd, the mark for the end of a list.
  if (c.size > 0xFFFFFFF0u) return false;  // offsets are kept in 32 bits
  void* memory = ::mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  c.memory = std::unique_ptr<uint8_t, Unmap>(static_cast<uint8_t*>(memory), Unmap{c.size});
  // Growing the vector moves the Chunk records but not the mappings, so addresses already handed
  // out stay valid.
  chunks_.push_back(std::move(c));
  initChunk(chunks_.size() - 1);
  return true;
}

// Addresses from this chunk become invalid, and the chunks after it move down one index.
void HeapPool::freeChunk(size_t index) {
  if (index >= chunks_.size()) return;
  inUse_ -= chunks_[index].inUse;
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Forgets every block without clearing the memory. Old headers do no harm, as a fresh block gets a
// new one before it joins the list.
void HeapPool::initChunk(size_t index) {
  Chunk& c = chunks_[index];
  inUse_ -= c.inUse;
  c.inUse = 0;
  c.free8 = c.free16 = c.free24 = kEnd;
  c.freeGeneral = kEnd;
  c.fresh = 0;
}

uint32_t& HeapPool::listFor(Chunk& c, size_t size) {
  switch (size) {
    case 8: return c.free8;
    case 16: return c.free16;
    case 24: return c.free24;
    default: return c.freeGeneral;
  }
}

void HeapPool::push(Chunk& c, uint32_t& list, uint32_t offset, size_t size) {
  writeHeader(c.memory.get() + offset, list, size);
  list = offset;
}

uint32_t HeapPool::pop(Chunk& c, uint32_t& list) {
  uint32_t offset = list;
  if (offset != kEnd) list = nextOf(c.memory.get() + offset);
  return offset;
}

void* HeapPool::allocIn(size_t index, size_t size) {
  if (index >= chunks_.size()) return nullptr;
  Chunk& c = chunks_[index];
  size = roundSize(size);
  if (size > c.blockSize) return nullptr;
  uint32_t at = kEnd;
  if (size == 8) at = pop(c, c.free8);
  if (at == kEnd && size <= 16) {
    at = pop(c, c.free16);
    if (at != kEnd && size == 8) push(c, c.free8, at + 8, 8);
  }
  if (at == kEnd && size <= 24) {
    at = pop(c, c.free24);
    // Taking 8 bytes out of 24 leaves 16 for free16; taking 16 leaves 8 for free8.
    if (at != kEnd && size < 24) push(c, listFor(c, 24 - size), static_cast<uint32_t>(at + size), 24 - size);
  }
  if (at == kEnd) {
    // First fit on the general list.
    uint32_t* link = &c.freeGeneral;
    for (;;) {
      if (*link == kEnd) {
        // Only whole blocks are added: a 4096-byte chunk with 1000-byte blocks yields four, and
        // its last 96 bytes stay unused.
        if (c.fresh + c.blockSize > c.size) break;
        writeHeader(c.memory.get() + c.fresh, kEnd, c.blockSize);
        *link = static_cast<uint32_t>(c.fresh);
        c.fresh += c.blockSize;
      }
      uint8_t* block = c.memory.get() + *link;
      size_t blockSize = sizeOf(block);
      if (blockSize >= size) {
        at = *link;
        uint32_t next = nextOf(block);
        size_t rest = blockSize - size;
        uint32_t restAt = static_cast<uint32_t>(at + size);
        // From a 256-byte block, a request of 40 leaves 216, which takes the block's place in the
        // general list. A request of 240 leaves 16, so the block is unlinked and the rest goes to
        // free16.
        if (rest > 24) {
          writeHeader(c.memory.get() + restAt, next, rest);
          *link = restAt;
        } else {
          *link = next;
          if (rest) push(c, listFor(c, rest), restAt, rest);
        }
        break;
      }
      // The next offset is the first field of the header, so the block's own address serves as the
      // link. Writing through it unlinks or appends without keeping track of the previous block.
      link = reinterpret_cast<uint32_t*>(block);
    }
  }
  if (at == kEnd) return nullptr;
  c.inUse += size;
  inUse_ += size;
  return c.memory.get() + at;
}

void* HeapPool::alloc(size_t size) {
  size = roundSize(size);
  for (size_t i = chunks_.size(); i-- > 0;)
    if (void* p = allocIn(i, size)) return p;
  if (!addChunk(chunkBytes_, blockSize_)) return nullptr;
  return allocIn(chunks_.size() - 1, size);
}

char* HeapPool::strdup(std::string_view text) {
  if (text.size() + 1 > 65535) return nullptr;
  auto p = static_cast<char*>(alloc(text.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

// An address outside the chunks is ignored. The size is rounded as in allocIn, so 13 goes back as
// 16 to free16 and the counts stay right. Neighbouring free pieces are not joined.
void HeapPool::free(void* address, size_t size) {
  int index = chunkOf(address);
  if (index < 0) return;
  Chunk& c = chunks_[static_cast<size_t>(index)];
  size = roundSize(size);
  uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(address) - c.memory.get());
  push(c, listFor(c, size), offset, size);
  c.inUse -= size;
  inUse_ -= size;
}

void HeapPool::reset() {
  while (chunks_.size() > 1) freeChunk(chunks_.size() - 1);
  // The first chunk keeps its mapping for reuse, but the addresses handed out from it are no
  // longer valid.
  if (!chunks_.empty()) initChunk(0);
}

int HeapPool::chunkOf(const void* address) const {
  auto p = static_cast<const uint8_t*>(address);
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const uint8_t* base = chunks_[i].memory.get();
    if (p >= base && p < base + chunks_[i].size) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace kivo::daemon
