/*
 * Keeps text keys in an unbalanced search tree and turns that tree into one block of bytes and
 * back. Inserts descend by a comparison chosen from the flags, or by the normalized one, and a
 * lookup has to descend by the order the nodes were placed in, or it turns off before it reaches
 * its key. rightmost_ is shared state: inserts keep it current and a free forgets it. write lays
 * out children ahead of their parents and then patches the root offset into the header; readHeader
 * checks that header and rebuilds the nodes from the root down.
 */
#include "base/util/btree.h"

#include <cstring>
#include <unordered_set>
#include <utility>

#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {

namespace {

// Fixed widths make up the 24: "BTREE 1 0 " takes 10 bytes, the flags 4, a blank 1, the offset 8
// and the newline 1. The offset digits therefore begin at 10 + 4 + 1 = 15, where write overwrites
// them in place.
constexpr size_t kHeaderSize = 24;  // "BTREE 1 0 %04X %08lX\n"
constexpr size_t kRootOffsetAt = 15;

// Case-blind order of the keys: ASCII letters folded to small ones.
int compareAsciiNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal up to the shorter length, so the shorter key comes first: "ab" sorts before "ABC".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int compareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0;
}

std::string normalized(std::string_view key) { return removeBlanks(key, key.size()); }

}  // namespace

std::unique_ptr<BTree> newBTree(uint16_t flags) { return std::make_unique<BTree>(flags); }

void BTree::clear() {
  freeSubtree(root_);
  root_ = nullptr;
}

// The greatest node may lie in this subtree, so the cached pointer is dropped and the next insert
// searches for it again. Children go on the stack before their parent is deleted, because its
// links are gone afterwards.
void BTree::freeSubtree(Node* node) {
  rightmost_ = nullptr;
  std::vector<Node*> pending;
  if (node) pending.push_back(node);
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (n->left) pending.push_back(n->left);
    if (n->right) pending.push_back(n->right);
    if (release_) release_(user_, n);
    --nodeCount_;
    delete n;
  }
}

BTree::Node* BTree::newNode(const char* key, Value value) {
  Node* node = new Node;
  node->key = key;
  node->value = value;
  ++nodeCount_;
  return node;
}

// Descends by links instead of nodes, so one assignment hangs in the new node whether the tree is
// empty or not. Without kReplace and kKeepFirst an equal key goes right, which makes a walk meet
// equal keys in the order of their insertion.
BTree::Node* BTree::insertWith(const char* key, Value value, bool normalize) {
  if (!key) return nullptr;
  Compare cmp = normalize || (flags_ & kNoCase) ? compareAsciiNoCase : compareBytes;
  std::string own = normalize ? normalized(key) : std::string();
  std::string_view wanted = normalize ? std::string_view(own) : std::string_view(key);
  Node** link = &root_;
  // A key at or past the greatest one would descend the whole right spine:
  // sorted input (a list) is appended at once.
  if (root_ && !rightmost_)
    for (rightmost_ = root_; rightmost_->right;) rightmost_ = rightmost_->right;
  if (rightmost_) {
    int c = normalize ? cmp(wanted, normalized(rightmost_->key)) : cmp(wanted, rightmost_->key);
    // An equal key may take the shortcut only where duplicates are stored; under kReplace or
    // kKeepFirst it must descend from the root to meet the existing node. After the keys 1, 2, 3
    // the key 4 is hung directly to the right of 3.
    if (c > 0 || (c == 0 && !(flags_ & (kReplace | kKeepFirst)))) link = &rightmost_->right;
  }
  while (Node* n = *link) {
    int c = normalize ? cmp(wanted, normalized(n->key)) : cmp(wanted, n->key);
    if (c == 0 && (flags_ & (kReplace | kKeepFirst))) {
      // With both flags set, kKeepFirst wins.
      if (flags_ & kKeepFirst) return n;
      // Released while the node still holds the old value. The stored key stays: under kNoCase and
      // kReplace, "Abc" followed by "ABC" leaves one node with the key "Abc" and the second value.
      if (release_) release_(user_, n);
      n->value = value;
      return n;
    }
    link = c < 0 ? &n->left : &n->right;
  }
  *link = newNode(key, value);
  if (rightmost_ && link == &rightmost_->right) rightmost_ = *link;
  return *link;
}

BTree::Node* BTree::insert(const char* key, Value value) { return insertWith(key, value, false); }

BTree::Node* BTree::insertNormalized(const char* key, Value value) { return insertWith(key, value, true); }

BTree::Node* BTree::find(const char* key, Node* start) const {
  if (!key) return nullptr;
  Compare cmp = (flags_ & kNoCase) ? compareAsciiNoCase : compareBytes;
  bool pattern = hasWildcard(key);
  // A null start means the root. A caller that looks for further equal keys from a match's right
  // child must test that child for null first, or the search begins again at the top.
  for (Node* n = start ? start : root_; n;) {
    int c = cmp(key, n->key);
    // For a pattern, c only picks the branch, by comparing the pattern as plain text. Nodes off
    // that single path are not tested, even if their keys would match.
    if (pattern ? wildMatch(key, n->key.c_str(), flags_ & kNoCase) != 0 : c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

// Both sides are normalized at each node visited, since the tree stores keys with their blanks.
// Patterns are matched on lowered copies, so wildMatch needs no case flag.
BTree::Node* BTree::findNormalized(const char* key, Node* start) const {
  if (!key) return nullptr;
  std::string wanted = normalized(key);
  bool pattern = hasWildcard(key);
  std::string lowPattern = wanted;
  lowerCase(lowPattern);
  for (Node* n = start ? start : root_; n;) {
    std::string have = normalized(n->key);
    int c;
    if (pattern) {
      std::string lowKey = have;
      if (wildMatch(lowPattern.c_str(), lowerCase(lowKey).c_str(), 0)) return n;
      // A case-blind tree was built by the keys as given.
      c = (flags_ & kNoCase) ? compareAsciiNoCase(key, n->key) : compareAsciiNoCase(wanted, have);
    } else {
      c = compareAsciiNoCase(wanted, have);
      if (c == 0) return n;
    }
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

int BTree::walk(Node* start, const WalkCallback& callback) {
  // In order: a node is visited when its left subtree is done.
  std::vector<std::pair<Node*, uint32_t>> stack;
  Node* n = start ? start : root_;
  uint32_t d = 0;
  depth_ = 0;
  for (;;) {
    for (; n; n = n->left, ++d) stack.emplace_back(n, d);
    if (stack.empty()) return 1;
    auto [node, nodeDepth] = stack.back();
    stack.pop_back();
    depth_ = nodeDepth;
    if (callback && !callback(user_, node)) return 0;
    // Read after the callback has returned: a callback may change the node's value but must not
    // free the node or one of its ancestors still on the stack.
    n = node->right;
    d = nodeDepth + 1;
  }
}

// A node is its left offset, right offset, key, a zero byte and the value. A root "b" with left
// child "a" and plain values puts "a" at 24 and, 4 + 4 + 1 + 1 + 4 = 14 bytes on, "b" at 38 with
// left offset 24. The header precedes the nodes, so offset 0 is free to mean "no child" and, as a
// result, failure.
uint32_t BTree::writeNode(Node* node, std::string& out, const ValueWriter& writer) {
  // Post-order: both subtrees are written before the node, which records
  // their offsets.
  struct Frame {
    Node* node;
    int stage;  // 0: left next, 1: right next, 2: the node itself
    uint32_t left, right;
  };
  std::vector<Frame> stack{{node, 0, 0, 0}};
  uint32_t written = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.stage == 0) {
      // The stage is advanced before the push, which may move the frames and leave f dangling;
      // hence the continue.
      f.stage = 1;
      if (f.node->left) {
        stack.push_back({f.node->left, 0, 0, 0});
        continue;
      }
    }
    if (f.stage == 1) {
      f.stage = 2;
      if (f.node->right) {
        stack.push_back({f.node->right, 0, 0, 0});
        continue;
      }
    }
    if (out.size() >= 0xFFFFFFFFu) return 0;
    written = static_cast<uint32_t>(out.size());
    appendU32be(out, f.left);
    appendU32be(out, f.right);
    out += f.node->key;
    out += '\0';
    if (writer) {
      if (!writer(user_, *f.node, out)) return 0;
    } else {
      if (f.node->value > 0xFFFFFFFFu) return 0;  // the plain form holds 32 bits
      appendU32be(out, static_cast<uint32_t>(f.node->value));
    }
    Node* done = f.node;
    stack.pop_back();
    if (!stack.empty()) (done == stack.back().node->left ? stack.back().left : stack.back().right) = written;
  }
  return written;
}

int BTree::write(FILE* stream, const ValueWriter& writer) {
  char header[kHeaderSize + 1];
  std::snprintf(header, sizeof header, "BTREE 1 0 %04X %08lX\n", static_cast<unsigned>(flags_), 0UL);
  std::string out(header, kHeaderSize);
  // An empty tree is written as the header alone, its root offset left at 0.
  if (root_) {
    uint32_t rootOffset = writeNode(root_, out, writer);
    if (rootOffset == 0 || out.size() > 0xFFFFFFFFu) return 0;
    // Exactly eight digits: the newline behind them stays.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(rootOffset));
    out.replace(kRootOffsetAt, 8, digits, 8);
  }
  if (!stream) return 0;
  // Flushing here brings a failure of buffered output into the result.
  return std::fwrite(out.data(), 1, out.size(), stream) == out.size() && std::fflush(stream) == 0 &&
         !std::ferror(stream);
}

BTree::Node* BTree::readNode(uint32_t offset, uint32_t* left, uint32_t* right, const char* data,
                             size_t length, const ValueReader& reader) {
  // Nine bytes are the least a node can have before its value: two offsets and the terminator of
  // an empty key. Testing offset against length first keeps the subtraction from wrapping.
  if (offset >= length || length - offset < 9) return nullptr;
  const char* key = data + offset + 8;
  const void* end = std::memchr(key, '\0', length - offset - 8);
  if (!end) return nullptr;
  size_t valueAt = static_cast<size_t>(static_cast<const char*>(end) - data) + 1;
  std::string_view rest(data + valueAt, length - valueAt);
  Value value = 0;
  if (reader) {
    if (!reader(user_, rest, value)) return nullptr;
  } else {
    if (rest.size() < 4) return nullptr;
    value = getU32be(reinterpret_cast<const unsigned char*>(rest.data()));
  }
  *left = getU32be(reinterpret_cast<const unsigned char*>(data + offset));
  *right = getU32be(reinterpret_cast<const unsigned char*>(data + offset + 4));
  Node* node = new Node;
  node->key = key;
  node->value = value;
  return node;
}

BTree::Node* BTree::readSubtree(uint32_t offset, const char* data, size_t length, size_t headerEnd,
                                const ValueReader& reader) {
  // Children are written before their parent, so every child offset lies
  // before its parent's, behind the header, and is used once: a hostile form
  // can neither loop nor share nodes.
  std::unordered_set<uint32_t> seen;
  // Holds each node made so far, so that a failure can release and delete them without following
  // links. They enter nodeCount_ only once the whole tree is read.
  std::vector<Node*> made;
  struct Pending {
    uint32_t offset;
    Node** link;
  };
  Node* top = nullptr;
  std::vector<Pending> pending{{offset, &top}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    uint32_t left = 0, right = 0;
    Node* node = nullptr;
    if (p.offset >= headerEnd && seen.insert(p.offset).second)
      node = readNode(p.offset, &left, &right, data, length, reader);
    if (node) made.push_back(node);
    if (!node || (left && left >= p.offset) || (right && right >= p.offset)) {
      for (Node* n : made) {
        if (release_) release_(user_, n);
        delete n;
      }
      return nullptr;
    }
    *p.link = node;
    // The links point into heap nodes, which stay put while pending grows.
    if (right) pending.push_back({right, &node->right});
    if (left) pending.push_back({left, &node->left});
  }
  nodeCount_ += static_cast<uint32_t>(made.size());
  return top;
}

int BTree::readHeader(const char* buffer, size_t length, const ValueReader& reader) {
  if (root_ || !buffer || length <= 22 || std::strncmp(buffer, "BTREE ", 6) != 0) return 0;
  const void* nl = std::memchr(buffer, '\n', std::min<size_t>(length, 28));
  if (!nl) return 0;
  size_t headerEnd = static_cast<size_t>(static_cast<const char*>(nl) - buffer) + 1;
  // sscanf needs a terminated text, which the buffer need not be.
  std::string line(buffer, headerEnd - 1);
  char word[32];
  unsigned version = 0, unused = 0, flags = 0;
  unsigned long rootOffset = 0;
  if (std::sscanf(line.c_str(), "%31s %u %u %x %lx", word, &version, &unused, &flags, &rootOffset) != 5 ||
      version == 0 || rootOffset > 0xFFFFFFFFu)
    return 0;
  // The flags of the form replace those of the constructor, because the order of the nodes depends
  // on them. They stay replaced even if reading the nodes then fails.
  flags_ = static_cast<uint16_t>(flags & 7);
  if (rootOffset == 0) return 1;
  root_ = readSubtree(static_cast<uint32_t>(rootOffset), buffer, length, headerEnd, reader);
  return root_ != nullptr;
}

}  // namespace kivo
