// The same kivo.conf lines as each page server reads them: kivo, kivoserv
// and kivohint share the file, and where their readings differ the
// difference is each program's own.
#include "base/web/cgihandler.h"
#include "base/web/cgisettings.h"
#include "base/web/httpdserver.h"
#include "base/web/tests/pagehandler.h"
#include "base/web/tests/testidentity.h"
#include "libview/identity.h"
#include "libview/kvoconfig.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kivo {
namespace {

// Reads the same configuration text with the readers of kivo, kivoserv and kivohint and compares
// what each makes of one setting. kivoView reads through kvoConfig, while servView and hintView
// share handlerView and differ in the identity they pass. settingsView turns the result into a map
// of strings, so a table row needs just a key and three expected texts. TMPDIR belongs to the
// whole process, so the views clear it before reading, and the table test puts the caller's value
// back at the end. The second test looks at the log instead of the settings.
constexpr PageServerIdentity kHints{
    .program = "kivohint",
    .productNumber = "KVX 1",
    .portKey = "KivohintPort",
    .defaultPort = 9036,
    .logFileName = "kivohintcgi.log",
    .flags = kFlagFrameSync,
    .confReader = ConfReader::kHints,
};

using View = std::map<std::string, std::string>;

std::string bit(uint32_t flags, uint32_t b) { return (flags & b) ? "1" : "0"; }

// Every entry ends in a semicolon, the last one too: two languages read "DE=German;EN=English;".
std::string languages(const ParamList& list) {
  std::string s;
  for (const ParamPair& p : list) s += p.name + "=" + p.text() + ";";
  return s;
}

// Must run straight after the file was read, because TMPDIR is taken from the environment and the
// port from the server. The prefix "set:" or "unset:" keeps an encoding given without a value
// apart from one not given at all, since both texts are empty.
View settingsView(const CgiSettings& s, const HttpdServer& server) {
  const char* tmpdir = std::getenv("TMPDIR");
  return {{"port", std::to_string(server.port())},
          {"AuthEnv", s.authVariable},
          {"CharEncoding", (s.charEncodingSet ? "set:" : "unset:") + s.charEncoding},
          {"HttpdHost", s.configuredSelfHost},
          {"HttpdPort", s.portText},
          {"HttpdProto", s.protocol},
          {"VexaDaemon", s.configuredDaemonAddress},
          {"ExpirePeriod", std::to_string(s.configuredPageExpiry)},
          {"Libstate", s.libstate},
          {"Superusername", s.superUserName},
          {"TelnetProxy", s.telnetProxy},
          {"BodyAttrs", s.bodyAttributes},
          {"SearchHighLight", s.highlightStart + "|" + s.highlightEnd},
          {"LanguageCodes", languages(s.configuredLanguageCodes)},
          {"TMPDIR", tmpdir ? tmpdir : ""},
          {"TestMode", bit(s.configuredFlags, kFlagTestMode)},
          {"UseInfo", bit(s.configuredFlags, kFlagUseInfo)},
          {"UseLDAP", bit(s.configuredFlags, kFlagUseLdap)},
          {"UseCompare", bit(s.configuredFlags, kFlagUseCompare)},
          {"AllowUZonURL", bit(s.configuredFlags, kFlagAllowUzOnUrl)}};
}

View kivoView(const std::string& path) {
  // A path left by an earlier read would otherwise show up as this program's own setting.
  unsetenv("TMPDIR");
  auto server = newHttpdServer(nullptr, kKivoIdentity);
  auto c = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
  // The port goes to the server, not into the config, so the reader gets both and settingsView
  // asks the server for it.
  c->read(path.c_str(), server.get());
  return settingsView(*c, *server);
}

// The identity goes to both the server, which takes its default port from it, and the handler,
// whose reader it selects. The two must match for the port row to make sense.
View handlerView(const std::string& path, const PageServerIdentity& identity) {
  unsetenv("TMPDIR");
  auto server = newHttpdServer(nullptr, identity);
  test::PageHandler h(identity);
  h->readConfig(*h.settings, path.c_str(), server.get());
  return settingsView(h->settings(), *server);
}

View servView(const std::string& path) { return handlerView(path, test::kTestServer); }
View hintView(const std::string& path) { return handlerView(path, kHints); }

TEST(ConfReaders, SameLinesEachProgram) {
  const std::string longName(300, 'A');
  test::TempDir dir;
  const std::string work = dir.file("work");
  const char* savedTmpdir = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may not outlive the changes made below. The optional
  // keeps an unset variable apart from an empty one.
  const std::optional<std::string> saved = savedTmpdir ? std::optional<std::string>(savedTmpdir) : std::nullopt;
  // 14 characters and 60 digits make 74. kivo cuts this to 63, kivoserv keeps all 74 and kivohint
  // does not take the key.
  const std::string longProxy = "proxy.example:" + std::string(60, '9');
  // what must be one of the names in settingsView, as the map is read with at(), which throws for
  // an unknown one.
  struct Case {
    std::string conf;
    const char* what;
    std::string kivo, serv, hint;
  };
  // Where the readers part: for "Publish_long" kivo keeps the first 9 characters, "Publish_l", and
  // the others keep nothing. An unknown key that begins with L, like Lstuff, sets kivo's Libstate
  // to No, but LogFile and LanguageCodes do not. With TestMode given as Yes and then No, kivo ends
  // at 0 and kivoserv stays at 1. A second VexaDaemon without a value leaves the first address in
  // place for all three.
  const Case cases[] = {
      {"", "port", "9034", "9035", "9036"},
      {"KivoPort :9050\nKivoservPort :9040\nKivohintPort :9041\n", "port", "9050", "9040", "9041"},
      {"AuthEnv KIVO_USER\n", "AuthEnv", "KIVO_USER", "KIVO_USER", "KIVO_USER"},
      // A name that does not fit would name another variable or user: not cut.
      {"AuthEnv " + longName + "\n", "AuthEnv", "REMOTE_USER", "REMOTE_USER", "REMOTE_USER"},
      {"CharEncoding\n", "CharEncoding", "set:", "unset:", "unset:"},
      {"CharEncoding EUC-JP\n", "CharEncoding", "set:EUC-JP", "set:EUC-JP", "set:EUC-JP"},
      {"HttpdHost docs\n", "HttpdHost", "/docs", "/docs", "/localhost"},
      {"HttpdHost docs\r\n", "HttpdHost", "/docs", "/docs", "/localhost"},
      {"HttpdPort :8080\n", "HttpdPort", ":8080", ":8080", ":9032"},
      {"HttpdPort\n", "HttpdPort", "", ":9032", ":9032"},
      {"HttpdProto\n", "HttpdProto", "", "http:/", "http:/"},
      {"VexaDaemon localhost:7000\nVexaDaemon\n", "VexaDaemon", "localhost:7000", "localhost:7000", "localhost:7000"},
      {"ExpirePeriod 60\n", "ExpirePeriod", "60", "60", "129600"},
      {"Libstate Publish\n", "Libstate", "Publish", "Publish", "Publish"},
      {"Libstate Publish_long\n", "Libstate", "Publish_l", "", ""},
      {"Libstate Publish\nLstuff x\n", "Libstate", "No", "Publish", "Publish"},
      {"Libstate Publish\nLogFile /tmp\nLanguageCodes de=German\n", "Libstate", "Publish", "Publish", "Publish"},
      {"Superusername boss\n", "Superusername", "boss", "boss", "boss"},
      {"Superusername averyverylongname\n", "Superusername", "", "", ""},
      {"TelnetProxy " + longProxy + "\n", "TelnetProxy", longProxy.substr(0, 63), longProxy, ""},
      {"BodyAttrs bgcolor=red\n", "BodyAttrs", "bgcolor=red", "", ""},
      {"SearchHighLight <b> </b>\n", "SearchHighLight", "<b>|</b>", "<b>|</b>", "|"},
      {"LanguageCodes de=German\n", "LanguageCodes", "EN=English;", "DE=German;EN=English;", "EN=English;"},
      {"TempPath " + work + "\n", "TMPDIR", work + "/", work + "/", ""},
      {"TestMode 1\n", "TestMode", "1", "0", "0"},
      {"TestMode Yes\nTestMode No\n", "TestMode", "0", "1", "0"},
      {"UseInfo 1\n", "UseInfo", "1", "0", "0"},
      {"UseInfo yes\n", "UseInfo", "1", "1", "0"},
      {"UseInfo no\n", "UseInfo", "0", "0", "0"},
      {"UseLDAP yes\n", "UseLDAP", "1", "1", "1"},
      {"UseCompare no\n", "UseCompare", "0", "0", "0"},
      {"UseCompare yes\n", "UseCompare", "1", "0", "0"},
      {"AllowUZonURL Yes\n", "AllowUZonURL", "1", "1", "0"},
      {"AllowUZonURL off\n", "AllowUZonURL", "0", "0", "0"},
  };
  const std::string path = dir.file("kivo.conf");
  for (const Case& c : cases) {
    // The rows share one path, so this write has to succeed: otherwise the views would read the
    // text of the row before.
    ASSERT_TRUE(test::writeFile(path, c.conf));
    EXPECT_EQ(kivoView(path).at(c.what), c.kivo) << "kivo: " << c.conf;
    EXPECT_EQ(servView(path).at(c.what), c.serv) << "kivoserv: " << c.conf;
    EXPECT_EQ(hintView(path).at(c.what), c.hint) << "kivohint: " << c.conf;
  }
  // An unset variable must be unset again; setting it to an empty text would not be the same
  // state.
  if (saved) setenv("TMPDIR", saved->c_str(), 1);
  else unsetenv("TMPDIR");
}

// A name refused for its length is said once a start, in the program's
// own log (its standard error), however often the file gives it.
TEST(ConfReaders, RefusedNamesAreSaidOnce) {
  test::TempDir dir;
  const std::string path = dir.file("kivo.conf");
  const std::string longName(300, 'A');
  // AuthEnv comes twice to test that it is reported once. ProfileEnv has a value that fits and
  // must not be mentioned.
  ASSERT_TRUE(test::writeFile(path, "AuthEnv " + longName + "\nAuthEnv " + longName + "\nUserEnv " + longName +
                                        "\nSuperusername averyverylongname\nProfileEnv KIVO_PROFILE\n"));
  // The capture starts before the handler is made, so messages from any point of the start are
  // caught. The settings returned by the view are not needed.
  testing::internal::CaptureStderr();
  servView(path);
  const std::string said = testing::internal::GetCapturedStderr();
  for (const char* key : {"AuthEnv", "UserEnv", "Superusername"}) {
    const std::string line = std::string("kivoserv: kivo.conf: the ") + key + " value is longer than its field and is ignored\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << key << "\n" << said;
    // The second search starts one character after the first hit, so finding nothing there proves
    // that the line was written exactly once.
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << key << "\n" << said;
  }
  EXPECT_EQ(said.find("ProfileEnv"), std::string::npos) << said;
  // kivohint takes no UserEnv, so it says nothing of it.
  testing::internal::CaptureStderr();
  hintView(path);
  const std::string hint = testing::internal::GetCapturedStderr();
  // This shows that the silence about UserEnv is not a lack of logging: the Superusername from the
  // same file is still reported under kivohint's name.
  EXPECT_NE(hint.find("kivohint: kivo.conf: the Superusername value"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("UserEnv"), std::string::npos) << hint;
}

}  // namespace
}  // namespace kivo
