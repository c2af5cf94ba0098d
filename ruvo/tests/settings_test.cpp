// Files and the two settings-file formats, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ruvo/desktop.h"
#include "ruvo/file.h"
#include "ruvo/fuzz/settingsfuzz.h"
#include "ruvo/proplist.h"
#include "tests/support/testsupport.h"

namespace {

using kivo::test::readFile;
using kivo::test::TempDir;
using kivo::test::writeFile;

// Built from numbers because a string literal passed as a C string would stop at its first zero
// byte.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

// Low byte first: 0x0102 becomes 02 01.
std::string le16(unsigned v) { return bytes({int(v & 0xFF), int(v >> 8 & 0xFF)}); }
// The low half comes first as well, so 0x11223344 becomes 44 33 22 11.
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Header of the desktop file "KVO"/"LAYOUT" version 3 with a block of size n.
std::string deskHeader(unsigned n, const std::string& name = "LAYOUT") {
  // The name is stored with its length and padded with zeros to 8 bytes. It must not be longer
  // than 8 here, or the unsigned subtraction would wrap. The whole header is 3 + 1 + 8 + 2 + 2 =
  // 16 bytes.
  std::string h = "KVO" + bytes({int(name.size())}) + name + std::string(8 - name.size(), '\0');
  return h + le16(3) + le16(n);
}

TEST(DeskTopFile, WrittenByteForByte) {
  TempDir dir;
  TDeskTop d("KVO", "LAYOUT", 3);
  ASSERT_EQ(d.Put(1, "ab", 2), 1);
  ASSERT_EQ(d.Put(7, "\x01\x02\x03\x04", 4), 1);
  ASSERT_EQ(d.Write(dir.file("d").c_str()), 0);
  // An item's size includes its own four bytes of key and size, so "ab" is stored with 6. The
  // block is 6 + 8 + 2 for the end mark, which makes the 16 in the header.
  std::string block = le16(1) + le16(6) + "ab" + le16(7) + le16(8) + bytes({1, 2, 3, 4}) + le16(0);
  EXPECT_EQ(readFile(dir.file("d")), deskHeader(16) + block);

  TDeskTop back("KVO", "LAYOUT", 3);
  ASSERT_EQ(back.Read(dir.file("d").c_str(), 0), 0);
  char buf[8] = {};
  EXPECT_EQ(back.Get(7, nullptr, 0), 4u) << "no buffer: the data length";
  // A buffer smaller than the item gets the first bytes only, and the result is the number copied.
  EXPECT_EQ(back.Get(7, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), bytes({1, 2}));
  EXPECT_EQ(back.Get(1, buf, 0), 2u) << "size 0 copies the whole item";
  EXPECT_EQ(back.Get(9, buf, 0), 0u);
}

TEST(DeskTopFile, EmptyBlockAndLongName) {
  TempDir dir;
  TDeskTop d("KVOX", "LONGNAME1", 1);  // tag and name are cut to 3 and 8
  ASSERT_EQ(d.Write(dir.file("d").c_str()), 0);
  // A block without items still holds the two-byte end mark, so its stored size is 2 and not 0.
  EXPECT_EQ(readFile(dir.file("d")), "KVO" + bytes({8}) + "LONGNAME" + le16(1) + le16(2) + le16(0));
}

TEST(DeskTopFile, HeaderMustMatch) {
  TempDir dir;
  TDeskTop written("KVO", "SETTING1", 2);
  ASSERT_EQ(written.Put(5, "KVX", 3), 1);
  ASSERT_EQ(written.Write(dir.file("d").c_str()), 0);
  // The file has version 2. A minimum of 0 accepts only the reader's own version; otherwise the
  // file must lie between the minimum and the reader's version, so 3 with minimum 2 reads it and 3
  // with minimum 3 does not. Result 11 means the header does not match.
  struct {
    const char* tag;
    const char* name;
    UINT version, minVersion;
    int result;
  } cases[] = {
      {"KVO", "SETTING1", 2, 0, 0},  {"KVO", "SETTING2", 2, 0, 11},  // the last character differs
      {"KVO", "SETTING", 2, 0, 11},  {"KVX", "SETTING1", 2, 0, 11},  {"KVO", "SETTING1", 3, 0, 11},  // 0: own version only
      {"KVO", "SETTING1", 3, 2, 0},  {"KVO", "SETTING1", 3, 3, 11}, {"KVO", "SETTING1", 1, 1, 11},  // newer file
      {"KVO", "SETTING1x", 2, 0, 0},  // the name kept to 8 characters
  };
  for (auto& c : cases) {
    TDeskTop d(c.tag, c.name, c.version);
    EXPECT_EQ(d.Read(dir.file("d").c_str(), c.minVersion), c.result) << c.tag << " " << c.name << " " << c.version;
    // A refused file leaves nothing to get, while an accepted one gives the 3 bytes stored under
    // key 5.
    EXPECT_EQ(d.Get(5, nullptr, 0), c.result ? 0u : 3u);
  }
  TDeskTop d("KVO", "SETTING1", 2);
  // A missing file has its own result, 2, apart from the 11 of a wrong header.
  EXPECT_EQ(d.Read(dir.file("missing").c_str(), 0), 2);
}

TEST(DeskTopFile, PutKeepsOrderAndRemoves) {
  TDeskTop d("KVO", "ORDER", 1);
  d.Put(1, "a", 1);
  d.Put(2, "bb", 2);
  d.Put(3, "ccc", 3);
  // Built anew at each call, since a Put that changes a size may replace the block; the count
  // includes the end mark.
  auto block = [&] { return std::string(reinterpret_cast<char*>(d.pData), d.hdr.cbData); };
  std::string one = le16(1) + le16(5) + "a", two = le16(2) + le16(6) + "bb", three = le16(3) + le16(7) + "ccc";
  EXPECT_EQ(block(), one + two + three + le16(0));
  d.Put(2, "BBBB", 4);  // a new size: rebuilt in place of the old item
  EXPECT_EQ(block(), one + le16(2) + le16(8) + "BBBB" + three + le16(0));
  d.Put(1, "z", 1);  // the same size: overwritten
  EXPECT_EQ(block(), le16(1) + le16(5) + "z" + le16(2) + le16(8) + "BBBB" + three + le16(0));
  d.Put(2, "x", 0);  // size 0 removes
  EXPECT_EQ(block(), le16(1) + le16(5) + "z" + three + le16(0));
  d.Put(3, nullptr, 3);  // so does no data
  d.Put(9, nullptr, 0);  // removing an absent key changes nothing
  EXPECT_EQ(block(), le16(1) + le16(5) + "z" + le16(0));
  EXPECT_EQ(d.Put(0, "end", 3), 0) << "key 0 is the end mark";
  // The item alone would be 65531 + 4 = 65535 bytes and just fit its 16-bit size. The 7 bytes
  // already in the block push the total over, and the refused Put must leave them as they were.
  std::string big(65531, 'k');
  EXPECT_EQ(d.Put(4, big.data(), UINT(big.size())), 0) << "the block would outgrow 16 bits";
  EXPECT_EQ(block(), le16(1) + le16(5) + "z" + le16(0));
}

// Damaged blocks fail like a short read and leave no block; none hangs.
TEST(DeskTopFile, HostileBlocksRefused) {
  TempDir dir;
  // Every block here has a valid file header before it, so a refusal comes from the block itself.
  // The declared size of 40 promises more than the 8 bytes that follow.
  struct {
    const char* what;
    std::string block;
    int declared;  // -1: the block's length
  } cases[] = {
      {"item size 0", le16(1) + le16(0) + le16(0), -1},
      {"item size 2", le16(1) + le16(2) + le16(0), -1},
      {"item past the block", le16(1) + le16(40) + "ab" + le16(0), -1},
      {"item over the end mark", le16(1) + le16(6) + "ab", -1},
      {"no end mark", le16(1) + le16(6) + "ab" + le16(2) + le16(4), -1},
      {"a block of one byte", bytes({0}), -1},
      {"file cut inside the block", le16(1) + le16(6) + "ab" + le16(0), 40},
      {"key without size", le16(1), -1},
  };
  for (auto& c : cases) {
    unsigned n = c.declared < 0 ? unsigned(c.block.size()) : unsigned(c.declared);
    ASSERT_TRUE(writeFile(dir.file("d"), deskHeader(n) + c.block));
    TDeskTop d("KVO", "LAYOUT", 3);
    EXPECT_EQ(d.Read(dir.file("d").c_str(), 0), 12) << c.what;
    EXPECT_EQ(d.pData, nullptr) << c.what;
    EXPECT_EQ(d.Get(1, nullptr, 0), 0u) << c.what;
    // After a failed read the object has no block at all, not even an empty one, so Put and Write
    // refuse as well.
    EXPECT_EQ(d.Put(1, "x", 1), 0) << c.what;
    EXPECT_EQ(d.Write(dir.file("out").c_str()), 1) << c.what << ": nothing to write";
  }
  // A declared size of 0 is reported apart from damage, as 8 and not 12, because even an empty
  // block needs its end mark.
  ASSERT_TRUE(writeFile(dir.file("d"), deskHeader(0)));
  TDeskTop d("KVO", "LAYOUT", 3);
  EXPECT_EQ(d.Read(dir.file("d").c_str(), 0), 8) << "an empty block";
  // Only 10 of the 16 header bytes are there.
  ASSERT_TRUE(writeFile(dir.file("d"), deskHeader(2).substr(0, 10)));
  EXPECT_EQ(d.Read(dir.file("d").c_str(), 0), 12) << "a cut header";
}

const GUID kGuid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
// The first three fields of a GUID are stored low byte first, and the last eight bytes in their
// given order.
const std::string kGuidBytes = bytes({0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6, 7, 8});

// The tag is padded to 4 bytes. The 34 is the size of this header itself: 4 + 2 + 2 + 2 + 4 + 4 +
// 16.
std::string propHeader(unsigned count, unsigned crc, unsigned user = 0x0102, const std::string& tag = "KVX") {
  return tag + std::string(4 - tag.size(), '\0') + le16(34) + le16(user) + le16(2) + le32(count) + le32(crc) +
         std::string(16, '\0');
}

TEST(PropListFile, WrittenByteForByte) {
  TempDir dir;
  TPropList p("KVX", 2);
  ASSERT_EQ(p.Set(&kGuid, 5, "abc", 3), 1);
  ASSERT_EQ(p.Set(&kGuid, 6, nullptr, 0), 1);  // empty: counted, not written
  ASSERT_EQ(p.Write(dir.file("p").c_str(), 0x0102), 1);
  // A record is the GUID, the property's id, the data size and the data. The header says 2
  // although only this one record follows, so a reader cannot rely on the count to find the end.
  std::string record = kGuidBytes + le32(5) + le32(3) + "abc";
  EXPECT_EQ(readFile(dir.file("p")), propHeader(2, 0xCADBBE3D) + record);

  TPropList back("KVX", 2);
  // Unlike the desktop file, where 0 means success, this class returns 1 for success and 0 for
  // failure.
  ASSERT_EQ(back.Read(dir.file("p").c_str(), 1), 1);
  char buf[4] = {};
  EXPECT_EQ(back.Get(&kGuid, 5, buf, 0), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(back.Get(&kGuid, 6, nullptr, 0), 0u) << "the empty property is not read back";
  EXPECT_EQ(back.Get(&kGuid, 5, buf, 2), 2u);
}

TEST(PropListFile, ReadOrderAndVersions) {
  TempDir dir;
  TPropList p("KVX", 2);
  p.Set(&kGuid, 1, "one", 3);
  p.Set(&kGuid, 2, "two", 3);
  p.Set(&kGuid, 1, "ONE!", 4);  // replaces in place
  ASSERT_EQ(p.Write(dir.file("p").c_str(), 0), 1);
  // The property set later is written first, and replacing the value of 1 does not move it.
  // Reading turns the order round again, so property 1 heads the list that is read back.
  std::string rec2 = kGuidBytes + le32(2) + le32(3) + "two", rec1 = kGuidBytes + le32(1) + le32(4) + "ONE!";
  // The checksum runs over the data of the records in file order, starting from 0xFFFFFFFF; the
  // GUIDs, ids and sizes are not part of it.
  EXPECT_EQ(readFile(dir.file("p")), propHeader(2, CalcCRC("ONE!", 4, CalcCRC("two", 3, 0xFFFFFFFF)), 0) + rec2 + rec1);
  TPropList back("KVX", 2);
  ASSERT_EQ(back.Read(dir.file("p").c_str(), 0), 1);
  ASSERT_NE(back.pFirst, nullptr);
  EXPECT_EQ(back.pFirst->uID, 1u) << "records come back in reverse order";
  struct {
    const char* tag;
    UINT version, minVersion;
    int ok;
  } cases[] = {{"KVX", 2, 0, 1}, {"KVX", 3, 2, 1}, {"KVX", 3, 3, 0}, {"KVX", 1, 0, 0}, {"KVO", 2, 0, 0}};
  for (auto& c : cases) {
    TPropList l(c.tag, c.version);
    // An entry set beforehand shows that Read empties the list even when it then refuses the file.
    l.Set(&kGuid, 9, "old", 3);
    EXPECT_EQ(l.Read(dir.file("p").c_str(), c.minVersion), c.ok) << c.tag << c.version << c.minVersion;
    EXPECT_EQ(l.Get(&kGuid, 9, nullptr, 0), 0u) << "the old list is gone either way";
  }
}

TEST(PropListFile, DamagedFilesReadEmpty) {
  TempDir dir;
  std::string rec = kGuidBytes + le32(5) + le32(3) + "abc";
  std::string good = propHeader(1, 0xCADBBE3D) + rec;
  // Each damaged file differs from the sound one in a single respect. A size of 4 with three bytes
  // left must fail just like 0xFFFFFFFF, where adding the size to a 32-bit offset could wrap
  // round.
  struct {
    const char* what;
    std::string file;
    int ok;
  } cases[] = {
      {"sound", good, 1},
      {"ends exactly after a record", good, 1},
      {"a flipped data byte", propHeader(1, 0xCADBBE3D) + kGuidBytes + le32(5) + le32(3) + "abd", 0},
      {"cut inside the data", good.substr(0, good.size() - 1), 0},
      {"a size of 0xFFFFFFFF", propHeader(1, 0xCADBBE3D) + kGuidBytes + le32(5) + le32(0xFFFFFFFF) + "abc", 0},
      {"a size past the file", propHeader(1, 0xCADBBE3D) + kGuidBytes + le32(5) + le32(4) + "abc", 0},
      {"a wrong header size", good.substr(0, 4) + le16(33) + good.substr(6), 0},
      {"a cut header", good.substr(0, 20), 0},
      {"a wrong CRC", propHeader(1, 0x352441C2) + rec, 0},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(writeFile(dir.file("p"), c.file));
    TPropList l("KVX", 2);
    EXPECT_EQ(l.Read(dir.file("p").c_str(), 0), c.ok) << c.what;
    // A file that fails must leave no half-read list behind.
    EXPECT_EQ(l.pFirst != nullptr, c.ok == 1) << c.what;
  }
  TPropList l("KVX", 2);
  EXPECT_EQ(l.Read(dir.file("missing").c_str(), 0), 0);
  l.Set(&kGuid, 1, "x", 1);
  EXPECT_EQ(l.Write((dir.path() + "/no/such/folder/p").c_str(), 0), 0);
}

TEST(PropListFile, CalcCRC) {
  // The usual CRC-32 flips all bits at the end and gives 0x352441C2 for "abc"; this function
  // returns the value before that step. That is why the flipped value serves as the wrong CRC in
  // the test of damaged files.
  EXPECT_EQ(CalcCRC("abc", 3, 0xFFFFFFFF), 0xCADBBE3Du);
  EXPECT_EQ(CalcCRC("c", 1, CalcCRC("ab", 2, 0xFFFFFFFF)), 0xCADBBE3Du) << "runs on";
  // With no data the starting value comes back unchanged, which is what lets a sum be carried
  // across several pieces.
  EXPECT_EQ(CalcCRC("", 0, 0x12345678), 0x12345678u);
}

TEST(TextFile, LinesTrimAndOverflow) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("t"), "KVO-100 first line  \t\r\n\n   \r\nshort\nno end"));
  TTextFile f;
  ASSERT_EQ(f.Open(dir.file("t").c_str()), 0);
  EXPECT_EQ(f.Open(dir.file("t").c_str()), 1) << "already open";
  char buf[8];
  // Eight bytes hold seven characters and the NUL. The rest of the line is not dropped: the
  // overflow flag is set and the next read goes on from there.
  EXPECT_EQ(f.ReadLn(buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "KVO-100");
  EXPECT_EQ(f.OverFlow(), 1);
  char big[64];
  // Only the end of the line is trimmed; the leading blank stays and makes 11.
  EXPECT_EQ(f.ReadLn(big, sizeof big), 11);
  EXPECT_STREQ(big, " first line") << "the rest of the line, trimmed";
  EXPECT_EQ(f.OverFlow(), 0);
  EXPECT_EQ(f.ReadLn(big, sizeof big), 0) << "an empty line";
  EXPECT_EQ(f.ReadLn(big, sizeof big), 0) << "blanks, trimmed";
  EXPECT_EQ(f.ReadLn(big, sizeof big), 5);
  EXPECT_EQ(f.ReadLn(big, sizeof big), 6);
  EXPECT_EQ(f.OverFlow(), 0) << "the end of the file ends the line";
  // The end of the file gives -1, since 0 already stands for an empty line.
  EXPECT_EQ(f.ReadLn(big, sizeof big), -1);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(f.ReadLn(big, sizeof big), -1);
  EXPECT_EQ(f.Open(dir.file("missing").c_str()), 2);

  TTextFile untrimmed(0, 0);
  ASSERT_EQ(untrimmed.Open(dir.file("t").c_str()), 0);
  // The text has 18 characters, then two blanks and a tab, which makes 21. The carriage return is
  // not counted even without trimming.
  EXPECT_EQ(untrimmed.ReadLn(big, sizeof big), 21);
}

TEST(TextFile, WritingModes) {
  TempDir dir;
  {
    // The inner block ends this object before the file is opened again for appending.
    TTextFile text;
    ASSERT_EQ(text.Create(dir.file("t").c_str()), 0);
    // The count includes the line end, one byte in this mode.
    EXPECT_EQ(text.WriteLn("KVX"), 4);
    EXPECT_EQ(text.Write("a"), 1);
    EXPECT_EQ(text.WriteFrm("%d-%s", 7, "b"), 3);
    EXPECT_EQ(text.Flush(), 1);
    // 4 bytes from the line, 1 from "a" and 3 from "7-b".
    EXPECT_EQ(text.Length(), 8);
  }
  TTextFile raw(1, 1);
  ASSERT_EQ(raw.Append(dir.file("t").c_str()), 0);
  // In this mode a line end is two bytes, the line feed before the carriage return, so "ABC"
  // counts 5.
  EXPECT_EQ(raw.WriteLn("ABC"), 5);
  raw.Close();
  EXPECT_EQ(readFile(dir.file("t")), "KVX\na7-bABC\n\r");
  // An object with no open file: writing and asking for the length give -1, while Flush gives 0.
  TTextFile none;
  EXPECT_EQ(none.WriteLn("x"), -1);
  EXPECT_EQ(none.Write("x"), -1);
  EXPECT_EQ(none.Length(), -1);
  EXPECT_EQ(none.Flush(), 0);
}

TEST(BinaryFile, BufferedReadsAllOrNothing) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("b"), "0123456789ABCDEF"));
  // The small buffer forces a refill: after 4 of its 6 bytes are taken, a read of 5 needs 2 from
  // this filling and 3 from the next.
  TBufFile f(6);
  ASSERT_EQ(f.Open(dir.file("b").c_str(), 0), 0);
  char out[8] = {};
  EXPECT_EQ(f.Read(out, 4), 4u);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(f.Read(out, 5), 5u) << "refills across the buffer's end";
  EXPECT_EQ(std::string(out, 5), "45678");
  EXPECT_EQ(f.Position(), 9);
  // A refused read does not move the position, so the following read still starts at byte 9.
  EXPECT_EQ(f.Read(out, 7), 0u) << "larger than the buffer";
  EXPECT_EQ(f.Read(out, 6), 6u);
  EXPECT_EQ(std::string(out, 6), "9ABCDE");
  // Position 15 of 16: one byte is left, so asking for two gives none, and asking for one then
  // gives the last.
  EXPECT_EQ(f.Read(out, 2), 0u) << "more than is left";
  EXPECT_EQ(f.Read(out, 1), 1u);
  EXPECT_EQ(out[0], 'F');

  TFile t;
  EXPECT_EQ(t.Open(dir.file("missing").c_str(), 0), 2);
  EXPECT_EQ(t.iError, 2);
  ASSERT_EQ(t.Create(dir.file("c").c_str(), 1), 0);
  EXPECT_EQ(t.bReadOnly, 0);
  EXPECT_EQ(t.Write("KVO", 3), 3u);
  EXPECT_EQ(t.Length(), 3);
  EXPECT_EQ(t.Seek(1, 0), 1);
  // A plain file returns what there is: from position 1 of 3 a read of 8 gives 2 bytes, where the
  // buffered class would give none.
  EXPECT_EQ(t.Read(out, 8), 2u);
  EXPECT_EQ(t.Position(), 3);
  EXPECT_EQ(t.Close(), 1);
  // Asking for a read-only file at creation did not hinder the writing above; the permission is
  // checked after the file is closed.
  struct stat st;
  ASSERT_EQ(stat(dir.file("c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the read-only bit";
}

// The fuzz target's seed corpus runs in every build, with or without libFuzzer.
TEST(SettingsFuzz, SeedCorpusReplays) {
  const std::filesystem::path corpus = std::filesystem::path(KIVO_SOURCE_DIR) / "ruvo/fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::string data = readFile(entry.path().string());
    EXPECT_EQ(fuzzSettingsOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0) << entry.path();
    ++files;
  }
  // Guards against an empty or nearly empty folder, with which the loop would pass without testing
  // much.
  EXPECT_GE(files, 5);
}

}  // namespace
