// Reading whole archives: the end record, the central directory, the
// comments, and the folder index of libraries of pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <map>

#include "daemon/archive/tests/ziptestutil.h"

namespace kivo::daemon {
namespace {

using tools::ZipEntry;
using tools::ZipImage;
using tools::ZipWriter;

// Builds small archives in memory with ZipWriter, damages some by overwriting bytes at known
// offsets, and checks what NewZipFile makes of them once they are on disk. The first test runs the
// table from archiveCases through expectReadOrRefused, which compares the member count or the
// exact error line. Later tests look at the object itself: comment, library number, categories,
// member search and folders. Where INDEXONLY is passed to an archive without an index, the reader
// rewrites the file, so the steps of that test depend on their order. The last test changes the
// file underneath an object that holds it open.
std::string withComment(size_t length) {
  ZipWriter w;
  w.add("a.txt", "alpha", 0);
  // The prefix is 28 characters long and the loop pads it to exactly length, so a smaller length
  // would still give 28.
  w.archiveComment = "Library [1553-KVO 110 02/1] ";
  while (w.archiveComment.size() < length) w.archiveComment += 'c';
  return w.build().bytes;
}

// Overwrites in place: as long as the new bytes fit before the end, the size stays the same and
// the offsets recorded in the ZipImage remain valid. The string is taken by value, so the caller's
// copy can serve for the next case.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

// A case with ok set is checked for its member count and its message is ignored; a refused one is
// checked for its message alone, which must then contain %s.
struct ArchiveCase {
  const char* label;
  std::string bytes;
  bool ok;
  std::string message;  // %s: the path
  size_t members;
};

std::vector<ArchiveCase> archiveCases() {
  ZipImage two;
  {
    ZipWriter w;
    w.add("one.txt", "first", 0);
    w.add("two.txt", "second", 8);
    two = w.build();
  }
  std::string bytes = two.bytes;
  // An archive without members is just the 22-byte end record; cutting off one byte gives the "too
  // small" case.
  std::string emptyZip = ZipWriter().build().bytes;

  // A fake end record inside the archive comment, and one inside member data.
  ZipWriter fakeInComment;
  fakeInComment.add("a.txt", "alpha", 0);
  // The signature, 16 zero bytes and the characters "[D" fill the 22 bytes of an end record. Its
  // comment length would then be 0x445B, or 17499, while only four characters follow.
  fakeInComment.archiveComment = std::string("x PK\x05\x06", 6) + std::string(16, '\0') + "[DE/1]";
  ZipWriter fakeInData;
  // This fake is a complete end record of an empty archive with comment length 0, yet the rest of
  // the real archive follows it.
  fakeInData.add("fake.bin", std::string("PK\x05\x06", 4) + std::string(18, '\0'), 0);

  // Turns the signature bytes PK into PX. The message prints the four bytes in file order, so 50
  // 58 01 02 appears as 0x50580102.
  std::string badSignature = patched(bytes, two.centralOffsets[1], "PX");
  std::string offsetBeyond = bytes;
  // Bytes 16 to 19 of the end record hold the directory offset, lowest byte first. Setting the
  // last one to 0x7F adds 0x7F000000 to the true offset, the sum the expected message prints.
  offsetBeyond[two.endRecord + 19] = '\x7f';
  // The name length is the two-byte field at offset 28 of a central header.
  std::string zeroName = patched(bytes, two.centralOffsets[0] + 28, std::string(2, '\0'));
  // Offset 10 holds the total number of entries. Claiming 3 where there are 2 makes the reader
  // look for a third header when the directory is used up, hence "read only 0 bytes".
  std::string tooManyEntries = patched(bytes, two.endRecord + 10, std::string("\x03\x00", 2));
  // Offset 32 is the length of the member comment, set here to 64. With the 7 characters of
  // two.txt that makes 71, while the whole last record has 46 fixed bytes and the name, 53 in all.
  std::string trailerTooLong = patched(bytes, two.centralOffsets[1] + 32, std::string("\x40\x00", 2));
  // 200 entries that all name the first local header; the second member's
  // header placed inside the first one's data.
  ZipImage many;
  {
    ZipWriter w;
    for (int i = 0; i < 200; ++i) w.add(formatString("p%03d.html", i), "<p>page</p>", 0);
    many = w.build();
  }
  std::string oneHeader = many.bytes;
  // Offset 42 of a central header is the position of its local header. The names stay different,
  // so only a comparison of positions can reveal that the entries share their data.
  for (size_t at : many.centralOffsets) oneHeader = patched(oneHeader, at + 42, std::string(4, '\0'));
  std::string inside = bytes;
  // The first member takes at least 30 header bytes, 7 for its name and 5 of data, 42 together, so
  // a second header at byte 33 lies within it. One byte is enough to patch because both positions
  // are below 256.
  inside[two.centralOffsets[1] + 42] = static_cast<char>(two.localOffsets[0] + 33);

  // Taken together, the two fake records and the trailing bytes expect one rule: an end record
  // counts only if its comment reaches exactly to the end of the file. The last case is the
  // counterpart of the overlap cases, with the same 200 members at their true positions.
  return {
      {"comment of 1010 bytes", withComment(1010), true, "", 1},
      {"comment of 2000 bytes", withComment(2000), false, "File %s, read only 1023 bytes", 0},
      {"empty zip of 22 bytes", emptyZip, true, "", 0},
      {"21 bytes", emptyZip.substr(0, 21), false, "File %s too small, 21", 0},
      {"text file", "This is a plain text file that only has the extension of a library.\n", false,
       "File %s, cannot find start of CentralEnd header, offset 0", 0},
      {"fake end record in comment", fakeInComment.build().bytes, true, "", 1},
      {"fake end record in data", fakeInData.build().bytes, true, "", 1},
      {"trailing bytes after the end record", bytes + "junk", false,
       "File %s, cannot find start of CentralEnd header, offset 0", 0},
      {"central signature", badSignature, false,
       "File %s, CentralDirectory signature mismatch 0x50580102, ZIP file corrupt", 0},
      {"central offset beyond the file", offsetBeyond, false,
       "File %s, invalid centralStartOffset " + std::to_string(0x7F000000u + two.centralStart), 0},
      {"zero-length name", zeroName, false, "File %s, CentralHeader indicates 0 length filename, ZIP file corrupt",
       0},
      {"more entries than records", tooManyEntries, false, "File %s, read only 0 bytes of CentralHeader", 0},
      {"variable part past the directory", trailerTooLong, false,
       "File %s, CentralHeader trailer too long (71), only have 53", 0},
      {"200 entries of one local header", oneHeader, false,
       "File %s, members p000.html and p001.html overlap, ZIP file corrupt", 0},
      {"a local header inside another member's data", inside, false,
       "File %s, members one.txt and two.txt overlap, ZIP file corrupt", 0},
      {"200 members apart", many.bytes, true, "", 200},
  };
}

// Each case overwrites the same path. A fatal assertion inside expectReadOrRefused leaves only
// that helper, so the remaining cases still run, and the trace label tells which one failed.
TEST(ZipStructureTest, ArchivesAreReadOrRefusedWithTheirMessage) {
  test::TempDir dir;
  for (const ArchiveCase& c : archiveCases()) {
    SCOPED_TRACE(c.label);
    std::string path = dir.file("lib.kvo");
    ASSERT_TRUE(tools::ZipWriter::writeBytes(path, c.bytes));
    expectReadOrRefused(path, c.ok, c.members, c.message);
  }
}

TEST(ZipStructureTest, MissingFileIsReported) {
  test::TempDir dir;
  LogCapture log;
  EXPECT_FALSE(NewZipFile(dir.file("none.kvo"), 0, log.function()));
  EXPECT_EQ(log.count("File " + dir.file("none.kvo") + ", stat failed, No such file or directory"), 1u) << log.text();
}

TEST(ZipStructureTest, FakeEndRecordsDoNotHideTheRealOne) {
  test::TempDir dir;
  ZipWriter w;
  w.add("a.txt", "alpha", 0);
  // Here the fake's comment length would come from " [", which is 0x5B20 or 23328. The library
  // number stands behind the zero bytes, so it is found only if the comment is not cut at the
  // first of them.
  w.archiveComment = std::string("x PK\x05\x06", 6) + std::string(16, '\0') + " [de/1553-kvo 1]";
  ASSERT_TRUE(w.write(dir.file("c.zip")));
  auto zip = NewZipFile(dir.file("c.zip"), 0);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->comment, w.archiveComment);
  EXPECT_EQ(zip->libraryNumber, "DE/1553-KVO1");
}

struct CommentCase {
  std::string comment;
  std::string number;
  std::string language;
  bool hidden;
};

// The number is the text in the last pair of brackets, without spaces and in capitals:
// "de/1553-kvo 110 01/1 " becomes DE/1553-KVO11001/1. The DE before the first slash is the
// language; digits there, nothing there or no slash at all give EN. Of these cases only the number
// starting with two slashes is hidden.
TEST(ZipStructureTest, LibraryNumberLanguageAndHiddenFromTheArchiveComment) {
  test::TempDir dir;
  std::vector<CommentCase> cases = {
      {"  Operations Manual [de/1553-kvo 110 01/1 ]", "DE/1553-KVO11001/1", "DE", false},
      {"Installation Guide [1/1553-KVO 110 02/1]", "1/1553-KVO11002/1", "EN", false},
      {"Hidden [//SYS-1]", "//SYS-1", "EN", true},
      {"Two [first] pairs [second 2]", "SECOND2", "EN", false},
      {"No number at all", "", "EN", false},
      {"", "", "EN", false},
      {"Digits [12/ABC]", "12/ABC", "EN", false},
  };
  for (const CommentCase& c : cases) {
    SCOPED_TRACE(c.comment);
    ZipWriter w;
    w.add("a.txt", "alpha", 0);
    w.archiveComment = c.comment;
    ASSERT_TRUE(w.write(dir.file("n.zip")));
    auto zip = NewZipFile(dir.file("n.zip"), 0);
    ASSERT_TRUE(zip);
    // Leading spaces are expected to be gone. For an empty comment find_first_not_of returns npos,
    // with which substr would throw, so the size is used and the result is "".
    EXPECT_EQ(zip->comment, c.comment.substr(c.comment.find_first_not_of(' ') == std::string::npos
                                                 ? c.comment.size()
                                                 : c.comment.find_first_not_of(' ')));
    EXPECT_EQ(zip->libraryNumber, c.number);
    EXPECT_EQ(zip->languageCode, c.language);
    EXPECT_EQ(zip->hidden(), c.hidden);
  }
}

TEST(ZipStructureTest, CategoriesAndCodeFromMemberComments) {
  // The code is made of the first letters of the first two words after "INFO:", with their case
  // kept and extra spaces skipped, so "spaced   words" gives sw. A single word, another prefix, an
  // empty comment or a member name in capitals leaves it at 00.
  struct Case {
    std::string versionName, versionComment, code;
  };
  std::vector<Case> cases = {
      {"kvoversion.txt", "INFO: Customer Documentation R2B", "CD"},
      {"kvoversion.txt", "INFO:  spaced   words", "sw"},
      {"KVOVERSION.TXT", "INFO: Customer Documentation", "00"},
      {"kvoversion.txt", "", "00"},
      {"kvoversion.txt", "INFO: One", "00"},
      {"kvoversion.txt", "NOTE: Customer Documentation", "00"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versionName + " / " + c.versionComment);
    ZipWriter w;
    w.add("safety.html", "<html></html>", 8, "CAT:\"Safety\" rest");
    w.add("plain.html", "<html></html>", 8, "no category here");
    // Differs from a valid category in two ways, the space after the colon and the missing closing
    // quote, and has to leave the category empty.
    w.add("broken.html", "<html></html>", 8, "CAT: \"unclosed");
    w.add(c.versionName, "R2B\n", 0, c.versionComment);
    ASSERT_TRUE(w.write(dir.file("c.zip")));
    auto zip = NewZipFile(dir.file("c.zip"), 0);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->findMember("safety.html")->category, "Safety");
    EXPECT_EQ(zip->findMember("safety.html")->comment, "CAT:\"Safety\" rest");
    EXPECT_EQ(zip->findMember("plain.html")->category, "");
    EXPECT_EQ(zip->findMember("broken.html")->category, "");
    EXPECT_EQ(zip->code, c.code);
  }
}

TEST(ZipStructureTest, FindMemberByNameAndPattern) {
  test::TempDir dir;
  ZipWriter w;
  for (const char* name : {"Index.html", "a.html", "b.HTML", "chapter1.html", "chapter2.html", "img/logo.gif"})
    w.add(name, "x", 0);
  ASSERT_TRUE(w.write(dir.file("f.zip")));

  auto exact = NewZipFile(dir.file("f.zip"), 0);
  ASSERT_TRUE(exact);
  EXPECT_TRUE(exact->findMember("Index.html"));
  EXPECT_FALSE(exact->findMember("index.html"));
  // A star in the name makes it a pattern. Passing the previous hit as second argument continues
  // behind it, so the search moves from chapter1.html to chapter2.html and then ends with null.
  const CentralHeader* c1 = exact->findMember("c*.html");
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->name, "chapter1.html");
  const CentralHeader* c2 = exact->findMember("c*.html", c1);
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->name, "chapter2.html");
  EXPECT_FALSE(exact->findMember("c*.html", c2));
  // Patterns respect case as well: chapter1.html and chapter2.html come after b.HTML but do not
  // match.
  EXPECT_FALSE(exact->findMember("*.HTML", exact->findMember("b.HTML")));
  EXPECT_EQ(exact->nextMember(exact->firstMember())->name, "a.html");

  auto folded = NewZipFile(dir.file("f.zip"), FOLDNAMES);
  ASSERT_TRUE(folded);
  // FOLDNAMES puts the stored names in lower case, not just the comparison, and the name or
  // pattern searched for is folded too.
  EXPECT_EQ(folded->firstMember()->name, "index.html");
  EXPECT_TRUE(folded->findMember("INDEX.HTML"));
  EXPECT_EQ(folded->findMember("B*")->name, "b.html");
}

// A name that occurs more than once (an archive appended to, or names that
// differ only in case under FOLDNAMES) is found member by member, in
// directory order, from the one after `after`.
TEST(ZipStructureTest, FindMemberWalksRepeatedNamesInOrder) {
  test::TempDir dir;
  ZipWriter w;
  // The positions matter below: page.html is at 0 and 3, Page.html at 2, PAGE.HTML at 5, and
  // other.html at 1 separates the first hit from the rest.
  for (const char* name : {"page.html", "other.html", "Page.html", "page.html", "last.html", "PAGE.HTML"})
    w.add(name, "x", 0);
  ASSERT_TRUE(w.write(dir.file("f.zip")));
  struct Case {
    unsigned flags;
    const char* name;
    std::vector<size_t> found;  // member positions, in order
  };
  const Case cases[] = {
      {0, "page.html", {0, 3}},
      {0, "PAGE.HTML", {5}},
      {0, "missing.html", {}},
      {FOLDNAMES, "page.html", {0, 2, 3, 5}},
      {FOLDNAMES, "PaGe.HtMl", {0, 2, 3, 5}},
      {FOLDNAMES, "LAST.html", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto zip = NewZipFile(dir.file("f.zip"), c.flags);
    ASSERT_TRUE(zip);
    std::vector<size_t> found;
    // The loop ends only because each search starts behind the member it is given; returning that
    // same member again would run forever.
    for (const CentralHeader* m = zip->findMember(c.name); m; m = zip->findMember(c.name, m)) found.push_back(m->index);
    EXPECT_EQ(found, c.found);
    // Resuming after a member of another name starts behind that member.
    const CentralHeader* after = zip->findMember("other.html");
    if (!after) after = zip->findMember("OTHER.HTML");
    ASSERT_TRUE(after);
    const CentralHeader* next = zip->findMember(c.name, after);
    // other.html is member 1, so the next hit is the first listed position above 1: 3 for
    // page.html without folding, 2 with it. The lists are in ascending order, which lets find_if
    // pick the nearest.
    auto expected = std::find_if(c.found.begin(), c.found.end(), [](size_t i) { return i > 1; });
    if (expected == c.found.end()) {
      EXPECT_FALSE(next);
    } else {
      ASSERT_TRUE(next);
      EXPECT_EQ(next->index, *expected);
    }
  }
}

// h_N.html pages list the members of folder N; other members follow their
// page by name.
TEST(ZipStructureTest, FolderIndexBuiltFromPages) {
  test::TempDir dir;
  ZipWriter w;
  w.add("index.html", "<html>start</html>", 8);
  w.add("h_1.html",
        "<TABLE>\n<TR><TD valign=top nowrap><a href=\"voz:/kivo?FN=intro.en.html\">Intro</a></TD></TR>\n</TABLE>\n", 8);
  // Only the first two rows have the cell form that counts as a folder entry, so other.html stays
  // in folder 0. h_1.html is linked here as well but keeps folder 1 from its own name.
  w.add("h_12.html",
        "<TR><TD valign=top nowrap><A HREF=\"voz:/kivo?FN=doc.en.html\">Doc</A></TD></TR>\n"
        "<TR><TD valign=top nowrap><A HREF=\"voz:/kivo?FN=h_1.html\">Up</A></TD></TR>\n"
        "<TR><TD><A HREF=\"voz:/kivo?FN=other.html\">not a folder row</A></TD></TR>\n",
        0);
  // This page has no number in its name, yet both it and the hist.en.html it links to are expected
  // in folder 12.
  w.add("history.html", "<TR><TD valign=top nowrap><a href=\"?FN=hist.en.html\">H</a></TD></TR>\n", 8);
  w.add("intro.en.html", "intro", 8);
  w.add("doc.en.html", "doc", 8);
  // No page links to this member or to doc.en._.pdf; they get folder 12 because their names extend
  // that of doc.en.html.
  w.add("doc.en-3.html", "doc part 3", 8);
  w.add("doc.en._.pdf", "%PDF-1.4", 0);
  w.add("hist.en.html", "history", 8);
  w.add("other.html", "other", 8);
  w.add("kvoversion.txt", "R1A\n", 0, "INFO: Operations Manual");
  ASSERT_TRUE(w.write(dir.file("pages.kvo")));
  LogCapture log;
  auto zip = NewZipFile(dir.file("pages.kvo"), 0, log.function());
  ASSERT_TRUE(zip) << log.text();
  std::map<std::string, int> expected = {
      {"index.html", 0},   {"h_1.html", 1},     {"h_12.html", 12},    {"history.html", 12},
      {"intro.en.html", 1}, {"doc.en.html", 12}, {"doc.en-3.html", 12}, {"doc.en._.pdf", 12},
      {"hist.en.html", 12}, {"other.html", 0},   {"kvoversion.txt", 0},
  };
  for (auto& [name, folder] : expected) EXPECT_EQ(zip->findMember(name)->folder, folder) << name;
  EXPECT_EQ(zip->code, "OM");
  EXPECT_FALSE(test::fileExists(dir.file("folderindex.txt")));

  // The same archive named .zip is no library of pages: no folders.
  ASSERT_TRUE(w.write(dir.file("pages.zip")));
  auto plain = NewZipFile(dir.file("pages.zip"), 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->findMember("doc.en.html")->folder, 0);

  // With INDEXONLY the index goes into the writable archive, and the record
  // follows the rewritten file.
  const std::string path = dir.file("pages.kvo");
  // One line for each member that has a folder, in directory order. Members of folder 0, such as
  // index.html and other.html, are left out.
  const std::string index =
      "FolderID:1|File:h_1.html|\nFolderID:12|File:h_12.html|\nFolderID:12|File:history.html|\n"
      "FolderID:1|File:intro.en.html|\nFolderID:12|File:doc.en.html|\nFolderID:12|File:doc.en-3.html|\n"
      "FolderID:12|File:doc.en._.pdf|\nFolderID:12|File:hist.en.html|\n";
  LogCapture indexLog;
  auto indexed = NewZipFile(path, INDEXONLY, indexLog.function());
  ASSERT_TRUE(indexed) << indexLog.text();
  EXPECT_EQ(indexLog.count("Index file added to " + path), 1u) << indexLog.text();
  EXPECT_FALSE(test::fileExists(dir.file("folderindex.txt")));
  // An outside program reads the index and then tests the whole archive, so an error shared by our
  // own writer and reader would not stay hidden.
  EXPECT_EQ(test::run("/usr/bin/unzip", {"-p", path, "folderindex.txt"}).out, index);
  EXPECT_EQ(test::run("/usr/bin/unzip", {"-tq", path}).code, 0);
  ASSERT_TRUE(indexed->findMember("folderindex.txt"));
  EXPECT_EQ(indexed->findMember("doc.en.html")->folder, 12);
  // Adding the index rewrote the archive. Reading a local header checks that the position held in
  // the record fits the new file.
  EXPECT_TRUE(indexed->readLocalHeader(indexed->findMember("doc.en.html"), -1));
  // A second run finds the index in place and reports that instead of adding another one.
  auto again = NewZipFile(path, INDEXONLY, indexLog.function());
  ASSERT_TRUE(again);
  EXPECT_EQ(indexLog.count("Index file already exists in library " + path), 1u);
  EXPECT_EQ(again->findMember("doc.en.html")->folder, 12);
}

TEST(ZipStructureTest, FolderIndexReadFromMember) {
  test::TempDir dir;
  ZipWriter w;
  w.add("a.html", "a", 8);
  w.add("b.html", "b", 8);
  // If the pages were read, this row would put c.html in folder 3; the 0 expected below shows that
  // they were not.
  w.add("h_3.html", "<TR><TD valign=top nowrap><a href=\"?FN=c.html\">c</a></TD></TR>\n", 8);
  w.add("c.html", "c", 8);
  // The lines name b.html before a.html, the reverse of the directory, which is reported for
  // a.html although its folder is still set. gone.html is not in the archive and is reported at
  // debug level, and the noise line has no effect on the folders.
  w.add("folderindex.txt",
        "FolderID:4|File:b.html|\nFolderID:5|File:a.html|\nFolderID:6|File:gone.html|\nnoise line\n"
        "FolderID:7|File:b.html|\n",
        8);
  ASSERT_TRUE(w.write(dir.file("idx.kvo")));
  LogCapture log;
  auto zip = NewZipFile(dir.file("idx.kvo"), INDEXONLY, log.function());
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->findMember("a.html")->folder, 5);
  EXPECT_EQ(zip->findMember("b.html")->folder, 4);  // the first line wins
  EXPECT_EQ(zip->findMember("c.html")->folder, 0);  // pages are not read when an index exists
  std::string path = dir.file("idx.kvo");
  EXPECT_EQ(log.count("Missing order in " + path + "-> File:a.html|"), 1u) << log.text();
  EXPECT_EQ(log.count("Missing entry in " + path + "-> File:gone.html|"), 1u) << log.text();
  EXPECT_EQ(log.levelOf("Missing entry in " + path + "-> File:gone.html|"), kDbg);
  EXPECT_EQ(log.count("Index file already exists in library " + path), 1u);
}

}  // namespace
}  // namespace kivo::daemon

namespace kivo::daemon {
namespace {

// The archive's descriptor is opened once and kept; its check sees changes
// in place, a file renamed over the name and a removed file.
TEST(ZipStructureTest, KeptDescriptorServesUntilTheFileChanges) {
  test::TempDir dir;
  ZipWriter w;
  w.add("a.txt", "alpha", 0);
  ASSERT_TRUE(w.write(dir.file("k.zip")));
  const std::string original = test::readFile(dir.file("k.zip"));

  auto zip = NewZipFile(dir.file("k.zip"), 0);
  ASSERT_TRUE(zip);
  // checkKept has three answers: -1 when no descriptor is kept, 1 when the file is unchanged and 0
  // when it has changed.
  EXPECT_EQ(zip->checkKept(), -1);  // nothing opened yet
  int fd = zip->open();
  ASSERT_GE(fd, 0);
  // Giving the descriptor back does not close it, as the next open and the check after it expect.
  zip->close(fd);
  EXPECT_EQ(zip->open(), fd);  // the same descriptor, still open
  EXPECT_EQ(zip->checkKept(), 1);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"rewritten in place",
       [&] {
         // The appended byte changes the size, so this case does not hang on the resolution of
         // file times. The stream closes at the end of the lambda, which puts the byte in the file
         // before the check.
         std::ofstream out(dir.file("k.zip"), std::ios::binary | std::ios::app);
         out << "x";
       }},
      {"renamed over",
       [&] {
         // The replacement has the same bytes as the original, so neither size nor content can
         // give the change away.
         ASSERT_TRUE(test::writeFile(dir.file("k.new"), original));
         ASSERT_EQ(::rename(dir.file("k.new").c_str(), dir.file("k.zip").c_str()), 0);
       }},
      {"removed", [&] { ASSERT_EQ(::unlink(dir.file("k.zip").c_str()), 0); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Puts the original back before each round, so that no change affects the next, and opens a
    // fresh object whose descriptor belongs to the restored file.
    ASSERT_TRUE(test::writeFile(dir.file("k.zip"), original));
    auto fresh = NewZipFile(dir.file("k.zip"), 0);
    ASSERT_TRUE(fresh);
    int kept = fresh->open();
    ASSERT_GE(kept, 0);
    EXPECT_EQ(fresh->checkKept(), 1);
    c.make();
    EXPECT_EQ(fresh->checkKept(), 0);
  }
}

}  // namespace
}  // namespace kivo::daemon
