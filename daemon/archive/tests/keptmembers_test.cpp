// What searches keep of library members: within one budget for all
// libraries, the least recently used going first, a record's objects going
// with it; and member bytes taken over from an extraction.
#include <gtest/gtest.h>

#include <cstdio>

#include "daemon/archive/keptmembers.h"
#include "daemon/archive/tests/ziptestutil.h"

namespace kivo::daemon {
namespace {

class Probe : public KeptMember {
 public:
  Probe(size_t cost, int* alive) : cost_(cost), alive_(alive) { ++*alive_; }
  ~Probe() override { --*alive_; }
  size_t heldBytes() const override { return cost_; }
  void grow(size_t to) { cost_ = to; }

 private:
  size_t cost_;
  int* alive_;
};

TEST(KeptMembersTest, BudgetCountAndRecords) {
  int alive = 0;
  KeptMembers kept(100, 4);
  auto keep = [&](uint64_t record, size_t member, size_t cost) {
    return kept.keep(record, member, std::make_shared<Probe>(cost, &alive));
  };
  keep(1, 0, 40);
  keep(1, 1, 40);
  EXPECT_EQ(kept.size(), 80u);
  ASSERT_TRUE(kept.find(1, 0));  // now the one used last
  keep(2, 0, 40);                // over the budget: (1, 1) goes
  EXPECT_FALSE(kept.find(1, 1));
  EXPECT_TRUE(kept.find(1, 0));
  EXPECT_EQ(kept.count(), 2u);
  EXPECT_EQ(alive, 2);

  // One kept already: that one, the new one is dropped.
  auto first = kept.find(2, 0);
  EXPECT_EQ(keep(2, 0, 40), first);
  EXPECT_EQ(alive, 2);

  // An object in use outlives its place in the budget.
  std::shared_ptr<KeptMember> inUse = kept.find(2, 0);
  keep(3, 0, 90);
  EXPECT_EQ(kept.count(), 1u);
  EXPECT_EQ(alive, 2);
  inUse.reset();
  first.reset();
  EXPECT_EQ(alive, 1);

  // The one used last stays, even above the budget alone.
  keep(4, 0, 500);
  EXPECT_EQ(kept.count(), 1u);
  EXPECT_TRUE(kept.find(4, 0));
  EXPECT_EQ(kept.size(), 500u);

  // Growth counts at the next use.
  keep(5, 0, 10);
  keep(5, 1, 10);
  EXPECT_EQ(kept.count(), 2u);
  auto grown = std::static_pointer_cast<Probe>(kept.find(5, 0));
  grown->grow(95);
  grown.reset();
  ASSERT_TRUE(kept.find(5, 0));
  EXPECT_EQ(kept.count(), 1u);
  EXPECT_EQ(kept.size(), 95u);

  // The count limit.
  KeptMembers few(1000, 3);
  for (size_t m = 0; m < 5; ++m) few.keep(9, m, std::make_shared<Probe>(1, &alive));
  EXPECT_EQ(few.count(), 3u);
  EXPECT_FALSE(few.find(9, 1));
  EXPECT_TRUE(few.find(9, 4));

  // A record lets go of its own only.
  few.keep(8, 0, std::make_shared<Probe>(1, &alive));
  few.forget(9);
  EXPECT_EQ(few.count(), 1u);
  EXPECT_TRUE(few.find(8, 0));
  EXPECT_EQ(few.size(), 1u);
}

TEST(KeptMembersTest, RecordTakesItsObjectsAlong) {
  test::TempDir dir;
  tools::ZipWriter w;
  w.add("fulltext.vxx", "index bytes", 0);
  ASSERT_TRUE(w.write(dir.file("lib.kvo")));
  int alive = 0;
  auto zip = NewZipFile(dir.file("lib.kvo"), 0);
  ASSERT_TRUE(zip);
  const CentralHeader* m = zip->findMember("fulltext.vxx");
  EXPECT_FALSE(zip->keptMember(m));
  zip->keepMember(m, std::make_shared<Probe>(10, &alive));
  EXPECT_TRUE(zip->keptMember(m));
  // Another record of the same file keeps its own.
  auto again = NewZipFile(dir.file("lib.kvo"), 0);
  EXPECT_FALSE(again->keptMember(again->findMember("fulltext.vxx")));
  zip.reset();
  EXPECT_EQ(alive, 0);
}

TEST(KeptMembersTest, TakenBytesAreAViewOrTheBuffer) {
  test::TempDir dir;
  const std::string stored(100000, 's');
  std::string deflated;
  for (int i = 0; deflated.size() < 50000; ++i) deflated += "line " + std::to_string(i) + "\n";
  tools::ZipWriter w;
  w.add("stored.vxx", stored, 0);
  w.add("deflated.vxx", deflated, 8);
  w.add("empty.vxx", "", 0);
  const std::string path = dir.file("lib.kvo");
  ASSERT_TRUE(w.write(path));
  auto zip = NewZipFile(path, 0);
  ASSERT_TRUE(zip);

  std::unique_ptr<Unzip> unzip = NewUnzip();
  EXPECT_FALSE(unzip->takeData());
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember("stored.vxx"), -1, -1), 1);
  std::unique_ptr<MemberBytes> view = unzip->takeData();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->mapped());
  EXPECT_FALSE(unzip->data());
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember("deflated.vxx"), -1, -1), 1);
  std::unique_ptr<MemberBytes> buffer = unzip->takeData();
  ASSERT_TRUE(buffer);
  EXPECT_FALSE(buffer->mapped());
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember("empty.vxx"), -1, -1), 1);
  std::unique_ptr<MemberBytes> empty = unzip->takeData();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  unzip.reset();

  // The archive replaced by a new file renamed over it: the view still
  // shows the old one.
  tools::ZipWriter other;
  other.add("stored.vxx", std::string(300000, 'n'), 0);
  ASSERT_TRUE(other.write(path));
  zip.reset();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()), view->size()), stored);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), buffer->size()), deflated);
}

}  // namespace
}  // namespace kivo::daemon
