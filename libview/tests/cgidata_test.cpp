// kivo's request data: the query, the browser, and the written reply.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgienvblock.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {
namespace {

// Checks how a request block becomes parameters, self URLs and a browser kind, and what is written
// back as a reply. SetUp makes a new config and CgiData for each test, and request() replaces the
// CgiData with one that has taken a block. A test then calls parse() and looks at the results, or
// points the out stream at memory to catch the reply's bytes. request() must come before parse()
// and before any page text, because the object it replaces takes its buffer and flags with it.
class RequestData : public ::testing::Test {
 protected:
  void SetUp() override {
    initMessageTable();
    initUiTextTable(true);
    config = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
    cgi = newCgiData(0, *config);
  }
  // A failed ASSERT in here leaves this helper but not the test that called it. The block's fields
  // go by position: the query and the agent first, the host with its port fourth, the cookie last.
  void request(const std::string& query, const std::string& agent = "Mozilla/5.0", const std::string& cookie = "") {
    cgi = newCgiData(0, *config);
    ASSERT_TRUE(cgi);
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
    // The stream lives in memory that open_memstream allocates. text and size can be relied on
    // only after a flush or close, so the string is built after fclose and the memory is then
    // freed here.
    FILE* stream = open_memstream(&text, &size);
    cgi->out = stream;
    *result = cgi->finish();
    std::fclose(stream);
    // The closed stream must not stay in the object, where a later write would use it.
    cgi->out = stdout;
    std::string s(text, size);
    std::free(text);
    return s;
  }
  // Declared before cgi, which is made from it, so it is destroyed after it.
  std::unique_ptr<kvoConfig> config;
  std::unique_ptr<CgiData> cgi;
};

TEST_F(RequestData, SplitQuery) {
  struct Case {
    const char* query;
    std::vector<std::string> params;
    bool click;
  };
  // Names match without regard to case: in "AC=1&DB=a&ac=2" the last piece finds AC, keeps its
  // spelling and its first place, and sets the value to 2. Two bare numbers with a comma are an
  // image click, but "a=12,34" is an ordinary parameter. In "=x&AC=1" the first piece has no name,
  // which ends the query, so AC is not seen either.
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
    EXPECT_EQ((cgi->flags & kFlagImageMap) != 0, c.click) << c.query;
  }
  // The table checks just the click flag; the numbers are checked here, with x before the comma
  // and y after it.
  request("12,34");
  cgi->parse();
  EXPECT_EQ(cgi->imageMapX, 12);
  EXPECT_EQ(cgi->imageMapY, 34);
}

TEST_F(RequestData, SelfUrlsAndOpBits) {
  // OP is read as hexadecimal: 1f is 1 * 16 + 15 = 31, the 0x1f expected below.
  request("AC=VER&OP=1f");
  ASSERT_EQ(cgi->parse(), 1);
  EXPECT_EQ(cgi->selfUrl, "/localhost:9032/kivo");
  EXPECT_EQ(cgi->kivoservUrl, "/localhost:9032/kivoserv");
  // The self URL starts with one slash because the protocol text ends in the other: "http:/" and
  // "/localhost:9032/kivo" join to the full address.
  EXPECT_EQ(cgi->fullSelfUrl(), "http://localhost:9032/kivo");
  EXPECT_EQ(cgi->opBits, 0x1fu);
  // The block's host picks the host part; the next request starts afresh.
  cgi = newCgiData(0, *config);
  auto block = CgiEnvBlock::build({"AC=VER", "", "", "127.0.0.1:9", ""});
  cgi->takeRequestBlock(std::string_view(block->data(), block->size()));
  cgi->parse();
  EXPECT_EQ(cgi->selfUrl, "/127.0.0.1:9032/kivo");
  request("AC=VER");
  cgi->parse();
  // The host and the OP bits of the requests before must not carry over.
  EXPECT_EQ(cgi->selfUrl, "/localhost:9032/kivo");
  EXPECT_EQ(cgi->opBits, 0u);
}

TEST_F(RequestData, PreviousRequestsVariablesAreGone) {
  request("AC=VER", "Mozilla/5.0", "KIVO_LTA=1");
  EXPECT_STREQ(cgi->cgiVariable("HTTP_COOKIE"), "KIVO_LTA=1");
  cgi = newCgiData(0, *config);
  // An empty block is a valid request: parse still returns 1 and there are no parameters. The
  // cookie given to the object before must read as null, not as its old value.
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
  // For MSIE the kind is 10 plus the major version: 6.0 gives 16, 5.5 gives 15 and 4.01 gives 14.
  // Trident with rv:11.0 also gives 16 but sets the trident flag. A "compatible" agent without
  // MSIE gives 13, the Mozilla/5.0 browsers give 6, and Opera or an empty agent gives 0. The
  // windows flag is independent of the kind, as the two Firefox rows show.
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
  // Name and version are the parts before and after the first slash, and the version ends at the
  // space.
  EXPECT_EQ(cgi->browser().name, "Mozilla");
  EXPECT_EQ(cgi->browser().version, "5.0");
}

TEST_F(RequestData, Finish) {
  int result = -1;
  request("AC=VER");
  cgi->parse();
  // Without a buffer nothing is written.
  EXPECT_EQ(finished(&result), "");
  // The failure is reported twice over, by the result 0 and by an error text that carries its
  // message key.
  EXPECT_EQ(result, 0);
  EXPECT_NE(std::string(cgi->getError()).find("cgidata/11"), std::string::npos);

  // No allocBuffer call comes first: puts makes the buffer itself. finish leaves the text in
  // place, so the same ten bytes are written again by the calls further down.
  cgi->puts("<p>abc</p>");
  std::string out = finished(&result);
  EXPECT_EQ(result, 1);
  // The length counts the body alone: 3 for the opening tag, 3 for the letters and 4 for the
  // closing tag make 10.
  EXPECT_EQ(out, "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n<p>abc</p>");

  cgi->expiry = 3600;
  cgi->contentType = "text/javascript";
  out = finished(&result);
  // The Expires date depends on the clock, so the reply is compared up to the date and then from "
  // GMT" on. rfind with position 0 tests for a start.
  EXPECT_EQ(out.rfind("Content-type: text/javascript; charset=ISO-8859-1\nContent-length: 10\nExpires: ", 0), 0u) << out;
  EXPECT_NE(out.find(" GMT\n\n<p>abc</p>"), std::string::npos) << out;

  cgi->flags |= kFlagNoCache;
  out = finished(&result);
  EXPECT_NE(out.find("Pragma: no-cache\nExpires: "), std::string::npos) << out;

  // HEAD: the full length, no body.
  request("AC=VER");
  // parse takes the method from the process environment, not from the block, so it is set just for
  // this call and removed again for the tests that follow.
  setenv("REQUEST_METHOD", "HEAD", 1);
  ASSERT_EQ(cgi->parse(), 1);
  unsetenv("REQUEST_METHOD");
  cgi->puts("<p>abc</p>");
  out = finished(&result);
  EXPECT_EQ(out, "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n");
}

TEST_F(RequestData, UnknownMethodIsAnEscapedError) {
  request("AC=VER");
  // The method name holds markup on purpose. The error text ends up in an HTML page, so parse must
  // have escaped it already.
  setenv("REQUEST_METHOD", "<b>PUT", 1);
  EXPECT_EQ(cgi->parse(), 0);
  unsetenv("REQUEST_METHOD");
  std::string error = cgi->getError();
  EXPECT_NE(error.find("Unknown request method &lt;b&gt;PUT"), std::string::npos) << error;
}

TEST_F(RequestData, PrintfGrowsForLargePieces) {
  std::string big(200000, 'x');
  // Uses the object from SetUp without any request, as printf needs just the buffer.
  ASSERT_EQ(cgi->printf("<%s>", big.c_str()), 1);
  ASSERT_EQ(cgi->printf("%d", 7), 1);
  // The two brackets and the digit 7 add 3 to the 200000 letters, so the page holds 200003 bytes.
  EXPECT_EQ(cgi->page().size(), big.size() + 3);
  // The last two characters show that the second call appended after the grown text and neither
  // overwrote nor lost its end.
  EXPECT_EQ(cgi->page().substr(cgi->page().size() - 2), ">7");
  // The capacity must be greater than the size, not equal to it, so at least one byte stays free
  // after the text.
  EXPECT_GT(cgi->capacity(), cgi->page().size());
}

// The error page around its message, as kivo writes it.
const std::string kErrorHead =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/x"
      "html1-transitional.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">"
      "\n<head>\n<title>KIVO Error Message - [KIVOwin]</title>\n<style type=\"text/css\">\n<!--\na:link, a:"
      "visited, a:active { color: #004499; text-decoration: none; }\na:hover { color: #6699CC; text-decorat"
      "ion: none; }\nbody { background-color: #FFFFFF; color: #000000; font-family: helvetica,arial,sans-se"
      "rif; }\ntd, th, p, pre, small, font, input { font-family: helvetica,arial,sans-serif; }\nth { backgr"
      "ound-color: #e5e5e5; }\n.b0 { font-weight: bold; font-size: 10pt; }\n.b1 { font-weight: bold; font-s"
      "ize: 11pt; }\n.b2 { font-weight: bold; font-size: 12pt; }\n.cs { font-size: 8pt; color: #666666; }\n"
      ".c1 { font-size: 9pt; color: #000000; }\n.c2 { font-size: 10pt; color: #000000; }\n.c3 { font-size: "
      "11pt; color: #000000; }\n.c4 { font-size: 10pt; color: #333333; background-color: #e5e5e5; }\n.c5 { "
      "font-size: 10pt; color: #333333; background-color: #e5e5e5; text-align: left; }\n.c6 { font-size: 9p"
      "t; color: #666666; }\n.c7 { font-size: 9pt; color: #004499; }\n.c8 { font-size: 9pt; background-colo"
      "r: #f2f2f2; }\n.c9 { font-size: 9pt; background-color: #ffffff; }\n.c10 { font-size: 10pt; color: #9"
      "90000; }\n.c11 { font-size: 10pt; color: #006600; }\n.c12 { font-size: 10pt; color: #004499; font-we"
      "ight: bold; }\n.c13 { font-size: 8pt; color: #333333; }\n.c14 { font-size: 9pt; color: #333333; font"
      "-style: italic; }\n.c15 { font-size: 10pt; background-color: #ffeeaa; }\n.c16 { font-size: 9pt; bord"
      "er-bottom: 1px solid #e5e5e5; }\n.c17 { font-size: 9pt; color: #999999; }\n.c18 { font-size: 12pt; c"
      "olor: #333333; font-weight: bold; }\n.app { font-size: 14pt; color: #004499; font-weight: bold; }\n."
      "hr { border: 0; border-top: 1px solid #cccccc; height: 1px; }\n-->\n</style>\n</head>\n<body bgcolor"
      "=\"#ffffff\" link=\"#004499\" vlink=\"#004499\" alink=\"#ff0000\" onLoad=\"if(self.name=='kivodoc'){"
      " if(top.kivotbar) top.kivotbar.enableBut('b3'); if(top.kivomain){top.kivomain.togBnew(top.kivomain.p"
      "revFolderID);top.dynamicToolBar();} }\">\n<table width=\"100%\" cellspacing=\"1\" cellpadding=\"1\">"
      "\n<tr><th bgcolor=\"#e5e5e5\" height=\"30\"><font color='#666666'><center><b><small>KIVO Error Messa"
      "ge</small></b></center></font></th>\n</tr></table><br />\n<pre>\n\n</pre><p>\n<!--@error-->\n";
// The message stands between the two marker comments: the head ends with the opening one and this
// tail begins with the closing one.
const std::string kErrorTail =
      "<!--@/error-->\n</p><div align= \"center\">\n</div></body></html>\n";

// What a reply writes, from the stream it was given.
std::string written(CgiData& cgi, const std::function<void()>& write) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  // Same capture as in the fixture, but for any kind of reply: the error pages write straight to
  // out without finish.
  cgi.out = stream;
  write();
  std::fclose(stream);
  cgi.out = stdout;
  std::string s(text, size);
  std::free(text);
  return s;
}

// kivo's replies whole: the error page, the daemon-away page, a page with
// kivo's head and foot. Only the first reply of a request is written.
TEST_F(RequestData, WholeReplies) {
  request("AC=VER");
  ASSERT_EQ(cgi->parse(), 1);
  // The argument is already escaped and comes out unchanged, so errorPage does not escape: its
  // callers must do so.
  std::string error = written(*cgi, [&] { cgi->errorPage("Failed on %s.<br><br>", "&lt;x&gt;"); });
  EXPECT_EQ(error, "Content-type: text/html; charset=ISO-8859-1\n\n" + kErrorHead + "Failed on &lt;x&gt;.<br><br>" +
                       kErrorTail);
  // The first reply has used up this request, so the second call writes nothing. A test of another
  // reply must call request() again.
  EXPECT_EQ(written(*cgi, [&] { cgi->errorPage("again"); }), "");

  request("AC=VER");
  ASSERT_EQ(cgi->parse(), 1);
  std::string away = written(*cgi, [&] { cgi->daemonAwayPage("The daemon is away."); });
  // Unlike the plain error page, this one has a 503 status and a Retry-After line, so that clients
  // know to come back; the page around the message is the same.
  EXPECT_EQ(away, "Status: 503 Service Unavailable\nContent-type: text/html; charset=ISO-8859-1\nRetry-After: 30\n\n" +
                      kErrorHead + "The daemon is away." + kErrorTail);

  request("AC=VER");
  ASSERT_EQ(cgi->parse(), 1);
  // 100 bytes are far fewer than the 713 of the finished page, so the buffer must also grow after
  // an explicit allocation.
  ASSERT_EQ(cgi->allocBuffer(100), 1);
  ASSERT_EQ(cgi->pageHead("Title %d", 5), 1);
  ASSERT_EQ(cgi->puts("<p>x</p>\n"), 1);
  ASSERT_EQ(cgi->pageFoot(), 1);
  int result = -1;
  std::string page = written(*cgi, [&] { result = cgi->finish(); });
  EXPECT_EQ(result, 1);
  // The title is formatted once with its number and then appears in both the title element and the
  // heading. The 713 bytes are counted after the blank line, so a change to the head, the foot or
  // the style needs a new number here.
  EXPECT_EQ(page,
            "Content-type: text/html; charset=ISO-8859-1\nContent-length: 713\n\n<!DOCTYPE html PUBLIC \"-//W3C//"
            "DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n<html"
            " xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n<title>Title 5 - [KIVO"
            "win]</title>\n<style type=\"text/css\">\n<!--\na:link, a:visited, a:active, a:hover { color: #004499"
            "; text-decoration: none; }\nbody, td, th, p { font-family: helvetica, arial, sans-serif; }\n-->\n</s"
            "tyle>\n</head>\n<body bgcolor=\"#ffffff\" link=\"#004499\" vlink=\"#004499\" alink=\"#ff0000\">\n<ta"
            "ble width=\"100%\" cellspacing=\"1\" cellpadding=\"1\">\n<tr><th bgcolor=\"#e5e5e5\" height=\"30\"><"
            "font color='#666666'><center><b><small>Title 5</small></b></center></font></th>\n</tr></table><br />"
            "\n<p>x</p>\n</body></html>\n");

  // Where the library texts are EUC-JP, both error pages say so.
  config->charEncodingSet = true;
  // The config belongs to this test alone, so the change reaches no other. request() runs after
  // it, and so the new CgiData is made from the changed settings.
  config->charEncoding = "EUC-JP";
  for (bool daemonAway : {false, true}) {
    request("AC=VER");
    ASSERT_EQ(cgi->parse(), 1);
    std::string reply = written(*cgi, [&] {
      if (daemonAway) cgi->daemonAwayPage("away");
      else cgi->errorPage("failed");
    });
    EXPECT_NE(reply.find("Content-type: text/html; charset=EUC-JP\n"), std::string::npos) << reply;
  }
}

}  // namespace
}  // namespace kivo
