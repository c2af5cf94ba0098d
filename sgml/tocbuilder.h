// Tables of contents, lists of figures and lists of tables: headings are
// collected as TocEntry records, numbered by level and written as HTML
// markup into a bound output list, either as a preformatted block or as a
// table; also the heading markup of one chapter.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/util/record.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

struct TocEntry {
  static constexpr uint32_t kOwnNumber = 1;  // shows `number` instead of a level's number
  static constexpr uint32_t kBold = 2;
  static constexpr uint32_t kRestart = 4;  // the numbering starts again after this entry

  TocEntry* next = nullptr;
  int level = 0;       // 1 to 6, unless kOwnNumber
  std::string number;  // with kOwnNumber
  std::string title, secondLine;
  std::string link;  // an explicit link target; empty for none
  uint32_t flags = 0;
};

class TocBuilder : public ErrorRecord {
 public:
  // Builder flags.
  static constexpr uint16_t kPreformatted = 1;     // write a PRE block, not a table
  static constexpr uint16_t kPlainFirstLevel = 2;  // no bold for level-1 entries
  static constexpr uint16_t kPartNumbers = 4;      // numbers read "part-1.2"
  static constexpr uint16_t kBlanksAfterNumber = 8;  // three blanks, not " &#160; ", after a chapter number
  enum Kind { CONTENTS = 0, FIGURES = 1, TABLES = 2 };
  static constexpr int kMaxLevels = 6;

  void reset();
  // Binds scanner and list (not owned), part number 0.
  void setKind(int kind, SgmlScanner* scanner, SgmlNodeList* output, int maxLevel, const char* title);
  // An entry of a level 1 to 6; 364 when no item can be had.
  int addEntry(int level, const char* title, const char* secondLine, uint32_t flags, const char* link = nullptr);
  // An entry that shows its own number text (kOwnNumber is implied).
  int addEntry(const char* number, const char* title, const char* secondLine, uint32_t flags,
               const char* link = nullptr);
  void clearEntries();
  void removeEntry(TocEntry* entry);

  int write() { return (flags_ & kPreformatted) ? writePre() : writeTable(); }
  int writePre();
  int writeTable();
  void headPre();
  void headTable();

  void resetNumbering();
  std::string numberText() const;
  // Heading markup of a chapter; the caller writes the title between the two.
  int writeChapterHeading(const char* number, const char* headingClass);
  int writeChapterEnd();
  // A level 1 to 6 counts up and becomes the current level; the number
  // text of the (possibly unchanged) current position.
  std::string nextNumber(int level);

  TocEntry* firstEntry() const { return first_; }
  uint16_t flags() const { return flags_; }
  void setPartNumber(unsigned part) { partNumber_ = part; }
  int maxLevel() const { return maxLevel_; }
  int currentLevel() const { return currentLevel_; }
  int kind() const { return kind_; }
  const std::string& title() const { return title_; }

 private:
  friend std::unique_ptr<TocBuilder> newTocBuilder(uint16_t flags);
  explicit TocBuilder(uint16_t flags) : ErrorRecord(511), flags_(flags) {}
  TocEntry* takeEntry();
  int append(TocEntry* entry, const char* title, const char* secondLine, const char* link);
  // The number and link an entry shows; false when it is not written (a
  // level deeper than the maximum only counts; no level has no number).
  bool place(const TocEntry& entry, bool table, unsigned long& running, std::string& number, std::string& link);
  void restartAfter(const TocEntry& entry, unsigned long& running);

  bool tag(const char* name, SgmlScanner::Attributes attributes = {});
  bool text(const std::string& value);
  bool nl() { return text("\n"); }
  bool comment(const std::string& value);
  // The text broken once at its last blank at or before column 54.
  bool brokenText(const std::string& value);

  uint16_t flags_;
  std::deque<TocEntry> pool_;
  std::vector<TocEntry*> free_;
  TocEntry* first_ = nullptr;
  TocEntry* last_ = nullptr;
  SgmlScanner* scanner_ = nullptr;
  SgmlNodeList* output_ = nullptr;
  std::string title_;
  int maxLevel_ = 2;
  int currentLevel_ = 0;
  int kind_ = CONTENTS;
  unsigned counters_[kMaxLevels] = {};
  unsigned partNumber_ = 0;
  const char* anchorName_ = "CONTENTS";
  const char* linkPrefix_ = "CHAPTER";
};

// Flags are TocBuilder::kPreformatted and the others above.
std::unique_ptr<TocBuilder> newTocBuilder(uint16_t flags = 0);

}  // namespace kivo::sgml
