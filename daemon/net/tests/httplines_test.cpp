// Which session lines are a browser's: request and header lines end the
// session, every VEZ command line (known or not) is left to the commands.
#include "daemon/net/httplines.h"

#include <gtest/gtest.h>

namespace kivo::daemon {
namespace {

TEST(HttpLines, RequestAndHeaderLinesAreABrowsers) {
  const char* browser[] = {
      "GET / HTTP/1.1",
      "POST /kivo HTTP/1.1",
      "OPTIONS * HTTP/1.1",
      "GET http://127.0.0.1:9239/ HTTP/1.0",
      "get /x http/1.1",
      "PUT  /a\tHTTP/2",
      "Host: 127.0.0.1:9239",
      "Origin: http://pages.example",
      "Content-Type: text/plain;charset=UTF-8",
      "content-length:27",
      "Sec-Fetch-Mode: no-cors",
      "X-Anything:",
      "X-a!#$%&'*+.^_`|~9: v",
  };
  for (const char* line : browser) EXPECT_TRUE(isHttpLine(line)) << line;

  const char* commands[] = {
      "",
      "GET",
      "GET docset.kvo",
      "RETR docset.kvo index.html",
      "RMFILE annot.anx note1",
      "UPDFILE annot.anx note1 12",
      "USER \"\" 0 x",
      "VXSRCH \"HTTP/1.1\" docset.kvo",
      "POST",
      "POST /kivo",
      "BOGUS word HTTPS/1.1",
      "GET / HTTP/",
      "GET / HTTP/x",
      " Host: localhost",
      ":colon first",
      "SRCH a:b docset.kvo *",
  };
  for (const char* line : commands) EXPECT_FALSE(isHttpLine(line)) << line;
}

}  // namespace
}  // namespace kivo::daemon
