// VXIX search indexes (fulltext.vxx, title.vxx, ctw.vxx, docno.vxx,
// topictitle.vxx, folder.vxx): the reader that evaluates search expressions
// and lists suggestions, and the word table shared with the index writer.
//
// Layout (big-endian, offsets from the first byte): a text header
// "VXIX version third kind keylength flags" closed by NUL; six 32-bit
// offsets O1..O6; the word table at O1 (positions relative to O4, one per
// key hash); the document table at O2 (positions relative to O3, one per
// document number); document entries at O3 (type byte, subtype byte, member
// name NUL); the sorted word list at O4 (word NUL, postings of a 16- or
// 32-bit number whose top bit marks the last one, and a weight byte; the
// list ends with 0xFFFFFFFF). Version 3 adds where the words of the
// full-text index stand, at O6: the number of listed words W, W+1 32-bit
// positions (relative to the end of these) where each word's block starts,
// in the list's order, then the blocks. A block lists the documents whose
// text holds the word, ascending, each as varints (7 bits a byte, low
// first, high bit: more follow): the distance from the document before
// (the first from -1), the number of places, the first place (the word's
// number in the document's text, from 0) and the distances to the next
// places. Version 2, which readers still take, kept instead at O6 the number
// of documents N and of ambiguous keys A, N+1 positions where each
// document's keys start (relative to the keys), the A keys more than one
// listed word has (ascending), then each document's words in their order
// as 32-bit keys. Every position read is checked against the index's size:
// a damaged index gives no hits and one Warn log line.
#pragma once
#include "base/util/record.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/util/files.h"
#include "base/vez/vezprotocol.h"
#include "daemon/search/exprparser.h"
#include "daemon/search/vxixwordlist.h"

namespace kivo::daemon {

// Index kinds with matching and merging rules of their own; every other
// kind gets the general rules.
enum VxixKind : int {
  kVxixFulltext = 1,  // AND of EUC-JP words checks that one token holds the other
  kVxixNoCase = 2,    // words compared without case; a member's tokens joined by " | "
  kVxixRuns = 3,      // patterns matched by wildMatchRuns
  kVxixGeneral = 4,
  kVxixTopic = 5,     // entries "text|number|"; tokens joined like kind 2
};

inline constexpr uint32_t kVxixNone = 0xFFFFFFFFu;

struct VxixSearchResult {
  std::string name;  // member name; empty until Vxix.evaluate fills it
  uint32_t docNumber = 0;
  int fileType = 0;
  int fileSubtype = 0;
  std::string tokens;          // the words that produced the hit
  uint8_t score[4] = {0, 0, 0, 0};  // weights of up to four matched words
};
using VxixHits = std::vector<VxixSearchResult>;

class VxixWordTable {
 public:
  explicit VxixWordTable(int keyLength) { setKeyLength(keyLength); }

  // Releases the table; the key length is kept within 2 to 4.
  void setKeyLength(int keyLength);
  // Uses the index's own memory (not owned); only the bytes available in the
  // index are read, entries beyond them count as none.
  void attach(const unsigned char* memory, size_t available);
  // An owned table with every entry none; 0 on failure.
  int allocate();
  void release();
  void clear();
  uint32_t hash(std::string_view word) const { return hashWord(word, keyLength_); }
  static uint32_t hashWord(std::string_view word, int keyLength);
  // kVxixNone when there is no table or the entry lies beyond it.
  uint32_t get(uint32_t entry) const;
  int set(uint32_t entry, uint32_t value);
  long read(std::FILE* file);
  long write(std::FILE* file) const;

  int keyLength() const { return keyLength_; }
  // 26 x 27^(k-1) + 1 entries of four bytes.
  size_t entries() const { return entries_; }
  size_t tableSize() const { return entries_ * 4; }
  const unsigned char* data() const { return memory_; }

 private:
  const unsigned char* memory_ = nullptr;
  std::vector<unsigned char> owned_;
  int keyLength_ = 2;
  size_t entries_ = 0;
  size_t available_ = 0;
  bool fromIndex_ = false;
};

std::unique_ptr<VxixWordTable> NewVxixWordTable(int keyLength);

class Vxix : public ErrorRecord {
 public:
  ~Vxix();
  Vxix(const Vxix&) = delete;
  Vxix& operator=(const Vxix&) = delete;

  // With memory, the index is read from that buffer, which the caller keeps
  // alive; without, the named file is mapped. The name also names the index
  // in log lines. Null when the file cannot be mapped, the header does not
  // convert, the magic word is wrong or the version is 4 or more (which
  // a Warn line names).
  static std::unique_ptr<Vxix> NewVxix(const void* memory, size_t size, const std::string& fileName);
  // Another reader of the same index for another thread, sharing its memory
  // and what was read of it; it must not outlive this one. Null when memory
  // is short.
  std::unique_ptr<Vxix> twin() const;

  // Error texts are cut at 511 bytes, like the replies that carry them.
  const std::string& errorText() const { return errorString(); }

  // The current result, one hit per member, owned here until the next
  // evaluation; null when nothing was found, on an error, or when the
  // maximum (1 or more) is below the number of hits, which count() keeps.
  const VxixHits* evaluate(const char* expression, int maximum);
  size_t count() const { return count_; }
  // The last evaluation was given up: its expression has more words than
  // kMaxTerms, one of its hit lists outgrew kMaxListBytes, or, where lists
  // may hold more than a hit per document, all of them together outgrew
  // kMaxSearchBytes (a deep expression holds a list at each level), or its
  // words walked more of the word list than walkBudget(). Its result is
  // null; the error text is kTooManyText.
  bool tooMany() const { return tooMany_; }
  static constexpr size_t kMaxTerms = vez::kMaxSearchWords;
  static constexpr size_t kMaxListBytes = size_t{24} << 20;
  static constexpr size_t kMaxSearchBytes = size_t{96} << 20;
  // Each word entry passed and each posting read by one evaluation is a
  // step. A word asked again is answered from the first lookup, so steps
  // grow only with words that match differently: past kWalkRounds walks of
  // the whole list (and at least kMinWalkSteps) the search is given up.
  static constexpr size_t kWalkRounds = 8;
  static constexpr size_t kMinWalkSteps = size_t{1} << 20;
  size_t walkBudget() const { return walkBudget_; }
  // Steps taken by the last evaluation.
  size_t walkedSteps() const { return walked_; }
  // Asked now and then while an evaluation walks (every kStopInterval
  // steps): true ends it, as when its client has gone. Null: never asked.
  void setStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  static constexpr size_t kStopInterval = size_t{1} << 16;
  // The last evaluation was ended by the stop check; its result is null.
  bool stopped() const { return stopped_; }
  static constexpr const char* kTooManyText = vez::kTooManyWordsText;
  // Hit lists are kept as the operations give them, every hit of every
  // list, instead of only those that can still reach the result: for tests
  // that compare both ways.
  void keepEveryHit(bool all) { keepEveryHit_ = all; }
  // Words asked again in one search are answered from the first lookup;
  // off, each is looked up again: for tests that compare both ways.
  void shareLookups(bool share) { share_ = share; }
  // Words of two high bytes in a row are EUC-JP text, whose AND compares
  // the words' texts: only where the system is set to EUC-JP (eucSystem of
  // daemon/core/helpers.h, the default); elsewhere they are Latin-1 letters.
  void eucText(bool euc) { euc_ = euc; }
  bool eucText() const { return euc_; }

  // One hit per document from number 0 up to the first missing one.
  VxixHits listDocuments();
  void evalNode(ExprTree* node);
  // How many document numbers the document table has room for.
  size_t documentRoom() const;
  // The heap its tables take (shared with its twins); the index's own
  // bytes are the caller's.
  size_t tableBytes() const { return words_ ? words_->size() * sizeof(VxixWordList::Word) : 0; }
  // Position of a document's entry, none when it has none.
  std::optional<size_t> docEntry(uint32_t docNumber);
  bool docInfo(uint32_t docNumber, std::string* name, int* type, int* subtype);
  // Hits of a word or pattern; on an error the text is set and the list empty.
  VxixHits lookupWord(const std::string& word);
  // Hits of a phrase of the full-text index: the documents holding its
  // words one after another, the phrase as their one token (in an index
  // without word order or places, all of them anywhere, each word a token).
  VxixHits lookupPhrase(const std::string& phrase);
  // A search word of the full-text index holding a blank (quoted) is a
  // phrase, unless it holds a wildcard.
  bool isPhrase(std::string_view word) const;
  // The index tells where its words stand: by their places (version 3) or
  // each document's word order (version 2).
  bool hasWordOrder() const { return orderDocs_ != 0 || placeWords_ != 0; }
  // A result whose token text lists up to maximum words beginning with the
  // prefix, joined by ",", with ",..." when more follow.
  VxixSearchResult suggest(const std::string& prefix, int maximum);
  VxixHits andHits(const VxixHits& left, const VxixHits& right);
  VxixHits andNotHits(VxixHits left, const VxixHits& notHits, const std::string& notWord);
  VxixHits orHits(VxixHits left, VxixHits right);

  int version() const { return version_; }
  unsigned third() const { return third_; }
  int kind() const { return kind_; }
  int keyLength() const { return keyLength_; }
  unsigned flags() const { return flags_; }
  // True once a position outside the index was met.
  bool damaged() const { return damaged_; }

  // A search word as a text of unknown encoding is keyed (wordKey of
  // base/util/wordchars.h, EUC-JP safe): upper-cased unless it holds a
  // double-byte run.
  static std::string prepareWord(std::string_view word);

 private:
  Vxix() : ErrorRecord(511) {}
  bool readHeader();
  void attachWordTable();
  bool makeParser();
  // readWordEntry through the word list: when it lists the word at pos,
  // `listed` points to it, and `at` to the list's next word, where the
  // following call looks first.
  bool readWord(size_t& at, size_t& pos, std::string_view& entry, const VxixWordList::Word*& listed);
  void markDamaged(const char* what);
  bool readU32(size_t pos, uint32_t& value);
  // The NUL-terminated text at pos; false when no NUL follows inside the index.
  bool readText(size_t pos, std::string_view& text);
  // Reads the word entry at pos and moves pos to its first posting: false at
  // the list's end marker or when the entry is damaged.
  bool readWordEntry(size_t& pos, std::string_view& entry);
  // Reads one posting at pos: false (damaged) when it does not fit.
  bool readPosting(size_t& pos, uint32_t& number, uint8_t& weight);
  bool entryMatches(const std::string& word, bool pattern, std::string_view entry);
  // Walks the words the search word or pattern matches: onWord(entry,
  // postings listed or 0) before each one's postings, onPosting(document,
  // weight) for each posting with a weight, which ends the walk by
  // returning false. False when it was ended so.
  template <class OnWord, class OnPosting>
  bool walkMatches(const std::string& word, OnWord&& onWord, OnPosting&& onPosting);
  // Counts a step of a walk: false (tooMany or stopped set) once the
  // budget is spent or the stop check answers true.
  bool step() {
    if (++walked_ <= walkBudget_ && walked_ % kStopInterval != 0) return true;
    return stepChecked();
  }
  bool stepChecked();
  void setWalkBudget();
  // Word lookups of one pass of an evaluation, shared by the words of the
  // expression that ask the same (after prepareWord): each is walked once.
  // `uses` counts the words still to ask; the last one takes the list.
  template <class List>
  struct Shared {
    List list;
    bool eucToken = false;
    size_t uses = 0;
  };
  std::unordered_map<std::string, size_t> wordUses_;
  std::unordered_map<std::string, Shared<VxixHits>> sharedHits_;
  std::unordered_map<std::string, Shared<std::vector<uint32_t>>> sharedDocs_;
  void countWordUses(ExprTree* root);
  VxixHits sharedLookupWord(const std::string& word);
  std::vector<uint32_t> sharedLookupDocuments(const std::string& word, bool& eucToken);
  void clearShared();
  // False with the error text set when the document has no entry; else
  // `entry` (when given) points to it.
  bool checkDocument(uint32_t doc, const unsigned char** entry);
  // The documents of lookupWord's hits, ascending, each once; eucToken is
  // set when a matched word holds EUC-JP text.
  std::vector<uint32_t> lookupDocuments(const std::string& word, bool& eucToken);
  // Every document of the table has a name, none the same as another's.
  bool namesUnique();
  // The number of hits evaluate would give, without building them; none
  // where only the hit lists can tell.
  std::optional<size_t> countDocuments(ExprTree* root);
  void readWordOrder();
  void readPlaces();
  // The phrase's words as the index keeps their order.
  static std::vector<std::string> phraseWords(std::string_view phrase);
  // The keys of the words when the word order can tell them apart.
  // The keys as the index stores them, one after another.
  std::optional<std::string> orderKeys(const std::vector<std::string>& words) const;
  // The document holds the keys one after another.
  bool holdsInOrder(uint32_t doc, const std::string& keys);
  struct Bytes {
    const unsigned char* data = nullptr;
    size_t size = 0;
  };
  // The word's positions block, by its number in the word list; empty
  // (and the index marked damaged) when it lies outside the section.
  Bytes placesOf(size_t word);
  // Of the documents (ascending), those whose text holds the listed words
  // one after another.
  std::vector<uint32_t> holdingInPlaces(const std::vector<uint32_t>& docs, const std::vector<size_t>& words);
  std::vector<uint32_t> phraseDocuments(const std::string& phrase, bool& eucToken);
  struct PhraseMatch {
    uint32_t doc;
    uint8_t weights[4];  // of the first four words
  };
  struct PhraseMatches {
    std::vector<PhraseMatch> docs;  // ascending
    // The words' tokens as an AND of them joins them; where the word order
    // was checked, the phrase as one token.
    std::string tokens;
  };
  // The documents holding every word, in their order where the index keeps
  // it; none when a matched word holds EUC-JP text (eucToken set), whose
  // AND only the hit lists can check.
  // Kept for the rest of one evaluation.
  const std::optional<PhraseMatches>& matchPhrase(const std::vector<std::string>& words, bool& eucToken);
  std::optional<PhraseMatches> findPhrase(const std::vector<std::string>& words, bool& eucToken);
  std::unordered_map<std::string, std::optional<PhraseMatches>> phrases_;
  VxixSearchResult merge(const VxixSearchResult& a, const VxixSearchResult& b) const;
  // Which hits of a list can still change the result; the others are
  // dropped as the list is made, so that an AND of words that each match
  // many words in a document keeps one hit of it, not every combination.
  enum class Keep {
    kAll,               // every hit: the AND of EUC-JP words compares the tokens of each
    kFirstPerDocument,  // only a document's first hit is ever answered
    kFirstPerToken,     // kinds 2 and 5 join the token texts of a member's hits
  };
  Keep keepFor(const char* expression) const;
  // Drops the hits of the list that Keep says cannot matter.
  void keepNeeded(VxixHits& hits) const;
  // Counts a hit added to a list of `bytes` so far; false (tooMany set)
  // once the list is past kMaxListBytes.
  bool charge(size_t& bytes, const VxixSearchResult& hit);
  uint32_t allBits() const { return shortNumbers() ? 0xFFFFu : 0xFFFFFFFFu; }
  uint32_t lastBit() const { return shortNumbers() ? 0x8000u : 0x80000000u; }
  bool shortNumbers() const { return flags_ & 1; }

  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  MappedFile mapped_;
  std::string name_;
  int version_ = 0;
  unsigned third_ = 0;
  int kind_ = 0;
  int keyLength_ = 2;
  unsigned flags_ = 0;
  uint32_t offsets_[6] = {};
  std::unique_ptr<VxixWordTable> table_;
  std::shared_ptr<const VxixWordList> words_;
  // The word order section: per document where its keys start, the keys
  // more than one word has, and the keys.
  const unsigned char* orderStarts_ = nullptr;
  const unsigned char* orderAmbiguous_ = nullptr;
  const unsigned char* orderKeys_ = nullptr;
  size_t orderDocs_ = 0, orderAmbiguousCount_ = 0, orderBytes_ = 0;
  // The places section: where each listed word's block starts, the blocks.
  const unsigned char* placeStarts_ = nullptr;
  const unsigned char* placeBlocks_ = nullptr;
  size_t placeWords_ = 0, placeBytes_ = 0;
  // Whether member names are unique, found once for the index and its twins.
  struct DocNames {
    std::once_flag once;
    bool unique = false;
  };
  std::shared_ptr<DocNames> names_;
  std::unique_ptr<ExprParser> parser_;
  VxixHits result_;
  size_t count_ = 0;
  bool damaged_ = false;
  Keep keep_ = Keep::kAll;
  bool keepEveryHit_ = false;
  bool euc_ = false;
  bool share_ = true;
  // A matched word held EUC-JP text while only first hits were kept.
  bool eucMet_ = false;
  bool tooMany_ = false;
  size_t searchBytes_ = 0;  // of the lists made by this evaluation
  size_t walked_ = 0;
  size_t walkBudget_ = static_cast<size_t>(-1);
  std::function<bool()> stop_;
  bool stopped_ = false;
};

}  // namespace kivo::daemon
