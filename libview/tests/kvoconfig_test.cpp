// kivo's reader of kivo.conf.
#include "base/web/httpdserver.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "libview/cgidata.h"
#include "libview/identity.h"
#include "libview/kvoconfig.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo {
namespace {

// Checks how kivo's settings come out of a configuration file, from the built-in defaults to the
// page that lists them. readConf writes the given text to a temporary file, reads it into a new
// config and returns that config in this struct. The port is kept beside it because the reader
// stores it in the server, which is gone when readConf returns. The Defaults test does without
// readConf and passes a null path, so that no file is read at all.
struct Read {
  std::unique_ptr<kvoConfig> config;
  uint16_t port;
};

// tempPath sets TMPDIR for the process: put back after.
Read readConf(const std::string& text) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied before the reader can change the variable. After that the pointer serves
  // only to tell set from unset.
  const std::string savedText = saved ? saved : "";
  test::TempDir dir;
  std::string path = dir.file("kivo.conf");
  test::writeFile(path, text);
  auto server = newHttpdServer(nullptr, kKivoIdentity);
  // The 0 holds the place of the port, which is known only after the read below.
  Read r{newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A"), 0};
  r.config->read(path.c_str(), server.get());
  r.port = server->port();
  if (saved) setenv("TMPDIR", savedText.c_str(), 1);
  else unsetenv("TMPDIR");
  return r;
}

TEST(KvoConfig, Defaults) {
  auto server = newHttpdServer(nullptr, kKivoIdentity);
  auto config = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
  config->read(nullptr, server.get());
  EXPECT_EQ(server->port(), 9034);
  EXPECT_EQ(config->configuredDaemonAddress, "localhost:9239");
  // The whole flag word is compared, so a flag that is newly on by default fails here as well as
  // one that is missing.
  EXPECT_EQ(config->configuredFlags, kFlagUseCompare | kFlagUseAnnotation | kFlagUseInfo | kFlagUsePrint | kFlagShowLogo |
                             kFlagUseHelp | kFlagAllowUzOnUrl);
  EXPECT_EQ(config->configuredLanguageCodes.size(), 0u);
  EXPECT_EQ(config->kivoservProgName, "kivoserv");
  // Host and port are stored with their joining characters, the slash in front and the colon, so
  // that the URL can be put together from the pieces.
  EXPECT_EQ(config->configuredSelfHost, "/localhost");
  EXPECT_EQ(config->portText, ":9032");
}

TEST(KvoConfig, Keys) {
  struct Case {
    const char* text;
    uint16_t port;
    // Masks of flags that must be on and off. A mask of 0 tests nothing, since any value & 0 is 0,
    // so the rows with two zeros check the port alone.
    uint32_t flagsOn, flagsOff;
  };
  // A port counts only after a colon: "9050" is ignored, ":9050" and "localhost:9050" are taken,
  // and ":0" leaves 9034. "Nope" switches UseHelp off like "no", but "0" does not. Keys match
  // without regard to case and by their beginning, so "UseHelpDesk no" also switches UseHelp off.
  const Case cases[] = {
      {"KivoPort 9050\n", 9034, 0, 0},
      {"KivoPort :9050\n", 9050, 0, 0},
      {"KivoPort localhost:9050\n", 9050, 0, 0},
      {"KivoPort :0\n", 9034, 0, 0},
      {"AllowUZonURL Yes\n", 9034, kFlagAllowUzOnUrl, 0},
      {"AllowUZonURL no\n", 9034, 0, kFlagAllowUzOnUrl},
      {"AllowUZonURL off\n", 9034, 0, kFlagAllowUzOnUrl},
      {"UseHelp Nope\n", 9034, 0, kFlagUseHelp},
      {"UseHelp 0\n", 9034, kFlagUseHelp, 0},
      {"usehelp no\n", 9034, 0, kFlagUseHelp},
      {"UseHelpDesk no\n", 9034, 0, kFlagUseHelp},
      {"TestMode yes\nShowLogo No\n", 9034, kFlagTestMode, kFlagShowLogo},
      {"MultipleBlobTypes on\nUseAUTH Yes\n", 9034, kFlagMultipleBlobTypes | kFlagUseAuth, 0},
      {"# KivoPort :9050\n", 9034, 0, 0},
  };
  for (const Case& c : cases) {
    Read r = readConf(c.text);
    EXPECT_EQ(r.port, c.port) << c.text;
    EXPECT_EQ(r.config->configuredFlags & c.flagsOn, c.flagsOn) << c.text;
    EXPECT_EQ(r.config->configuredFlags & c.flagsOff, 0) << c.text;
  }
}

TEST(KvoConfig, TextsAndLibstate) {
  // Two keys come without a value. CharEncoding then counts as set but empty, and HttpdProto loses
  // its default text.
  Read r = readConf("CharEncoding\nTelnetProxyCmd a\\tb\nTelnetProxy p:23\nSearchHighLight <b> </b>\n"
                    "HttpdProto\nVexaDaemon localhost:7000\n");
  EXPECT_TRUE(r.config->charEncodingSet);
  EXPECT_EQ(r.config->charEncoding, "");
  // The file holds a backslash and the letter t; the reader turns the pair into one tab.
  EXPECT_EQ(r.config->telnetProxyCommand, "a\tb");
  EXPECT_EQ(r.config->telnetProxy, "p:23");
  EXPECT_EQ(r.config->highlightStart, "<b>");
  EXPECT_EQ(r.config->highlightEnd, "</b>");
  EXPECT_EQ(r.config->protocol, "");
  EXPECT_EQ(r.config->configuredDaemonAddress, "localhost:7000");
  EXPECT_EQ(r.config->configuredLanguageCodes.size(), 1u);  // EN once a file was read

  // Keys of the other programs never switch publishing off.
  r = readConf("Libstate Publish\nLanguageCodes EN=English\nLogFile /tmp\n");
  EXPECT_EQ(r.config->libstate, "Publish");
  r = readConf("Libstate Publish\nLstuff x\n");
  // Here the unknown key Lstuff follows the Libstate line and replaces Publish with No, unlike the
  // known L keys above.
  EXPECT_EQ(r.config->libstate, "No");
  r = readConf("Superusername admin\n");
  EXPECT_EQ(r.config->superUserName, "admin");
}

// The test-mode page CONF, whole: what a site's settings are shown as.
TEST(KvoConfig, ConfigurationPage) {
  // The tables are filled before the page is built, as in the fixture of the request data tests.
  initMessageTable();
  initUiTextTable(true);
  test::TempDir dir;
  const std::string work = dir.file("work");
  // The values try out the page's own handling: "<dl>&x" must appear escaped, while the highlight
  // marks must stay real markup so that the sample text is shown highlighted. HttpdHost gains its
  // slash.
  Read r = readConf("DownloadProgram <dl>&x\nCharEncoding EUC-JP\nExpirePeriod 60\nHttpdHost docs\n"
                    "ShowHome home.html\nTelnetProxy p:23\nUseNotes yes\nUseLDAP yes\nSearchHighLight <b> </b>\n"
                    "tempPath " + work + "\n");
  // No request is taken and nothing is sent: showConf writes into the buffer, and page() reads it
  // from there.
  auto cgi = newCgiData(0, *r.config);
  ASSERT_TRUE(cgi);
  ASSERT_EQ(r.config->showConf(*cgi), 1);
  // Settings missing from the file are listed with their defaults, such as UsePrint yes and
  // UseEntryPage no. The temporary path appears as it was given, without a slash added at its end.
  const std::string expected =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
      "<head>\n<title>KIVO Configuration - [KIVOwin]</title>\n<style type=\"text/css\">\n<!--\n"
      "a:link, a:visited, a:active, a:hover { color: #004499; text-decoration: none; }\n"
      "body, td, th, p { font-family: helvetica, arial, sans-serif; }\n-->\n</style>\n</head>\n"
      "<body bgcolor=\"#ffffff\" link=\"#004499\" vlink=\"#004499\" alink=\"#ff0000\">\n"
      "<table width=\"100%\" cellspacing=\"1\" cellpadding=\"1\">\n"
      "<tr><th bgcolor=\"#e5e5e5\" height=\"30\"><font color='#666666'><center><b><small>KIVO Configuration"
      "</small></b></center></font></th>\n</tr></table><br />\n"
      "<pre>KivoservProgName: kivoserv\n"
      "BodyAttrs: bgcolor=&quot;#ffffff&quot; link=&quot;#004499&quot; vlink=&quot;#004499&quot; "
      "alink=&quot;#ff0000&quot;\n"
      "CharEncoding: EUC-JP\n"
      "DownloadProgram: &lt;dl&gt;&amp;x\n"
      "ExpirePeriod: 60 secs\n"
      "HttpdHost: /docs\n"
      "HttpdPort: :9032\n"
      "HttpdProto: http:/\n"
      "LanguageCodes:  &nbsp; EN=English;\n"
      "MultipleBlobTypes: no\n"
      "Vexadaemon: localhost:9239\n"
      "SearchHighLight: <b>This is highlighted text</b> (check the source for details)\n"
      "ShowLogo: yes\n"
      "ShowHome: home.html\n"
      "TelnetProxy: p:23\n"
      "TempPath: " + work + "\n"
      "UseAnnotation: yes\n"
      "UseCompare: yes\n"
      "UseNotes: yes\n"
      "UsePrint: yes\n"
      "UseInfo: yes\n"
      "UseLDAP: yes\n"
      "UseHelp: yes\n"
      "UseEntryPage: no\n"
      "AllowUZonURL: yes\n"
      "</pre></body></html>\n";
  // The comparison covers the complete page, so a new setting, another order or a changed style
  // line needs a change in the text above.
  EXPECT_EQ(std::string(cgi->page()), expected);
}

}  // namespace
}  // namespace kivo
