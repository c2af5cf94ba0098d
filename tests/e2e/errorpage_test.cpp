// The error pages of kivoserv, kivo and kivohint through kivoweb: one
// layout written by the frame, each program's own message and buttons in it.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

class ErrorPages : public SharedSystemTest<ErrorPages> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }
};

// The text between the marks cut out (kept: the marks); the page unchanged
// when a mark is missing, so the comparison shows it.
std::string cutBetween(std::string page, const std::string& from, const std::string& to) {
  size_t a = page.find(from);
  if (a == std::string::npos) return page;
  a += from.size();
  size_t b = page.find(to, a);
  if (b == std::string::npos) return page;
  return page.erase(a, b - a);
}

// What is left of an error page without the program's own parts: the
// message, the buttons under it and the body tag's colours.
std::string layoutOf(const std::string& page) {
  std::string layout = cutBetween(page, "<!--@error-->\n", "<!--@/error-->");
  layout = cutBetween(layout, "<div align= \"center\">\n", "</div></body></html>\n");
  return cutBetween(layout, "<body ", " onLoad=");
}

TEST_F(ErrorPages, TheThreeServersShareOneLayout) {
  struct Case {
    const char* target;
    const char* message;
  } cases[] = {
      {"/kivoserv?DT=%3Cb%3Exx", "Cannot handle DT type \"&lt;b&gt;xx\"."},
      {"/kivo?AC=%3Cb%3Exx", "no valid action code specified on URL."},
      {"/kivohint?AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "Could not find library identifier in the incoming URL."},
  };
  std::vector<std::string> layouts;
  for (const Case& c : cases) {
    HttpReply r = system_->get(c.target);
    EXPECT_NE(r.statusLine.find(" 200"), std::string::npos) << c.target;
    EXPECT_EQ(header(r, "Content-type").rfind("text/html", 0), 0u) << c.target;
    size_t message = r.body.find("<!--@error-->\n");
    ASSERT_NE(message, std::string::npos) << c.target << "\n" << r.body;
    EXPECT_NE(r.body.find(c.message, message), std::string::npos) << c.target << "\n" << r.body;
    EXPECT_EQ(r.body.find("<b>xx"), std::string::npos) << c.target;
    layouts.push_back(layoutOf(r.body));
  }
  EXPECT_EQ(layouts[1], layouts[0]);
  EXPECT_EQ(layouts[2], layouts[0]);
}

}  // namespace
}  // namespace kivo::test
