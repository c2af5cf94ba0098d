// The VXIX index writer of the project's own build tools: collects documents
// and words and writes the byte layout that Vxix reads (see daemon/search/vxix.h).
// Output depends only on the input, so a hand-written index can be checked
// against it byte for byte. Past a memory limit, words and documents wait in
// a temporary file, so a large library is indexed in bounded memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/search/vxixrun.h"
#include "daemon/search/vxixspill.h"

namespace kivo::daemon {

class VxixWriter {
 public:
  VxixWriter(int kind, int keyLength);
  VxixWriter(VxixWriter&&) = default;
  VxixWriter& operator=(VxixWriter&&) = default;
  ~VxixWriter();

  // Adds a document entry; its number (0, 1, ...).
  uint32_t addDocument(const std::string& name, int fileType, int fileSubtype);
  // Counts occurrences of a word (stored as given) in a document. Empty
  // words, words holding NUL and words that would read as the list's end
  // are left out.
  void addWord(std::string_view word, uint32_t doc, unsigned occurrences = 1);

  // Adds the words of a document's text (forEachVxixWord) and where each
  // stands in it, which phrases are matched against: an index with word
  // positions is written as version 3. A text for a document before the
  // last one given a text adds its words without their positions.
  void addText(uint32_t doc, std::string_view text, bool euc);

  // Memory held for words and documents before they go to a temporary
  // file (the index is the same either way); 0 keeps everything in memory.
  void setMemoryLimit(size_t bytes) { limit_ = bytes; }
  // A library of thousands of pages then makes a few dozen runs, merged
  // through small buffers of their own.
  static constexpr size_t kDefaultMemoryLimit = 512 * 1024;

  size_t documentCount() const { return entryAt_.size(); }

  // The whole index; empty when the temporary file could not be read back.
  std::string build() const;
  // The same bytes written to a file; false when a write or a read of the
  // temporary file failed.
  bool write(std::FILE* out) const;

 private:
  class Lists;
  VxixSpillFile* spillFile();
  bool spillPiece(std::string_view bytes);
  // Writes a run out in word order and empties it; its extent joins `runs`.
  void spillRun(VxixRun& run, std::vector<VxixSpillFile::Extent>& runs);
  void spillEntries();
  class PlaceBlock;
  // The next word with places, the size of its positions block (see
  // vxix.h) and, when given `block`, the block; false at the end.
  bool nextPlaces(Lists& lists, std::string& key, std::string* block, uint64_t& size) const;
  template <class Out>
  void emit(Out& out) const;

  int kind_;
  int keyLength_;
  size_t limit_ = kDefaultMemoryLimit;
  // The document entries as the index holds them (type, subtype, name,
  // NUL) and where each starts; the first ones may wait in the spill file.
  std::string entries_;
  uint64_t entryBytes_ = 0;
  std::vector<uint32_t> entryAt_;
  std::vector<VxixSpillFile::Extent> spilledEntries_;
  // The words: earlier runs in the spill file, the current one in memory.
  VxixRun run_;
  std::vector<VxixSpillFile::Extent> runs_;
  // Where the words of the texts stand: a run like the words', whose
  // "documents" are places in all texts one after another, and where each
  // document's places end.
  VxixRun places_;
  std::vector<VxixSpillFile::Extent> placeRuns_;
  uint64_t placeCount_ = 0;
  std::vector<uint64_t> placeEnds_;
  std::unique_ptr<VxixSpillFile> spill_;
  bool spillFailed_ = false;
};

// The words of a text as the full-text search looks them up: runs of
// letters and digits (Latin-1 letters included; with `euc`, EUC-JP
// characters, broken at changes of script), keyed by wordKey of
// base/util/wordchars.h. A word joined by '-' or '_' is given whole and in its parts.
std::vector<std::string> vxixWords(std::string_view text, bool euc);
// The same words one by one, without a list: `word` is valid during the call.
void forEachVxixWord(std::string_view text, bool euc, const std::function<void(const std::string& word)>& visit);
// The same words, each told whether it stands in the text's order as
// phrases are matched (a word joined by '-' or '_' does as its parts only).
void forEachPlacedWord(std::string_view text, bool euc,
                       const std::function<void(const std::string& word, bool placed)>& visit);
// The words of a text in their order, as phrases are matched: a word joined
// by '-' or '_' as its parts only.
void forEachVxixOrderWord(std::string_view text, bool euc, const std::function<void(const std::string& word)>& visit);
// The 32-bit key a word was kept under in the word order of version 2.
uint32_t vxixOrderKey(std::string_view word);

}  // namespace kivo::daemon
