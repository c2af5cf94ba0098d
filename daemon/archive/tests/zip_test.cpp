// The zip reader and member extraction over archives written by our fixture
// writer, checked against Debian's unzip where it can read them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "daemon/archive/tests/ziptestutil.h"
#include "tests/support/requiretool.h"

namespace kivo::daemon {
namespace {

using tools::ZipEntry;
using tools::ZipWriter;

// Builds one archive from a table of good and deliberately wrong members, reads it back and
// extracts members to memory and onto a socket pair, comparing bytes, results and log text. The
// fixture's structure supplies the members, its Unzip object does the extracting, and both report
// into one captured log, so a test that counts messages depends on what ran since the last clear.
// GoogleTest builds the fixture anew for each test, so replacing the archive or setting a limit
// doesn't reach the next one. The last test works without the fixture.
std::string bigText(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i)
    s += "Line " + std::to_string(i) + ": the pump station keeps the pressure at " + std::to_string(i % 97) + " bar.\n";
  s.resize(size);
  return s;
}

// A linear congruential generator with a fixed seed gives the same bytes on each run. The unsigned
// arithmetic wraps by definition, and the top byte is taken because the low bits of such a
// generator repeat after short periods. Deflate gains next to nothing on the result.
std::string binaryBytes(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// An empty optional leaves the header value to the fixture writer; a filled one overrides it,
// which is how a row makes the header contradict its data. The version is ten times the number
// shown in messages: 46 reads as 4.6.
struct MemberCase {
  const char* name;
  std::string data;
  int method;
  uint16_t flags;
  std::optional<uint16_t> version;
  std::optional<uint32_t> crc;
  std::optional<uint32_t> size;
  bool ok;               // extraction succeeds (to memory and to a socket)
  std::string message;   // the failure's log text (%s: the archive path)
  bool sendsNothing;     // refused before any byte reaches the socket
};

// Row order matters, as BufferIsReusedForSmallerMembers takes the second row by index. A size
// override below the real length tests the output bound: longer.txt has 1000 bytes and declares
// 10. One above it tests either the final count, as with shorter.txt (100 of 400), or the early
// refusal, as with bomb.txt, where 0xF0000000 is the 4026531840 of its message. The message of
// badcrc.txt stays empty because it contains a computed checksum; WrongCrcIsSentThenReported
// builds it.
std::vector<MemberCase> memberCases() {
  return {
      {"stored.txt", "Stored text of the operations manual.\n", 0, 0, {}, {}, {}, true, "", false},
      {"deflated.html", "<html><body>" + bigText(5000) + "</body></html>", 8, 0, {}, {}, {}, true, "", false},
      {"big-deflated.txt", bigText(300000), 8, 0, {}, {}, {}, true, "", false},
      {"big-stored.bin", binaryBytes(100000), 0, 0, {}, {}, {}, true, "", false},
      {"incompressible.bin", binaryBytes(70000), 8, 0, {}, {}, {}, true, "", false},
      {"empty.txt", "", 0, 0, {}, {}, {}, true, "", false},
      {"empty-deflated.txt", "", 8, 0, {}, {}, {}, true, "", false},
      {"descriptor.html", bigText(40000), 8, 0x08, {}, {}, {}, true, "", false},
      {"descriptor-stored.txt", bigText(3000), 0, 0x08, {}, {}, {}, true, "", false},
      // The ZIP64 extensions (4.5) are read; later versions are refused.
      {"zip64.bin", "x", 0, 0, 45, {}, {}, true, "", false},
      {"bzip2.bin", "x", 0, 0, 46, {}, {}, false, "Unzip, version needed 4.6, supported 2.0, bzip2.bin", true},
      {"secret.txt", "top secret", 0, 0x01, {}, {}, {}, false, "Unzip, encrypted file 'secret.txt'", true},
      {"badcrc.txt", bigText(50000), 8, 0, {}, 0x12345678u, {}, false, "", false},
      {"deflate64.bin", "abc", 9, 0, {}, {}, {}, false, "Unzip, unknown compression method 9 in %s", true},
      {"shrunk.bin", "abc", 1, 0, {}, {}, {}, false, "Unzip, unshrink failed with code 2", true},
      {"reduced.bin", "abc", 3, 0, {}, {}, {}, false, "Unzip, unreduce failed with code 2", true},
      {"imploded.bin", "abc", 6, 0, {}, {}, {}, false, "Unzip, explode failed with code 2", true},
      {"longer.txt", bigText(1000), 8, 0, {}, {}, 10u, false, "Unzip, longer.txt holds more than its 10 bytes",
       false},
      {"shorter.txt", bigText(100), 8, 0, {}, {}, 400u, false, "Unzip, wrote only 100 bytes of 400, shorter.txt",
       false},
      // Sizes no data of that length can give: refused before a buffer is sized for them.
      {"bomb.txt", bigText(100), 8, 0, {}, {}, 0xF0000000u, false,
       "Unzip, bomb.txt declares 4026531840 bytes that its data cannot give", true},
      {"stored-longer.bin", "abc", 0, 0, {}, {}, 0x7FFFFFFFu, false,
       "Unzip, stored-longer.bin declares 2147483647 bytes that its data cannot give", true},
      {"unknown-huge.bin", "abc", 9, 0, {}, {}, 0xFE000001u, false,
       "Unzip, unknown-huge.bin declares 4261412865 bytes that its data cannot give", true},
  };
}

class MemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZipWriter w;
    w.archiveComment = "Member table [1553-KVO 110 01/1]";
    for (const MemberCase& c : cases_) {
      ZipEntry e;
      e.name = c.name;
      e.data = c.data;
      e.method = c.method;
      e.flags = c.flags;
      e.versionNeeded = c.version;
      e.crc = c.crc;
      e.size = c.size;
      w.add(e);
    }
    path_ = dir_.file("members.zip");
    ASSERT_TRUE(w.write(path_));
    zip_ = NewZipFile(path_, 0, log_.function());
    ASSERT_TRUE(zip_) << log_.text();
    unzip_ = NewUnzip();
    unzip_->setLogFunction(log_.function());
  }

  // Extracts onto one end of a socket pair; returns what arrived.
  std::string toSocket(const CentralHeader* m, int* result) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string received;
    // The reader must run beside the extraction: a member such as big-deflated.txt, with 300000
    // bytes, can exceed what the socket buffers hold, and a blocking writer would then wait
    // forever.
    std::thread reader([&] {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(sv[1], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    });
    *result = unzip_->extract(zip_.get(), m, -1, sv[0]);
    ::close(sv[0]);
    // The writing end has to be closed before this join, since only then does read() return 0 and
    // end the loop. The string may be used only after the join, because until then the thread
    // still appends to it.
    reader.join();
    ::close(sv[1]);
    return received;
  }

  // Messages that name the archive carry a placeholder, because the temporary path isn't known
  // until SetUp has run. Only the first one is replaced.
  std::string expandedMessage(const MemberCase& c) {
    std::string m = c.message;
    size_t p = m.find("%s");
    if (p != std::string::npos) m.replace(p, 2, path_);
    return m;
  }

  std::vector<MemberCase> cases_ = memberCases();
  test::TempDir dir_;
  std::string path_;
  // Declared before zip_ and unzip_, which are both given its function. Members are destroyed in
  // reverse order, so the log outlives them.
  LogCapture log_;
  std::unique_ptr<ZipStructure> zip_;
  std::unique_ptr<Unzip> unzip_;
};

TEST_F(MemberTest, EveryMemberToMemoryAndSocket) {
  ASSERT_EQ(zip_->members.size(), cases_.size());
  for (const MemberCase& c : cases_) {
    SCOPED_TRACE(c.name);
    const CentralHeader* m = zip_->findMember(c.name);
    ASSERT_TRUE(m);
    log_.clear();

    int memory = unzip_->extract(zip_.get(), m, -1, -1);
    // After a failure the length is 0, so nothing is read through the pointer.
    std::string inMemory(reinterpret_cast<const char*>(unzip_->data()), memory ? unzip_->dataSize() : 0);
    int sent = 0;
    std::string onSocket = toSocket(m, &sent);

    if (c.ok) {
      EXPECT_EQ(memory, 1) << log_.text();
      EXPECT_EQ(sent, 1) << log_.text();
      EXPECT_EQ(inMemory, c.data);
      EXPECT_EQ(onSocket, c.data);
      // The count belongs to the socket run, the latest extraction.
      EXPECT_EQ(unzip_->sentCount(), c.data.size());
      EXPECT_EQ(tools::crc32Of(onSocket), m->crc32);
      EXPECT_EQ(log_.text(), "");
      continue;
    }
    EXPECT_EQ(sent, 0);
    if (!c.message.empty()) {
      EXPECT_EQ(memory, 0);
      // The log was cleared for this member, so two means one report from the memory run and one
      // from the socket run.
      EXPECT_EQ(log_.count(expandedMessage(c)), 2u) << log_.text();
      EXPECT_EQ(unzip_->errorText(), expandedMessage(c));
    }
    if (c.sendsNothing) {
      EXPECT_EQ(onSocket, "");
    }
    // Never more than the announced length on the socket.
    EXPECT_LE(onSocket.size(), m->uncompressedSize);
  }
}

TEST_F(MemberTest, BytesMatchDebianUnzip) {
  KIVO_REQUIRE_TOOL(haveProgram("/usr/bin/unzip"), "unzip");
  for (const MemberCase& c : cases_) {
    // Rows expected to fail are left out, since there is no agreed output to compare.
    if (!c.ok) continue;
    SCOPED_TRACE(c.name);
    // The -p option writes the member's contents alone to standard output, so the result can be
    // compared byte for byte.
    test::RunResult r = test::run("/usr/bin/unzip", {"-p", path_, c.name});
    ASSERT_EQ(r.code, 0) << r.err;
    const CentralHeader* m = zip_->findMember(c.name);
    ASSERT_EQ(unzip_->extract(zip_.get(), m, -1, -1), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip_->data()), unzip_->dataSize()), r.out);
  }
}

// A stored member is mapped, not copied, but checked all the same: one
// whose CRC is wrong in both headers is refused before any of its bytes is
// handed on. Onto a socket the check comes after the bytes (the commands
// verify such a member first).
TEST_F(MemberTest, StoredMembersWithAWrongCrcAreRefusedWhenMapped) {
  ZipWriter w;
  ZipEntry e;
  e.name = "stored-badcrc.txt";
  e.data = bigText(9000);
  e.method = 0;
  e.crc = 0xDEADBEEF;
  w.add(e);
  std::string path = dir_.file("storedcrc.zip");
  ASSERT_TRUE(w.write(path));
  auto zip = NewZipFile(path, 0, log_.function());
  ASSERT_TRUE(zip);
  const CentralHeader* m = zip->findMember("stored-badcrc.txt");

  const std::string mismatch =
      formatString("Unzip, CRC mismatch, calculated 0x%lx, expected 0xdeadbeef, stored-badcrc.txt",
                   static_cast<unsigned long>(tools::crc32Of(e.data)));
  EXPECT_EQ(unzip_->extract(zip.get(), m, -1, -1), 0);
  EXPECT_FALSE(unzip_->mapped());
  EXPECT_EQ(unzip_->data(), nullptr);
  EXPECT_EQ(unzip_->errorText(), mismatch);
  EXPECT_EQ(unzip_->verify(zip.get(), m, -1), 0);

  // toSocket reads through zip_, so the new structure has to take its place. Moving the unique_ptr
  // leaves the structure at its address, so m stays valid, while member pointers from the old zip_
  // no longer are.
  zip_ = std::move(zip);
  int sent = 0;
  std::string got = toSocket(m, &sent);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(got, e.data);  // all sent, then reported
  // One report each from the extraction to memory, the verify call and the socket run.
  EXPECT_EQ(log_.count(mismatch), 3u) << log_.text();
}

TEST_F(MemberTest, WrongCrcIsSentThenReported) {
  // The names are C strings, so one side is made a std::string; a plain == would compare pointers.
  const MemberCase& c = *std::find_if(cases_.begin(), cases_.end(),
                                      [](const MemberCase& m) { return std::string(m.name) == "badcrc.txt"; });
  const CentralHeader* m = zip_->findMember(c.name);
  int sent = 0;
  std::string got = toSocket(m, &sent);
  EXPECT_EQ(sent, 0);
  // The checksum is complete only after the last byte, when the data has already gone out. A
  // caller learns of the mismatch from the result, not from the number of bytes received.
  EXPECT_EQ(got, c.data);
  EXPECT_EQ(unzip_->errorText(),
            formatString("Unzip, CRC mismatch, calculated 0x%lx, expected 0x12345678, badcrc.txt",
                         static_cast<unsigned long>(tools::crc32Of(c.data))));
}

// A memory limit refuses a member that would take more before memory is
// taken, whatever way it is packed; what fits and what goes to a socket
// are extracted as before.
TEST_F(MemberTest, AMemoryLimitRefusesLargerMembersBeforeTheirMemory) {
  // The limit is inclusive: the 300000 bytes of big-deflated.txt pass at 300000 and are refused at
  // 299999.
  const struct {
    const char* member;
    uint64_t limit;
    bool taken;
  } cases[] = {
      {"big-deflated.txt", 300000, true},
      {"big-deflated.txt", 299999, false},
      {"descriptor.html", 1000, false},
      {"big-stored.bin", 1000, true},  // mapped from the archive: no memory of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " within " + std::to_string(c.limit));
    const CentralHeader* m = zip_->findMember(c.member);
    ASSERT_TRUE(m);
    unzip_->setMemoryLimit(c.limit);
    log_.clear();
    EXPECT_EQ(unzip_->extract(zip_.get(), m, -1, -1), c.taken ? 1 : 0);
    // This tells a refusal by the limit from other failures, which also return 0.
    EXPECT_EQ(unzip_->overLimit(), !c.taken);
    if (!c.taken) {
      EXPECT_EQ(unzip_->data(), nullptr);
      EXPECT_NE(log_.text().find(std::string(c.member) + " of " + path_ + " inflates to "), std::string::npos)
          << log_.text();
    }
    int sent = 0;
    // The limit is still set here, yet descriptor.html sends all its 40000 bytes under a limit of
    // 1000.
    EXPECT_EQ(toSocket(m, &sent).size(), m->uncompressedSize);
    EXPECT_EQ(sent, 1);
  }
}

TEST_F(MemberTest, BufferIsReusedForSmallerMembers) {
  ASSERT_EQ(unzip_->extract(zip_.get(), zip_->findMember("big-deflated.txt"), -1, -1), 1);
  const unsigned char* first = unzip_->data();
  ASSERT_EQ(unzip_->extract(zip_.get(), zip_->findMember("deflated.html"), -1, -1), 1);
  // The same address shows that the smaller member was written over the larger one. A pointer kept
  // from an earlier extraction therefore doesn't keep the earlier bytes.
  EXPECT_EQ(unzip_->data(), first);
  // The size follows the current member, not the 300000 bytes the buffer was grown for.
  EXPECT_EQ(unzip_->dataSize(), cases_[1].data.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip_->data()), unzip_->dataSize()), cases_[1].data);
}

TEST_F(MemberTest, ReplacedArchiveIsNotReadThroughOldOffsets) {
  // The daemon's own writers replace archives by rename: the registered
  // structure must then refuse, not read the new file with old offsets.
  ZipWriter w;
  w.add("stored.txt", "other content", 0);
  ASSERT_TRUE(w.write(path_));
  // The lookup still succeeds, as it uses the directory read in SetUp; the refusal comes when the
  // extraction opens the path and finds another file.
  EXPECT_EQ(unzip_->extract(zip_.get(), zip_->findMember("stored.txt"), -1, -1), 0);
  EXPECT_EQ(log_.count("Failed to open ZIP file, changed since it was read '" + path_ + "'"), 1u) << log_.text();
}

TEST(UnzipTest, InvalidArgumentsAndMapBounds) {
  LogCapture log;
  auto unzip = NewUnzip(16);
  ASSERT_TRUE(unzip);
  unzip->setLogFunction(log.function());
  EXPECT_EQ(unzip->dataSize(), 0u);
  EXPECT_EQ(unzip->extract(nullptr, nullptr, -1, -1), 0);
  EXPECT_EQ(log.count("Invalid arguments given to unzip"), 1u);

  test::TempDir dir;
  ZipWriter w;
  w.add("a.txt", "hello", 0);
  ASSERT_TRUE(w.write(dir.file("a.zip")));
  auto zip = NewZipFile(dir.file("a.zip"), 0, log.function());
  ASSERT_TRUE(zip);
  int fd = zip->open();
  ASSERT_GE(fd, 0);
  // Three bytes from two before the end would reach one byte past the file, so the range is
  // refused. The next call covers the file exactly and is accepted.
  EXPECT_EQ(unzip->mapData(fd, zip->fileSize - 2, 3, *zip), 0);
  EXPECT_EQ(unzip->mapData(fd, 0, zip->fileSize, *zip), 1);
  // The first local header stands at offset 0, so a mapping of the whole file begins with its
  // signature.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), 4), std::string("PK\x03\x04"));
  zip->close(fd);
  EXPECT_EQ(zip->readLocalHeader(nullptr, -1), nullptr);
  EXPECT_EQ(log.count("Invalid arguments to readLocalHeader"), 1u);
}

}  // namespace
}  // namespace kivo::daemon
