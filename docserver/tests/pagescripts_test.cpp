// The scripts that kivoserv answers as files of their own, through the real
// program (no daemon is needed for them).
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

TEST(PageScripts, ContextMenuScriptOfItsOwn) {
  TempDir temp, logs;
  Process server;
  int port = freePort();
  ASSERT_TRUE(writeFile(temp.file("kivo.conf"), "KivoservPort :" + std::to_string(port) + "\nUseInfo Yes\n"));
  ASSERT_TRUE(server.start(binPath("kivoserv"), {}, {{"KIVO_TMP", temp.path()}, {"VEXA_ADDR", "127.0.0.1:1"}},
                           logs.path()));
  ASSERT_TRUE(waitForFile(temp.file("kivoserv.pid"), kWaitLimit));
  PageReply r = requestQuery(port, temp.path(), "AC=JSCMENU&VR=R12A");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.header("Content-type"), "text/javascript; charset=ISO-8859-1");
  EXPECT_EQ(r.body.rfind(" var enableCustContextMenu = true;", 0), 0u) << r.body.substr(0, 300);
  EXPECT_NE(r.body.find("var info_enabled = 1;"), std::string::npos);
  EXPECT_NE(r.body.find("var ContextMenu = {"), std::string::npos);
}

}  // namespace
}  // namespace kivo::test
