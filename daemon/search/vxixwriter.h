// The VXIX index writer of the project's own build tools: collects documents
// and words and writes the byte layout that Vxix reads (see daemon/search/vxix.h).
// Output depends only on the input, so a hand-written index can be checked
// against it byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo::daemon {

class VxixWriter {
 public:
  VxixWriter(int kind, int keyLength);

  // Adds a document entry; its number (0, 1, ...).
  uint32_t addDocument(const std::string& name, int fileType, int fileSubtype);
  // Counts occurrences of a word (stored as given) in a document. Empty
  // words, words holding NUL and words that would read as the list's end
  // are left out.
  void addWord(const std::string& word, uint32_t doc, unsigned occurrences = 1);

  size_t documentCount() const { return documents_.size(); }
  size_t wordCount() const { return words_.size(); }

  // The whole index.
  std::string build() const;

 private:
  struct Document {
    std::string name;
    int type, subtype;
  };
  struct Posting {
    uint32_t doc;
    uint32_t occurrences;
  };
  // A word's postings packed as they come: the document number in 7-bit
  // groups (high bit: more follow) and the occurrences, capped at 255.
  // Documents mostly arrive in order, so a repeat only raises the last
  // count; the rest are sorted when the index is built.
  struct Word {
    std::vector<uint8_t> packed;
    uint32_t lastDoc = 0;
    bool sorted = true;  // documents ascending without repeats
  };
  static std::vector<Posting> unpack(const Word& word);

  int kind_;
  int keyLength_;
  std::vector<Document> documents_;
  std::unordered_map<std::string, Word> words_;
};

// The words of a text as the full-text search looks them up: runs of
// letters and digits (Latin-1 letters included; with `euc`, EUC-JP
// characters, broken at changes of script), upper-cased unless they hold
// EUC-JP text. A word joined by '-' or '_' is given whole and in its parts.
std::vector<std::string> vxixWords(std::string_view text, bool euc);

}  // namespace kivo::daemon
