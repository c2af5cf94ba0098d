/*
 * Walks a word list once and records where each word, its postings and its successor start, so
 * that later lookups can use binary searches. Words are stored in file order, which lets find()
 * search by position even when their texts do not ascend. firstNotBelow() compares texts and
 * therefore needs ordered() to be true.
 */
#include "daemon/search/vxixwordlist.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/util/text.h"

namespace kivo::daemon {

VxixWordList::VxixWordList(const unsigned char* data, size_t size, size_t start, bool shortNumbers) : data_(data) {
  // Positions are kept in 32 bits; a larger index is read the slow way.
  if (!data || size > std::numeric_limits<uint32_t>::max()) return;
  bool ascending = true;
  const size_t width = shortNumbers ? 2 : 4;
  const uint32_t allBits = shortNumbers ? 0xFFFFu : 0xFFFFFFFFu;
  const uint32_t lastBit = shortNumbers ? 0x8000u : 0x80000000u;
  size_t pos = start;
  while (true) {
    // The first test keeps the subtraction from wrapping round below zero.
    if (pos > size || size - pos < 4) return;
    if (getU32be(data + pos) == 0xFFFFFFFFu) break;
    const void* nul = std::memchr(data + pos, 0, size - pos);
    if (!nul) return;
    size_t p = static_cast<size_t>(static_cast<const unsigned char*>(nul) - data) + 1;
    // With 2-byte numbers, a word "AB" at 100 with two postings gets postings 103 and next 109.
    Word word{static_cast<uint32_t>(pos), static_cast<uint32_t>(p), 0, zeros_, 0, false};
    while (true) {
      if (p > size || size - p < width + 1) return;
      const uint32_t number = shortNumbers ? getU16be(data + p) : getU32be(data + p);
      const uint8_t weight = data[p + width];
      p += width + 1;
      if (number == allBits) return;
      word.anyWeight = word.anyWeight || weight;
      word.lastWeight = weight;
      if (number & lastBit) break;
    }
    word.next = static_cast<uint32_t>(p);
    if (!words_.empty() && text(word) < text(words_.back())) ascending = false;
    // Counted after the entry took its zerosBefore, which thus leaves out the word itself.
    if (word.lastWeight == 0) ++zeros_;
    words_.push_back(word);
    pos = p;
  }
  // Here only at the end marker: every word is listed.
  ordered_ = ascending;
}

size_t VxixWordList::firstNotBelow(size_t from, std::string_view word) const {
  auto it = std::lower_bound(words_.begin() + static_cast<std::ptrdiff_t>(std::min(from, words_.size())),
                             words_.end(), word, [this](const Word& w, std::string_view v) { return text(w) < v; });
  return static_cast<size_t>(it - words_.begin());
}

bool VxixWordList::zeroWeightIn(size_t from, size_t to) const {
  if (from >= to) return false;
  // The difference of two running counts replaces a walk. For last weights 3, 0, 5 the counts
  // before are 0, 0, 1 and the total is 1, so [1, 2) holds a zero and [2, 3) none. `from` must be
  // a listed word.
  const uint32_t before = to < words_.size() ? words_[to].zerosBefore : zeros_;
  return before > words_[from].zerosBefore;
}

size_t VxixWordList::find(size_t position) const {
  auto it = std::lower_bound(words_.begin(), words_.end(), position,
                             [](const Word& w, size_t p) { return w.text < p; });
  return it != words_.end() && it->text == position ? static_cast<size_t>(it - words_.begin()) : kNone;
}

}  // namespace kivo::daemon
