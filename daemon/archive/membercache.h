// Decoded members kept in memory by recent use, for all sessions: a page
// that is asked for again costs no read of the archive and no inflate.
//
// An entry is known by the archive file's stamp (device, inode, size,
// modification time), the member's place in it and its CRC and sizes from
// the central directory: a rewritten or replaced archive never meets the
// bytes of the old one, even when its stamp came out the same. The cache holds at most its budget; the entry used
// least recently goes first. It takes memory only when members are asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "daemon/archive/zipstructure.h"

namespace kivo::daemon {

struct DecodedMember {
  LocalHeader local;  // its CRC and length as the archive gives them
  std::string bytes;
};

class MemberCache {
 public:
  MemberCache(size_t budget, size_t entryLimit) : budget_(budget), entryLimit_(entryLimit) {}
  MemberCache(const MemberCache&) = delete;
  MemberCache& operator=(const MemberCache&) = delete;

  // Whether a member of this length would be kept at all.
  bool fits(uint64_t length) const { return length <= entryLimit_ && length <= budget_; }
  std::shared_ptr<const DecodedMember> find(const ZipStructure& library, const CentralHeader& member);
  void add(const ZipStructure& library, const CentralHeader& member, std::shared_ptr<const DecodedMember> decoded);

  size_t size() const;   // bytes held
  size_t count() const;  // entries held

 private:
  struct Key {
    uint64_t device, inode, fileSize, offset;
    int64_t modificationTime;
    uint32_t crc32;
    uint64_t compressedSize, uncompressedSize;
    bool operator==(const Key& o) const {
      return device == o.device && inode == o.inode && fileSize == o.fileSize && offset == o.offset &&
             modificationTime == o.modificationTime && crc32 == o.crc32 && compressedSize == o.compressedSize &&
             uncompressedSize == o.uncompressedSize;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    std::shared_ptr<const DecodedMember> decoded;
  };
  static Key keyOf(const ZipStructure& library, const CentralHeader& member);

  const size_t budget_;
  const size_t entryLimit_;
  mutable std::mutex mutex_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  size_t held_ = 0;
};

// The daemon's cache: 64 MiB, members of at most 8 MiB.
MemberCache& memberCache();

}  // namespace kivo::daemon
