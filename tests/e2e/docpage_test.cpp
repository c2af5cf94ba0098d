// The main road end to end: a browser's requests through kivoweb to
// kivoserv and the real daemon on the sample libraries.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

// A library of the test's own with a member of unknown type (paths are
// relative to the manifest, which lies in the temp folder).
const char* kExtraLibrary =
    "archive e2extra.kvo\n"
    "comment E2E Extras [1553-EEE 900 01/1]\n"
    "title E2E Extras\n"
    "folder 1 Data\n"
    "file data.qqq data.qqq stored\n";

class DocPage : public SharedSystemTest<DocPage> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("data.qqq"), std::string("\x00\x01\x02 bytes\n", 10));
    return {kExtraLibrary};
  }
};

TEST_F(DocPage, RequestsAndWhatTheReplyHolds) {
  struct Case {
    const char* target;
    const char* status;
    const char* holds;   // in the body (or, for a redirect, the Location)
    const char* absent;  // never in the body
  } cases[] = {
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", "200", "General Safety Rules", nullptr},
      {"/kivoserv?DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", "200", "General Safety Rules", nullptr},
      // The daemon lists the members as it folds their names.
      {"/kivoserv?AC=link&DB=opsmanual.kvo&FN=1_1543*", "302", "FN=1_1543-kvo11001uen.a.html", nullptr},
      {"/kivoserv?AC=LINK&DB=nosuch.kvo", "200", "The library <b>nosuch.kvo</b> is not available.", nullptr},
      {"/kivoserv?AC=LINK&LI=1553-KVO%20110%2001/1&FN=1_1543-KVO11001Uen.A.html", "200", "General Safety Rules", nullptr},
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=%3Cb%3Enone.html", "200",
       "File \"&lt;b&gt;none.html\" not found in library.", "<b>none"},
      {"/kivoserv?AC=IMAGE&DB=opsmanual.kvo&FN=%3Cb%3Enone.gif", "200",
       "File not found in library, '&lt;b&gt;none.gif'.", "<b>none"},
      {"/kivoserv?AC=F%3Cb%3EOO&DB=opsmanual.kvo", "200", "Unknown action \"F&lt;B&gt;OO\" specified.", "<B>OO"},
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo%0ARMFILE%20opsmanual.kvo%20*&FN=1_1543-KVO11001Uen.A.html", "200",
       "not found in library", nullptr},
      // The archive is whole after the request above.
      {"/kivoserv?AC=LINK&DB=opsmanual.kvo&FN=2_1543-KVO11001Uen.A.html", "200", "</html>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply r = system_->get(c.target);
    EXPECT_NE(r.statusLine.find(std::string(" ") + c.status + " "), std::string::npos) << r.statusLine;
    std::string where = std::string(c.status) == "302" ? header(r, "Location") : r.body;
    EXPECT_NE(where.find(c.holds), std::string::npos) << where;
    if (c.absent) {
      EXPECT_EQ(r.body.find(c.absent), std::string::npos);
    }
  }
}

TEST_F(DocPage, LibraryFilesComeThroughAsTheyAre) {
  struct Case {
    const char* archive;
    const char* member;
    const char* type;
  } cases[] = {
      {"opsmanual.kvo", "pump.gif", "image/gif"},
      {"opsmanual.kvo", "3_1543-KVO11001Uen.A._.pdf", "application/pdf"},
      {"e2extra.kvo", "data.qqq", "application/octet-stream"},
      // Text names the library's charset: the browser must not guess it.
      {"opsmanual_de.kvo", "title_metadata.txt", "text/plain; charset=ISO-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    std::string expected = zipMember(system_->libraries.file(c.archive), c.member);
    ASSERT_FALSE(expected.empty());
    HttpReply r = system_->get(std::string("/kivoserv?AC=IMAGE&DB=") + c.archive + "&FN=" + c.member);
    EXPECT_EQ(header(r, "Content-type"), c.type);
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(r.body == expected) << r.body.size() << " bytes";
  }
}

}  // namespace
}  // namespace kivo::test
