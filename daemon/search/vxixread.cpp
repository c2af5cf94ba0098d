// Reading an index's parts, every position checked against its size: the
// header, the word order and places, words, postings and documents.
#include "daemon/search/vxix.h"

#include <algorithm>
#include <cstring>

#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "daemon/core/log.h"

namespace kivo::daemon {

// Turns positions in the index into numbers and text views that point into data_ without copying.
// readHeader has to run first, since it sets the version, offsets and word table the others build
// on. readU32, readText and readPosting check a position before touching it and report a bad one
// through markDamaged, so callers just stop on false. readWord takes a word from the prepared list
// if it starts at pos, trying the slot at first, and otherwise reads the bytes; either way pos
// ends up at the word's postings.
bool Vxix::readWord(size_t& at, size_t& pos, std::string_view& entry, const VxixWordList::Word*& listed) {
  listed = nullptr;
  if (words_) {
    if (at >= words_->size() || (*words_)[at].text != pos) at = words_->find(pos);
    if (at != VxixWordList::kNone) listed = &(*words_)[at++];
  }
  if (!listed) return readWordEntry(pos, entry);
  // The text ends one byte before the postings: text at 100 and postings at 105 give four
  // characters and the closing zero byte at 104.
  entry = std::string_view(reinterpret_cast<const char*>(data_ + listed->text), listed->postings - listed->text - 1);
  pos = listed->postings;
  return true;
}

bool Vxix::readHeader() {
  const void* nul = size_ ? std::memchr(data_, 0, size_) : nullptr;
  if (!nul) return false;
  size_t textLength = static_cast<size_t>(static_cast<const unsigned char*>(nul) - data_);
  // Only the first 79 characters are parsed, which also bounds what goes into magic. The offsets
  // are still found behind the full text, by textLength.
  std::string header(reinterpret_cast<const char*>(data_), std::min<size_t>(textLength, 79));
  char magic[80];
  unsigned version = 0, third = 0, keyLength = 0, flags = 0;
  int kind = 0;
  if (std::sscanf(header.c_str(), "%79s %u %u %d %u %u", magic, &version, &third, &kind, &keyLength, &flags) != 6)
    return false;
  if (std::strcmp(magic, "VXIX") != 0) return false;
  if (version >= 4) {
    logMessage(kWarn, "VXIX index %s is of version %u, which this reader does not know", name_.c_str(), version);
    return false;
  }
  version_ = static_cast<int>(version);
  third_ = third;
  kind_ = kind;
  // Key lengths outside 2 to 4 are pulled into that range instead of refusing the index.
  keyLength_ = static_cast<int>(std::clamp(keyLength, 2u, 4u));
  flags_ = flags;
  size_t pos = textLength + 1;
  for (uint32_t& offset : offsets_) {
    if (!readU32(pos, offset)) return false;
    pos += 4;
  }
  attachWordTable();
  // Needs table_, so it comes after attachWordTable. A table that is too long marks the index
  // damaged but does not refuse it.
  if (size_t{offsets_[0]} + table_->tableSize() > size_) markDamaged("word table beyond the end");
  if (version_ == 2) readWordOrder();
  return true;
}

void Vxix::readWordOrder() {
  const size_t at = offsets_[5];
  uint32_t docs = 0, ambiguous = 0;
  if (!readU32(at, docs) || !readU32(at + 4, ambiguous)) return;
  // Two counts, one start more than there are documents, then the ambiguous keys: 2 documents and
  // 1 ambiguous key take 8 + 12 + 4 = 24 bytes. The rest of the index holds the order keys.
  const size_t head = 8 + (size_t{docs} + 1) * 4 + size_t{ambiguous} * 4;
  if (docs == 0 || head > size_ - at) {
    markDamaged("word order beyond the end");
    return;
  }
  orderStarts_ = data_ + at + 8;
  orderAmbiguous_ = orderStarts_ + (size_t{docs} + 1) * 4;
  orderKeys_ = orderAmbiguous_ + size_t{ambiguous} * 4;
  orderBytes_ = size_ - at - head;
  orderAmbiguousCount_ = ambiguous;
  orderDocs_ = docs;
}

// Must run once words_ is built, as the places are taken only if their word count equals the
// list's. placeWords_ is set last and, when not 0, makes findPhrase use the places.
void Vxix::readPlaces() {
  const size_t at = offsets_[5];
  uint32_t words = 0;
  if (!readU32(at, words)) return;
  const size_t head = 4 + (size_t{words} + 1) * 4;
  if (head > size_ - at) {
    markDamaged("word places beyond the end");
    return;
  }
  // Blocks are numbered as the listed words are: a list that could not be
  // walked to its end leaves the places unread.
  if (!words_ || words_->size() != words) {
    markDamaged("word places not of the listed words");
    return;
  }
  placeStarts_ = data_ + at + 4;
  placeBlocks_ = placeStarts_ + (size_t{words} + 1) * 4;
  placeBytes_ = size_ - at - head;
  placeWords_ = words;
}

// Only the first damage is logged, so a search meeting many bad positions writes one line.
void Vxix::markDamaged(const char* what) {
  if (!damaged_) logMessage(kWarn, "VXIX index %s is damaged: %s", name_.c_str(), what);
  damaged_ = true;
}

bool Vxix::readU32(size_t pos, uint32_t& value) {
  // Written as a subtraction after the first test, because pos + 4 could wrap for a huge position.
  if (pos > size_ || size_ - pos < 4) {
    markDamaged("position beyond the end");
    return false;
  }
  value = getU32be(data_ + pos);
  return true;
}

bool Vxix::readText(size_t pos, std::string_view& text) {
  if (pos >= size_) {
    markDamaged("text beyond the end");
    return false;
  }
  const void* nul = std::memchr(data_ + pos, 0, size_ - pos);
  if (!nul) {
    markDamaged("text without its end");
    return false;
  }
  text = std::string_view(reinterpret_cast<const char*>(data_ + pos),
                          static_cast<size_t>(static_cast<const unsigned char*>(nul) - (data_ + pos)));
  return true;
}

bool Vxix::readWordEntry(size_t& pos, std::string_view& entry) {
  uint32_t head = 0;
  // The four bytes at a word's start are looked at first: kVxixNone there ends the list, which is
  // no damage. pos moves only when a word was read.
  if (!readU32(pos, head) || head == kVxixNone || !readText(pos, entry)) return false;
  pos += entry.size() + 1;
  return true;
}

// A posting takes 3 bytes with short numbers, 5 otherwise. The number still carries its
// last-posting bit, which walkMatches masks off.
bool Vxix::readPosting(size_t& pos, uint32_t& number, uint8_t& weight) {
  size_t width = shortNumbers() ? 2 : 4;
  if (pos > size_ || size_ - pos < width + 1) {
    markDamaged("posting beyond the end");
    return false;
  }
  number = shortNumbers() ? getU16be(data_ + pos) : getU32be(data_ + pos);
  weight = data_[pos + width];
  pos += width + 1;
  return true;
}

std::string Vxix::prepareWord(std::string_view word) {
  // The daemon does not know a word's encoding: a double-byte run may be
  // Japanese and keeps its case (the page servers key Latin-1 words first).
  return wordKey(word, true);
}

// An upper bound for document numbers, by which lookupWord sizes its seen list: a table at 100
// with entries at 500 has room for (500 - 100) / 4 = 100.
size_t Vxix::documentRoom() const {
  const size_t table = offsets_[1];
  if (table >= size_) return 0;
  // The entries follow the table; without them there, the index's end bounds it.
  const size_t end = offsets_[2] > table ? std::min<size_t>(offsets_[2], size_) : size_;
  return (end - table) / 4;
}

std::optional<size_t> Vxix::docEntry(uint32_t docNumber) {
  uint32_t position = 0;
  if (!readU32(size_t{offsets_[1]} + size_t{docNumber} * 4, position) || position == kVxixNone) return std::nullopt;
  size_t entry = size_t{offsets_[2]} + position;
  if (entry >= size_) {
    markDamaged("document entry beyond the end");
    return std::nullopt;
  }
  return entry;
}

// An entry is a type byte, a subtype byte and the name up to a zero byte. Each output may be null,
// and none is written on failure.
bool Vxix::docInfo(uint32_t docNumber, std::string* name, int* type, int* subtype) {
  std::optional<size_t> entry = docEntry(docNumber);
  std::string_view member;
  if (!entry || *entry + 2 > size_ || !readText(*entry + 2, member)) return false;
  if (name) *name = member;
  if (type) *type = data_[*entry];
  if (subtype) *subtype = data_[*entry + 1];
  return true;
}

VxixHits Vxix::listDocuments() {
  VxixHits docs;
  for (uint32_t n = 0;; ++n) {
    size_t pos = size_t{offsets_[1]} + size_t{n} * 4;
    uint32_t position = 0;
    // The size is tested before readU32 so that a table running up to the index's end without a
    // closing kVxixNone simply ends the list and is not marked as damage.
    if (pos + 4 > size_ || !readU32(pos, position) || position == kVxixNone) break;
    VxixSearchResult r;
    r.docNumber = n;
    if (!docInfo(n, &r.name, &r.fileType, &r.fileSubtype)) break;
    docs.push_back(std::move(r));
  }
  return docs;
}

// On success entry[0] and entry[1] can be read, which the hit builders rely on. A false here ends
// the walk, so one bad document empties the whole lookup.
bool Vxix::checkDocument(uint32_t doc, const unsigned char** entry) {
  std::optional<size_t> entryPos = docEntry(doc);
  if (!entryPos || *entryPos + 2 > size_) {
    setError("No LST pointer for docid %lu", static_cast<unsigned long>(doc));
    return false;
  }
  if (entry) *entry = data_ + *entryPos;
  return true;
}

}  // namespace kivo::daemon
