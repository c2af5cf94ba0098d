// The SDI document list of a library: a SEIF document whose meta-data name
// the library and whose body tables describe its documents, read into a
// tree of SdiEntry records and meta-data texts. The engine's other objects
// are owned here; callers use only the reading operations and the fields.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/doc/filetype.h"
#include "base/util/record.h"
#include "sgml/docperson.h"
#include "sgml/entitytable.h"
#include "sgml/sgmlscanner.h"
#include "sgml/sgmltree.h"
#include "sgml/tocbuilder.h"

namespace kivo::sgml {

enum SdiEntryKind : int {
  ENTRY_CHAPTER = 1,    // CHL1 to CHL5
  ENTRY_BODY_ROW = 2,   // a ROW of a TBODY
  ENTRY_PARAGRAPH = 3,  // a P in the body or a chapter
  ENTRY_EXAMPLE = 4,    // an EXAMPLE holding a PREFORM
  ENTRY_TABLE_END = 5,  // after the rows of a TBODY
  ENTRY_HEAD_ROW = 6,   // a ROW of a THEAD
};

struct SdiEntry {
  static constexpr uint16_t ENTRY_HAS_THIRD = 8;
  static constexpr uint16_t ENTRY_CALLER_MARK = 4;  // free for callers

  SdiEntry* next = nullptr;
  SdiEntry* children = nullptr;
  SdiEntry* parent = nullptr;
  uint16_t flags = 0;
  int kind = 0;
  std::string text;     // title, paragraph, example, or the first cell
  std::string literal;  // the LITERAL inside the first cell
  std::string text2;    // ROLE of a chapter, or the second cell
  std::string text3;    // the third cell
};

class Sdi : public ErrorRecord {
 public:
  static constexpr int kNoLanguage = 255;
  // (sdi, user, entry, level) → 0 ends the walk.
  using WalkCallback = std::function<int(Sdi& sdi, void* user, SdiEntry* entry, int level)>;

  ~Sdi();
  Sdi(const Sdi&) = delete;
  Sdi& operator=(const Sdi&) = delete;

  void reset();
  int releaseInput();
  // "-" is standard input.
  int openFile(const std::string& path);
  int registerInput(const char* data, size_t length);
  void freeEntry(SdiEntry* entry);
  int parseFile(const std::string& path);
  int readMetaData();
  int findBody();
  SdiEntry* readBody(SgmlNode* node, SdiEntry* parent);
  void setLanguage(const char* code);
  int walkEntries(WalkCallback callback, void* user);
  int walkLevel(SdiEntry* entry, int level);

  // Writing: entries and meta-data in, a SEIF document list out.
  SdiEntry* addEntry(SdiEntry* parent, int kind, const char* text, const char* second, const char* third,
                     const char* literal);
  int setMetaData(int language, const char* docNumber, const char* revision, const char* title,
                  const char* draftedBy, const char* checkedBy, const char* approvedBy, const char* date);
  int writeSeif();
  int writeDocument();
  int writeEntries(SdiEntry* first, int level);
  int beginTable(SdiEntry* first);
  int endTable(bool headOpen);
  int switchToBody();
  int writeTableRow(SdiEntry* entry);
  // A temporary file beside the target, renamed onto it; "-" is standard
  // output.
  int writeOutput(const std::string& path);

  // The contents title of the current language (HTML text; EUC-JP for JA).
  const char* contentsTitle() const;

  SdiEntry* entries = nullptr;
  SgmlNode* body = nullptr;
  int language = kNoLanguage;
  FileType fileType = -1;
  FileSubtype fileSubtype = 0;
  std::string userInfoId, docNo, rev, dateYear, dateMonth, dateDay, title, subtitle, userInfo, copyright,
      disclaimer, trademarkOwner, lti, lid, lrs;
  std::string path;

  SgmlScanner& scanner() { return *scanner_; }
  SgmlTree& tree() { return *tree_; }
  DocPerson& persons() { return persons_; }
  TocBuilder& toc() { return *toc_; }
  EntityTable& entities() { return *entities_; }
  SgmlNodeList* input() const { return input_; }
  SgmlNodeList* output() const { return output_; }

 private:
  friend std::unique_ptr<Sdi> newSdi(uint16_t flags);
  Sdi() : ErrorRecord(511) {}
  SdiEntry* newEntry(SdiEntry* parent, int kind, int number, const char* key);
  std::string elementText(SgmlNode* node);
  std::string firstText(SgmlNode* node);
  std::string expandedCell(SgmlNode* node);
  void readRow(SgmlNode* row, SdiEntry* entry);
  void bindToc();
  void readPersonsOf(SgmlNode* metaData, const char* role, PersonList& list);

  bool tag(const char* name, SgmlScanner::Attributes attributes = {});
  bool text(const std::string& value);
  bool nl() { return text("\n"); }
  bool element(const char* name, const std::string& value);

  uint16_t flags_ = 0;  // 1: the open table has a third column
  bool tableOpen_ = false;
  bool headOpen_ = false;
  std::unique_ptr<SgmlScanner> scanner_;
  std::unique_ptr<TocBuilder> toc_;
  std::unique_ptr<SgmlTree> tree_;
  std::unique_ptr<EntityTable> entities_;
  DocPerson persons_;
  SgmlNodeList* input_ = nullptr;
  SgmlNodeList* output_ = nullptr;
  std::deque<SdiEntry> pool_;  // entries live until reset
  WalkCallback walkCallback_;
  void* walkUser_ = nullptr;
};

std::unique_ptr<Sdi> newSdi(uint16_t flags = 0);

}  // namespace kivo::sgml
