// kivo's request data: the query, the browser, and the written reply.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgienvblock.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kivo {
namespace {

class RequestData : public ::testing::Test {
 protected:
  void SetUp() override {
    initMessageTable();
    initUiTextTable(true);
    config = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
    cgi = newCgiData(0, *config);
  }
  void request(const std::string& query, const std::string& agent = "Mozilla/5.0", const std::string& cookie = "") {
    cgi->reset();
    auto block = CgiEnvBlock::build({query, agent, "close", "localhost:9032", cookie});
    ASSERT_TRUE(block);
    cgi->takeRequestBlock(std::string_view(block->data(), block->size()));
  }
  // The parameters as "name=value" in order.
  std::vector<std::string> params() {
    std::vector<std::string> out;
    for (const ParamPair& p : cgi->params()) out.push_back(p.name + "=" + p.text());
    return out;
  }
  // What finish writes.
  std::string finished(int* result) {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    cgi->out = stream;
    *result = cgi->finish();
    std::fclose(stream);
    cgi->out = stdout;
    std::string s(text, size);
    std::free(text);
    return s;
  }
  std::unique_ptr<kvoConfig> config;
  std::unique_ptr<CgiData> cgi;
};

TEST_F(RequestData, SplitQuery) {
  struct Case {
    const char* query;
    std::vector<std::string> params;
    bool click;
  };
  const Case cases[] = {
      {"AC=VER&&DB=x", {"AC=VER"}, false},                     // an empty piece ends the query
      {"AC=MAINPAGE&UZ=host:9239&PR=x", {"AC=MAINPAGE"}, false},  // UZ and all after it are dropped
      {"AC=X&uz=h:1", {"AC=X"}, false},
      {"12,34", {}, true},
      {"a=12,34", {"a=12,34"}, false},
      {"AC=A%3DB", {"AC=A=B"}, false},
      {"A%3DB=1", {"A=B=1"}, false},                           // decoded before the cut at '='
      {"AC=1&DB=a&ac=2", {"AC=2", "DB=a"}, false},              // first place, last value
      {"AC=a+b%21", {"AC=a b!"}, false},
      {"=x&AC=1", {}, false},
  };
  for (const Case& c : cases) {
    request(c.query);
    ASSERT_EQ(cgi->parse(), 1) << c.query;
    EXPECT_EQ(params(), c.params) << c.query;
    EXPECT_EQ((cgi->flags & kImageMapClick) != 0, c.click) << c.query;
  }
  request("12,34");
  cgi->parse();
  EXPECT_EQ(cgi->imageX, 12);
  EXPECT_EQ(cgi->imageY, 34);
}

TEST_F(RequestData, SelfUrlsAndOpBits) {
  request("AC=VER&OP=1f");
  ASSERT_EQ(cgi->parse(), 1);
  EXPECT_EQ(cgi->selfUrl, "/localhost:9032/kivo");
  EXPECT_EQ(cgi->kivoservUrl, "/localhost:9032/kivoserv");
  EXPECT_EQ(cgi->fullSelfUrl(), "http://localhost:9032/kivo");
  EXPECT_EQ(cgi->opBits, 0x1fu);
  // The block's host picks the host part; the next request starts afresh.
  cgi->reset();
  auto block = CgiEnvBlock::build({"AC=VER", "", "", "127.0.0.1:9", ""});
  cgi->takeRequestBlock(std::string_view(block->data(), block->size()));
  cgi->parse();
  EXPECT_EQ(cgi->selfUrl, "/127.0.0.1:9032/kivo");
  request("AC=VER");
  cgi->parse();
  EXPECT_EQ(cgi->selfUrl, "/localhost:9032/kivo");
  EXPECT_EQ(cgi->opBits, 0u);
}

TEST_F(RequestData, PreviousRequestsVariablesAreGone) {
  request("AC=VER", "Mozilla/5.0", "KIVO_LTA=1");
  EXPECT_STREQ(cgi->cgiVariable("HTTP_COOKIE"), "KIVO_LTA=1");
  cgi->reset();
  cgi->takeRequestBlock("");
  EXPECT_EQ(cgi->cgiVariable("HTTP_COOKIE"), nullptr);
  EXPECT_EQ(cgi->cgiVariable("QUERY_STRING"), nullptr);
  ASSERT_EQ(cgi->parse(), 1);
  EXPECT_EQ(cgi->params().size(), 0u);
}

TEST_F(RequestData, BrowserKind) {
  struct Case {
    const char* agent;
    int kind;
    bool windows, trident;
  };
  const Case cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 16, true, false},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 15, true, false},
      {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", 14, true, false},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", 16, true, true},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:60.0) Firefox/60.0", 6, false, false},
      {"Opera/9.80 (X11; Linux x86_64)", 0, false, false},
      {"Mozilla/2.0 (compatible; Sample)", 13, false, false},
      {"Mozilla/3.01 (X11)", 3, false, false},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36", 6,
       false, false},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0", 6, true, false},
      {"", 0, false, false},
  };
  for (const Case& c : cases) {
    request("AC=VER", c.agent);
    ASSERT_EQ(cgi->parse(), 1);
    EXPECT_EQ(cgi->browser().viewKind, c.kind) << c.agent;
    EXPECT_EQ(cgi->browser().windows, c.windows) << c.agent;
    EXPECT_EQ(cgi->browser().trident, c.trident) << c.agent;
  }
  request("AC=VER", "Mozilla/5.0 (X11)");
  cgi->parse();
  EXPECT_EQ(cgi->browser().name, "Mozilla");
  EXPECT_EQ(cgi->browser().version, "5.0");
}

TEST_F(RequestData, Finish) {
  int result = -1;
  request("AC=VER");
  cgi->parse();
  // Without a buffer nothing is written.
  EXPECT_EQ(finished(&result), "");
  EXPECT_EQ(result, 0);
  EXPECT_NE(std::string(cgi->getError()).find("cgidata/11"), std::string::npos);

  cgi->puts("<p>abc</p>");
  std::string out = finished(&result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(out, "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n<p>abc</p>");

  cgi->expiry = 3600;
  cgi->contentType = "text/javascript";
  out = finished(&result);
  EXPECT_EQ(out.rfind("Content-type: text/javascript; charset=ISO-8859-1\nContent-length: 10\nExpires: ", 0), 0u) << out;
  EXPECT_NE(out.find(" GMT\n\n<p>abc</p>"), std::string::npos) << out;

  cgi->flags |= kNoCache;
  out = finished(&result);
  EXPECT_NE(out.find("Pragma: no-cache\nExpires: "), std::string::npos) << out;

  // HEAD: the full length, no body.
  request("AC=VER");
  setenv("REQUEST_METHOD", "HEAD", 1);
  ASSERT_EQ(cgi->parse(), 1);
  unsetenv("REQUEST_METHOD");
  cgi->puts("<p>abc</p>");
  out = finished(&result);
  EXPECT_EQ(out, "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n");
}

TEST_F(RequestData, UnknownMethodIsAnEscapedError) {
  request("AC=VER");
  setenv("REQUEST_METHOD", "<b>PUT", 1);
  EXPECT_EQ(cgi->parse(), 0);
  unsetenv("REQUEST_METHOD");
  std::string error = cgi->getError();
  EXPECT_NE(error.find("Unknown request method &lt;b&gt;PUT"), std::string::npos) << error;
}

TEST_F(RequestData, PrintfGrowsForLargePieces) {
  std::string big(200000, 'x');
  ASSERT_EQ(cgi->printf("<%s>", big.c_str()), 1);
  ASSERT_EQ(cgi->printf("%d", 7), 1);
  EXPECT_EQ(cgi->page().size(), big.size() + 3);
  EXPECT_EQ(cgi->page().substr(cgi->page().size() - 2), ">7");
  EXPECT_GT(cgi->capacity(), cgi->page().size());
}

}  // namespace
}  // namespace kivo
