// The postings the index writer holds in memory between two spills: each
// word once, its postings packed as they come. A run is written out in
// word order and emptied when it grows past the writer's limit; its pages
// and tables are kept for the next run.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

struct VxixPosting {
  uint32_t doc;
  uint32_t occurrences;
};

// A word's packed postings, one after another: the distance to the
// previous document (the first counts from -1) in 7-bit groups (high bit:
// more follow), or 0 and the document itself when it goes back, then the
// occurrences capped at 255. Hands each to `visit`; false when the bytes
// end inside a posting.
template <class Visit>
bool forEachVxixPosting(std::string_view bytes, Visit&& visit) {
  size_t at = 0;
  auto varint = [&](uint32_t& value) {
    value = 0;
    for (int shift = 0; at < bytes.size() && shift < 35; shift += 7) {
      const uint8_t b = static_cast<uint8_t>(bytes[at++]);
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  uint32_t previous = UINT32_MAX;
  while (at < bytes.size()) {
    uint32_t step, doc;
    if (!varint(step)) return false;
    if (step) doc = previous + step;
    else if (!varint(doc)) return false;
    if (at == bytes.size()) return false;
    visit(VxixPosting{doc, static_cast<uint8_t>(bytes[at++])});
    previous = doc;
  }
  return true;
}

// The same postings appended to out.
inline bool unpackVxixPostings(std::string_view bytes, std::vector<VxixPosting>& out) {
  return forEachVxixPosting(bytes, [&](const VxixPosting& p) { out.push_back(p); });
}

class VxixRun {
 public:
  // Counts occurrences of word in doc.
  void add(std::string_view word, uint32_t doc, unsigned occurrences);
  bool empty() const { return words_.empty(); }
  // Memory in use, what the writer's limit is held against.
  size_t usedBytes() const;
  // Forgets every word; the memory stays for the next run.
  void clear();

  // The words in byte order of their keys.
  std::vector<uint32_t> order() const;
  std::string_view key(uint32_t word) const;
  // Appends the word's packed postings to out.
  void postings(uint32_t word, std::string& out) const;
  // Whether the word's documents went back at some point.
  bool unsorted(uint32_t word) const { return !words_[word].sorted; }

 private:
  // The bytes live in a chain of blocks of the arena, each twice the size
  // of the one before up to a limit, so a rare word takes a few bytes and
  // no list holds unused room of more than one block. A block starts with
  // the offset of the next one. The last byte of a chain is always the
  // count of the last posting.
  struct Word {
    uint32_t keyAt = 0;  // length-prefixed key in keys_
    uint32_t hash = 0;   // kept: most probes end at a different hash
    uint32_t lastDoc = 0;
    uint32_t head = 0, tail = 0;  // first and last block in the arena
    uint8_t tailUsed = 0;         // bytes of the last block in use
    uint8_t tailLevel = 0;        // size class of the last block
    bool sorted = true;
  };
  // Fixed pages addressed by 32-bit offsets: no block moves when the arena
  // grows, and the pages are reused after a clear.
  class Arena {
   public:
    uint32_t allocate(uint32_t size);
    uint8_t* at(uint32_t offset) { return pages_[offset >> kPageBits].get() + (offset & kPageMask); }
    const uint8_t* at(uint32_t offset) const { return pages_[offset >> kPageBits].get() + (offset & kPageMask); }
    size_t usedBytes() const { return pages_.empty() ? 0 : (size_t{current_} << kPageBits) + used_; }
    void clear() { current_ = 0, used_ = 0; }
    static constexpr uint32_t kPageBits = 16;
    static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;

   private:
    std::vector<std::unique_ptr<uint8_t[]>> pages_;
    uint32_t current_ = 0, used_ = 0;
  };
  static uint32_t blockSize(unsigned level) { return 16u << std::min(level, 4u); }

  uint32_t findOrAdd(std::string_view word);
  void appendByte(Word& w, uint8_t byte);
  void appendVarint(Word& w, uint32_t value);

  std::vector<Word> words_;
  std::string keys_;
  std::vector<uint32_t> slots_;  // open addressing: word number + 1, 0 when free
  Arena arena_;
};

}  // namespace kivo::daemon
