// Libraries of more than 65,535 members: read whole through the ZIP64 end
// record (checked against Debian's zipinfo and unzip), kept whole by
// updates, and archives whose directory holds more records than their end
// record counts refused aloud, never served in part.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "daemon/archive/tests/ziptestutil.h"
#include "daemon/archive/zip.h"

namespace kivo::daemon {
namespace {

using tools::ZipEntry;
using tools::ZipImage;
using tools::ZipWriter;

constexpr int kBigCount = 70000;

// The same members written by our fixture writer, whose 16-bit count
// wraps past 65,535 and which writes no ZIP64 end record.
std::string bigWrapped(int count) {
  ZipWriter w;
  for (int i = 0; i < count; ++i) w.add(pageName(i), pageText(i), 0);
  return w.build().bytes;
}

class BigArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    ASSERT_TRUE(writeBigLibrary(big(), kBigCount));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string big() { return dir_->file("big.kvo"); }
  static test::TempDir* dir_;
};
test::TempDir* BigArchive::dir_ = nullptr;

TEST_F(BigArchive, EveryMemberIsReadAndServed) {
  // The independent reader sees the members as we wrote them.
  std::set<std::string> listed = test::zipMembers(big());
  ASSERT_EQ(listed.size(), static_cast<size_t>(kBigCount));
  EXPECT_EQ(test::unzipMember(big(), pageName(kBigCount - 1)), pageText(kBigCount - 1));

  LogCapture log;
  auto zip = NewZipFile(big(), 0, log.function());
  ASSERT_TRUE(zip) << log.text();
  EXPECT_TRUE(zip->zip64);
  EXPECT_EQ(zip->totalEntries, static_cast<uint64_t>(kBigCount));
  ASSERT_EQ(zip->members.size(), static_cast<size_t>(kBigCount));
  EXPECT_EQ(zip->libraryNumber, "KVO70000");
  for (const CentralHeader& m : zip->members) ASSERT_TRUE(listed.count(m.name)) << m.name;

  // Each member by name, to memory; the last ones also onto a socket.
  std::unique_ptr<Unzip> unzip = NewUnzip();
  for (int i = 0; i < kBigCount; ++i) {
    const CentralHeader* m = zip->findMember(pageName(i));
    ASSERT_TRUE(m) << pageName(i);
    ASSERT_EQ(unzip->extract(zip.get(), m, -1, -1), 1) << pageName(i) << ": " << unzip->errorText();
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()), pageText(i));
  }
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  for (int i : {kBigCount - 2, kBigCount - 1}) {
    ASSERT_EQ(unzip->extract(zip.get(), zip->findMember(pageName(i)), -1, fds[0]), 1) << unzip->errorText();
    std::string got(pageText(i).size(), '\0');
    ASSERT_EQ(::recv(fds[1], got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, pageText(i));
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(BigArchive, UpdatesKeepItWhole) {
  test::TempDir dir;
  const std::string copy = dir.file("big.kvo");
  ASSERT_TRUE(test::writeFile(copy, test::readFile(big())));
  test::writeFile(dir.file("added.html"), "<p>added</p>\n");
  // UPDFILE's and RMFILE's runs of the engine.
  ASSERT_EQ(NewZip(Zip::kJunkPaths)->run(Zip::kUpdate, {copy, dir.file("added.html")}), 1);
  auto zip = NewZipFile(copy, 0);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->members.size(), static_cast<size_t>(kBigCount + 1));
  EXPECT_EQ(test::zipMembers(copy).size(), static_cast<size_t>(kBigCount + 1));
  std::unique_ptr<Unzip> unzip = NewUnzip();
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember("added.html"), -1, -1), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()), "<p>added</p>\n");

  std::unique_ptr<Zip> remove = NewZip(Zip::kJunkPaths);
  ASSERT_EQ(remove->run(Zip::kDelete, {copy, pageName(0)}), 1) << remove->errorText();
  zip = NewZipFile(copy, 0);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->members.size(), static_cast<size_t>(kBigCount));
  EXPECT_FALSE(zip->findMember(pageName(0)));
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember(pageName(kBigCount - 1)), -1, -1), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()), pageText(kBigCount - 1));
  EXPECT_TRUE(test::zipTests(copy));
}

// ---- Small archives with hand-made end records ---------------------------

void putU64(std::string& out, uint64_t v) {
  tools::putU32(out, static_cast<uint32_t>(v));
  tools::putU32(out, static_cast<uint32_t>(v >> 32));
}

struct EndRecords {
  uint64_t zip64Entries;             // the ZIP64 end record's counts
  uint16_t entries = 0xFFFF;         // the end record's counts
  uint32_t size = 0xFFFFFFFF;        // and the directory's size and offset there
  uint32_t offset = 0xFFFFFFFF;
  int64_t locatorShift = 0;          // moves where the locator points
};

// The members of the image, then a ZIP64 end record, its locator and an end
// record as `e` says.
std::string withZip64End(const ZipImage& image, const EndRecords& e) {
  std::string out = image.bytes.substr(0, image.endRecord);
  const uint64_t directorySize = image.endRecord - image.centralStart;
  const uint64_t zip64End = out.size();
  out += "PK\x06\x06";
  putU64(out, 44);  // the record after this field
  tools::putU16(out, 0x0300 | 45);
  tools::putU16(out, 45);
  tools::putU32(out, 0);
  tools::putU32(out, 0);
  putU64(out, e.zip64Entries);
  putU64(out, e.zip64Entries);
  putU64(out, directorySize);
  putU64(out, image.centralStart);
  out += "PK\x06\x07";
  tools::putU32(out, 0);
  putU64(out, static_cast<uint64_t>(static_cast<int64_t>(zip64End) + e.locatorShift));
  tools::putU32(out, 1);
  out += "PK\x05\x06";
  tools::putU32(out, 0);
  tools::putU16(out, e.entries);
  tools::putU16(out, e.entries);
  tools::putU32(out, e.size);
  tools::putU32(out, e.offset);
  tools::putU16(out, 0);
  return out;
}

std::string patchedAt(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

struct EndCase {
  const char* label;
  std::string bytes;
  bool ok;
  std::string message;  // %s: the path
  size_t members;
  bool unzipReads;  // Debian's unzip lists every member too
};

TEST(Zip64Test, EndRecordsAreReadOrRefusedAloud) {
  ZipWriter w;
  for (int i = 0; i < 3; ++i) w.add(pageName(i), pageText(i), i == 1 ? 8 : 0);
  const ZipImage three = w.build();
  auto more = [](unsigned long long counted) {
    return "File %s, central directory holds more entries than the " + std::to_string(counted) +
           " its end record counts, ZIP file corrupt";
  };
  const std::string countedTwo = patchedAt(three.bytes, three.endRecord + 8, std::string("\x02\x00\x02\x00", 4));
  std::string saturated = bigWrapped(kBigCount);
  const size_t end = saturated.size() - 22;
  saturated = patchedAt(saturated, end + 8, std::string("\xff\xff\xff\xff", 4));

  const std::vector<EndCase> cases = {
      {"ZIP64 end record", withZip64End(three, {3}), true, "", 3, true},
      {"ZIP64 end record beside full values", withZip64End(three, {3, 3, 0, 0}), false,
       "File %s, the ZIP64 end record disagrees with the end record, ZIP file corrupt", 0, false},
      {"ZIP64 count below the directory's", withZip64End(three, {2}), false, more(2), 0, false},
      {"locator pointing before the record", withZip64End(three, {3, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, -8}), false,
       "File %s, no ZIP64 end record at " + std::to_string(three.endRecord - 8) + ", ZIP file corrupt", 0, false},
      {"count of the end record below the directory's", countedTwo, false, more(2), 0, false},
      {"count wrapped past 65,535", bigWrapped(kBigCount), false, more(kBigCount & 0xFFFF), 0, false},
      {"count stopped at 65,535 without a ZIP64 end record", saturated, false, more(65535), 0, false},
  };
  test::TempDir dir;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.file("lib.kvo");
    ASSERT_TRUE(ZipWriter::writeBytes(path, c.bytes));
    if (c.unzipReads) {
      EXPECT_EQ(test::zipMembers(path).size(), c.members);
    }
    expectReadOrRefused(path, c.ok, c.members, c.message);
  }
}

// A member whose offset and sizes stand in its ZIP64 extra field (version
// needed 4.5): read from the central directory and extracted.
TEST(Zip64Test, MemberWithZip64ExtraField) {
  const std::string text = "<html>" + std::string(5000, 'z') + "</html>\n";
  const std::string compressed = tools::deflateRaw(text);
  std::string extra;
  tools::putU16(extra, 0x0001);
  tools::putU16(extra, 24);
  putU64(extra, text.size());
  putU64(extra, compressed.size());
  putU64(extra, 0);  // the first member's local header
  ZipEntry e;
  e.name = "zip64.html";
  e.data = text;
  e.versionNeeded = 45;
  e.extra = extra;
  ZipWriter w;
  w.add(e);
  w.add("after.txt", "after", 0);
  ZipImage image = w.build();
  const std::string allOnes8(8, '\xff'), allOnes4(4, '\xff');
  std::string bytes = patchedAt(image.bytes, image.localOffsets[0] + 18, allOnes8);
  bytes = patchedAt(bytes, image.centralOffsets[0] + 20, allOnes8);
  bytes = patchedAt(bytes, image.centralOffsets[0] + 42, allOnes4);

  test::TempDir dir;
  const std::string path = dir.file("lib.kvo");
  ASSERT_TRUE(ZipWriter::writeBytes(path, bytes));
  EXPECT_EQ(test::unzipMember(path, "zip64.html"), text);
  LogCapture log;
  auto zip = NewZipFile(path, 0, log.function());
  ASSERT_TRUE(zip) << log.text();
  const CentralHeader* m = zip->findMember("zip64.html");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uncompressedSize, text.size());
  EXPECT_EQ(m->compressedSize, compressed.size());
  EXPECT_EQ(m->localHeaderOffset, 0u);
  std::unique_ptr<Unzip> unzip = NewUnzip();
  ASSERT_EQ(unzip->extract(zip.get(), m, -1, -1), 1) << unzip->errorText();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()), text);

  // Without the field the values are missing: refused.
  std::string noField = patchedAt(bytes, image.centralOffsets[0] + 46 + e.name.size(), std::string("\x99\x99", 2));
  ASSERT_TRUE(ZipWriter::writeBytes(path, noField));
  EXPECT_FALSE(NewZipFile(path, 0, log.function()));
  EXPECT_EQ(log.count("File " + path + ", CentralHeader of zip64.html lacks its ZIP64 sizes, ZIP file corrupt"), 1u)
      << log.text();
}

}  // namespace
}  // namespace kivo::daemon
