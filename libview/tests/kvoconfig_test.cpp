// kivo's reader of kivo.conf.
#include "base/web/httpdserver.h"
#include "libview/identity.h"
#include "libview/kvoconfig.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

struct Read {
  std::unique_ptr<kvoConfig> config;
  uint16_t port;
};

Read readConf(const std::string& text) {
  test::TempDir dir;
  std::string path = dir.file("kivo.conf");
  test::writeFile(path, text);
  auto server = newHttpdServer(nullptr, kKivoIdentity);
  Read r{newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A"), 0};
  r.config->read(path.c_str(), server.get());
  r.port = server->port();
  return r;
}

TEST(KvoConfig, Defaults) {
  auto server = newHttpdServer(nullptr, kKivoIdentity);
  auto config = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
  config->read(nullptr, server.get());
  EXPECT_EQ(server->port(), 9034);
  EXPECT_EQ(config->vexaDaemon, "localhost:9239");
  EXPECT_EQ(config->flags, kFlagUseCompare | kFlagUseAnnotation | kFlagUseInfo | kFlagUsePrint | kFlagShowLogo |
                             kFlagUseHelp | kFlagAllowUzOnUrl);
  EXPECT_EQ(config->languages.size(), 0u);
  EXPECT_EQ(config->kivoservProgName, "kivoserv");
  EXPECT_EQ(config->httpdHost, "/localhost");
  EXPECT_EQ(config->httpdPort, ":9032");
}

TEST(KvoConfig, Keys) {
  struct Case {
    const char* text;
    uint16_t port;
    uint32_t flagsOn, flagsOff;
  };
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
    EXPECT_EQ(r.config->flags & c.flagsOn, c.flagsOn) << c.text;
    EXPECT_EQ(r.config->flags & c.flagsOff, 0) << c.text;
  }
}

TEST(KvoConfig, TextsAndLibstate) {
  Read r = readConf("CharEncoding\nTelnetProxyCmd a\\tb\nTelnetProxy p:23\nSearchHighLight <b> </b>\n"
                    "HttpdProto\nVexaDaemon localhost:7000\n");
  EXPECT_TRUE(r.config->charEncodingSet);
  EXPECT_EQ(r.config->charEncoding, "");
  EXPECT_EQ(r.config->telnetProxyCmd, "a\tb");
  EXPECT_EQ(r.config->telnetProxy, "p:23");
  EXPECT_EQ(r.config->highlightStart, "<b>");
  EXPECT_EQ(r.config->highlightEnd, "</b>");
  EXPECT_EQ(r.config->httpdProto, "");
  EXPECT_EQ(r.config->vexaDaemon, "localhost:7000");
  EXPECT_EQ(r.config->languages.size(), 1u);  // EN once a file was read

  // Keys of the other programs never switch publishing off.
  r = readConf("Libstate Publish\nLanguageCodes EN=English\nLogFile /tmp\n");
  EXPECT_EQ(r.config->libstate, "Publish");
  EXPECT_EQ(libstateSetting(), "Publish");
  r = readConf("Libstate Publish\nLstuff x\n");
  EXPECT_EQ(r.config->libstate, "No");
  r = readConf("Superusername admin\n");
  EXPECT_EQ(superUserSetting(), "admin");
}

}  // namespace
}  // namespace kivo
