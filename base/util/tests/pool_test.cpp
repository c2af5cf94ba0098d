#include "base/util/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace kivo {
namespace {

TEST(Pool, ItemSizeIsRoundedToWholeWords) {
  struct Case {
    uint32_t asked, served;
  } cases[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {13, 16}, {24, 24}, {36, 36}, {92, 92}};
  for (const Case& c : cases) {
    auto pool = newPool(c.asked, 10, 3);
    ASSERT_TRUE(pool) << c.asked;
    char* a = static_cast<char*>(pool->alloc());
    char* b = static_cast<char*>(pool->alloc());
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(c.served)) << c.asked;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u) << c.asked;
  }
  EXPECT_FALSE(newPool(0, 10, 3));
  EXPECT_FALSE(newPool(8, 0, 3));
}

TEST(Pool, GrowsByChunksAndPrefersTheNewestChunk) {
  auto pool = newPool(12, 3, 3);
  ASSERT_TRUE(pool);
  void* first[3];
  for (void*& p : first) {
    p = pool->alloc();
    ASSERT_TRUE(p);
    EXPECT_EQ(pool->chunkOf(p), 0);
    std::memset(p, 0xAB, 12);  // callers overwrite the link word
  }
  EXPECT_EQ(pool->chunkCount(), 1);
  // Just behind the last item is no longer the chunk's.
  EXPECT_EQ(pool->chunkOf(static_cast<char*>(first[2]) + 12), -1);
  // An address inside an item is not an item: freeing it changes nothing.
  pool->free(static_cast<char*>(first[0]) + 4);
  EXPECT_EQ(pool->itemsInUse(), 3u);

  void* fourth = pool->alloc();
  ASSERT_TRUE(fourth);
  EXPECT_EQ(pool->chunkCount(), 2);
  EXPECT_EQ(pool->chunkOf(fourth), 1);
  EXPECT_EQ(pool->totalItems(), 6u);

  pool->free(first[1]);
  EXPECT_EQ(pool->itemsInUse(), 3u);
  // The newest chunk still has free items: they come first.
  EXPECT_EQ(pool->chunkOf(pool->alloc()), 1);
  EXPECT_EQ(pool->chunkOf(pool->alloc()), 1);
  // Then the freed item of the older chunk is reused before growing again.
  EXPECT_EQ(pool->alloc(), first[1]);
  EXPECT_EQ(pool->chunkCount(), 2);
  EXPECT_EQ(pool->itemsInUse(), 6u);
  EXPECT_EQ(pool->chunkOf(pool->alloc()), 2);
}

// Items are handed out in address order as they are first needed; an item
// never handed out cannot be freed into the list (it would be given twice).
TEST(Pool, UntouchedItemsAreHandedOutInOrder) {
  auto pool = newPool(16, 4, 3);
  ASSERT_TRUE(pool);
  auto* a = static_cast<char*>(pool->alloc());
  ASSERT_TRUE(a);
  pool->free(a + 32);  // the third item, never handed out
  EXPECT_EQ(pool->itemsInUse(), 1u);
  EXPECT_EQ(pool->alloc(), a + 16);
  pool->free(a);
  EXPECT_EQ(pool->alloc(), a);  // a freed item before untouched ones
  EXPECT_EQ(pool->alloc(), a + 32);
  EXPECT_EQ(pool->alloc(), a + 48);
  EXPECT_EQ(pool->chunkCount(), 1);
  pool->resetAll();
  EXPECT_EQ(pool->alloc(), a);
}

TEST(Pool, ResetAllAndForeignAddresses) {
  auto pool = newPool(8, 2, 3);
  ASSERT_TRUE(pool);
  std::set<void*> seen;
  for (int i = 0; i < 5; ++i) {
    void* p = pool->alloc();
    ASSERT_TRUE(p);
    std::memset(p, 0xFF, 8);
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 5u);
  ASSERT_EQ(pool->chunkCount(), 3);

  int local = 0;
  for (const void* foreign : {static_cast<const void*>(&local), static_cast<const void*>(nullptr)}) {
    EXPECT_FALSE(pool->owns(foreign));
    pool->free(const_cast<void*>(foreign));
  }
  EXPECT_EQ(pool->itemsInUse(), 5u);

  pool->resetAll();
  EXPECT_EQ(pool->itemsInUse(), 0u);
  char* again = static_cast<char*>(pool->alloc());
  EXPECT_EQ(pool->chunkOf(again), 2);
  // Every item is free again: 6 allocations fit without a new chunk.
  for (int i = 1; i < 6; ++i) ASSERT_TRUE(pool->alloc());
  EXPECT_EQ(pool->chunkCount(), 3);

  // A dropped chunk owns nothing any more and is never handed out.
  pool->dropChunk(0);
  EXPECT_EQ(pool->totalItems(), 4u);
  EXPECT_EQ(pool->itemsInUse(), 4u);
  void* p = pool->alloc();
  EXPECT_EQ(pool->chunkOf(p), 3);
}

}  // namespace
}  // namespace kivo
