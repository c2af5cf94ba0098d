/*
 * Checks the tree's lookups, its treatment of equal keys, and its byte form, both written and read
 * back. Trees are written to memory through bytesOf, so a test can compare the form byte for byte
 * or feed damaged variants to readHeader. Order is checked by walking the tree, and callbacks
 * count which values are released. One test builds a tree as deep as it has keys, to show that the
 * operations it calls cope with such a shape.
 */
#include "base/util/btree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kivo {
namespace {

// The byte form of a tree, through a memory stream.
std::string bytesOf(BTree& tree, const BTree::ValueWriter& writer = nullptr) {
  // open_memstream sets data and size reliably only after a flush or close, so they are read after
  // fclose. The buffer then belongs to the caller and is released with free.
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(tree.write(f, writer), 1);
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  return out;
}

std::vector<std::string> keysInOrder(BTree& tree) {
  std::vector<std::string> keys;
  // The callback returns 1 to go on; 0 would end the walk early.
  tree.walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    keys.push_back(n->key);
    return 1;
  });
  return keys;
}

// Highest byte first, so 0x01020304 gives the bytes 1, 2, 3, 4. The list of four chars keeps zero
// bytes, which a terminated text would lose.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST(BTree, EqualKeysFollowTheFlags) {
  struct Case {
    uint16_t flags;
    const char* second;  // the same key, maybe in other case
    bool sameNode;
    BTree::Value value;  // of the node find returns
    int releases;
    uint32_t nodes;
  } cases[] = {
      {0, "key", false, 1, 0, 2},            // duplicates kept; find gives the first
      {BTree::kKeepFirst, "key", true, 1, 0, 1},
      {BTree::kReplace, "key", true, 2, 1, 1},
      {BTree::kReplace, "KEY", false, 1, 0, 2},  // case counts
      {BTree::kReplace | BTree::kNoCase, "KEY", true, 2, 1, 1},
  };
  // Both inserts use values 1 and 2, so the value found tells which one survived. Only replacing
  // releases a value, the old one; keeping the first returns the existing node and releases
  // nothing.
  for (const Case& c : cases) {
    BTree tree(c.flags);
    int releases = 0;
    tree.setUserData(7);
    tree.setValueRelease([&](uintptr_t user, BTree::Node*) {
      EXPECT_EQ(user, 7u);
      ++releases;
    });
    BTree::Node* first = tree.insert("key", 1);
    BTree::Node* second = tree.insert(c.second, 2);
    EXPECT_EQ(first == second, c.sameNode) << c.flags;
    EXPECT_EQ(tree.find("key")->value, c.value) << c.flags;
    EXPECT_EQ(releases, c.releases) << c.flags;
    EXPECT_EQ(tree.nodeCount(), c.nodes) << c.flags;
  }
  BTree tree(0);
  EXPECT_EQ(tree.insert(nullptr, 1), nullptr);
  EXPECT_EQ(tree.find("none"), nullptr);
}

TEST(BTree, LookupsByCaseBlanksAndPattern) {
  BTree tree(0);
  for (const char* k : {"middle", "alpha", "zulu", "Mango", "beta"}) tree.insert(k, 0);
  // The node keeps its key as it was given, tab and capitals included; blanks and case are ignored
  // only when findNormalized compares. Hence "newyorkcity" must return this very node.
  auto* tabs = tree.insertNormalized("New\tYork City", 42);
  struct Case {
    bool normalized;
    const char* key;
    const char* found;  // null: nothing
  } cases[] = {
      {false, "alpha", "alpha"},
      {false, "ALPHA", nullptr},
      {false, "z*", "zulu"},
      {false, "b?ta", "beta"},
      {false, "[mM]ango", "Mango"},
      {false, "q*", nullptr},
      {true, "newyorkcity", "New\tYork City"},
      {true, " NEW YORK  city ", "New\tYork City"},
      {true, "new*", "New\tYork City"},
  };
  for (const Case& c : cases) {
    BTree::Node* n = c.normalized ? tree.findNormalized(c.key) : tree.find(c.key);
    if (!c.found) {
      EXPECT_EQ(n, nullptr) << c.key;
    } else {
      ASSERT_NE(n, nullptr) << c.key;
      EXPECT_EQ(n->key, c.found) << c.key;
    }
  }
  EXPECT_EQ(tree.findNormalized("NEWYORKCITY"), tabs);

  BTree noCase(BTree::kNoCase);
  noCase.insert("entity", 5);
  ASSERT_NE(noCase.find("ENTITY"), nullptr);
  EXPECT_EQ(noCase.find("ENTITY")->value, 5u);
}

TEST(BTree, OneNodeFileByteForByte) {
  BTree tree(BTree::kReplace);
  tree.insert("amp", 0x01020304);
  // The header is 24 bytes, and its last field is the root's offset in hexadecimal: 00000018 is
  // 24, the byte right after it. A node is its left and right child offsets, 0 for none, then the
  // key with its zero byte, then the value. The explicit length 4 keeps the zero byte of "amp".
  std::string expected = "BTREE 1 0 0002 00000018\n" + be32(0) + be32(0) + std::string("amp\0", 4) + be32(0x01020304);
  EXPECT_EQ(bytesOf(tree), expected);

  BTree empty(0);
  EXPECT_EQ(bytesOf(empty), "BTREE 1 0 0000 00000000\n");

  // Three nodes in post-order: left child, right child, then the root.
  BTree three(0);
  three.insert("m", 1);
  three.insert("a", 2);
  three.insert("z", 3);
  std::string node = be32(0) + be32(0);
  std::string a = node + std::string("a\0", 2) + be32(2);  // at 24
  std::string z = node + std::string("z\0", 2) + be32(3);  // at 38
  // Children are written before their parent, so their offsets are already known here. Each node
  // takes 8 + 2 + 4 = 14 bytes, which puts them at 24, 38 and 52, and 52 is the 00000034 in the
  // header.
  std::string m = be32(24) + be32(38) + std::string("m\0", 2) + be32(1);  // at 52
  EXPECT_EQ(bytesOf(three), "BTREE 1 0 0000 00000034\n" + a + z + m);
}

TEST(BTree, RoundTripWithValueWriterAndReader) {
  BTree tree(BTree::kNoCase);
  const std::vector<std::string> keys = {"nbsp", "Amp", "lt", "gt", "quot", "copy", "reg"};
  for (size_t i = 0; i < keys.size(); ++i) tree.insert(keys[i].c_str(), i);
  // Values as text, the way an owner of richer values would store them.
  auto writer = [](uintptr_t, const BTree::Node& n, std::string& out) {
    out += "v" + std::to_string(n.value) + '\0';
    return true;
  };
  std::string bytes = bytesOf(tree, writer);
  // The reader finds the end of its value by itself and refuses data without a zero byte. For
  // "v12" the zero is at 3, so two characters from position 1 give 12.
  auto reader = [](uintptr_t, std::string_view data, BTree::Value& value) {
    size_t end = data.find('\0');
    if (data.empty() || data[0] != 'v' || end == std::string_view::npos) return false;
    value = std::stoul(std::string(data.substr(1, end - 1)));
    return true;
  };
  BTree back(0);
  ASSERT_EQ(back.readHeader(bytes.data(), bytes.size(), reader), 1);
  // The tree was made with flags 0, so kNoCase can only have come from the bytes read. That is
  // also why "AMP" finds "Amp".
  EXPECT_EQ(back.flags(), BTree::kNoCase);
  EXPECT_EQ(back.nodeCount(), keys.size());
  EXPECT_EQ(keysInOrder(back), keysInOrder(tree));
  EXPECT_EQ(back.find("AMP")->value, 1u);
  // The form holds child offsets, so equal bytes show that the shape of the tree came back too,
  // not just its keys.
  EXPECT_EQ(bytesOf(back, writer), bytes);
  // Only an empty tree reads.
  EXPECT_EQ(back.readHeader(bytes.data(), bytes.size(), reader), 0);
}

// Each key is greater than all before it, so every node hangs to the right of the last one and the
// tree is a chain of 200000 nodes. One stack frame per level could exhaust the stack at that
// depth.
TEST(BTree, SortedKeysMakeALongListThatNothingRecursesOn) {
  const int kKeys = 200000;
  BTree tree(0);
  char key[16];
  for (int i = 0; i < kKeys; ++i) {
    // Padding to seven digits makes text order equal to number order; without it "k10" would sort
    // before "k9".
    std::snprintf(key, sizeof key, "k%07d", i);
    ASSERT_NE(tree.insert(key, static_cast<BTree::Value>(i)), nullptr);
  }
  EXPECT_EQ(tree.nodeCount(), static_cast<uint32_t>(kKeys));

  int visited = 0;
  uint32_t deepest = 0;
  bool ordered = true;
  EXPECT_EQ(tree.walk(nullptr,
                      [&](uintptr_t, BTree::Node* n) {
                        // `visited` still holds the number of nodes seen before this one, which is
                        // the value the next key in order must have.
                        ordered = ordered && n->value == static_cast<BTree::Value>(visited);
                        deepest = std::max(deepest, tree.depth());
                        ++visited;
                        return 1;
                      }),
            1);
  EXPECT_EQ(visited, kKeys);
  EXPECT_TRUE(ordered);
  // The root has depth 0, so the last node of the chain is at 199999.
  EXPECT_EQ(deepest, static_cast<uint32_t>(kKeys - 1));
  EXPECT_EQ(tree.find("k0199999")->value, static_cast<BTree::Value>(kKeys - 1));

  // A callback result of 0 stops the walk.
  int calls = 0;
  // The tenth call returns 0, so the walk reports 0 and no eleventh call follows.
  EXPECT_EQ(tree.walk(nullptr, [&](uintptr_t, BTree::Node*) { return ++calls < 10; }), 0);
  EXPECT_EQ(calls, 10);

  std::string bytes = bytesOf(tree);
  BTree back(0);
  ASSERT_EQ(back.readHeader(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(back.nodeCount(), static_cast<uint32_t>(kKeys));
  back.clear();
  EXPECT_EQ(back.nodeCount(), 0u);
  EXPECT_EQ(back.root(), nullptr);
}

TEST(BTree, HostileOrTruncatedFormsAreRefused) {
  BTree three(0);
  three.insert("m", 1);
  three.insert("a", 2);
  three.insert("z", 3);
  // In a good form each child lies before its parent and has one parent only. The cases below
  // break this with a root at 24 that names itself or a node at 38, and with a root at 38
  // (hexadecimal 26) that names the node at 24 twice.
  const std::string good = bytesOf(three);
  std::string node0 = be32(0) + be32(0);

  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"other word", "BTRIE 1 0 0000 00000000\n"},
      {"version 0", "BTREE 0 0 0000 00000000\n"},
      {"too short", "BTREE 1 0 0000 0000\n"},
      {"no line end", "BTREE 1 0 0000 00000000 00000000 0000"},
      {"root past the end", "BTREE 1 0 0000 00001000\n" + node0 + "k" + std::string(1, '\0') + be32(1)},
      {"root in the header", "BTREE 1 0 0000 00000004\n" + node0 + std::string("k\0", 2) + be32(1)},
      {"unterminated key", "BTREE 1 0 0000 00000018\n" + node0 + "key"},
      {"short value", "BTREE 1 0 0000 00000018\n" + node0 + std::string("k\0", 2) + "\x01\x02"},
      {"child is itself", "BTREE 1 0 0000 00000018\n" + be32(24) + be32(0) + std::string("k\0", 2) + be32(1)},
      {"child behind parent", "BTREE 1 0 0000 00000018\n" + be32(0) + be32(38) + std::string("k\0", 2) + be32(1) +
                                  node0 + std::string("z\0", 2) + be32(2)},
      {"shared child", "BTREE 1 0 0000 00000026\n" + node0 + std::string("a\0", 2) + be32(1) + be32(24) + be32(24) +
                           std::string("m\0", 2) + be32(2)},
  };
  for (const Case& c : cases) {
    BTree tree(0);
    // Values the reader made for nodes that are then dropped are released.
    int made = 0, released = 0;
    tree.setValueRelease([&](uintptr_t, BTree::Node*) { ++released; });
    auto reader = [&](uintptr_t, std::string_view data, BTree::Value& value) {
      if (data.size() < 4) return false;
      value = static_cast<unsigned char>(data[3]);
      ++made;
      return true;
    };
    EXPECT_EQ(tree.readHeader(c.bytes.data(), c.bytes.size(), reader), 0) << c.why;
    EXPECT_EQ(tree.root(), nullptr) << c.why;
    EXPECT_EQ(tree.nodeCount(), 0u) << c.why;
    // A refusal may come after some nodes were already read. Whatever number of values the reader
    // made by then, the same number must be released.
    EXPECT_EQ(made, released) << c.why;
  }
  // Every cut of a good form is refused; the whole of it reads.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    BTree tree(0);
    // The form has 24 + 3 * 14 = 66 bytes, so the cuts run from 0 to 65, and the longest lacks
    // just the last byte of the root's value.
    EXPECT_EQ(tree.readHeader(good.data(), cut), 0) << cut;
    EXPECT_EQ(tree.nodeCount(), 0u) << cut;
  }
  BTree tree(0);
  EXPECT_EQ(tree.readHeader(good.data(), good.size()), 1);
  EXPECT_EQ(keysInOrder(tree), (std::vector<std::string>{"a", "m", "z"}));
  BTree empty(0);
  // A root offset of 0 means an empty tree, which is a valid form and not a refusal. The length 24
  // is the header alone.
  EXPECT_EQ(empty.readHeader("BTREE 1 0 0001 00000000\n", 24), 1);
  EXPECT_EQ(empty.root(), nullptr);
}

}  // namespace
}  // namespace kivo
