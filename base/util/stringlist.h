// Ordered list of texts. Short texts live inside the node, so a typical line
// costs one allocation; longer ones go to a heap copy.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace kivo {

class StringList {
 public:
  // Texts of up to this many bytes are held inline.
  static constexpr size_t kInlineCapacity = 256;

  class Node {
   public:
    Node* next() const { return next_; }

   private:
    friend class StringList;
    Node* next_ = nullptr;
    char* heap_ = nullptr;  // set when the text is too long for the node
    char inline_[kInlineCapacity + 1] = {};
  };

  StringList() = default;
  ~StringList() { clear(); }
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  // Appends exactly `length` bytes (zero bytes included) plus a terminator.
  Node* addText(const char* text, size_t length);
  // Appends a terminated text; a null text gives null.
  Node* add(const char* text);
  // Unlinks and frees a node of this list; 0 when it is not in the list.
  int remove(Node* node);
  // Frees a node that is not linked (one taken with popFirst).
  static void freeNode(Node* node);
  // Unlinks the first node and returns it, or null when empty.
  Node* popFirst();
  void clear();
  // The node's text (owned by the node); null for a null node.
  static const char* nodeText(const Node* node);
  // Replaces the node's text; a null text leaves it empty.
  static void setNodeText(Node* node, const char* text);

  // Each text and "\n"; 0 when a write falls short.
  int writeLines(FILE* stream) const;
  // All lines as the whole new content of the file (replaced by a rename,
  // so a failed save leaves the old file as it was).
  int save(const char* path) const;
  // All lines behind the file's content; a failed append leaves the earlier
  // content as it was.
  int appendToFile(const char* path) const;
  // Appends every line of the file (ended by '\n' or a zero byte; a last
  // line without an end is kept). An empty or unreadable file fails.
  int load(const char* path);
  // Moves every node of `other` to the end of this list.
  int takeAll(StringList* other);
  size_t count() const;

  Node* first() const { return first_; }
  Node* last() const { return last_; }

 private:
  std::string joinedLines() const;
  static void storeText(Node* node, const char* text, size_t length);
  void append(Node* node);

  Node* first_ = nullptr;
  Node* last_ = nullptr;
};

}  // namespace kivo
