// The word table: one position a key hash, shared with the index writer.
#include "daemon/search/vxix.h"

#include <algorithm>

#include "base/util/text.h"

namespace kivo::daemon {

namespace {

int letterValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return 0;
}

}  // namespace

void VxixWordTable::setKeyLength(int keyLength) {
  // A table of the old length no longer fits, so the memory goes first; allocate() or attach() has
  // to follow.
  release();
  keyLength_ = std::clamp(keyLength, 2, 4);
  size_t power = 1;
  for (int i = 1; i < keyLength_; ++i) power *= 27;
  // Enough for any hash of this length: for 2 letters there are 703 entries, and the highest hash,
  // "ZZ", is 26 + 26 * 26 = 702.
  entries_ = 26 * power + 1;
}

void VxixWordTable::attach(const unsigned char* memory, size_t available) {
  release();
  memory_ = memory;
  // The memory stays the caller's and must outlive its use here. Entries beyond a shorter piece
  // read as kVxixNone.
  available_ = std::min(available, tableSize());
  fromIndex_ = true;
}

int VxixWordTable::allocate() {
  release();
  try {
    // Every entry then reads as 0xFFFFFFFF, the value the index writer takes for a free one.
    owned_.assign(tableSize(), 0xFF);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  memory_ = owned_.data();
  available_ = owned_.size();
  return 1;
}

void VxixWordTable::release() {
  owned_.clear();
  owned_.shrink_to_fit();
  memory_ = nullptr;
  available_ = 0;
  fromIndex_ = false;
}

void VxixWordTable::clear() {
  if (!fromIndex_ && !owned_.empty()) std::fill(owned_.begin(), owned_.end(), 0xFF);
}

uint32_t VxixWordTable::hashWord(std::string_view word, int keyLength) {
  static constexpr uint32_t weights[4] = {1, 26, 676, 17576};
  uint32_t h = 0;
  int k = std::clamp(keyLength, 2, 4);
  for (int i = 0; i < k && i < static_cast<int>(word.size()); ++i) {
    int v = letterValue(static_cast<unsigned char>(word[i]));
    // The first byte that is no ASCII letter ends the key, so "A-B" shares entry 1 with "A". With
    // length 3, "Cat" and "cats" both give 3 + 1 * 26 + 20 * 676 = 13549.
    if (!v) break;
    h += static_cast<uint32_t>(v) * weights[i];
  }
  return h;
}

uint32_t VxixWordTable::get(uint32_t entry) const {
  if (!memory_ || entry >= entries_ || size_t{entry} * 4 + 4 > available_) return kVxixNone;
  return getU32be(memory_ + size_t{entry} * 4);
}

int VxixWordTable::set(uint32_t entry, uint32_t value) {
  if (fromIndex_ || entry >= entries_ || size_t{entry} * 4 + 4 > owned_.size()) return 0;
  storeU32be(owned_.data() + size_t{entry} * 4, value);
  return 1;
}

long VxixWordTable::read(std::FILE* file) {
  // An attached table is replaced by memory of its own, since the index bytes are not to be
  // written.
  if (fromIndex_ || owned_.size() != tableSize()) {
    if (!allocate()) return -1;
  }
  size_t n = std::fread(owned_.data(), 1, owned_.size(), file);
  return n == owned_.size() ? static_cast<long>(n) : -1;
}

long VxixWordTable::write(std::FILE* file) const {
  // A table cut short is refused, as the sections behind it are placed by its full size.
  if (!memory_ || available_ != tableSize()) return -1;
  size_t n = std::fwrite(memory_, 1, available_, file);
  return n == available_ ? static_cast<long>(n) : -1;
}

std::unique_ptr<VxixWordTable> NewVxixWordTable(int keyLength) {
  return std::make_unique<VxixWordTable>(keyLength);
}

}  // namespace kivo::daemon
