#include "daemon/search/vxixwordlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/util/text.h"
#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"

namespace kivo::daemon {
namespace {

// Four words under the key "PU" (key length 2) and one under "VA".
std::string puIndex() {
  VxixWriter w(kVxixFulltext, 2);
  for (int d = 0; d < 5; ++d) w.addDocument("d" + std::to_string(d) + ".html", 4, 0);
  w.addWord("PUMA", 0);
  w.addWord("PUMP", 1);
  w.addWord("PUMP", 2, 3);
  w.addWord("PUMPS", 3);
  w.addWord("PURGE", 4);
  w.addWord("VALVE", 4);
  return w.build();
}

// Where the word list begins (the fourth offset after the header text).
size_t wordListStart(const std::string& bytes) {
  return getU32be(bytes.data() + bytes.find('\0') + 1 + 12);
}

bool shortNumbers(const std::string& bytes) {
  auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "pu.vxx");
  return v && (v->flags() & 1);
}

VxixWordList listOf(const std::string& bytes, size_t size) {
  return VxixWordList(reinterpret_cast<const unsigned char*>(bytes.data()), size, wordListStart(bytes),
                      shortNumbers(bytes));
}

std::string hitsOf(Vxix& v, const char* word) {
  const VxixHits* hits = v.evaluate(word, 0);
  if (!hits) return "none";
  std::string out;
  for (const VxixSearchResult& h : *hits) out += (out.empty() ? "" : " ") + h.name;
  return out;
}

TEST(VxixWordList, ListsEveryWordInOrder) {
  const std::string bytes = puIndex();
  VxixWordList words = listOf(bytes, bytes.size());
  ASSERT_EQ(words.size(), 5u);
  EXPECT_TRUE(words.ordered());
  const size_t start = wordListStart(bytes);
  EXPECT_EQ(words.find(start), 0u);
  EXPECT_EQ(words.find(start + 1), VxixWordList::kNone);
  EXPECT_EQ(words.find(words[1].text), 1u);
  EXPECT_EQ(words[0].next, words[1].text);
  EXPECT_EQ(words.firstNotBelow(0, "PUMP"), 1u);
  EXPECT_EQ(words.firstNotBelow(0, "PUMPA"), 2u);
  EXPECT_EQ(words.firstNotBelow(2, "A"), 2u);
  EXPECT_EQ(words.firstNotBelow(0, "ZEBRA"), 5u);
  EXPECT_FALSE(words.zeroWeightIn(0, 5));

  // Cut inside the last word's postings: the words before it are listed,
  // but the list is not whole, so no walk may be cut short by it.
  VxixWordList cut = listOf(bytes, words[4].next - 1);
  EXPECT_EQ(cut.size(), 4u);
  EXPECT_FALSE(cut.ordered());
}

// A lookup walks from its key's first word and stops at the first word
// above its own or behind a last posting of weight 0. The list must give
// what that walk gives, also where it is changed in ways the writer never
// makes.
TEST(VxixWordList, LookupsGiveWhatTheWalkGives) {
  const std::string plain = puIndex();
  const VxixWordList words = listOf(plain, plain.size());

  std::string zeroWeight = plain;  // PUMA's only posting weighs nothing
  zeroWeight[words[0].next - 1] = 0;
  std::string swapped = plain;  // PUMP's text before PUMA's: out of order
  std::memcpy(&swapped[words[0].text], "PUMP", 4);
  std::memcpy(&swapped[words[1].text], "PUMA", 4);

  const struct {
    const std::string* bytes;
    const char* word;
    const char* hits;
  } cases[] = {
      {&plain, "puma", "d0.html"},
      {&plain, "pump", "d1.html d2.html"},
      {&plain, "purge", "d4.html"},
      {&plain, "pumpa", "none"},
      {&plain, "puz", "none"},
      {&plain, "valve", "d4.html"},
      {&zeroWeight, "puma", "none"},
      {&zeroWeight, "pump", "none"},
      {&zeroWeight, "purge", "none"},
      {&zeroWeight, "valve", "d4.html"},
      {&zeroWeight, "pu*", "none"},
      {&swapped, "pump", "d0.html"},
      {&swapped, "puma", "none"},
      {&swapped, "pumps", "d3.html"},
      {&swapped, "pu*", "d0.html d1.html d2.html d3.html d4.html"},
  };
  for (const auto& c : cases) {
    auto v = Vxix::NewVxix(c.bytes->data(), c.bytes->size(), "pu.vxx");
    ASSERT_TRUE(v);
    EXPECT_EQ(hitsOf(*v, c.word), c.hits) << c.word << (c.bytes == &plain ? "" : c.bytes == &swapped ? " swapped" : " zero");
  }
}

// A twin reads the same index beside its original, each with its own result.
TEST(VxixWordList, TwinReadersKeepTheirOwnResults) {
  const std::string bytes = puIndex();
  auto first = Vxix::NewVxix(bytes.data(), bytes.size(), "pu.vxx");
  ASSERT_TRUE(first);
  auto twin = first->twin();
  ASSERT_TRUE(twin);
  const VxixHits* pump = first->evaluate("pump", 0);
  const VxixHits* valve = twin->evaluate("valve", 0);
  ASSERT_TRUE(pump && valve);
  EXPECT_EQ(pump->size(), 2u);
  EXPECT_EQ(valve->size(), 1u);
  EXPECT_EQ(hitsOf(*twin, "pumps"), "d3.html");
  EXPECT_EQ(twin->suggest("pu", 10).tokens, "PUMA,PUMP,PUMPS,PURGE");
}

}  // namespace
}  // namespace kivo::daemon
