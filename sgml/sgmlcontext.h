// The stack of open elements while a document is walked. For every start
// and end tag it decides, by the content rules of the element table, which
// elements the tag opens and closes: omitted end tags are supplied, empty
// elements close at once. Each push and pop calls a handler, through which
// the element tree grows.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/util/pool.h"
#include "base/util/record.h"
#include "sgml/doctypetable.h"
#include "sgml/sgmlnode.h"

namespace kivo::sgml {

struct SgmlNode;

struct StackEntry {
  StackEntry* parent;  // the entry below, null for the outermost
  int documentType;
  int index;           // element index in the table
  SgmlListNode* node;  // the start tag; an implied element shares its child's
  SgmlNode* user;      // the tree's node of the element, copied from the parent on push
};

class SgmlContext : public ErrorRecord {
 public:
  static constexpr uint16_t kTrace = 1;
  // Handlers return 1 for success.
  using Handler = int (*)(StackEntry* entry, void* user);

  ~SgmlContext();
  SgmlContext(const SgmlContext&) = delete;
  SgmlContext& operator=(const SgmlContext&) = delete;

  void reset();
  void setFlags(uint16_t flags) { flags_ = flags; }
  uint16_t flags() const { return flags_; }
  int setDtdMap(int type, const char* rootName);
  int setHandlers(Handler start, void* startUser, Handler end, void* endUser);
  int startTag(SgmlListNode* tag);
  int endTag(SgmlListNode* tag);
  int closeAll();
  int push(SgmlListNode* tag, int index);
  int pop();
  int currentIndex(const StackEntry* entry = nullptr) const;
  StackEntry* findOpenElement(const char* name) { return findOpen(name, nullptr); }
  int countOpen(const char* name) const;
  StackEntry* findOpen(const char* name, StackEntry* entry);
  int currentFlags() const;
  // Names joined by ", "; "[invalid]" for an index without a name.
  std::string formatIndexList(const int* indexes, size_t count) const;
  // "<NAME>" per open element from the top down; "[empty]" when none.
  std::string formatStack() const;
  const char* elementName(int index) const { return table_->nameOf(index); }

  DocTypeTable& table() { return *table_; }
  StackEntry* top() const { return top_; }
  int depth() const { return depth_; }
  int documentType() const { return documentType_; }

 private:
  friend std::unique_ptr<SgmlContext> newSgmlContext(int type, uint16_t flags);
  SgmlContext(std::unique_ptr<DocTypeTable> table, std::unique_ptr<Pool> pool, int type, uint16_t flags)
      : ErrorRecord(511), flags_(flags), table_(std::move(table)), pool_(std::move(pool)), documentType_(type) {}
  int pushChecked(SgmlListNode* tag, int index);
  void setListError(int number, const char* key, const char* tag, const std::string& list);

  uint16_t flags_;
  std::unique_ptr<DocTypeTable> table_;
  std::unique_ptr<Pool> pool_;
  StackEntry* top_ = nullptr;
  int depth_ = 0;
  int documentType_;
  Handler startHandler_ = nullptr;
  void* startUser_ = nullptr;
  Handler endHandler_ = nullptr;
  void* endUser_ = nullptr;
};

std::unique_ptr<SgmlContext> newSgmlContext(int type = 0, uint16_t flags = 0);

}  // namespace kivo::sgml
