/*
 * Keeps a singly linked list of texts it owns and moves them to and from files, one text per line.
 * Short texts live inside the node and longer ones on the heap; heap_ being null tells which.
 * first_ and last_ must change together, and both are null in an empty list. Both ways of writing
 * share writeLines, and load feeds addText.
 */
#include "base/stringlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace kivo {

// The old text is freed before the new one is copied, so text must not point into this node. heap_
// is nulled first, so if new throws the node holds a valid empty text.
void StringList::storeText(Node* node, const char* text, size_t length) {
  delete[] node->heap_;
  node->heap_ = nullptr;
  node->inline_[0] = '\0';
  if (!text) return;
  if (length <= kInlineCapacity) {
    std::memcpy(node->inline_, text, length);
    node->inline_[length] = '\0';
    return;
  }
  node->heap_ = new char[length + 1];
  std::memcpy(node->heap_, text, length);
  node->heap_[length] = '\0';
}

// Leaves next_ alone: takeAll passes the head of a whole chain here and then moves last_ to its
// end.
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
    // The node is not linked yet and its heap_ is null, so a plain delete is enough and the list
    // stays as it was.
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
    // When the only node goes, before is null, so last_ becomes null together with first_.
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

// The node now belongs to the caller, who releases it with freeNode.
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

int StringList::writeLines(FILE* stream) const {
  for (Node* n = first_; n; n = n->next_) {
    const char* text = nodeText(n);
    size_t length = std::strlen(text);
    if (std::fwrite(text, 1, length, stream) != length || std::fputc('\n', stream) == EOF) return 0;
  }
  // Buffered bytes may fail only when they reach the file, so the flush is part of the result.
  return std::fflush(stream) == 0;
}

int StringList::save(const char* path) const {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  bool ok = writeLines(f);
  // fclose stands first so that it runs even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path);
  return ok;
}

int StringList::appendToFile(const char* path) const {
  FILE* f = std::fopen(path, "ab");
  if (!f) return 0;
  // Where the earlier content ends, so that a failed append can be cut off.
  struct stat st;
  off_t before = fstat(fileno(f), &st) == 0 ? st.st_size : -1;
  // Without a known old length a failed append could not be undone, so nothing is written then.
  bool ok = before >= 0 && writeLines(f);
  ok = std::fclose(f) == 0 && ok;
  if (!ok && before >= 0) {
    // truncate may change errno, and the caller should see why the append failed.
    int saved = errno;
    if (truncate(path, before) != 0) {
      // Nothing more we can do; the earlier content is still in place.
    }
    errno = saved;
  }
  return ok;
}

// Adds to what the list already holds. A line ends at a newline or a zero byte: "a\n\nb\n" gives
// "a", "" and "b", with no empty text after the last newline. An empty file counts as a failure
// with EINVAL.
int StringList::load(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string data;
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return 0;
    }
    if (n == 0) break;
    data.append(block, static_cast<size_t>(n));
  }
  close(fd);
  if (data.empty()) {
    errno = EINVAL;
    return 0;
  }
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
  // An empty source must stop here, or last_ would be set to null while first_ still has nodes.
  if (!other || other == this || !other->first_) return 1;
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
