// The element tree over a node list: the DOCTYPE chooses the element table,
// the context rules open and close elements, and a tree node hangs under the
// right parent for each element, text, comment and declaration. Readers find
// elements by slash paths of element names. Tree nodes point into the list;
// when the tree's scanner grows the list, the tree re-points them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/doc/filetype.h"
#include "base/util/pool.h"
#include "base/util/record.h"
#include "sgml/sgmlcontext.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

struct SgmlNode {
  SgmlNode* parent;  // null at the top level
  SgmlNode* next;
  SgmlNode* firstChild;
  SgmlNode* lastChild;
  SgmlListNode* listNode;  // start tag, text, comment or declaration
  int index;               // element index in the table, -1 when none
};

class SgmlTree : public ErrorRecord {
 public:
  static constexpr uint16_t kTrace = 1;
  static constexpr uint16_t kBorrowed = 2;

  ~SgmlTree();
  SgmlTree(const SgmlTree&) = delete;
  SgmlTree& operator=(const SgmlTree&) = delete;

  void reset();
  void setFlags(uint16_t flags);
  int parseFile(const std::string& path);
  int scanFile(const std::string& path);
  // Borrows the list: the tree never frees it.
  int useNodeList(SgmlNodeList* list, FileType type, FileSubtype subtype);
  int analyseDocType();
  int buildTree();
  int walkNodes(SgmlListNode* first);
  static int startElement(StackEntry* entry, void* tree);
  static int endElement(StackEntry* entry, void* tree);
  SgmlNode* findPath(SgmlNode* node, const char* path);
  SgmlNode* findNextPath(SgmlNode* node, const char* path);
  SgmlNode* findRootPath(const char* path) { return findPath(nullptr, path); }
  int writeFile(const std::string& path);
  // The node, its subtree and its following siblings; no recursion.
  int writeNode(SgmlNode* node, int depth);
  SgmlNode* appendNode(SgmlNode* parent, SgmlListNode* listNode);
  int addElement(SgmlNode* parent, int kind, const char* text);
  int addTag(SgmlNode* parent, const char* name, SgmlScanner::Attributes attributes = {});
  SgmlNode* addTreeNode(SgmlListNode* listNode);
  SgmlNode* newTreeNode();
  // The node, its children and its following siblings.
  void freeTreeNode(SgmlNode* node);
  int readDoctype();

  SgmlScanner& scanner() { return *scanner_; }
  SgmlContext& context() { return *context_; }
  SgmlNodeList* list() const { return list_; }
  SgmlNode* root() const { return root_; }
  int documentType() const { return documentType_; }
  FileType fileType() const { return fileType_; }
  FileSubtype fileSubtype() const { return fileSubtype_; }
  const std::string& doctypeName() const { return doctypeName_; }
  const std::string& doctypeIdentifier() const { return doctypeId_; }
  // Name of an element node: from the table when indexed, else its text.
  const char* nameOf(const SgmlNode* node) const;

 private:
  friend std::unique_ptr<SgmlTree> newSgmlTree(uint16_t flags);
  SgmlTree(std::unique_ptr<SgmlScanner> scanner, std::unique_ptr<SgmlContext> context)
      : ErrorRecord(511), scanner_(std::move(scanner)), context_(std::move(context)) {}
  void relocate(const NodeRelocation& moved);
  SgmlNode* findFrom(SgmlNode* first, const char* path);
  void writeOpen(SgmlNode* node, uint8_t* depth);
  void writeClose(SgmlNode* node, bool hadChildren);
  bool writtenWhole(const SgmlNode* node) const;

  std::unique_ptr<SgmlScanner> scanner_;
  SgmlNodeList* list_ = nullptr;
  std::unique_ptr<SgmlContext> context_;
  std::unique_ptr<Pool> nodePool_;
  SgmlNode* root_ = nullptr;
  SgmlNode* current_ = nullptr;
  int documentType_ = DOCTYPE_NONE;
  FileType fileType_ = -1;
  FileSubtype fileSubtype_ = 0;
  uint16_t flags_ = 0;
  std::FILE* out_ = nullptr;
  // List nodes a declaration's rest printed while writing.
  std::unordered_set<const SgmlListNode*> written_;
  std::string doctypeName_;
  std::string doctypeId_;
};

std::unique_ptr<SgmlTree> newSgmlTree(uint16_t flags = 0);

}  // namespace kivo::sgml
