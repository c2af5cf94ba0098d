#include "base/web/confsyntax.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// The port parser of every server's configuration: kivoweb falls back to
// its default on 0, kivohint and the page servers read 0 as "none given".
TEST(ConfSyntax, PortAfterColon) {
  struct Case { const char* text; uint16_t port; };
  const Case cases[] = {
      {"localhost:9040", 9040}, {":9040", 9040},      {":9040 # ABC", 9040}, {":90x40", 90},
      {"host:1:2", 1},          {":65535", 65535},    {":65536", 0},         {":999999999999", 0},
      {":0", 0},                {":", 0},             {": 9040", 0},         {"9040", 0},
      {"", 0},                  {":\xB2", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(portAfterColon(k.text), k.port) << k.text;
}

// Lines are read whole however long: the tail of a long line is never a
// setting of its own; past the limit the rest is dropped.
TEST(ConfSyntax, LinesAreReadWhole) {
  test::TempDir dir;
  const std::string path = dir.file("kivo.conf");
  const std::string longLine = "# " + std::string(4096, 'x') + " HttpdPort :9100";
  const std::string overLimit = "KivoProgName " + std::string(kConfLineLimit, 'y') + "\nHttpdPort :9200";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n\nc\n", {"", "", "c"}},
      {longLine + "\nKivoPort :9034\n", {longLine, "KivoPort :9034"}},
      {overLimit, {overLimit.substr(0, kConfLineLimit), "HttpdPort :9200"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::writeFile(path, c.text));
    std::vector<std::string> lines;
    EXPECT_TRUE(readConfLines(path, [&](std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines, c.lines) << c.text.substr(0, 40);
  }
  EXPECT_FALSE(readConfLines(dir.file("missing.conf"), [](std::string&) {}));
}

}  // namespace
}  // namespace kivo
