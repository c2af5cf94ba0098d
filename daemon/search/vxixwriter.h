// The VXIX index writer of the project's own build tools: collects documents
// and words and writes the byte layout that Vxix reads (see daemon/search/vxix.h).
// Output depends only on the input, so a hand-written index can be checked
// against it byte for byte.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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
  int kind_;
  int keyLength_;
  std::vector<Document> documents_;
  // Word -> document -> occurrences; both ordered as the index stores them.
  std::map<std::string, std::map<uint32_t, unsigned>> words_;
};

// The words of a text as the full-text search looks them up: runs of
// letters and digits (Latin-1 letters included; with `euc`, EUC-JP
// characters, broken at changes of script), upper-cased unless they hold
// EUC-JP text. A word joined by '-' or '_' is given whole and in its parts.
std::vector<std::string> vxixWords(std::string_view text, bool euc);

}  // namespace kivo::daemon
