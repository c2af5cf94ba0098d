// Named character entities of the documents, and the conversions of SGML
// text into HTML text: entity and character references replaced, markup
// characters escaped, all within a size limit; 8-bit characters escaped back
// into references; plain text into HTML with tab expansion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/util/btree.h"
#include "base/util/record.h"

namespace kivo::sgml {

struct EntityRecord {
  std::string text;
  std::string systemId;
  std::string name;
  uint32_t flags = 0;
};

class EntityTable : public ErrorRecord {
 public:
  // Table flags.
  static constexpr uint32_t kBoxDrawing = 1;  // load the box-drawing bytes
  static constexpr uint32_t kPristine = 2;    // the built-in set is loaded and unchanged
  static constexpr uint32_t kStrictNames = 8; // names are letters and digits only
  // Record flags.
  static constexpr uint32_t kBuiltin = 8;
  static constexpr uint32_t kUndeclared = 32;
  static constexpr uint32_t kNoSecondPass = 64;

  void reset();
  void setMode(uint32_t mode) { flags_ = (flags_ & ~(kBoxDrawing | kStrictNames)) | (mode & (kBoxDrawing | kStrictNames)); }
  uint32_t flags() const { return flags_; }
  void setFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // At most size characters of HTML text in destination; the number of
  // replacements, or -1 with the error text set (destination then holds the
  // output up to the failure).
  int expand(std::string& destination, const char* source, size_t size);
  // Never writes half a reference: output stops before a piece that does
  // not fit in size characters. 0 without destination.
  int escape8bit(std::string* destination, const char* source, size_t size);
  int decodeBasic(std::string& destination, const char* source, size_t size);
  const EntityRecord* add(const char* name, const char* text, const char* systemId, uint32_t flags);
  const EntityRecord* lookup(const char* name) const;
  void clear();
  std::string textToHtml(const char* source, size_t length) const;
  void expandInPlace(std::string& text) const;
  int clearImages() { return 1; }
  int expandImages(std::string& destination, const char* source, size_t size);

 private:
  friend std::unique_ptr<EntityTable> newEntityTable(uint32_t mode);
  EntityTable() : ErrorRecord(511), tree_(BTree::kReplace) {}
  int expandPass(std::string& out, const char* source, size_t size, bool* again);
  bool fits(const std::string& out, size_t adding, size_t size, int number, const char* key);

  uint32_t flags_ = 0;
  BTree tree_;
};

// A table with the built-in set loaded; mode 1 adds the box-drawing bytes,
// mode 8 restricts names to letters and digits.
std::unique_ptr<EntityTable> newEntityTable(uint32_t mode = 0);

}  // namespace kivo::sgml
