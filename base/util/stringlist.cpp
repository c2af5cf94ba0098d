/*
 * Keeps an ordered chain of texts in nodes that the list owns until popFirst hands one over. A new
 * node is filled by storeText before append links it, so a failed copy leaves the chain untouched.
 * The three ways of writing out share one joined text, and load splits a file back into nodes. In
 * an empty list first_ and last_ are both null, and changes to the chain keep the two in step.
 */
#include "base/util/stringlist.h"

#include <cstring>
#include <new>
#include <string>

#include "base/util/files.h"

namespace kivo {

// The old text is dropped before the copy, so `text` must not point into this node. If the
// allocation below throws, the node is left as a valid empty text.
void StringList::storeText(Node* node, const char* text, size_t length) {
  delete[] node->heap_;
  node->heap_ = nullptr;
  node->inline_[0] = '\0';
  if (!text) return;
  // 256 bytes still fit, since inline_ has one more byte for the terminator; 257 bytes go to the
  // heap.
  if (length <= kInlineCapacity) {
    std::memcpy(node->inline_, text, length);
    node->inline_[length] = '\0';
    return;
  }
  node->heap_ = new char[length + 1];
  std::memcpy(node->heap_, text, length);
  node->heap_[length] = '\0';
}

void StringList::append(Node* node) {
  if (last_)
    last_->next_ = node;
  else
    first_ = node;
  last_ = node;
}

StringList::Node* StringList::addText(const char* text, size_t length) {
  if (!text && length) return nullptr;
  Node* node = new (std::nothrow) Node;
  if (!node) return nullptr;
  try {
    storeText(node, text, length);
  } catch (const std::bad_alloc&) {
    delete node;
    return nullptr;
  }
  append(node);
  return node;
}

StringList::Node* StringList::add(const char* text) {
  return text ? addText(text, std::strlen(text)) : nullptr;
}

int StringList::remove(Node* node) {
  Node* before = nullptr;
  for (Node* n = first_; n; before = n, n = n->next_) {
    if (n != node) continue;
    (before ? before->next_ : first_) = n->next_;
    // Removing the only node leaves `before` null, so last_ becomes null along with first_.
    if (last_ == n) last_ = before;
    freeNode(n);
    return 1;
  }
  return 0;
}

void StringList::freeNode(Node* node) {
  if (!node) return;
  delete[] node->heap_;
  delete node;
}

StringList::Node* StringList::popFirst() {
  Node* node = first_;
  if (!node) return nullptr;
  first_ = node->next_;
  if (!first_) last_ = nullptr;
  node->next_ = nullptr;
  return node;
}

void StringList::clear() {
  while (Node* node = popFirst()) freeNode(node);
}

const char* StringList::nodeText(const Node* node) {
  if (!node) return nullptr;
  return node->heap_ ? node->heap_ : node->inline_;
}

void StringList::setNodeText(Node* node, const char* text) {
  if (node) storeText(node, text, text ? std::strlen(text) : 0);
}

std::string StringList::joinedLines() const {
  std::string text;
  for (Node* n = first_; n; n = n->next_) {
    text += nodeText(n);
    text += '\n';
  }
  return text;
}

int StringList::writeLines(FILE* stream) const {
  std::string text = joinedLines();
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

int StringList::save(const char* path) const { return writeFile(path, joinedLines()); }

int StringList::appendToFile(const char* path) const { return kivo::appendToFile(path, joinedLines()); }

// A file of "a\n\nb\n" gives "a", "" and "b": the last line end starts no further line. When a
// node cannot be made, the lines added before it stay in the list.
int StringList::load(const char* path) {
  MappedFile file;
  if (!file.open(path)) return 0;
  std::string_view data = file.view();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = start;
    while (end < data.size() && data[end] != '\n' && data[end] != '\0') ++end;
    if (!addText(data.data() + start, end - start)) return 0;
    start = end + 1;
  }
  return 1;
}

int StringList::takeAll(StringList* other) {
  if (!other || other == this || !other->first_) return 1;
  // This links the whole chain but points last_ at its first node, so the next line has to move
  // last_ to the real end.
  append(other->first_);
  last_ = other->last_;
  other->first_ = other->last_ = nullptr;
  return 1;
}

size_t StringList::count() const {
  size_t n = 0;
  for (Node* node = first_; node; node = node->next_) ++n;
  return n;
}

}  // namespace kivo
