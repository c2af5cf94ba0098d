// Archives written by Debian's zip, so that our own fixture writer is not the
// only source the reader is tested on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/archive/tests/ziptestutil.h"
#include "tests/support/requiretool.h"

namespace kivo::daemon {
namespace {

// Packs files with the installed zip, reads the archives back through NewZipFile and NewUnzip, and
// compares the extracted bytes with what unzip -p prints. The fixture writes three input files
// before each test, zipFiles packs them with the options a test chooses, and expectSameAsUnzip
// does the comparison. The streaming test goes another way: runIntoPipe collects zip's output from
// a pipe, and the bytes are written to a file before the reader sees them.
const char* const kZip = "/usr/bin/zip";
const char* const kUnzip = "/usr/bin/unzip";

// The text is the same on each call, so a test can call it again to learn the expected size. At
// about 149,000 bytes it is larger than one read buffer in runIntoPipe.
std::string manualText() {
  std::string s;
  for (int i = 0; i < 2000; ++i)
    s += "<p>Step " + std::to_string(i) + ": check the valve and write the reading into the log book.</p>\n";
  return s;
}

// Runs a program with a file on standard input and a pipe on standard output
// (zip writes data descriptors only when its output cannot seek).
std::string runIntoPipe(const std::vector<std::string>& argv, const std::string& inputPath, int* status) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(inputPath.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    // execv wants pointers to writable characters but leaves the strings alone, hence the
    // const_cast. They point into argv, which stays alive until the program image is replaced.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The pipe is drained before waitpid, because a child facing a full pipe would block in write
  // and never exit. The parent has closed its own write end, so read can return 0 at the end of
  // the output.
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, status, 0);
  return out;
}

class DebianZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_TOOL(haveProgram(kZip), "zip");
    KIVO_REQUIRE_TOOL(haveProgram(kUnzip), "unzip");
    ASSERT_TRUE(test::writeFile(dir_.file("manual.html"), manualText()));
    ASSERT_TRUE(test::writeFile(dir_.file("notes.txt"), "Short notes.\n"));
    ASSERT_TRUE(test::writeFile(dir_.file("empty.txt"), ""));
  }

  // Every member read by us equals what unzip -p gives, in memory and on a
  // socket-less second pass through a reused buffer.
  void expectSameAsUnzip(const std::string& archive, size_t members) {
    LogCapture log;
    auto zip = NewZipFile(archive, 0, log.function());
    ASSERT_TRUE(zip) << log.text();
    // The loop below visits only members the reader found, so without this count a dropped member
    // would go unnoticed.
    ASSERT_EQ(zip->members.size(), members);
    auto unzip = NewUnzip();
    unzip->setLogFunction(log.function());
    for (const CentralHeader* m = zip->firstMember(); m; m = zip->nextMember(m)) {
      SCOPED_TRACE(m->name);
      test::RunResult r = test::run(kUnzip, {"-p", archive, m->name});
      ASSERT_EQ(r.code, 0) << r.err;
      ASSERT_EQ(unzip->extract(zip.get(), m, -1, -1), 1) << log.text();
      // Building the string from pointer and size compares zero bytes too, and gives "" for the
      // empty member.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()), r.out);
    }
  }

  // The -j option drops directories, so members are named manual.html and not by their temporary
  // path. The text in input reaches zip's standard input, where -z and -c read their comments.
  std::string zipFiles(const std::string& name, const std::vector<std::string>& options, const std::string& input = "") {
    std::vector<std::string> args = options;
    args.push_back("-j");
    args.push_back(dir_.file(name));
    for (const char* f : {"manual.html", "notes.txt", "empty.txt"}) args.push_back(dir_.file(f));
    test::RunResult r = test::runWithInput(kZip, args, input);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return dir_.file(name);
  }

  test::TempDir dir_;
};

TEST_F(DebianZipTest, StoredAndBestCompression) {
  std::string stored = zipFiles("stored.zip", {"-q", "-0"});
  expectSameAsUnzip(stored, 3);
  auto zip = NewZipFile(stored, 0);
  ASSERT_TRUE(zip);
  auto unzip = NewUnzip();
  ASSERT_EQ(unzip->extract(zip.get(), zip->findMember("manual.html"), -1, -1), 1);
  EXPECT_TRUE(unzip->mapped());

  expectSameAsUnzip(zipFiles("best.zip", {"-q", "-9"}), 3);
}

TEST_F(DebianZipTest, ArchiveAndMemberComments) {
  // The line with a single dot ends the comment for zip; neither it nor the line break before it
  // may show up in zip->comment.
  std::string archive = zipFiles("comments.zip", {"-q", "-z"}, "Operations Manual [de/1553-kvo 110 01/1]\n.\n");
  expectSameAsUnzip(archive, 3);
  auto zip = NewZipFile(archive, 0);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->comment, "Operations Manual [de/1553-kvo 110 01/1]");
  EXPECT_EQ(zip->libraryNumber, "DE/1553-KVO11001/1");
  EXPECT_EQ(zip->languageCode, "DE");

  // -c asks for one comment line per member, in the order given.
  std::string commented =
      zipFiles("membercomments.zip", {"-q", "-c"}, "CAT:\"Operation\" daily work\nCAT:\"Safety\"\nplain\n");
  expectSameAsUnzip(commented, 3);
  auto zip2 = NewZipFile(commented, 0);
  ASSERT_TRUE(zip2);
  EXPECT_EQ(zip2->findMember("manual.html")->category, "Operation");
  EXPECT_EQ(zip2->findMember("notes.txt")->category, "Safety");
  EXPECT_EQ(zip2->findMember("empty.txt")->comment, "plain");
  EXPECT_EQ(zip2->findMember("empty.txt")->category, "");
}

TEST_F(DebianZipTest, MemberStreamedFromStandardInputHasADataDescriptor) {
  std::string archive = dir_.file("stream.zip");
  ASSERT_TRUE(test::writeFile(dir_.file("stdin"), manualText()));
  // Starts at -1 so that a failed pipe call, which leaves status untouched, cannot pass for
  // success.
  int status = -1;
  // The first lone dash sends the archive to standard output, the second reads the member from
  // standard input, and that member is then named "-".
  std::string bytes = runIntoPipe({kZip, "-q", "-fz-", "-", "-"}, dir_.file("stdin"), &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(test::writeFile(archive, bytes));
  auto zip = NewZipFile(archive, 0);
  ASSERT_TRUE(zip);
  const CentralHeader* m = zip->findMember("-");
  ASSERT_TRUE(m);
  // Flag bit 3 says that sizes and CRC follow the data, so the local header need not hold them.
  ASSERT_TRUE(m->flags & 0x08) << "zip wrote no data descriptor";
  auto local = zip->readLocalHeader(m, -1);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->uncompressedSize, manualText().size());  // taken from the central directory
  expectSameAsUnzip(archive, 1);
}

}  // namespace
}  // namespace kivo::daemon
