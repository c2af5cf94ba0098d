/*
 * Keeps the open elements as a linked stack of pool entries, with top_ and depth_ moving together.
 * A start tag is looked up in the element table and then pushed at once, pushed below an implied
 * parent, or pushed after closing elements until one allows it; an end tag closes elements until
 * the named one is gone. Both work through push and pop, where the handlers run, so handlers must
 * be set before the first tag. Closing is not undone when a tag fails in the end. After the last
 * tag, closeAll ends what is still open.
 */
#include "sgml/sgmlcontext.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/texts/messages.h"

namespace kivo::sgml {

namespace {

// A runaway document cannot make one tag pop without end.
constexpr size_t kMaxPops = 512;

bool hasAttribute(const SgmlListNode* tag) {
  if (tag->flags & TAGEND) return false;
  for (const SgmlListNode* p = tag->next; p; p = p->next) {
    // The name is tested before TAGEND because the last attribute may carry both.
    if (p->kind == ATTRNAME) return true;
    if (p->flags & TAGEND) break;
  }
  return false;
}

}  // namespace

// Returns null when the pool cannot be made.
std::unique_ptr<SgmlContext> newSgmlContext(int type, uint16_t flags) {
  auto pool = newPool(sizeof(StackEntry), 512, 3);
  if (!pool) return nullptr;
  return std::unique_ptr<SgmlContext>(new SgmlContext(newDocTypeTable(type, 0), std::move(pool), type, flags));
}

SgmlContext::~SgmlContext() = default;

// Drops the entries without calling the end handler; closeAll is the way to end them with it.
// Handlers, flags and table stay.
void SgmlContext::reset() {
  pool_->resetAll();
  top_ = nullptr;
  depth_ = 0;
  setError(nullptr);
}

int SgmlContext::setDtdMap(int type, const char* rootName) {
  // On failure documentType_ keeps its old value.
  if (!table_->loadBuiltin(type, rootName)) {
    setError("%s", lookupMessage(278, "scontext/1"));
    return 0;
  }
  documentType_ = type;
  return 1;
}

int SgmlContext::setHandlers(Handler start, void* startUser, Handler end, void* endUser) {
  startHandler_ = start;
  startUser_ = startUser;
  endHandler_ = end;
  endUser_ = endUser;
  return 1;
}

int SgmlContext::push(SgmlListNode* tag, int index) {
  auto* entry = static_cast<StackEntry*>(pool_->alloc());
  if (!entry) {
    setError("%s", lookupMessage(284, "scontext/7"));
    return 0;
  }
  entry->parent = top_;
  entry->documentType = documentType_;
  entry->index = index;
  entry->node = tag;
  // The start handler finds the parent's tree node here and can put the element's own in its
  // place, which later children then inherit.
  entry->user = top_ ? top_->user : nullptr;
  ++depth_;
  top_ = entry;
  if (flags_ & kTrace)
    std::fprintf(stderr, "%*s<%s>\n", depth_ < 31 ? depth_ : 31, "", tag && tag->text ? tag->text : "");
  // The entry is already on top when the handler runs, and it stays there if the handler returns
  // 0.
  return startHandler_ ? startHandler_(entry, startUser_) : 1;
}

int SgmlContext::pop() {
  if (!top_) {
    setError("%s", lookupMessage(285, "scontext/8"));
    return 0;
  }
  int result = 1;
  // The handler still sees the entry as top_. If it fails, the element is popped all the same and
  // only the result is 0.
  if (endHandler_ && !endHandler_(top_, endUser_)) {
    setError("%s", lookupMessage(286, "scontext/9"));
    result = 0;
  }
  StackEntry* entry = top_;
  top_ = entry->parent;
  if (flags_ & kTrace)
    std::fprintf(stderr, "%*s</%s>\n", depth_ < 31 ? depth_ : 31, "",
                 entry->node && entry->node->text ? entry->node->text : "");
  pool_->free(entry);
  --depth_;
  return result;
}

int SgmlContext::closeAll() {
  // Stops at the first pop that fails, leaving the outer elements open.
  while (top_)
    if (int r = pop(); r != 1) return r;
  return 1;
}

int SgmlContext::currentIndex(const StackEntry* entry) const {
  if (!entry) entry = top_;
  return entry ? entry->index : -1;
}

int SgmlContext::currentFlags() const { return top_ ? table_->flagsOf(top_->index) : 0; }

// The search includes the given entry itself; null starts at the top. A known name that is not
// open gives null without an error, unlike an empty stack or an unknown name.
StackEntry* SgmlContext::findOpen(const char* name, StackEntry* entry) {
  if (!top_) {
    setError("%s", lookupMessage(287, "scontext/10"));
    return nullptr;
  }
  const int index = table_->indexOf(name);
  if (index < 0) {
    setError(lookupMessage(288, "scontext/11"), name ? name : "");
    return nullptr;
  }
  for (StackEntry* e = entry ? entry : top_; e; e = e->parent)
    if (e->index == index) return e;
  return nullptr;
}

int SgmlContext::countOpen(const char* name) const {
  const int index = table_->indexOf(name);
  int n = 0;
  for (const StackEntry* e = top_; e; e = e->parent)
    if (index >= 0 && e->index == index) ++n;
  return n;
}

std::string SgmlContext::formatIndexList(const int* indexes, size_t count) const {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    const char* name = table_->nameOf(indexes[i]);
    out += name ? name : "[invalid]";
  }
  return out;
}

std::string SgmlContext::formatStack() const {
  if (!top_) return "[empty]";
  std::string out;
  for (const StackEntry* e = top_; e; e = e->parent) {
    if (!out.empty()) out += ", ";
    // An implied element shows the name of the tag that caused it, as it shares that node.
    if (e->node && e->node->kind == TAGNAME && e->node->text) out += std::string("<") + e->node->text + ">";
    else out += "[nontag]";
  }
  return out;
}

// Messages 280 and 283 name every closed element; a list too long for the
// error text ends in "...".
void SgmlContext::setListError(int number, const char* key, const char* tag, const std::string& list) {
  const char* format = lookupMessage(number, key);
  const size_t limit = 511;
  // Measures the message with an empty list to see what room is left. If that takes 60 characters,
  // 511 - 60 - 3 = 448 of the list are kept before the dots.
  const int others = std::snprintf(nullptr, 0, format, tag, "");
  if (others < 0 || others + list.size() <= limit) {
    setError(format, tag, list.c_str());
    return;
  }
  const size_t keep = limit > static_cast<size_t>(others) + 3 ? limit - others - 3 : 0;
  setError(format, tag, (list.substr(0, keep) + "...").c_str());
}

int SgmlContext::pushChecked(SgmlListNode* tag, int index) {
  if (!push(tag, index)) return 0;
  const int flags = table_->flagsOf(index);
  // Such an element has no end tag to wait for, so it is closed at once and both handlers run.
  // With DTD_EMPTYWITHATTR this holds only if the tag has an attribute.
  if ((flags & DTD_EMPTY) || ((flags & DTD_EMPTYWITHATTR) && hasAttribute(tag))) return pop();
  return 1;
}

int SgmlContext::startTag(SgmlListNode* tag) {
  const char* text = tag && tag->text ? tag->text : "";
  const int index = table_->indexOf(text);
  if (index < 0) {
    if (currentFlags() & DTD_ANY) return 1;
    setError(lookupMessage(279, "scontext/2"), text);
    return 0;
  }
  // Any known element may be the outermost one here; the root is not checked.
  if (!top_) return pushChecked(tag, index);
  if (currentFlags() & DTD_ANY) {
    // Inside any content a tag counts only when an ancestor allows it.
    StackEntry* e = top_->parent;
    while (e && !table_->isChildAllowed(e->index, index)) e = e->parent;
    return e ? pushChecked(tag, index) : 1;
  }
  bool allowed = table_->isChildAllowed(top_->index, index);
  if (!allowed) {
    // Read before the loop, since push changes top_. If A may hold an implied B and B may hold C,
    // a C directly in A pushes B with C's node and then C. Only one implied level is tried.
    const int parent = top_->index;
    const DtdRecord* record = table_->findRecord(table_->nameOf(parent));
    for (int i = 0; record && i < record->childCount; ++i) {
      const int c = record->children[i];
      if ((table_->flagsOf(c) & DTD_IMPLIED) && table_->isChildAllowed(c, index)) {
        if (!push(tag, c)) return 0;
        allowed = true;
      }
    }
  }
  std::vector<int> popped;
  // Supplies omitted end tags: when an item may not hold another item, a second item start closes
  // the first and is then allowed by the list.
  while (!allowed) {
    if (popped.size() >= kMaxPops) return 0;
    popped.push_back(top_->index);
    if (!pop()) return 0;
    if (!top_) {
      // With the stack empty, the tag may start a new outermost element only if it is the root or
      // the table has none.
      if (table_->root() < 0 || index == table_->root()) break;
      setListError(280, "scontext/3", text, formatIndexList(popped.data(), popped.size()));
      return 0;
    }
    allowed = table_->isChildAllowed(top_->index, index);
  }
  return pushChecked(tag, index);
}

int SgmlContext::endTag(SgmlListNode* tag) {
  if (!top_) {
    setError("%s", lookupMessage(281, "scontext/4"));
    return 0;
  }
  const char* text = tag && tag->text ? tag->text : "";
  const char* name = text[0] == '/' ? text + 1 : text;
  // A bare "/" names no element and closes the one on top.
  const int index = *name ? table_->indexOf(name) : top_->index;
  if (index < 0) {
    if (currentFlags() & DTD_ANY) return 1;
    setError(lookupMessage(282, "scontext/5"), text);
    return 0;
  }
  // Directly inside any content, an end tag for another element is ignored.
  if ((currentFlags() & DTD_ANY) && index != top_->index) return 1;
  std::vector<int> popped;
  while (top_) {
    if (popped.size() >= kMaxPops) return 0;
    // Saved first, because pop frees the entry.
    const int closing = top_->index;
    popped.push_back(closing);
    const int result = pop();
    if (closing == index || !result) return result;
  }
  // Reached when the named element was not open: by then the whole stack has been closed.
  setListError(283, "scontext/6", text, formatIndexList(popped.data(), popped.size()));
  return 0;
}

}  // namespace kivo::sgml
