// kivohint's configuration reader and its response and error page.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/httpdserver.h"
#include "base/web/tests/pagehandler.h"
#include "suggest/hintrequest.h"
#include "suggest/identity.h"
#include "suggest/suggesthandler.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace kivo {
namespace {

// Gives each test a fresh request object and server, with kivohint's own message catalogue
// installed while the test runs. The catalogue is shared by the whole process, so TearDown calls
// initMessageTable again, without it.
class HintRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    initMessageTable(suggestCatalogue());
    initUiTextTable(true);
    cgi.make(kKivohintIdentity);
    server = newHttpdServer(nullptr, kKivohintIdentity);
  }
  void TearDown() override { initMessageTable(); }
  // What the handler wrote to its output stream.
  std::string captured(const std::function<void()>& write) {
    // A second call in the same test reuses this file; mode w+ empties it first, so the outputs do
    // not mix.
    std::string path = temp.file("out.txt");
    cgi->state().out = std::fopen(path.c_str(), "w+");
    write();
    // Closing flushes the text to disk before it is read back. The stream then goes back to
    // stdout, so that later output does not reach a closed file.
    std::fclose(cgi->state().out);
    cgi->state().out = stdout;
    return test::readFile(path);
  }
  test::TempDir temp;
  test::PageHandler cgi;
  std::unique_ptr<HttpdServer> server;
};

TEST_F(HintRequest, ConfigurationKeys) {
  std::string conf = temp.file("kivo.conf");
  // The commented port must be ignored, while KivohintPortX sets the port to 9100: the key is
  // accepted with letters after it. The last line names VexaDaemon without a value and must leave
  // localhost:4444 in place. Yes counts in either case.
  test::writeFile(conf,
                  "# comment\n#KivohintPort :1111\nKivohintPortX :9100\nVexaDaemon localhost:4444\n"
                  "SuperuserName boss\nUseLDAP yes\nUseAUTH Yes\nLogFile /var/tmp/kivo\n"
                  "HttpdHost other.example\nAllowUZonURL Yes\nVexaDaemon\n");
  EXPECT_EQ(readHintConfig(*cgi, *cgi.settings, conf.c_str(), server.get()), 1);
  EXPECT_EQ(server->port(), 9100);
  EXPECT_EQ(server->logFolder(), "/var/tmp/kivo");
  EXPECT_EQ(cgi->state().daemonAddress, "localhost:4444");
  EXPECT_EQ(cgi->settings().superUserName, "boss");
  EXPECT_TRUE(cgi->state().flags & kFlagUseLdap);
  EXPECT_TRUE(cgi->settings().configuredFlags & kFlagUseAuth);
  // Keys of the document server are not kivohint's.
  EXPECT_EQ(cgi->state().selfHost, "/localhost");
  EXPECT_FALSE(cgi->state().flags & kFlagAllowUzOnUrl);

  // Each read starts over: this file names no port, so 9100 gives way to the default 9036, and the
  // two flags set before are cleared.
  test::writeFile(conf, "UseLDAP No\nUseAUTH no\n");
  readHintConfig(*cgi, *cgi.settings, conf.c_str(), server.get());
  EXPECT_FALSE(cgi->state().flags & kFlagUseLdap);
  EXPECT_FALSE(cgi->state().flags & kFlagUseAuth);
  EXPECT_EQ(server->port(), 9036);

  // A null path stands for no configuration file, as the server passes when it finds no path. The
  // defaults apply.
  readHintConfig(*cgi, *cgi.settings, nullptr, server.get());
  EXPECT_EQ(server->port(), 9036);
  EXPECT_EQ(server->logFolder(), "");
}

TEST_F(HintRequest, ResponseAndErrorPage) {
  ASSERT_TRUE(cgi->allocDocBuffer(9));
  std::memcpy(cgi->state().doc.data(), "PUMP,PUMA", 9);
  std::string reply = captured([&] { EXPECT_EQ(writeHintResponse(*cgi), 1); });
  EXPECT_EQ(reply.rfind("Content-type: text/html; charset=ISO-8859-1\nContent-length: 9\nExpires:", 0), 0u) << reply;
  // The last 11 bytes are the two newlines that end the headers and the 9 bytes of the body, so
  // nothing may follow the text.
  EXPECT_EQ(reply.substr(reply.size() - 11), "\n\nPUMP,PUMA");
  std::optional<std::string> expires = hintExpiresHeader(0);
  ASSERT_TRUE(expires);
  EXPECT_EQ(expires->rfind("Expires:", 0), 0u);
  // Expires: takes positions 0 to 7, so position 8 is the first character of the date, which must
  // follow the colon directly.
  EXPECT_NE(expires->at(8), ' ');
  EXPECT_EQ(expires->substr(expires->size() - 4), " GMT");

  cgi->endRequest();
  std::string page = captured([&] { hintErrorPage(*cgi, "%s\n", "Bad thing."); });
  // The blank line comes right after the content type: unlike the response above, the error page
  // states no length.
  EXPECT_EQ(page.rfind("Content-type: text/html; charset=ISO-8859-1\n\n<!DOCTYPE", 0), 0u) << page;
  EXPECT_NE(page.find("<title>KIVO Error Message - [KIVOwin]</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<!--@error-->\nBad thing.\n<!--@/error-->\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<input type=button value=\"Close\"  onClick=\"top.window.close();\">"), std::string::npos);
  // The server writes the normal response only while this flag is clear, so setting it here keeps
  // a second reply from following the error page.
  EXPECT_TRUE(cgi->state().flags & kFlagOutputWritten);
}

// Whole texts are compared, including the key in brackets at the end, which is the one given as
// the second argument.
TEST_F(HintRequest, SuggestMessagesOfTheClient) {
  // The shared client's failures by key give kivohint's own numbers' texts.
  EXPECT_STREQ(lookupMessage(415, "uzsession/26"), "No memory available during processing of search pattern.<br><br> [uzsession/26]");
  EXPECT_STREQ(lookupMessage(418, "uzsession/29"), "No memory available during search.<br><br> [uzsession/29]");
}

}  // namespace
}  // namespace kivo
