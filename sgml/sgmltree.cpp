/*
 * Builds an element tree over the scanner's flat node list, looks elements up by path and writes
 * the tree back as markup. Tree nodes hold pointers to list nodes, not copies of their text, so
 * the list must outlive the tree. For a file, the order is scan, document type, DTD map, tree.
 * While the list is walked, the context reports elements through startElement and endElement,
 * which move current_, and text, comments and declarations are hung below current_. A tree can
 * also be put together by hand with addElement and addTag.
 */
#include "sgml/sgmltree.h"

#include <cstring>
#include <vector>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"

namespace kivo::sgml {

namespace {

// The first letter decides: end tags ("/p"), declarations ("!DOCTYPE") and processing instructions
// ("?xml") are TAGNAME nodes too, but give false.
bool isElementTag(const SgmlListNode* n) {
  return n && n->kind == TAGNAME && n->text && isAsciiLetter(n->text[0]);
}

// Visits every node of the chains below and beside first, without recursion.
template <typename F>
void forEachNode(SgmlNode* first, F visit) {
  // The explicit stack keeps deeply nested documents from exhausting the call stack. The loop
  // reads n->next after the visit, so a visitor must not free the node it is given.
  std::vector<SgmlNode*> pending;
  if (first) pending.push_back(first);
  while (!pending.empty()) {
    SgmlNode* n = pending.back();
    pending.pop_back();
    for (; n; n = n->next) {
      if (n->firstChild) pending.push_back(n->firstChild);
      visit(n);
    }
  }
}

}  // namespace

std::unique_ptr<SgmlTree> newSgmlTree(uint16_t flags) {
  auto context = newSgmlContext(0, 0);
  if (!context) return nullptr;
  std::unique_ptr<SgmlTree> tree(new SgmlTree(newSgmlScanner(0), std::move(context)));
  SgmlTree* t = tree.get();
  t->context_->setHandlers(&SgmlTree::startElement, t, &SgmlTree::endElement, t);
  // The hook keeps a raw pointer to the tree, which stays valid because the tree owns the scanner
  // that holds the hook. The scanner may grow other lists as well, hence the comparison with
  // list_.
  t->scanner_->setGrowHook([t](SgmlNodeList& list, const NodeRelocation& moved) {
    if (&list == t->list_) t->relocate(moved);
  });
  t->setFlags(flags);
  return tree;
}

SgmlTree::~SgmlTree() { reset(); }

// Growing a list moves its nodes, so both holders of list node addresses are corrected: the tree
// and the context's stack of open elements. An address that find does not know gives null and is
// left as it is.
void SgmlTree::relocate(const NodeRelocation& moved) {
  forEachNode(root_, [&](SgmlNode* n) {
    if (SgmlListNode* to = moved.find(n->listNode)) n->listNode = to;
  });
  for (StackEntry* e = context_->top(); e; e = e->parent)
    if (SgmlListNode* to = moved.find(e->node)) e->node = to;
}

void SgmlTree::reset() {
  freeTreeNode(root_);
  root_ = current_ = nullptr;
  // A list handed in through useNodeList carries kBorrowed and stays with its owner; a list made
  // by the tree is freed here.
  if (list_ && !(flags_ & kBorrowed)) scanner_->freeNodeList(list_);
  list_ = nullptr;
  flags_ &= ~kBorrowed;
  fileType_ = -1;
  fileSubtype_ = 0;
  doctypeName_.clear();
  doctypeId_.clear();
  if (nodePool_) nodePool_->resetAll();
  setError(nullptr);
  context_->reset();
  context_->setHandlers(&SgmlTree::startElement, this, &SgmlTree::endElement, this);
}

// Only the trace bit is taken from the argument. The other bits survive, above all kBorrowed,
// which decides whether the list is freed.
void SgmlTree::setFlags(uint16_t flags) {
  flags_ = static_cast<uint16_t>((flags_ & ~kTrace) | (flags & kTrace));
  context_->setFlags(static_cast<uint16_t>((context_->flags() & ~SgmlContext::kTrace) | (flags & kTrace)));
}

int SgmlTree::parseFile(const std::string& path) { return scanFile(path) && analyseDocType(); }

// If the input cannot be mapped, the old list and tree stay as they were; they are dropped only
// after the mapping has succeeded.
int SgmlTree::scanFile(const std::string& path) {
  if (!scanner_->mapInput(path)) {
    setError(lookupMessage(353, "sgmltree/1"), scanner_->errorText());
    return 0;
  }
  if (list_ && !(flags_ & kBorrowed)) scanner_->freeNodeList(list_);
  list_ = nullptr;
  flags_ &= ~kBorrowed;
  freeTreeNode(root_);
  root_ = current_ = nullptr;
  fileType_ = -1;
  fileSubtype_ = 0;
  // The type is detected on the raw input, so this has to come before releaseInput below.
  detectDocType(scanner_->input(), &fileType_, &fileSubtype_);
  int result = 1;
  list_ = scanner_->newNodeList(0);
  if (!list_) {
    setError(lookupMessage(354, "sgmltree/2"), std::strerror(errno));
    result = 0;
  } else if (!scanner_->scanToList(list_)) {
    setError(lookupMessage(355, "sgmltree/3"), scanner_->errorText());
    result = 0;
  }
  scanner_->releaseInput();
  return result;
}

// Takes over a list without owning it and drops the previous tree. No tree is built here: root_
// stays null until analyseDocType or buildTree runs.
int SgmlTree::useNodeList(SgmlNodeList* list, FileType type, FileSubtype subtype) {
  freeTreeNode(root_);
  root_ = current_ = nullptr;
  if (list_ && !(flags_ & kBorrowed)) scanner_->freeNodeList(list_);
  list_ = list;
  flags_ |= kBorrowed;
  fileType_ = type;
  fileSubtype_ = subtype;
  return 1;
}

int SgmlTree::readDoctype() {
  if (!scanner_->doctypeName(list_ ? list_->first : nullptr, &doctypeName_, &doctypeId_, nullptr)) {
    setError("%s", scanner_->errorText());
    return 0;
  }
  return 1;
}

// Each step needs the one before: the doctype's name and identifier select the document type, the
// type selects the DTD map, and the map guides the building of the tree.
int SgmlTree::analyseDocType() {
  if (!list_) {
    setError("%s", lookupMessage(356, "sgmltree/4"));
    return 0;
  }
  if (!readDoctype()) return 0;
  documentType_ = context_->table().typeOfDoctype(doctypeName_.c_str(), doctypeId_.c_str());
  if (documentType_ == DOCTYPE_NONE) {
    setError(lookupMessage(357, "sgmltree/5"), doctypeName_.c_str());
    return 0;
  }
  if (!context_->setDtdMap(documentType_, doctypeName_.c_str())) {
    setError("%s", context_->errorText());
    return 0;
  }
  return buildTree();
}

int SgmlTree::buildTree() {
  if (!list_ || !list_->first) {
    setError("%s", lookupMessage(358, "sgmltree/6"));
    return 0;
  }
  // The old nodes go back to the pool they came from, so they are freed before nodePool_ is
  // replaced below. The context is reset as well, since its stack entries point to tree nodes
  // through user.
  freeTreeNode(root_);
  root_ = current_ = nullptr;
  context_->reset();
  const uint32_t count = list_->pool->itemsInUse();
  // The pool is sized by the list nodes in use; a count of 0 is raised to 1.
  nodePool_ = newPool(sizeof(SgmlNode), count ? count : 1, 3);
  if (!nodePool_) {
    setError(lookupMessage(359, "sgmltree/7"), static_cast<unsigned long>(count));
    return 0;
  }
  if (!walkNodes(list_->first) || !root_) return 0;
  if (context_->closeAll() != 1) {
    setError("%s", context_->errorText());
    return 0;
  }
  return 1;
}

int SgmlTree::walkNodes(SgmlListNode* first) {
  for (SgmlListNode* n = first; n;) {
    // Read afresh for each node, because the start or end tag handled just before can change the
    // current element. Under DTD_ANY, text and declarations get no tree node, while comments still
    // do.
    const int flags = context_->currentFlags();
    switch (n->kind) {
      case FREETEXT:
        if (!(flags & DTD_ANY) && !addTreeNode(n)) return 0;
        break;
      case TAGNAME: {
        const char c = n->text ? n->text[0] : 0;
        int ok = 1;
        if (c == '/') ok = context_->endTag(n);
        else if (isAsciiLetter(c)) ok = context_->startTag(n);
        else if ((c == '?' || c == '!') && !(flags & DTD_ANY) && !addTreeNode(n)) return 0;
        if (!ok) {
          setError("%s", context_->errorText());
          return 0;
        }
        break;
      }
      case COMMENT:
        if (!addTreeNode(n)) return 0;
        break;
      case DECLNAME:
        if (n->text && equalNoCase(n->text, "IGNORE") && n->next && n->next->depth > n->depth) {
          // The content of an ignored marked section stays out.
          const uint8_t depth = n->depth;
          // Skips the deeper nodes: with DECLNAME at depth 1 followed by nodes at depths 2, 3, 2
          // and 1, the walk resumes at the last one. The continue bypasses the step at the loop's
          // end, so that node is itself handled.
          n = n->next;
          while (n && n->depth > depth) n = n->next;
          continue;
        }
        break;
      default:
        break;
    }
    n = n->next;
  }
  return 1;
}

// Called by the context for an element that opens. The new node is stored in entry->user, where
// child elements find their parent and endElement finds the way back up.
int SgmlTree::startElement(StackEntry* entry, void* user) {
  auto* tree = static_cast<SgmlTree*>(user);
  SgmlNode* node = tree->newTreeNode();
  if (!node) return 0;
  node->listNode = entry->node;
  node->index = entry->index;
  SgmlNode* parent = entry->parent ? entry->parent->user : nullptr;
  node->parent = parent;
  if (parent) {
    if (parent->lastChild) parent->lastChild->next = node;
    else parent->firstChild = node;
    parent->lastChild = node;
  } else if (!tree->root_) {
    tree->root_ = node;
  } else {
    // A further top-level element joins the end of the root chain, so root_ may be a declaration
    // or comment with the document element among its siblings.
    SgmlNode* last = tree->root_;
    while (last->next) last = last->next;
    last->next = node;
  }
  entry->user = node;
  tree->current_ = node;
  return 1;
}

// Steps current_ back to the parent, or to null after a top-level element; from then on
// addTreeNode adds nothing until another element opens.
int SgmlTree::endElement(StackEntry* entry, void* user) {
  auto* tree = static_cast<SgmlTree*>(user);
  tree->current_ = entry->user ? entry->user->parent : nullptr;
  return 1;
}

SgmlNode* SgmlTree::newTreeNode() {
  // A tree built by hand never passes through buildTree, so the pool is made on first use.
  if (!nodePool_) nodePool_ = newPool(sizeof(SgmlNode), 1024, 3);
  auto* node = nodePool_ ? static_cast<SgmlNode*>(nodePool_->alloc()) : nullptr;
  if (!node) {
    setError("%s", lookupMessage(363, "sgmltree/11"));
    return nullptr;
  }
  *node = SgmlNode{nullptr, nullptr, nullptr, nullptr, nullptr, -1};
  return node;
}

// Frees the node, everything below it and also its following siblings. Links from a parent or an
// earlier sibling are not cleared, so callers drop their own pointers.
void SgmlTree::freeTreeNode(SgmlNode* node) {
  if (!node || !nodePool_) return;
  std::vector<SgmlNode*> all;
  // Nodes are collected first and freed afterwards, because the traversal still needs the links of
  // a node it has visited.
  forEachNode(node, [&](SgmlNode* n) { all.push_back(n); });
  for (SgmlNode* n : all) nodePool_->free(n);
}

SgmlNode* SgmlTree::addTreeNode(SgmlListNode* listNode) {
  // Text and comments between top-level elements are left out.
  if (!current_ && root_) return root_;
  SgmlNode* node = newTreeNode();
  if (!node) return nullptr;
  node->listNode = listNode;
  if (isElementTag(listNode)) node->index = context_->table().indexOf(listNode->text);
  node->parent = current_;
  if (current_) {
    if (current_->lastChild) current_->lastChild->next = node;
    else current_->firstChild = node;
    current_->lastChild = node;
  } else {
    root_ = node;
  }
  return node;
}

// The list node always goes to the end of the list, whatever the parent, so list order follows the
// order of calls and not the shape of the tree.
SgmlNode* SgmlTree::appendNode(SgmlNode* parent, SgmlListNode* listNode) {
  SgmlNode* node = newTreeNode();
  if (!node) return nullptr;
  node->listNode = listNode;
  if (isElementTag(listNode)) node->index = context_->table().indexOf(listNode->text);
  if (parent) {
    node->parent = parent;
    if (parent->lastChild) parent->lastChild->next = node;
    else parent->firstChild = node;
    parent->lastChild = node;
  } else {
    // Without a parent the new node becomes the root and adopts the whole top-level chain: roots A
    // and B become its first and last child.
    node->firstChild = root_;
    for (SgmlNode* n = root_; n; n = n->next) {
      n->parent = node;
      node->lastChild = n;
    }
    root_ = node;
  }
  if (!list_) {
    list_ = scanner_->newNodeList(0);
    flags_ &= ~kBorrowed;
  }
  scanner_->insertNodes(list_, SgmlScanner::kAtEnd, listNode);
  return node;
}

int SgmlTree::addElement(SgmlNode* parent, int kind, const char* text) {
  if (!list_) {
    list_ = scanner_->newNodeList(0);
    // The flag can be left over from useNodeList with a null list; cleared, it lets reset free the
    // list made here.
    flags_ &= ~kBorrowed;
  }
  SgmlListNode* node = list_ ? scanner_->newNode(list_, kind, text) : nullptr;
  if (!node) {
    setError("%s", lookupMessage(362, "sgmltree/10"));
    return 0;
  }
  return appendNode(parent, node) ? 1 : 0;
}

int SgmlTree::addTag(SgmlNode* parent, const char* name, SgmlScanner::Attributes attributes) {
  if (!list_) {
    list_ = scanner_->newNodeList(0);
    flags_ &= ~kBorrowed;
  }
  SgmlListNode* tag = list_ ? scanner_->newTag(list_, name, attributes) : nullptr;
  if (!tag) {
    setError("%s", scanner_->errorText());
    return 0;
  }
  return appendNode(parent, tag) ? 1 : 0;
}

// Each name is looked for in one sibling chain, and the search then goes down to the children of
// the first match. There is no backtracking: if the first of two "body" siblings has no "p",
// "body/p" gives null even if the second has one. Empty parts are skipped, so "/a//b" equals
// "a/b"; a path without names gives null, as does one over 1023 characters.
SgmlNode* SgmlTree::findFrom(SgmlNode* first, const char* path) {
  if (!path || std::strlen(path) > 1023) return nullptr;
  std::string rest = path;
  SgmlNode* found = nullptr;
  SgmlNode* chain = first;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    std::string name = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // For "a/b" start runs 0, 2, 4; the last value lies beyond the size of 3 and ends the loop.
    start = slash == std::string::npos ? rest.size() + 1 : slash + 1;
    if (name.empty()) continue;
    const int index = context_->table().indexOf(name.c_str());
    found = nullptr;
    for (SgmlNode* n = chain; n; n = n->next) {
      // The index test needs index >= 0, since text and comment nodes carry -1 and would otherwise
      // match an unknown name.
      if ((index >= 0 && n->index == index) ||
          (n->listNode && n->listNode->kind == TAGNAME && n->listNode->text && equalNoCase(n->listNode->text, name))) {
        found = n;
        break;
      }
    }
    if (!found) return nullptr;
    chain = found->firstChild;
  }
  return found;
}

SgmlNode* SgmlTree::findPath(SgmlNode* node, const char* path) { return findFrom(node ? node->firstChild : root_, path); }

// The search starts after the node, so passing each result back with a single name steps through
// the siblings of that name.
SgmlNode* SgmlTree::findNextPath(SgmlNode* node, const char* path) { return findFrom(node ? node->next : root_, path); }

// The table's spelling wins over the one in the document; the result is never null.
const char* SgmlTree::nameOf(const SgmlNode* node) const {
  if (node->index >= 0) {
    if (const char* name = context_->elementName(node->index)) return name;
  }
  return node->listNode && node->listNode->text ? node->listNode->text : "";
}

int SgmlTree::writeFile(const std::string& path) {
  if (!root_) {
    setError("%s", lookupMessage(360, "sgmltree/8"));
    return 0;
  }
  const bool console = path == "-";
  out_ = console ? stdout : std::fopen(path.c_str(), "w");
  if (!out_) {
    setError(lookupMessage(361, "sgmltree/9"), path.c_str());
    return 0;
  }
  int result = writeNode(root_, 0);
  if (console) std::fflush(out_);
  else if (std::fclose(out_) != 0) result = 0;
  out_ = nullptr;
  return result;
}

void SgmlTree::writeOpen(SgmlNode* node, uint8_t* depth) {
  SgmlListNode* n = node->listNode;
  if (!n || written_.count(n)) return;
  if (n->kind != TAGNAME) {
    scanner_->writeNode(n, out_, depth);
    return;
  }
  // The bracket opens an internal subset or section when the node lies deeper than the one printed
  // before: from depth 0 to 1 it precedes the tag.
  if (n->depth > *depth) std::fputs(" [", out_);
  *depth = n->depth;
  std::fputc('<', out_);
  std::fputs(node->index >= 0 ? nameOf(node) : (n->text ? n->text : ""), out_);
  scanner_->writeTagRest(n, out_, depth);
  // A declaration's rest holds its comment or a whole marked section, whose
  // content the tree holds as nodes of its own: those are out already.
  if (n->text && n->text[0] == '!' && !(n->flags & TAGEND)) {
    for (SgmlListNode* m = n->next; m; m = m->next) {
      written_.insert(m);
      if ((m->flags & TAGEND) && m->depth <= n->depth) break;
    }
  }
}

bool SgmlTree::writtenWhole(const SgmlNode* node) const {
  // Following the last children is enough: if the last descendant was not printed with the
  // section, the element reaches beyond it and still needs its end tag.
  for (const SgmlNode* n = node; n; n = n->lastChild)
    if (!written_.count(n->listNode)) return false;
  return true;
}

void SgmlTree::writeClose(SgmlNode* node, bool hadChildren) {
  // An element that began and ended inside a section printed whole has
  // its end there.
  if (!isElementTag(node->listNode) || writtenWhole(node)) return;
  const int flags = context_->table().flagsOf(node->index);
  // A childless element gets an end tag only if the table knows it and does not flag it as empty;
  // with children it gets one in any case.
  if (hadChildren || (node->index >= 0 && !(flags & (DTD_EMPTY | DTD_EMPTYWITHATTR))))
    std::fprintf(out_, "</%s>", nameOf(node));
}

// Writes the node, its following siblings and all their descendants without recursion. Climbing
// back to the starting node's parent ends the walk, and that parent's own end tag is not written.
int SgmlTree::writeNode(SgmlNode* node, int depth) {
  if (!node) return 1;
  if (!out_) out_ = stdout;
  written_.clear();
  uint8_t d = static_cast<uint8_t>(depth);
  SgmlNode* const stop = node->parent;
  for (SgmlNode* n = node; n;) {
    writeOpen(n, &d);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    writeClose(n, false);
    while (!n->next) {
      n = n->parent;
      if (n == stop) return std::ferror(out_) ? 0 : 1;
      writeClose(n, true);
    }
    n = n->next;
  }
  return std::ferror(out_) ? 0 : 1;
}

}  // namespace kivo::sgml
