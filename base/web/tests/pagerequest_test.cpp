// The request value made from a request block and the reply value written
// from a page: what every page server reads of a request, and the header
// block and body it answers with.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/record.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/pagereply.h"
#include "base/web/pagerequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace kivo {
namespace {

std::string blockOf(const CgiEnvFields& fields) {
  auto block = CgiEnvBlock::build(fields);
  EXPECT_TRUE(block);
  return block ? std::string(block->data(), block->size()) : std::string();
}

TEST(PageRequest, AccessorsOfBlocks) {
  struct Case {
    std::string block;
    const char* query;  // QUERY_STRING as read, or null when unset
    const char* cookie;
    std::string action, library, selfHost;
    std::optional<std::string> productCookie;
  };
  const std::string chrome = "Mozilla/5.0 (X11; Linux x86_64) Chrome/131.0.0.0 Safari/537.36";
  const Case cases[] = {
      {blockOf({"AC=link&DB=KVO%20lib&ID=3", chrome, "keep-alive", "127.0.0.1:9032", "PRODUCT=ABC12; x=1"}),
       "AC=link&DB=KVO%20lib&ID=3", "PRODUCT=ABC12; x=1", "LINK", "KVO lib", "/127.0.0.1", "ABC12"},
      // The action loses what follows '#'; the name is matched in any case.
      {blockOf({"db=a&ac=Tbimg%23top", "", "close", "localhost:9032", ""}), "db=a&ac=Tbimg%23top", "", "TBIMG", "a",
       "/localhost", std::nullopt},
      // Any host other than 127.0.0.1 names the server by localhost.
      {blockOf({"", "", "", "example.invalid:80", "XPRODUCT=1"}), "", "XPRODUCT=1", "", "", "/localhost",
       std::nullopt},
      // A block without a host keeps the configured prefix; names it does
      // not carry are unset, and lines of other names are not taken.
      {std::string("QUERY_STRING=AC=VER\nPATH=/evil\nREMOTE_USER=root\n") + std::string(3000, '\0'), "AC=VER",
       nullptr, "VER", "", "/configured", std::nullopt},
      {std::string(3072, '\0'), nullptr, nullptr, "", "", "/configured", std::nullopt},
  };
  const char* savedPath = std::getenv("PATH");
  for (const Case& c : cases) {
    PageRequest r = PageRequest::fromBlock(c.block);
    SCOPED_TRACE(c.block.substr(0, 60));
    EXPECT_EQ(r.variable("QUERY_STRING") ? std::string(r.variable("QUERY_STRING")) : "<unset>",
              c.query ? c.query : "<unset>");
    EXPECT_EQ(r.variable("HTTP_COOKIE") ? std::string(r.variable("HTTP_COOKIE")) : "<unset>",
              c.cookie ? c.cookie : "<unset>");
    EXPECT_EQ(r.action(), c.action);
    EXPECT_EQ(r.librarySelector(), c.library);
    EXPECT_EQ(r.selfHost("/configured"), c.selfHost);
    EXPECT_EQ(r.cookie("PRODUCT"), c.productCookie);
    // Only block names are variables of the request; HTTP_HOST only picks the host.
    EXPECT_EQ(r.variable("PATH"), nullptr);
    EXPECT_EQ(r.variable("REMOTE_USER"), nullptr);
    EXPECT_EQ(r.variable("HTTP_HOST"), nullptr);
  }
  // Nothing of a request reaches the process environment.
  EXPECT_EQ(std::getenv("QUERY_STRING"), nullptr);
  EXPECT_EQ(std::getenv("HTTP_COOKIE"), nullptr);
  EXPECT_EQ(std::getenv("REMOTE_USER"), nullptr);
  EXPECT_EQ(std::getenv("PATH"), savedPath);
}

TEST(PageRequest, SetByHandTakesOnlyBlockNames) {
  PageRequest r;
  EXPECT_TRUE(r.set("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
  EXPECT_TRUE(r.set("HTTP_COOKIE", "a=1"));
  EXPECT_FALSE(r.set("REQUEST_METHOD", "POST"));
  EXPECT_EQ(r.variable("REQUEST_METHOD"), nullptr);
  EXPECT_EQ(r.browser().kind, 16);
  EXPECT_TRUE(r.browser().windows);
  EXPECT_EQ(r.variableLines(),
            (std::vector<std::string>{"HTTP_USER_AGENT=Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
                                      "HTTP_COOKIE=a=1"}));
  EXPECT_EQ(std::getenv("HTTP_COOKIE"), nullptr);
}

TEST(PageRequest, BrowserOfTheAgent) {
  struct Case {
    const char* agent;
    int kind, viewKind;
    bool windows, trident, msie10;
    const char* name;
    const char* version;
  };
  const Case cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 16, 16, true, false, false, "Mozilla", "4.0"},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 15, 15, true, false, false, "Mozilla", "4.0"},
      {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", 14, 14, true, false, false, "Mozilla", "4.0"},
      {"Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)", 16, 16, true, false, true, "Mozilla", "5.0"},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", 16, 16, true, true, false, "Mozilla", "5.0"},
      // Modern agents: the document pages know them as no special browser,
      // kivo's library pages as Mozilla 5.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36", 0, 6,
       false, false, false, "Mozilla", "5.0"},
      {"Mozilla/5.0 (X11; rv:91.0) Gecko/20100101 Firefox/91.0", 0, 6, false, false, false, "Mozilla", "5.0"},
      {"Mozilla/5.0 (X11; rv:1.9) Gecko Firefox/1.5", 25, 6, false, false, false, "Mozilla", "5.0"},
      {"Mozilla/5.0 Netscape/7.1", 7, 6, false, false, false, "Mozilla", "5.0"},
      {"Mozilla/2.0 (compatible; Sample)", 13, 13, false, false, false, "Mozilla", "2.0"},
      {"Mozilla/3.01 (X11)", 3, 3, false, false, false, "Mozilla", "3.01"},
      {"Opera/9.80 (Windows NT 6.1)", 0, 0, true, false, false, "Opera", "9.80"},
      {"", 0, 0, false, false, false, "", ""},
  };
  for (const Case& c : cases) {
    PageRequest r = PageRequest::fromBlock(blockOf({"", c.agent, "", "", ""}));
    const BrowserInfo& b = r.browser();
    EXPECT_EQ(b.kind, c.kind) << c.agent;
    EXPECT_EQ(b.viewKind, c.viewKind) << c.agent;
    EXPECT_EQ(b.windows, c.windows) << c.agent;
    EXPECT_EQ(b.trident, c.trident) << c.agent;
    EXPECT_EQ(b.msie10, c.msie10) << c.agent;
    EXPECT_EQ(b.name, c.name) << c.agent;
    EXPECT_EQ(b.version, c.version) << c.agent;
  }
}

// Which browsers get the newer page scripts (Netscape 6, Internet Explorer
// 5 and later; not Netscape 7, an older Internet Explorer, or a browser the
// pages do not know), which need '+' escaped in script URLs, and which the
// library pages treat as Mozilla 5 (any such agent but Internet Explorer).
TEST(PageRequest, BrowserClassesOfThePageScripts) {
  struct Case {
    const char* agent;
    int kind;
    bool modern, oldMozilla, mozilla5View;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (Windows; U; Windows NT 5.1; rv:0.9.4) Gecko/20011128 Netscape6/6.2.1", BrowserInfo::kNetscape6,
       true, false, true},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", BrowserInfo::kMsie5, true, false, false},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", BrowserInfo::kMsie6, true, false, false},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", BrowserInfo::kMsie6, true, false, false},
      {"Mozilla/5.0 Netscape/7.1", BrowserInfo::kNetscape7, false, false, true},
      {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", BrowserInfo::kMsie, false, false, false},
      {"Mozilla/5.0 (X11; rv:91.0) Gecko/20100101 Firefox/91.0", BrowserInfo::kUnknown, false, false, true},
      {"Mozilla/4.08 (X11; U; Linux)", BrowserInfo::kMozilla4, false, true, false},
      {"Mozilla/1.1 (X11)", BrowserInfo::kMozilla1, false, true, false},
      {"Mozilla/2.0 (compatible; Sample)", BrowserInfo::kCompatible2, false, false, false},
  };
  for (const Case& c : cases) {
    const BrowserInfo b = BrowserInfo::detect(c.agent);
    EXPECT_EQ(b.kind, c.kind) << c.agent;
    EXPECT_EQ(b.hasModernScripts(), c.modern) << c.agent;
    EXPECT_EQ(b.isOldMozilla(), c.oldMozilla) << c.agent;
    EXPECT_EQ(b.viewsAsMozilla5(), c.mozilla5View) << c.agent;
  }
}

TEST(QueryFields, DecodedAndSplitAtTheFirstEquals) {
  struct Case {
    const char* text;
    char separator;
    std::vector<std::string> fields;  // name "=" value, or the name alone without '='
  } cases[] = {
      {"AC=LINK&DB=my+lib%2Ekvo&PA=a%3Db", '&', {"AC=LINK", "DB=my lib.kvo", "PA=a=b"}},
      {"12,34&x=", '&', {"12,34", "x="}},
      {"a&&b", '&', {"a", "", "b"}},
      {"a&", '&', {"a", ""}},
      {"", '&', {}},
      {"N%00UL=v%00x", '&', {"N"}},  // a zero byte ends the field
      {"ID=3/CH=a%2Fb", '/', {"ID=3", "CH=a/b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const QueryField& f : decodeQueryFields(c.text, c.separator))
      got.push_back(f.hasEquals ? f.name + "=" + f.value : f.name);
    EXPECT_EQ(got, c.fields) << c.text;
  }
}

TEST(SplitQuery, ParametersAsThePageServersTakeThem) {
  const std::string longValue(kCgiEnvBlockSize + 100, 'k');
  const std::string cutField = "V=" + std::string(kCgiEnvBlockSize - 3, 'k');  // 3071 bytes in all
  struct Case {
    std::string text;
    char separator;
    UzField uz;
    std::vector<std::string> params;  // name "=" value
    const char* click = "";           // "X,Y" of an image-map click
  } cases[] = {
      {"", '&', UzField::kSkipped, {}},
      {"flag&x=1", '&', UzField::kSkipped, {"flag=", "x=1"}},
      {"DB=KVO+lib%2Eabc&PA=a%3Db%26c", '&', UzField::kSkipped, {"DB=KVO lib.abc", "PA=a=b&c"}},
      {"A%3DB=1", '&', UzField::kSkipped, {"A=B=1"}},  // decoded before the cut at '='
      {"v=%zz%4&w=50%", '&', UzField::kSkipped, {"v=%zz%4", "w=50%"}},  // broken escapes stay
      {"v=a%00b&w=1", '&', UzField::kSkipped, {"v=a", "w=1"}},          // a zero byte ends the field
      {"a=1&&b=2", '&', UzField::kSkipped, {"a=1"}},                     // an empty field ends the split
      {"=x&b=2", '&', UzField::kSkipped, {}},
      {"V=" + longValue + "&w=1", '&', UzField::kSkipped, {cutField, "w=1"}},
      {"12,34&AC=x", '&', UzField::kSkipped, {"AC=x"}, "12,34"},
      {"12,34=&a=5,6", '&', UzField::kSkipped, {"12,34=", "a=5,6"}},  // with '=' a parameter
      {"ID=3/CH=a%2Fb", '/', UzField::kSkipped, {"ID=3", "CH=a/b"}},
      {"7,8/ID=3", '/', UzField::kSkipped, {"ID=3"}, "7,8"},
      // kivoserv and kivohint: UZ skipped unless configured, however encoded.
      {"UZ=127.0.0.1:9300&AC=x", '&', UzField::kSkipped, {"AC=x"}},
      {"uz=h:1&U%5A=h:2&UZ&AC=x", '&', UzField::kSkipped, {"AC=x"}},
      {"UZ=127.0.0.1:9300&AC=x", '&', UzField::kTaken, {"UZ=127.0.0.1:9300", "AC=x"}},
      // kivo: UZ ends the query, with or without a value.
      {"AC=MAINPAGE&UZ=h:9239&PR=x", '&', UzField::kEnds, {"AC=MAINPAGE"}},
      {"AC=X&u%7A=h:1&PR=x", '&', UzField::kEnds, {"AC=X"}},
      {"AC=X&UZ&PR=x", '&', UzField::kEnds, {"AC=X"}},
  };
  for (const Case& c : cases) {
    QuerySplit split = splitQuery(c.text, c.separator, c.uz);
    std::vector<std::string> got;
    for (const QueryField& f : split.params) got.push_back(f.name + "=" + f.value);
    EXPECT_EQ(got, c.params) << c.text.substr(0, 80);
    std::string click =
        split.imageMap ? std::to_string(split.imageX) + "," + std::to_string(split.imageY) : std::string();
    EXPECT_EQ(click, c.click) << c.text.substr(0, 80);
  }
}

// Standard input replaced by a pipe that holds the text and then ends.
class StdinPipe {
 public:
  explicit StdinPipe(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
  }
  ~StdinPipe() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(RequestInput, ByMethod) {
  initMessageTable();
  struct Case {
    std::map<std::string, std::string> variables;
    const char* body;  // on standard input, or null
    std::optional<std::string> text;  // nullopt: refused
    bool head;
    const char* error;  // part of the error text when refused
  };
  const std::string form = "application/x-www-form-urlencoded";
  const Case cases[] = {
      {{{"QUERY_STRING", "AC=VER"}}, nullptr, "AC=VER", false, ""},
      {{}, nullptr, "", false, ""},
      {{{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "AC=LINK"}}, nullptr, "AC=LINK", true, ""},
      {{{"REQUEST_METHOD", "<b>PUT"}}, nullptr, std::nullopt, false, "&lt;b&gt;PUT"},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "5"}}, nullptr, std::nullopt, false, "keys/17"},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "text/<x>"}, {"CONTENT_LENGTH", "5"}}, nullptr, std::nullopt,
       false, "text/&lt;x&gt;"},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", form}, {"CONTENT_LENGTH", "2000000"}},
       nullptr, std::nullopt, false, "keys/19"},
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", form}, {"CONTENT_LENGTH", "6"}},
       "AC=VERX", "AC=VER", false, ""},
      // A body shorter than announced: the end of input ends the wait.
      {{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", form}, {"CONTENT_LENGTH", "60"}},
       "AC=VER", std::nullopt, false, "keys/20"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<StdinPipe> input;
    if (c.body) input = std::make_unique<StdinPipe>(c.body);
    ErrorRecord error;
    auto variable = [&c](const char* name) -> const char* {
      auto it = c.variables.find(name);
      return it == c.variables.end() ? nullptr : it->second.c_str();
    };
    std::optional<RequestInput> got = readRequestInput(variable, error, "keys");
    const std::string label = c.variables.count("REQUEST_METHOD") ? c.variables.at("REQUEST_METHOD") : "GET";
    ASSERT_EQ(got.has_value(), c.text.has_value()) << label << " " << error.errorText();
    if (got) {
      EXPECT_EQ(got->text, *c.text) << label;
      EXPECT_EQ(got->head, c.head) << label;
    } else {
      EXPECT_NE(error.errorString().find(c.error), std::string::npos) << label << " " << error.errorText();
    }
  }
}

// The reply as it reaches the stream, with its dates replaced by "<date>".
std::string written(PageReply& reply, bool* ok = nullptr) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  bool result = reply.writeTo(stream);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  if (ok) *ok = result;
  for (size_t at; (at = out.find(" GMT")) != std::string::npos;) {
    size_t start = out.rfind(": ", at) + 2;
    out.replace(start, at + 4 - start, "<date>");
  }
  return out;
}

TEST(PageReply, HeaderBlockAndBody) {
  initUiTextTable(true);
  struct Case {
    const char* name;
    void (*fill)(PageReply&);
    std::string expected;
  };
  const Case cases[] = {
      {"plain page", [](PageReply& r) { r.setBody("<p>abc</p>"); },
       "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n<p>abc</p>"},
      {"status, type, header lines in order",
       [](PageReply& r) {
         r.status = "404 Not found";
         r.contentType = "text/plain";
         r.headers = {"Content-Disposition: inline; filename=a.txt", "X-One: 1"};
         r.setBody("gone");
       },
       "Status: 404 Not found\nContent-type: text/plain; charset=ISO-8859-1\nContent-length: 4\n"
       "Content-Disposition: inline; filename=a.txt\nX-One: 1\n\ngone"},
      {"expiry and last change",
       [](PageReply& r) {
         r.expiry = 3600;
         r.lastModified = 86400;
         r.setBody("x");
       },
       "Content-type: text/html; charset=ISO-8859-1\nContent-length: 1\nExpires: <date>\nLast-modified: <date>\n\nx"},
      {"no-store drops both dates",
       [](PageReply& r) {
         r.expiry = 3600;
         r.lastModified = 86400;
         r.noStore = true;
         r.setBody("x");
       },
       "Content-type: text/html; charset=ISO-8859-1\nContent-length: 1\nCache-Control: no-store\n\nx"},
      {"no-cache expires at once",
       [](PageReply& r) {
         r.expiry = 3600;
         r.noCache = true;
         r.setBody("x");
       },
       "Content-type: text/html; charset=ISO-8859-1\nContent-length: 1\nPragma: no-cache\nExpires: <date>\n\nx"},
      {"HEAD: the full length, no body",
       [](PageReply& r) {
         r.headOnly = true;
         r.setBody("<p>abc</p>");
       },
       "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n"},
      {"without length", [](PageReply& r) {
         r.withLength = false;
         r.setBody("e");
       },
       "Content-type: text/html; charset=ISO-8859-1\n\ne"},
      // A value never adds a header line of its own.
      {"line ends removed",
       [](PageReply& r) {
         r.contentType = "text/html\r\nLocation: x";
         r.headers = {"X-A: 1\nSet-Cookie: y"};
       },
       "Content-type: text/htmlLocation: x; charset=ISO-8859-1\nContent-length: 0\nX-A: 1Set-Cookie: y\n\n"},
  };
  for (const Case& c : cases) {
    PageReply reply;
    c.fill(reply);
    bool ok = false;
    EXPECT_EQ(written(reply, &ok), c.expected) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

// Every text reply names its charset; one that names its own keeps it, and
// other types get none.
TEST(PageReply, TextTypesNameTheirCharset) {
  struct Case {
    const char* type;
    const char* charset;
    const char* named;
  };
  const Case cases[] = {
      {"", "", "text/html; charset=ISO-8859-1"},
      {"text/html", "EUC-JP", "text/html; charset=EUC-JP"},
      {"text/plain", "ISO-8859-1", "text/plain; charset=ISO-8859-1"},
      {"TEXT/CSS", "", "TEXT/CSS; charset=ISO-8859-1"},
      {"text/javascript", "", "text/javascript; charset=ISO-8859-1"},
      {"application/javascript", "EUC-JP", "application/javascript; charset=EUC-JP"},
      {"application/xml", "", "application/xml; charset=ISO-8859-1"},
      {"image/svg+xml", "", "image/svg+xml"},  // its XML names its own encoding
      {"text/html; Charset=UTF-8", "EUC-JP", "text/html; Charset=UTF-8"},
      {"image/gif", "", "image/gif"},
      {"application/pdf", "EUC-JP", "application/pdf"},
      {"application/zip", "", "application/zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(namedContentType(c.type, c.charset), c.named) << c.type;
  PageReply reply;
  reply.charset = "EUC-JP";
  reply.setBody("x");
  EXPECT_EQ(written(reply), "Content-type: text/html; charset=EUC-JP\nContent-length: 1\n\nx");
}

// A short owned body lives inside its string: a moved or copied reply
// still writes it.
TEST(PageReply, OwnedBodySurvivesMoveAndCopy) {
  PageReply reply;
  reply.setBody("200");
  PageReply moved = std::move(reply);
  PageReply copied = moved;
  EXPECT_EQ(moved.body(), "200");
  EXPECT_EQ(written(copied), "Content-type: text/html; charset=ISO-8859-1\nContent-length: 3\n\n200");
}

TEST(PageReply, WrittenOnceAndBodyByReference) {
  std::string page = "<p>abc</p>";
  PageReply reply;
  reply.referBody(page);
  EXPECT_EQ(reply.body().data(), page.data());  // no copy of a large page
  bool ok = false;
  EXPECT_EQ(written(reply, &ok), "Content-type: text/html; charset=ISO-8859-1\nContent-length: 10\n\n<p>abc</p>");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(reply.written());
  EXPECT_EQ(written(reply, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(PageReply().writeTo(nullptr));
}

TEST(PageReply, HttpDates) {
  initUiTextTable(true);
  const struct {
    std::time_t time;
    const char* text;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1234567890, "Fri, 13 Feb 2009 23:31:30 GMT"},
      // Years of fewer and of more than four digits.
      {-59011459200, "Fri, 01 Jan 0100 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Sat, 01 Jan 10000 00:00:00 GMT"},
  };
  for (const auto& c : cases) EXPECT_EQ(httpDate(c.time).value_or(""), c.text) << c.time;
}

}  // namespace
}  // namespace kivo
