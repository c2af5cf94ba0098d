// The VXIX index writer of the project's own build tools: collects documents
// and words and writes the byte layout that Vxix reads (see daemon/search/vxix.h).
// Output depends only on the input, so a hand-written index can be checked
// against it byte for byte.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

class VxixWriter {
 public:
  VxixWriter(int kind, int keyLength);
  VxixWriter(VxixWriter&&) = default;
  VxixWriter& operator=(VxixWriter&&) = default;

  // Adds a document entry; its number (0, 1, ...).
  uint32_t addDocument(const std::string& name, int fileType, int fileSubtype);
  // Counts occurrences of a word (stored as given) in a document. Empty
  // words, words holding NUL and words that would read as the list's end
  // are left out.
  void addWord(std::string_view word, uint32_t doc, unsigned occurrences = 1);

  size_t documentCount() const { return entryAt_.size(); }
  size_t wordCount() const { return words_.size(); }

  // The whole index.
  std::string build() const;
  // The same bytes written to a file; false when a write failed.
  bool write(std::FILE* out) const;

 private:
  struct Posting {
    uint32_t doc;
    uint32_t occurrences;
  };
  // A word's postings are packed as they come: the document number in
  // 7-bit groups (high bit: more follow) and the occurrences, capped at
  // 255. Documents mostly arrive in order, so a repeat only raises the
  // last count; the rest are sorted when the index is written. The bytes
  // live in a chain of blocks of the arena, each twice the size of the one
  // before up to a limit, so a rare word takes a few bytes and no list
  // ever holds unused room of more than one block.
  struct Word {
    uint32_t keyAt = 0, keyLength = 0;  // the word's bytes in keys_
    uint32_t hash = 0;
    uint32_t lastDoc = 0;
    uint32_t head = 0, tail = 0;   // first and last block in the arena
    uint32_t countAt = 0;          // the last posting's count byte
    uint32_t postings = 0;         // packed, repeats of unsorted lists included
    uint16_t tailUsed = 0;         // bytes of the last block in use
    uint8_t tailLevel = 0;         // size class of the last block
    bool sorted = true;            // documents ascending without repeats
  };
  // Fixed pages of blocks, addressed by 32-bit offsets: no page moves when
  // the arena grows.
  class Arena {
   public:
    uint32_t allocate(uint32_t size);
    uint8_t* at(uint32_t offset) { return pages_[offset >> kPageBits].get() + (offset & kPageMask); }
    const uint8_t* at(uint32_t offset) const { return pages_[offset >> kPageBits].get() + (offset & kPageMask); }
    static constexpr uint32_t kPageBits = 20;
    static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
   private:
    std::vector<std::unique_ptr<uint8_t[]>> pages_;
    uint32_t used_ = 1u << kPageBits;  // no page yet
  };
  static uint32_t blockSize(unsigned level) { return 16u << std::min(level, 4u); }

  std::string_view key(const Word& w) const { return std::string_view(keys_).substr(w.keyAt, w.keyLength); }
  uint32_t findOrAdd(std::string_view word);
  void appendByte(Word& w, uint8_t byte);
  std::vector<Posting> unpack(const Word& word) const;
  template <class Out>
  void emit(Out& out) const;

  int kind_;
  int keyLength_;
  // The document entries as the index holds them (type, subtype, name,
  // NUL) and where each starts.
  std::string entries_;
  std::vector<uint32_t> entryAt_;
  std::vector<Word> words_;
  std::string keys_;
  std::vector<uint32_t> slots_;  // open addressing: word number + 1, 0 when free
  Arena arena_;
};

// The words of a text as the full-text search looks them up: runs of
// letters and digits (Latin-1 letters included; with `euc`, EUC-JP
// characters, broken at changes of script), upper-cased unless they hold
// EUC-JP text. A word joined by '-' or '_' is given whole and in its parts.
std::vector<std::string> vxixWords(std::string_view text, bool euc);
// The same words one by one, without a list: `word` is valid during the call.
void forEachVxixWord(std::string_view text, bool euc, const std::function<void(const std::string& word)>& visit);

}  // namespace kivo::daemon
