// The information page's data type check, which the request runner answers
// before the action is reached: asked of the handler directly.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/vez/uzclient.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/tests/pagerequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::test {
namespace {

const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

TEST(ShowInfo, UnknownDataTypeIsNamedEscaped) {
  initMessageTable();
  initUiTextTable(false);
  for (const char* dt : {"xx", "%3Cb%3E"}) {
    SCOPED_TRACE(dt);
    FakeDaemon d;
    d.greet().expect("VER").send(kVer).waitClose();
    auto cgi = daemonRequest(d, std::string("AC=INFO&DB=a.kvo&FN=a.html&DT=") + dt);
    auto kivo = newKivoHandler(*cgi);
    EXPECT_EQ(kivo->showInfo(), 0);
    const std::string text = kivo->errorText();
    EXPECT_NE(text.find("kivohandler/23"), std::string::npos) << text;
    EXPECT_EQ(text.rfind(dt[0] == 'x' ? "Unknown data type 'xx'" : "Unknown data type '&lt;b&gt;'", 0), 0u) << text;
    cgi->endRequest();
    cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
    EXPECT_TRUE(d.waitDone());
    for (const std::string& f : d.failures()) ADD_FAILURE() << f;
  }
}

}  // namespace
}  // namespace kivo::test
