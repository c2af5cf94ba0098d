// Keyed table of text keys with one value per node: an unbalanced binary
// search tree, with exact, case-blind, blank-blind and wildcard lookups, and
// a flat byte form headed "BTREE 1 0 %04X %08lX".
// Sorted input makes the tree a list of any length, so nothing here
// recurses per node: walks, frees, reads and writes use explicit stacks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class BTree {
 public:
  using Value = uintptr_t;

  struct Node {
    Node* left = nullptr;
    Node* right = nullptr;
    std::string key;
    Value value = 0;
  };

  // Bit 0: keys compare without regard to (ASCII) case.
  static constexpr uint16_t kNoCase = 1;
  // Bit 1: an equal key replaces the value of the existing node.
  static constexpr uint16_t kReplace = 2;
  // Bit 2: an equal key keeps the existing node and value.
  static constexpr uint16_t kKeepFirst = 4;

  // Called with the user value before a node's value is dropped or replaced.
  using ValueRelease = std::function<void(uintptr_t user, Node* node)>;
  // 0 stops the walk.
  using WalkCallback = std::function<int(uintptr_t user, Node* node)>;
  // Appends the byte form of the node's value; false fails the write.
  using ValueWriter = std::function<bool(uintptr_t user, const Node& node, std::string& out)>;
  // Makes a value from the bytes behind the key's terminator (up to the end
  // of the data); false fails the read.
  using ValueReader = std::function<bool(uintptr_t user, std::string_view data, Value& value)>;

  explicit BTree(uint16_t flags) : flags_(flags & 7) {}
  ~BTree() { clear(); }
  BTree(const BTree&) = delete;
  BTree& operator=(const BTree&) = delete;

  void clear();
  void setUserData(uintptr_t user) { user_ = user; }
  void setValueRelease(ValueRelease release) { release_ = std::move(release); }
  // Frees the node and everything below it; the caller unlinks it first.
  void freeSubtree(Node* node);

  // The new node, or the existing one under kReplace/kKeepFirst; null for a
  // null key. Without those flags equal keys are kept, later ones to the right.
  Node* insert(const char* key, Value value);
  // From the start node (or the root): the first node on the key's search
  // path whose key equals it, or, for a key holding '*', '?' or '[', the
  // first whose key matches that pattern.
  Node* find(const char* key, Node* start = nullptr) const;
  // As insert and find, comparing keys without blanks, control characters
  // and case; the stored key keeps its blanks.
  Node* insertNormalized(const char* key, Value value);
  Node* findNormalized(const char* key, Node* start = nullptr) const;

  // In-order walk of the start node's subtree (or the whole tree); 0 when a
  // callback stopped it, else 1.
  int walk(Node* start, const WalkCallback& callback);

  // The byte form: 1 when the stream took all of it.
  int write(FILE* stream, const ValueWriter& writer = nullptr);
  // Reads a byte form into an empty tree; every offset and length is checked
  // against the data. 0 leaves the tree empty.
  int readHeader(const char* buffer, size_t length, const ValueReader& reader = nullptr);

  uint16_t flags() const { return flags_; }
  Node* root() const { return root_; }
  uint32_t nodeCount() const { return nodeCount_; }
  // Depth of the node the walk is visiting; 0 at its start node.
  uint32_t depth() const { return depth_; }
  uintptr_t userData() const { return user_; }

 private:
  using Compare = int (*)(std::string_view, std::string_view);
  Node* insertWith(const char* key, Value value, bool normalized);
  Node* newNode(const char* key, Value value);
  // Offset of the node in out, or 0 when it cannot be written.
  uint32_t writeNode(Node* node, std::string& out, const ValueWriter& writer);
  Node* readSubtree(uint32_t offset, const char* data, size_t length, size_t headerEnd,
                    const ValueReader& reader);
  Node* readNode(uint32_t offset, uint32_t* left, uint32_t* right, const char* data,
                 size_t length, const ValueReader& reader);

  uint16_t flags_;
  Node* root_ = nullptr;
  Node* rightmost_ = nullptr;  // cache of the greatest node, null when unknown
  uint32_t nodeCount_ = 0;
  uint32_t depth_ = 0;
  uintptr_t user_ = 0;
  ValueRelease release_;
};

// An empty tree with these flags (bits 0-2).
std::unique_ptr<BTree> newBTree(uint16_t flags);

}  // namespace kivo
