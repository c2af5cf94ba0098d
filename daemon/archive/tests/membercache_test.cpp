// The cache of decoded members: what makes two members the same, and what
// goes first when the budget is full.
#include "daemon/archive/membercache.h"

#include <gtest/gtest.h>

namespace kivo::daemon {
namespace {

std::shared_ptr<const DecodedMember> decoded(const std::string& bytes) {
  auto d = std::make_shared<DecodedMember>();
  d->bytes = bytes;
  return d;
}

TEST(MemberCache, AMemberIsKnownByItsArchiveStampPlaceAndCrc) {
  ZipStructure lib;
  lib.device = 1;
  lib.inode = 7;
  lib.fileSize = 1000;
  lib.modificationTime = 123456789;
  CentralHeader m;
  m.localHeaderOffset = 40;
  m.crc32 = 0xABCD;
  m.compressedSize = 10;
  m.uncompressedSize = 20;
  MemberCache cache(1000, 100);
  cache.add(lib, m, decoded("twenty bytes of text"));
  ASSERT_TRUE(cache.find(lib, m));
  EXPECT_EQ(cache.find(lib, m)->bytes, "twenty bytes of text");

  // Any change of the archive or of the member's record is another member.
  struct Case {
    const char* what;
    void (*change)(ZipStructure&, CentralHeader&);
  } cases[] = {
      {"rewritten archive", [](ZipStructure& l, CentralHeader&) { l.modificationTime += 1; }},
      {"replaced file", [](ZipStructure& l, CentralHeader&) { l.inode += 1; }},
      {"other disk", [](ZipStructure& l, CentralHeader&) { l.device += 1; }},
      {"grown archive", [](ZipStructure& l, CentralHeader&) { l.fileSize += 1; }},
      {"other place", [](ZipStructure&, CentralHeader& h) { h.localHeaderOffset += 1; }},
      {"same stamp, other content", [](ZipStructure&, CentralHeader& h) { h.crc32 += 1; }},
      {"other compressed size", [](ZipStructure&, CentralHeader& h) { h.compressedSize += 1; }},
      {"other length", [](ZipStructure&, CentralHeader& h) { h.uncompressedSize += 1; }},
  };
  for (const Case& c : cases) {
    ZipStructure other;
    other.device = lib.device;
    other.inode = lib.inode;
    other.fileSize = lib.fileSize;
    other.modificationTime = lib.modificationTime;
    CentralHeader h = m;
    EXPECT_TRUE(cache.find(other, h)) << c.what;  // the same before the change
    c.change(other, h);
    EXPECT_FALSE(cache.find(other, h)) << c.what;
  }
}

TEST(MemberCache, TheLeastRecentlyUsedGoesFirstAndTheBudgetHolds) {
  ZipStructure lib;
  lib.fileSize = 1;
  std::vector<CentralHeader> members(5);
  for (size_t i = 0; i < members.size(); ++i) members[i].localHeaderOffset = static_cast<uint32_t>(i * 100);
  MemberCache cache(30, 20);
  EXPECT_TRUE(cache.fits(20));
  EXPECT_FALSE(cache.fits(21));
  cache.add(lib, members[0], decoded(std::string(10, 'a')));
  cache.add(lib, members[1], decoded(std::string(10, 'b')));
  cache.add(lib, members[2], decoded(std::string(10, 'c')));
  EXPECT_EQ(cache.size(), 30u);
  ASSERT_TRUE(cache.find(lib, members[0]));  // now the most recent
  cache.add(lib, members[3], decoded(std::string(10, 'd')));
  EXPECT_EQ(cache.size(), 30u);
  EXPECT_FALSE(cache.find(lib, members[1]));
  EXPECT_TRUE(cache.find(lib, members[0]));
  EXPECT_TRUE(cache.find(lib, members[2]));
  // Too large to keep: nothing changes.
  cache.add(lib, members[4], decoded(std::string(21, 'e')));
  EXPECT_FALSE(cache.find(lib, members[4]));
  EXPECT_EQ(cache.count(), 3u);
  // One that needs the room of two pushes both out.
  cache.add(lib, members[4], decoded(std::string(20, 'e')));
  EXPECT_EQ(cache.size(), 30u);
  EXPECT_EQ(cache.count(), 2u);
  // A second add of a kept member keeps the first bytes.
  cache.add(lib, members[4], decoded(std::string(5, 'x')));
  EXPECT_EQ(cache.find(lib, members[4])->bytes, std::string(20, 'e'));
}

}  // namespace
}  // namespace kivo::daemon
