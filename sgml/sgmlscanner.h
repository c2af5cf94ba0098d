// The SGML scanner: a pull tokenizer for SGML, SGML-like XML and HTML
// documents that knows no DTD. It tolerates unclosed tags and missing quotes,
// keeps the raw content of a few elements unscanned and holds every token
// within fixed limits, so a hostile document gives a catalogue message, never
// unbounded buffers. The node-list operations (sgmlnodelist.cpp) and the
// markup writer (sgmlwriter.cpp) are operations of the scanner too, because
// they share its insert depth, parameter entities, grow hook and tag filter.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/util/record.h"
#include "sgml/sgmlnode.h"

namespace kivo::sgml {

class SgmlScanner;

// Called by the writer for each TAGNAME node: 0 leaves the tag out.
using TagFilter = int (*)(SgmlListNode* node, SgmlScanner& scanner, std::FILE* file);

// Where the nodes of a grown list went; valid during the grow hook's call.
class NodeRelocation {
 public:
  // The new address of a node of the old pool; null for any other address.
  SgmlListNode* find(const SgmlListNode* old) const;
  std::vector<std::pair<const SgmlListNode*, SgmlListNode*>> moved;  // sorted by old address
};
using GrowHook = std::function<void(SgmlNodeList& list, const NodeRelocation& moved)>;

class SgmlScanner : public ErrorRecord {
 public:
  // Creation flag: node lists never grow.
  static constexpr uint16_t kFixedSize = 256;

  // Limits of the token buffers (characters).
  static constexpr size_t kMaxName = 31;
  static constexpr size_t kMaxComment = 3071;
  static constexpr size_t kMaxValue = 1023;
  static constexpr int kMaxAttributes = 15;
  static constexpr size_t kMaxCollected = 4095;
  static constexpr uint32_t kChunkNodes = 8192;

  ~SgmlScanner();
  SgmlScanner(const SgmlScanner&) = delete;
  SgmlScanner& operator=(const SgmlScanner&) = delete;

  // --- input and tokens ---
  int releaseInput();
  // Borrows the buffer (not copied, not freed) and rewinds; 315 without data.
  int registerInput(const char* data, size_t length);
  // Maps the file ("-": standard input) and rewinds; 316 on failure.
  int mapInput(const std::string& path);
  int rewind();
  // The kind of the token just completed; SCANFAILED with the error text set;
  // ENDOFINPUT once the input is used up (and on every later call).
  int scan();
  // Whether the markup at the cursor (c its first byte) stays markup inside
  // PREFORM raw content.
  int isPreformTag(int c) const;

  std::string_view input() const { return {reinterpret_cast<const char*>(input_), length_}; }

  // Buffers of the last token.
  const std::string& text() const { return text_; }
  const std::string& tagName() const { return tagName_; }
  const std::string& comment() const { return comment_; }
  const std::string& attributeName(int index) const { return attrNames_[index]; }
  const std::string& attributeValueText(int index) const { return attrValues_[index]; }
  const std::string& parameter(int n) const { return params_[n - 1]; }  // 1 to 3
  const std::string& doctypeNameText() const { return doctypeName_; }
  const std::string& doctypeIdentifier() const { return doctypeId_; }
  int attributeIndex() const { return attrIndex_; }
  uint8_t depth() const { return depth_; }
  uint16_t flags() const { return flags_; }
  uint16_t savedFlags() const { return savedFlags_; }

  // --- node lists ---
  SgmlNodeList* newNodeList(uint32_t n);
  int growNodeList(SgmlNodeList* list, uint32_t n);
  int reserveNodes(SgmlNodeList* list, uint32_t n);
  int scanToList(SgmlNodeList* list);
  int optimize(SgmlNodeList* list);
  int copyNodes(SgmlNodeList* list, SgmlNodeList* source, SgmlListNode* position, SgmlListNode* from);
  int insertList(SgmlNodeList* list, SgmlNodeList* source);
  int writeNodeList(SgmlNodeList* list, std::FILE* file);
  void freeNodeList(SgmlNodeList* list);
  void freeNode(SgmlNodeList* list, SgmlListNode* node);
  void truncate(SgmlNodeList* list, SgmlListNode* node);
  int removeTag(SgmlNodeList* list, SgmlCursor cursor);
  int removeKind(SgmlNodeList* list, int kind, SgmlCursor cursor, SgmlListNode* limit);
  SgmlListNode* newNode(SgmlNodeList* list, int kind, const char* text);
  SgmlListNode* appendNewNode(SgmlNodeList* list, int kind, const char* text);
  SgmlListNode* appendAfterTag(SgmlNodeList* list, SgmlListNode* tag, int kind, const char* text);
  SgmlListNode* newComment(SgmlNodeList* list, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Attributes are (name, value) pairs; a null value gives the bare name and
  // ends the list; an empty value marks the name EQUALS.
  using Attributes = std::initializer_list<std::pair<const char*, const char*>>;
  SgmlListNode* newTag(SgmlNodeList* list, const char* name, Attributes attributes = {});
  SgmlListNode* addTag(SgmlNodeList* list, const char* name, Attributes attributes = {});
  // Position: a node of the list, kAtEnd, or null for the front.
  static SgmlListNode* const kAtEnd;
  void insertNodes(SgmlNodeList* list, SgmlListNode* position, SgmlListNode* chain);

  // --- parameter entities ---
  struct ParameterEntity {
    std::string name;
    std::string value;  // first token of the declared value
    uint32_t flags = 0;  // kKeepEntity: survives releaseInput
  };
  static constexpr uint32_t kKeepEntity = 1;
  int addParameterEntity(const char* name, const char* value, uint32_t flags);
  const ParameterEntity* findParameterEntity(const char* name) const;
  // The text with every declared "%name;" replaced; empty when nothing was.
  std::string expandParameterEntities(const char* text, bool* replaced) const;
  void clearParameterEntities(int all);

  // --- text and look-ups ---
  // Character data, flattened, joined by single blanks, at most 4095
  // characters; "" when none.
  std::string elementText(SgmlNodeList* list, SgmlCursor cursor, const char* name);
  std::string collectText(SgmlNodeList* list, SgmlCursor cursor, SgmlListNode* stop);
  SgmlListNode* splitText(SgmlNodeList* list, SgmlCursor cursor, int position);
  SgmlListNode* wrapLink(SgmlNodeList* list, SgmlCursor cursor, const char* address, int from, int to);
  const char* attributeValue(SgmlCursor cursor, const char* name);
  const char* findAttribute(SgmlNodeList* list, SgmlCursor cursor, const char* tag);
  const char* findTagAttribute(SgmlNodeList* list, SgmlCursor cursor, const char* tag, const char* attribute);
  int doctypeName(SgmlListNode* first, std::string* name, std::string* identifier, std::string* version);

  // --- writer ---
  void writeValue(SgmlListNode* node, std::FILE* file);
  // One node as writeNodeList prints it, with the brackets of its depth
  // against *depth (the depth printed before), which it updates.
  void writeNode(SgmlListNode* node, std::FILE* file, uint8_t* depth);
  // The nodes after a tag's first node up to its end (the TAGEND node at
  // the tag's depth or above), then ">".
  void writeTagRest(SgmlListNode* tag, std::FILE* file, uint8_t* depth);
  void setTagFilter(TagFilter filter) { tagFilter_ = filter; }
  TagFilter tagFilter() const { return tagFilter_; }
  void setGrowHook(GrowHook hook) { growHook_ = std::move(hook); }
  uint8_t insertDepth() const { return insertDepth_; }
  // The open elements of the HTML tag filter, innermost last.
  std::vector<const char*>& filterStack() { return filterStack_; }

  const std::string& lastExpansion() const { return lastExpansion_; }

 private:
  friend std::unique_ptr<SgmlScanner> newSgmlScanner(uint16_t flags);
  explicit SgmlScanner(uint16_t flags) : ErrorRecord(511), flags_(flags) {}

  // Scanner state bits.
  static constexpr uint16_t kInQuote = 1, kHasEquals = 2, kSingle = 4, kTagEnded = 8, kMarked = 32,
                            kSlashEnded = 64, kBorrowed = 128, kNet = 512, kTruncating = 1024,
                            kRaw = 2048, kNetEnd = 4096;

  int next() { return pos_ < length_ ? input_[pos_++] : -1; }
  int peek(size_t ahead = 0) const { return pos_ + ahead < length_ ? input_[pos_ + ahead] : -1; }
  void skipBlanks();
  void takeQuote();
  void setPreviousTagLetter();
  void rawContentTest();
  void raiseDepth(int n) { depth_ = static_cast<uint8_t>(depth_ + n > 250 ? 250 : depth_ + n); }
  void lowerDepth() { if (depth_ > 0) --depth_; }
  unsigned long offset() const { return static_cast<unsigned long>(pos_); }
  int finish(int kind, int nextState) {
    state_ = nextState;
    return kind;
  }
  int scanFreeText();
  int scanTagName();
  int scanBetweenAttributes();
  int scanAttributeName();
  int scanAttributeValue();
  int scanComment();
  int scanParameter(int kind);

  struct WriteState {
    uint8_t depth = 0;
    bool commentStart = false, pi = false, slash = false;
  };
  void printNode(SgmlListNode* node, std::FILE* file, WriteState& state);

  bool poolFull(SgmlNodeList* list) const;
  void linkNode(SgmlNodeList* list, SgmlListNode* position, SgmlListNode* node);
  SgmlListNode* tagEndNode(SgmlListNode* tag) const;

  TagFilter tagFilter_ = nullptr;
  uint16_t flags_;
  uint16_t savedFlags_ = 0;
  const unsigned char* input_ = nullptr;
  size_t length_ = 0;
  size_t pos_ = 0;
  const char* mapped_ = nullptr;
  size_t mappedSize_ = 0;
  int state_ = ENDOFINPUT;
  int attrIndex_ = 0;
  uint8_t depth_ = 0;
  size_t rawEndLength_ = 0;
  uint8_t insertDepth_ = 0;
  std::vector<ParameterEntity> entities_;
  std::vector<const char*> filterStack_;
  GrowHook growHook_;
  int previousTagLetter_ = 0;
  bool commentOverflow_ = false;

  std::string text_;
  std::string tagName_;
  std::string previousTagName_;
  std::string comment_;
  std::string attrNames_[kMaxAttributes + 1];
  std::string attrValues_[kMaxAttributes + 1];
  std::string params_[3];
  std::string doctypeName_;
  std::string doctypeId_;
  std::string rawEnd_;
  std::string lastExpansion_;
  std::string netName_;
};

// A scanner with empty buffers; flags 0 or SgmlScanner::kFixedSize.
std::unique_ptr<SgmlScanner> newSgmlScanner(uint16_t flags = 0);

// The HTML tag filter: lower-cases names, writes the end tags HTML leaves
// implicit, drops end tags of elements that are not open and marks empty
// elements SLASHEND.
int htmlTagFilter(SgmlListNode* node, SgmlScanner& scanner, std::FILE* file);
// A stored text as character data of a document: '<' and an '&' that
// starts no reference are escaped, references stay. Texts a writer builds
// into a node list go through it, so they read back as they were written.
std::string characterData(std::string_view text);
// 1 when the open element must be closed before the new tag (lower case).
int closesOpenElement(const char* open, const char* tag);

}  // namespace kivo::sgml
