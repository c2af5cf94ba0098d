/*
 * Finds and adds decoded archive members under one mutex, with a list ordered by use and an index
 * from key to list position. A hit moves its entry to the front; an addition enters at the front,
 * then the tail is evicted down to the budget. Shared pointers keep evicted bytes valid for
 * whoever still holds them.
 */
#include "daemon/archive/membercache.h"

namespace kivo::daemon {

size_t MemberCache::KeyHash::operator()(const Key& k) const {
  uint64_t h = k.inode * 0x9E3779B97F4A7C15ull;
  for (uint64_t v : {k.device, k.fileSize, k.offset, static_cast<uint64_t>(k.modificationTime), uint64_t{k.crc32},
                     k.compressedSize, k.uncompressedSize})
    h = (h ^ v) * 0x100000001B3ull;
  // Multiplication carries only upward, so the shift folds the high bits back into the low ones.
  return static_cast<size_t>(h ^ (h >> 29));
}

MemberCache::Key MemberCache::keyOf(const ZipStructure& library, const CentralHeader& member) {
  return {static_cast<uint64_t>(library.device), static_cast<uint64_t>(library.inode), library.fileSize,
          member.localHeaderOffset, library.modificationTime, member.crc32,    member.compressedSize,
          member.uncompressedSize};
}

std::shared_ptr<const DecodedMember> MemberCache::find(const ZipStructure& library, const CentralHeader& member) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(keyOf(library, member));
  if (it == index_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->decoded;
}

void MemberCache::add(const ZipStructure& library, const CentralHeader& member,
                      std::shared_ptr<const DecodedMember> decoded) {
  if (!decoded || !fits(decoded->bytes.size())) return;
  Key key = keyOf(library, member);
  std::lock_guard<std::mutex> lock(mutex_);
  if (index_.count(key)) return;  // another session decoded it meanwhile
  held_ += decoded->bytes.size();
  recent_.push_front({key, std::move(decoded)});
  index_.emplace(key, recent_.begin());
  // The size check above bounds the new entry by the budget, so this ends at the latest with it
  // alone: budget 64, held 68, a tail of 5 leaves 63.
  while (held_ > budget_) {
    const Entry& last = recent_.back();
    held_ -= last.decoded->bytes.size();
    // The key lives inside the entry, so the index goes first.
    index_.erase(last.key);
    recent_.pop_back();
  }
}

size_t MemberCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

size_t MemberCache::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index_.size();
}

MemberCache& memberCache() {
  // Never destroyed: sessions may still be running when the process ends.
  static MemberCache* cache = new MemberCache(64u << 20, 8u << 20);
  return *cache;
}

}  // namespace kivo::daemon
