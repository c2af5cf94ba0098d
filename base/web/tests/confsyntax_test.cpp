#include "base/web/confsyntax.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kivo
