// Suggestions: the words an index lists that begin with a prefix.
#include "daemon/search/vxix.h"

#include "base/util/latin1.h"
#include "base/util/wordchars.h"

namespace kivo::daemon {

VxixSearchResult Vxix::suggest(const std::string& rawPrefix, int maximum) {
  VxixSearchResult result;
  const std::string prefix = prepareWord(rawPrefix);
  const bool pattern = hasWildcard(std::string_view(prefix));
  uint32_t start = table_->get(table_->hash(prefix));
  if (start == kVxixNone && prefix.size() < static_cast<size_t>(keyLength_)) {
    // The letters a key may go on with: upper-case ASCII, then upper-case
    // Latin-1 (an accented word's second letter may be one).
    static const std::string kLetters = [] {
      std::string letters;
      for (int c = 'A'; c <= 'Z'; ++c) letters += static_cast<char>(c);
      for (int c = 0xC0; c <= 0xDF; ++c)
        if (isWordByte(static_cast<unsigned char>(c), false)) letters += static_cast<char>(c);
      return letters;
    }();
    for (size_t i = 0; i < kLetters.size() && start == kVxixNone; ++i) {
      start = table_->get(table_->hash(prefix + kLetters[i]));
      for (size_t j = 0; prefix.size() == 1 && j < kLetters.size() && start == kVxixNone; ++j)
        start = table_->get(table_->hash(prefix + kLetters[i] + kLetters[j]));
    }
  }
  if (start == kVxixNone) return result;

  std::string& text = result.tokens;
  size_t pos = size_t{offsets_[3]} + start;
  uint8_t lastWeight = 1;
  bool afterTaken = false, seen = false;
  int taken = 0;
  size_t at = VxixWordList::kNone;
  while (true) {
    std::string_view entry;
    const VxixWordList::Word* listed = nullptr;
    if (!readWord(at, pos, entry, listed)) break;
    if (!afterTaken) {
      if (!pattern && entry.substr(0, prefix.size()) > std::string_view(prefix)) break;
      if (lastWeight == 0) break;
    }
    const bool begins = entry.substr(0, prefix.size()) == prefix;
    bool listEnd = false;
    if (listed) {
      // What the walk over its postings below would find.
      if (begins && listed->anyWeight) seen = true;
      lastWeight = listed->lastWeight;
      pos = listed->next;
    }
    while (!listed) {
      uint32_t number = 0;
      uint8_t weight = 0;
      if (!readPosting(pos, number, weight) || number == allBits()) {
        listEnd = true;
        break;
      }
      if (begins && weight) seen = true;
      lastWeight = weight;
      if (number & lastBit()) break;
    }
    afterTaken = false;
    if (begins && seen) {
      if (taken < maximum) {
        if (taken) text += ',';
        text += entry;
        ++taken;
        afterTaken = true;
      } else {
        // Nothing after the mark can change the text.
        text += ",...";
        break;
      }
    }
    if (listEnd) break;
  }
  if (text.size() > 4999) text.resize(4999);
  return result;
}

}  // namespace kivo::daemon
