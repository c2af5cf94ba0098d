// The VXIX index writer of the project's own build tools: collects documents
// and words and writes the byte layout that Vxix reads (see daemon/vxix.h).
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
  size_t wordCount() const { return postings_.size(); }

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
  struct Word {
    std::vector<Posting> postings;  // in the order added
    bool sorted = true;             // documents ascending without repeats
  };
  int kind_;
  int keyLength_;
  std::vector<Document> documents_;
  // Word -> its number in words_; the words are sorted once, when built.
  // Documents mostly arrive in order, so a posting is mostly appended.
  std::unordered_map<std::string, uint32_t> wordNumbers_;
  std::vector<Word> postings_;
};

// The words of a text as the full-text search looks them up: runs of
// letters and digits (Latin-1 letters included; with `euc`, EUC-JP
// characters, broken at changes of script), upper-cased unless they hold
// EUC-JP text. A word joined by '-' or '_' is given whole and in its parts.
std::vector<std::string> vxixWords(std::string_view text, bool euc);

}  // namespace kivo::daemon
