// Pages of members that the daemon cannot give: the page names the daemon's
// own answer.
#include "tests/e2e/sharedsystem.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

class CorruptMembers : public SharedSystemTest<CorruptMembers> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    for (const char* kind : {"inflate", "offset"}) {
      tools::ZipWriter w;
      w.archiveComment = std::string("Broken ") + kind + " [KVO 77]";
      w.add("index.html", std::string("<html>") + kind + "</html>");
      std::string text;
      for (int i = 0; text.size() < 4050; ++i) text += "row " + std::to_string(i * 7919 % 10007) + "\n";
      w.add("bad.htm", text);
      tools::ZipImage image = w.build();
      if (std::string(kind) == "inflate") {
        size_t data = image.localOffsets[1] + 30 + 7;
        for (size_t i = 0; i < 16; ++i) image.bytes[data + 40 + i] ^= 0x55;
      } else {
        // The member's local header offset points at the central directory,
        // where no local header is (one inside another member's bytes
        // refuses the whole archive).
        size_t field = image.centralOffsets[1] + 42;
        for (int i = 0; i < 4; ++i) image.bytes[field + i] = static_cast<char>(image.centralStart >> (8 * i));
      }
      tools::ZipWriter::writeBytes(system.libraries.path() + "/broken_" + kind + ".kvo", image.bytes);
    }
    return {};
  }
};

TEST_F(CorruptMembers, ThePageNamesTheDaemonsAnswer) {
  struct Case {
    const char* library;
    std::string cause;
  } cases[] = {
      {"broken_inflate.kvo", "Failed, Unzip, "},
      {"broken_offset.kvo", "CONTV, failed to read local header of bad.htm in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    HttpReply r = system_->get(std::string("/kivoserv?DB=") + c.library + "&FN=bad.htm");
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    EXPECT_NE(r.body.find("<!--@error-->"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.cause), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("refused"), std::string::npos) << r.body;
    // The library's other pages still come.
    r = system_->get(std::string("/kivoserv?DB=") + c.library + "&FN=index.html");
    EXPECT_NE(r.body.find("</html>"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace kivo::test
