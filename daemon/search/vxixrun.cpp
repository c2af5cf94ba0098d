/*
 * Gathers postings in memory and hands them back packed, in key order. add() finds the word's
 * number through a hash table, then appends a few bytes to that word's chain of arena blocks;
 * order(), key() and postings() read the result for a spill or the final merge. Word numbers are
 * indexes into words_ and hold until clear(), but a view from key() points into keys_ and can go
 * stale when a new word is added.
 */
#include "daemon/search/vxixrun.h"

#include <functional>

#include "base/util/text.h"

namespace kivo::daemon {

namespace {

uint32_t hashOf(std::string_view word) { return static_cast<uint32_t>(std::hash<std::string_view>()(word)); }

}  // namespace

uint32_t VxixRun::Arena::allocate(uint32_t size) {
  // A block has to lie within one page, so the end of a page too small for it stays unused.
  if (pages_.empty() || used_ + size > (1u << kPageBits)) {
    if (!pages_.empty()) ++current_;
    // Left uninitialised: a page costs memory only as far as it is used.
    if (current_ == pages_.size()) pages_.emplace_back(new uint8_t[1u << kPageBits]);
    used_ = 0;
  }
  const uint32_t offset = (current_ << kPageBits) | used_;
  used_ += size;
  return offset;
}

size_t VxixRun::usedBytes() const {
  return arena_.usedBytes() + keys_.size() + words_.size() * sizeof(Word) + slots_.size() * sizeof(uint32_t);
}

void VxixRun::clear() {
  words_.clear();
  keys_.clear();
  // Slots hold word numbers plus one; left in place, they would point into the emptied words_.
  std::fill(slots_.begin(), slots_.end(), 0);
  arena_.clear();
}

std::string_view VxixRun::key(uint32_t word) const {
  size_t at = words_[word].keyAt;
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = static_cast<uint8_t>(keys_[at++]);
    length |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return std::string_view(keys_).substr(at, length);
}

uint32_t VxixRun::findOrAdd(std::string_view word) {
  // At most half the slots are taken, so a probe is sure to meet the free slot that ends it: 1024
  // slots become 2048 once 512 words are in.
  if (words_.size() * 2 >= slots_.size()) {
    // Twice the slots, every word placed again.
    std::vector<uint32_t> grown(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = grown.size() - 1;
    for (uint32_t i = 0; i < words_.size(); ++i) {
      size_t at = words_[i].hash & mask;
      while (grown[at]) at = (at + 1) & mask;
      grown[at] = i + 1;
    }
    slots_.swap(grown);
  }
  const size_t mask = slots_.size() - 1;
  const uint32_t hash = hashOf(word);
  size_t at = hash & mask;
  for (; slots_[at]; at = (at + 1) & mask)
    if (words_[slots_[at] - 1].hash == hash && key(slots_[at] - 1) == word) return slots_[at] - 1;
  Word w;
  w.hash = hash;
  w.keyAt = static_cast<uint32_t>(keys_.size());
  // The length goes out low 7 bits first, as key() reads it: 200 becomes the bytes C8 01.
  for (size_t rest = word.size();; rest >>= 7) {
    if (rest < 0x80) {
      keys_ += static_cast<char>(rest);
      break;
    }
    keys_ += static_cast<char>(0x80 | (rest & 0x7F));
  }
  keys_ += word;
  words_.push_back(w);
  slots_[at] = static_cast<uint32_t>(words_.size());
  return static_cast<uint32_t>(words_.size() - 1);
}

void VxixRun::appendByte(Word& w, uint8_t byte) {
  // The link takes four bytes of each block, which leaves 12, 28, 60, 124 and from then on 252 for
  // postings, still within the 8 bits of tailUsed.
  if (w.tailUsed + 4u == blockSize(w.tailLevel)) {
    const unsigned level = std::min<unsigned>(w.tailLevel + 1u, 4u);
    const uint32_t next = arena_.allocate(blockSize(level));
    storeU32be(arena_.at(w.tail), next);
    w.tail = next;
    w.tailLevel = static_cast<uint8_t>(level);
    w.tailUsed = 0;
  }
  arena_.at(w.tail)[4 + w.tailUsed] = byte;
  ++w.tailUsed;
}

void VxixRun::appendVarint(Word& w, uint32_t value) {
  for (;; value >>= 7) {
    if (value < 0x80) {
      appendByte(w, static_cast<uint8_t>(value));
      return;
    }
    appendByte(w, static_cast<uint8_t>(0x80 | (value & 0x7F)));
  }
}

void VxixRun::add(std::string_view word, uint32_t doc, unsigned occurrences) {
  const size_t before = words_.size();
  Word& w = words_[findOrAdd(word)];
  const uint8_t count = static_cast<uint8_t>(std::min(occurrences, 255u));
  if (words_.size() == before) {
    if (w.lastDoc == doc) {
      // Mostly a word comes again in the same document: raise the last count.
      uint8_t& last = arena_.at(w.tail)[4 + w.tailUsed - 1];
      last = static_cast<uint8_t>(std::min(unsigned{last} + count, 255u));
      return;
    }
    if (doc > w.lastDoc) {
      appendVarint(w, doc - w.lastDoc);
    } else {
      // An equal document returned above, so a distance is at least 1 and 0 is free to mark a step
      // back. Documents 5, 7, 3 are stored as 6, then 2, then 0 and 3, each followed by its count.
      w.sorted = false;
      appendVarint(w, 0);
      appendVarint(w, doc);
    }
  } else {
    w.head = w.tail = arena_.allocate(blockSize(0));
    appendVarint(w, doc + 1);  // counted from -1
  }
  appendByte(w, count);
  w.lastDoc = doc;
}

std::vector<uint32_t> VxixRun::order() const {
  std::vector<uint32_t> order(words_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The merge in Lists takes the smallest key among its sources, so a run in another order would
  // split a word into two entries.
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return key(a) < key(b); });
  return order;
}

void VxixRun::postings(uint32_t word, std::string& out) const {
  // Every block but the last is full.
  const Word& w = words_[word];
  uint32_t block = w.head;
  for (unsigned level = 0;; level = std::min(level + 1, 4u)) {
    // The last block's link is not written yet, so only its offset tells the end.
    const bool last = block == w.tail;
    const size_t used = last ? w.tailUsed : blockSize(level) - 4;
    out.append(reinterpret_cast<const char*>(arena_.at(block)) + 4, used);
    if (last) return;
    block = getU32be(arena_.at(block));
  }
}

}  // namespace kivo::daemon
