/*
 * Pins down how CgiEnvBlock carries five request variables as text, one NAME=value line each. The
 * tests build a block from CgiEnvFields, read it back with parse, push it to its size limit, and
 * have startOf judge the first bytes received. For fields it refuses, build gives an empty result.
 */
#include "base/web/cgienvblock.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(CgiEnvBlock, EmptyRequestNamesAllFiveVariables) {
  auto block = CgiEnvBlock::build({});
  ASSERT_TRUE(block);
  std::string text(block->data());
  EXPECT_EQ(text, "QUERY_STRING=\nHTTP_USER_AGENT=\nHTTP_CONNECTION=\nHTTP_HOST=\nHTTP_COOKIE=\n");
  // The string above ends at the first NUL, so the block's last byte needs a check of its own.
  EXPECT_EQ(block->back(), '\0');
}

TEST(CgiEnvBlock, RoundTripKeepsOrderAndValues) {
  CgiEnvFields f{"AC=LINK&DB=x", "Mozilla/5.0", "keep-alive", "localhost:9032", "a=b; c=d"};
  auto block = CgiEnvBlock::build(f);
  ASSERT_TRUE(block);
  auto pairs = CgiEnvBlock::parse(std::string_view(block->data(), block->size()));
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"QUERY_STRING", "AC=LINK&DB=x"}));
  EXPECT_EQ(pairs[3].second, "localhost:9032");
  EXPECT_EQ(pairs[4].second, "a=b; c=d");
}

TEST(CgiEnvBlock, RefusesWhatWouldNotFitOrWouldSplitALine) {
  CgiEnvFields big;
  big.cookie.assign(3072, 'x');
  EXPECT_FALSE(CgiEnvBlock::build(big));
  // The empty block's text is 72 bytes, so the query gets 3071 - 72 = 2999 characters. One more
  // must be refused.
  const size_t frame = std::string(CgiEnvBlock::build({})->data()).size();
  CgiEnvFields exact;  // fill the text to exactly 3071 bytes
  exact.query.assign(3071 - frame, 'q');
  EXPECT_TRUE(CgiEnvBlock::build(exact));
  exact.query.push_back('q');
  EXPECT_FALSE(CgiEnvBlock::build(exact));
  CgiEnvFields split;
  // Written as it stands, this value would start a second QUERY_STRING line.
  split.userAgent = "x\nQUERY_STRING=AC=RMFILE";
  EXPECT_FALSE(CgiEnvBlock::build(split));
}

TEST(CgiEnvBlock, StartTellsABlockFromABrowsersRequest) {
  using Start = CgiEnvBlock::Start;
  struct Case {
    std::string received;
    Start start;
  } cases[] = {
      {"", Start::Unknown},
      {"QUERY_ST", Start::Unknown},
      {"QUERY_STRING=", Start::Yes},
      {"QUERY_STRING=AC=LIST\nHTTP_HOST=x", Start::Yes},
      {"http_cookie_2=", Start::Yes},
      {"GET / HTTP/1.1\r\n", Start::No},
      {"POST", Start::Unknown},
      {"POST /", Start::No},
      {"OPTIONS * HTTP/1.1", Start::No},
      {"=value", Start::No},
      {std::string(1, '\0'), Start::No},
      {"\nQUERY_STRING=x", Start::No},
      {"QUERY-STRING=x", Start::No},
  };
  // "POST" stays Unknown because a variable name could still begin that way; the space in "POST /"
  // settles it.
  for (const Case& c : cases) EXPECT_EQ(CgiEnvBlock::startOf(c.received), c.start) << c.received;
  EXPECT_EQ(CgiEnvBlock::startOf(std::string_view(CgiEnvBlock::build({})->data(), kCgiEnvBlockSize)), Start::Yes);
}

}  // namespace
}  // namespace kivo
