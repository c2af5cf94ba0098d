// Members too big for the page buffers, end to end through kivoweb: one
// sent as it is arrives whole and unchanged, an HTML page past the page
// pass's cap is answered with a page that says why.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kivo::test {
namespace {

const char* kBigLibrary =
    "archive e2ebig.kvo\n"
    "comment E2E Big Members [1553-KVO 901 01/1]\n"
    "title E2E Big Members\n"
    "folder 1 Data\n"
    "file noise.bin noise.bin stored\n"
    "file zeros.bin zeros.bin\n"
    "file huge.txt huge.txt\n"
    "file huge.htm huge.htm\n"
    "file small.bin small.bin\n";

// Bytes no compressor shrinks, the same on every run.
std::string noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// Lines that differ, so that a piece moved or lost shows.
std::string numberedLines(size_t size, const char* line) {
  std::string s;
  s.reserve(size + 64);
  for (size_t n = 0; s.size() < size; ++n) s += std::to_string(n) + line;
  return s;
}

class BigMember : public SharedSystemTest<BigMember> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("noise.bin"), noise(size_t{24} << 20, 7));
    // Shrinks to a few dozen kilobytes in the archive.
    std::string zeros(size_t{64} << 20, '\0');
    zeros.replace(zeros.size() / 2, 8, "ABC-KVO!");
    writeFile(system.temp.file("zeros.bin"), zeros);
    writeFile(system.temp.file("huge.txt"), numberedLines(size_t{17} << 20, " KVO line of text\n"));
    writeFile(system.temp.file("huge.htm"),
              "<html><body>\n" + numberedLines(size_t{17} << 20, " <p>KVO paragraph</p>\n") + "</body></html>\n");
    writeFile(system.temp.file("small.bin"), noise(4000, 11));
    return {kBigLibrary};
  }
};

TEST_F(BigMember, ArrivesWholeAndUnchanged) {
  struct Case {
    const char* target;
    const char* member;
    const char* type;
  } cases[] = {
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=noise.bin", "noise.bin", "application/octet-stream"},
      {"/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=noise.bin", "noise.bin", "application/octet-stream"},
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=zeros.bin", "zeros.bin", "application/octet-stream"},
      // Text past the cap goes as it is, still naming its charset.
      {"/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=huge.txt", "huge.txt", "text/plain; charset=ISO-8859-1"},
      // The image service sends any member as it is, a page too.
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=huge.htm", "huge.htm", "text/html; charset=ISO-8859-1"},
      // Below the size that goes through a file: the page buffers as before.
      {"/kivoserv?AC=IMAGE&DB=e2ebig.kvo&FN=small.bin", "small.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string expected = zipMember(system_->libraries.file("e2ebig.kvo"), c.member);
    ASSERT_FALSE(expected.empty());
    // Twice: the worker's daemon session and reply buffers serve the next
    // request as well.
    for (int round = 0; round < 2; ++round) {
      HttpReply r = system_->get(c.target);
      EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
      EXPECT_EQ(header(r, "Content-type"), c.type);
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(expected.size()));
      EXPECT_TRUE(r.body == expected) << r.body.size() << " bytes of " << expected.size();
    }
  }
  // A small page right after a big member.
  HttpReply page = system_->get("/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html");
  EXPECT_NE(page.body.find("General Safety Rules"), std::string::npos);
}

TEST_F(BigMember, HtmlPastTheCapIsRefusedWithAPage) {
  HttpReply r = system_->get("/kivoserv?AC=LINK&DB=e2ebig.kvo&FN=huge.htm");
  EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
  EXPECT_NE(r.body.find("is too large to be shown as a page"), std::string::npos) << r.body.substr(0, 2000);
  EXPECT_LT(r.body.size(), size_t{64} << 10);
}

}  // namespace
}  // namespace kivo::test
