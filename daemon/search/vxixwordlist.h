// Where each word of a VXIX word list ends. A lookup starts at its key's
// first word and walks on word by word; without this it reads every posting
// of every word it passes. With it, a word that does not match is stepped
// over at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo::daemon {

class VxixWordList {
 public:
  struct Word {
    uint32_t text;        // position of the word's text
    uint32_t postings;    // position of its first posting
    uint32_t next;        // position after its last posting: the next word
    uint32_t zerosBefore; // listed words before it whose last weight is 0
    uint8_t lastWeight;   // weight of its last posting
    bool anyWeight;       // one of its postings has a weight
  };

  VxixWordList() = default;
  // Walks the list at `start` up to its end marker. The walk stops quietly at
  // the first word that is cut short or ends the list inside its postings:
  // that word and those behind it are not listed, and a reader meets them
  // the slow way, with its own checks and reports.
  VxixWordList(const unsigned char* data, size_t size, size_t start, bool shortNumbers);

  // The listed word whose text is at `position`; none when none is.
  size_t find(size_t position) const;

  // Every word up to the end marker is listed, in ascending order: a walk
  // that stops above its word can be cut short by a binary search.
  bool ordered() const { return ordered_; }
  // Of an ordered list, from word `from` on: the first word not below
  // `word`, or size() when there is none.
  size_t firstNotBelow(size_t from, std::string_view word) const;
  // One of the words [from, to) has a last weight of 0, which ends a walk.
  bool zeroWeightIn(size_t from, size_t to) const;
  const Word& operator[](size_t i) const { return words_[i]; }
  size_t size() const { return words_.size(); }

  static constexpr size_t kNone = static_cast<size_t>(-1);

 private:
  std::string_view text(const Word& w) const {
    return std::string_view(reinterpret_cast<const char*>(data_ + w.text), w.postings - w.text - 1);
  }

  const unsigned char* data_ = nullptr;
  std::vector<Word> words_;
  uint32_t zeros_ = 0;  // words whose last weight is 0
  bool ordered_ = false;
};

}  // namespace kivo::daemon
