// The CgiHandler without a server: request parsing, kivo.conf, the response
// file's headers, redirects and the page buffers.
#include "base/web/cgihandler.h"
#include "base/web/cgienvblock.h"
#include "base/web/httpdserver.h"
#include "base/web/tests/pagehandler.h"
#include "base/web/tests/testidentity.h"
#include "tests/support/pageclient.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kivo {
namespace {

// A failed build is reported with EXPECT because ASSERT needs a function returning void. The
// caller still gets the object back.
test::PageHandler handler(uint32_t flags = test::kTestServer.flags) {
  test::PageHandler h(test::kTestServer.withFlags(flags));
  EXPECT_TRUE(h);
  return h;
}

// Joins the pairs in list order, so one string comparison covers names, values, order and
// duplicates. An entry without a value shows as "flag=;".
std::string dump(const ParamList& list) {
  std::string s;
  for (const ParamPair& p : list) s += p.name + "=" + p.text() + ";";
  return s;
}

// Splitting comes before decoding, so "v=%3D%26" stores "=&" as one value. An empty piece or an
// empty name ends the parse: "a=1&&b=2" keeps a and loses b. A repeated name replaces the value
// but keeps the first spelling, as "ac=one&AC=two" gives "ac=two". For DB and LI values with a
// star, an _Original entry is stored ahead of the plain one.
TEST(CgiHandlerParse, QueryTable) {
  struct Case {
    const char* query;
    // UZ is dropped in either case and also when spelled "U%5A", so the name is compared after
    // decoding. kFlagAllowUzOnUrl lets it through.
    uint32_t flags;
    const char* stored;
  } cases[] = {
      {"AC=link#top", 0, "AC=link;"},
      {"a=1&&b=2", 0, "a=1;"},
      {"=x&b=2", 0, ""},
      {"DB=lib*&LI=// ab*", 0, "DB_Original=lib*;DB=lib*;LI_Original=//ab*;LI=//ab*;"},
      {"UZ=1.2.3.4:9239&AC=x", 0, "AC=x;"},
      {"uz=1.2.3.4:9239&AC=x", 0, "AC=x;"},
      {"U%5A=1.2.3.4:9239&AC=x", 0, "AC=x;"},
      {"UZ=1.2.3.4:9239&AC=x", kFlagAllowUzOnUrl, "UZ=1.2.3.4:9239;AC=x;"},
      {"12,34", 0, ""},
      {"FN=a+b%2Fc&FN=d", 0, "FN=d;"},
      {"ac=one&AC=two", 0, "ac=two;"},
      {"flag&x=1", 0, "flag=;x=1;"},
      {"v=%3D%26", 0, "v==&;"},
  };
  for (const Case& c : cases) {
    auto h = handler(c.flags);
    // The result is 1 even for queries that store nothing, so callers can't use it to learn
    // whether parameters were found.
    EXPECT_EQ(h->parseParams(c.query, '&'), 1) << c.query;
    EXPECT_EQ(dump(h->state().params()), c.stored) << c.query;
  }
  // A bare "12,34" stores no parameter, as the table shows. The two numbers go to the image map
  // fields, with a flag to say they were set.
  auto h = handler(0);
  h->parseParams("12,34", '&');
  EXPECT_EQ(h->state().imageMapX, 12);
  EXPECT_EQ(h->state().imageMapY, 34);
  EXPECT_TRUE(h->state().flags & kFlagImageMap);
}

TEST(CgiHandlerParse, EntryAndSpecialActionState) {
  auto h = handler();
  h->beginRequest();
  // The values are picked to be changed on the way in: the blank in DB is removed, CH is cut to 15
  // characters, and OP is read as hexadecimal, so "1a" becomes 26.
  h->setForwardedVariable("QUERY_STRING", "AC=linkext&DB=my lib.kvo&ID=42&CH=0123456789abcdefXYZ&OP=1a");
  h->setForwardedVariable("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  h->setForwardedVariable("PATH", "/evil");  // not a forwarded name: ignored
  ASSERT_EQ(h->CgiEntry(), 1);
  EXPECT_EQ(h->state().selfUrl, "/localhost:9032/kivoserv");
  EXPECT_EQ(h->state().libraryViewUrl, "/localhost:9032/kivo");
  EXPECT_EQ(h->state().optionBits, 0x1au);
  EXPECT_EQ(h->state().request().browser().kind, 16);
  EXPECT_TRUE(h->state().request().browser().windows);
  // A name that was not forwarded is looked up in the process environment, so PATH gives the real
  // value and not "/evil".
  EXPECT_EQ(h->state().cgiVariable("PATH"), std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  // LINKEXT without FN runs as LINK: AC is removed.
  EXPECT_EQ(h->specialAction(), 0);
  EXPECT_EQ(h->state().param("AC"), nullptr);
  EXPECT_EQ(h->state().libraryFile, "mylib.kvo");
  EXPECT_EQ(h->state().libraryNumber, 42);
  EXPECT_EQ(h->state().chapter, "0123456789abcde");
  // The request's variables stay out of the process environment.
  EXPECT_STREQ(h->state().cgiVariable("QUERY_STRING"), "AC=linkext&DB=my lib.kvo&ID=42&CH=0123456789abcdefXYZ&OP=1a");
  EXPECT_EQ(std::getenv("QUERY_STRING"), nullptr);
  // Ending the request drops the forwarded variables, the parameters and the values derived from
  // them. The getenv checks that follow show that nothing was exported on the way.
  h->endRequest();
  EXPECT_EQ(h->state().cgiVariable("QUERY_STRING"), nullptr);
  EXPECT_EQ(std::getenv("QUERY_STRING"), nullptr);
  EXPECT_EQ(std::getenv("HTTP_USER_AGENT"), nullptr);
  EXPECT_EQ(h->state().param("DB"), nullptr);
  EXPECT_EQ(h->state().optionBits, 0u);
  EXPECT_EQ(h->state().cgiVariable("QUERY_STRING"), nullptr);
}

// The MSIE rows give ten plus the major version: 6.0 is 16 and 5.5 is 15. The Trident row has no
// MSIE token and still lands on 16, while "compatible" without MSIE gives 13. Unmatched and empty
// agents give 0.
TEST(CgiHandlerParse, BrowserKinds) {
  struct Case {
    const char* agent;
    int kind;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 16},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 15},
      {"Mozilla/2.0 (compatible; something)", 13},
      {"Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", 16},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:91.0) Gecko/20100101 Firefox/91.0", 0},
      {"Mozilla/5.0 (X11; rv:1.9) Gecko Firefox/1.5", 25},
      {"Mozilla/5.0 Netscape/7.1", 7},
      {"Opera/9.80 (Windows NT 6.1)", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    auto h = handler();
    h->beginRequest();
    h->setForwardedVariable("HTTP_USER_AGENT", c.agent);
    ASSERT_EQ(h->CgiEntry(), 1);
    EXPECT_EQ(h->state().request().browser().kind, c.kind) << c.agent;
  }
}

// Gives each test a scratch folder for its kivo.conf, plus a handler and a server to read it into.
// Both objects are needed because readConfig spreads its results: the port and log folder can be
// read from the server, the other values from the handler's settings and state.
class CgiConfigTest : public ::testing::Test {
 protected:
  // TempPath sets TMPDIR for the process.
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) savedTmpdir = t;
  }
  void TearDown() override {
    // An unset variable differs from an empty one, hence the optional: TMPDIR is put back if it
    // had a value and removed if it did not exist.
    if (savedTmpdir) setenv("TMPDIR", savedTmpdir->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::optional<std::string> savedTmpdir;
  // Reads the text as kivo.conf into a fresh handler and server.
  void read(const std::string& text) {
    // A failed ASSERT leaves read() but not the test that called it, so later checks in that test
    // still run and may fail as a consequence.
    ASSERT_TRUE(test::writeFile(dir.file("kivo.conf"), text));
    // Each call starts from a new handler, so keys from an earlier text in the same test can't
    // show through.
    h = handler();
    server = newHttpdServer(nullptr, test::kTestServer);
    ASSERT_EQ(h->readConfig(*h.settings, dir.file("kivo.conf").c_str(), server.get()), 1);
  }
  // Declared first and so destroyed last: the server and the handler go before the folder object
  // does.
  test::TempDir dir;
  test::PageHandler h;
  std::unique_ptr<HttpdServer> server;
};

// The port is taken from after the colon, and a host in front of it is ignored. Without a colon,
// or with no number, 0 or a number above 65535, the server keeps its default of 9035. The key is
// matched as a prefix and without regard to case, so "KivoservPortX :9042" counts.
TEST_F(CgiConfigTest, Ports) {
  struct Case {
    const char* line;
    int port;
  } cases[] = {
      {"kivoservport :9040", 9040},       {"KivoservPort localhost:9041", 9041}, {"KivoservPort 9040", 9035},
      {"KivoservPort :", 9035},           {"KivoservPort :0", 9035},             {"KivoservPort :99999", 9035},
      {"# KivoservPort :9040", 9035},     {"KivoservPortX :9042", 9042},         {"KivoservPort", 9035},
  };
  for (const Case& c : cases) {
    read(std::string(c.line) + "\n");
    EXPECT_EQ(server->port(), c.port) << c.line;
  }
}

// Another page server on the same frame reads its own port key and names
// itself by its own program name.
TEST_F(CgiConfigTest, OtherProgramIdentity) {
  constexpr PageServerIdentity kLibraryView{
      .program = "kivo",
      .productNumber = "ABC 100 0001/1",
      .portKey = "KivoPort",
      .defaultPort = 9034,
      .logFileName = "kivocgi.log",
      .flags = 0,
  };
  struct Case {
    const char* conf;
    int port;
    const char* programName;
  } cases[] = {
      {"KivoPort :9050\n", 9050, "kivo"},
      {"KivoservPort :9040\n", 9034, "kivo"},
      {"KivohintPort :9041\n", 9034, "kivo"},
      {"kivoportx localhost:9051\n", 9051, "kivo"},
      {"KivoProgName lv\nKivoPort :9052\n", 9052, "lv"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::writeFile(dir.file("kivo.conf"), c.conf));
    // Rebuilds the handler under the other identity. The fixture's read() can't serve here because
    // it uses kTestServer.
    h.make(kLibraryView);
    ASSERT_TRUE(h);
    server = newHttpdServer(nullptr, kLibraryView);
    ASSERT_EQ(h->readConfig(*h.settings, dir.file("kivo.conf").c_str(), server.get()), 1);
    // "KivoservPort :9040" leaves 9034 in place: a key belonging to another program is passed over
    // and the identity's own default stands.
    EXPECT_EQ(server->port(), c.port) << c.conf;
    EXPECT_EQ(h->state().programName, c.programName) << c.conf;
    EXPECT_EQ(h->settings().configuredFlags, 0u);
  }
  h->beginRequest();
  h->setForwardedVariable("QUERY_STRING", "AC=LINK");
  ASSERT_EQ(h->CgiEntry(), 1);
  // The last row configured the name "lv", yet the URL ends in "kivo", the identity's program.
  // KivoProgName changes programName but not this path.
  EXPECT_EQ(h->state().selfUrl, "/localhost:9032/kivo");
}

TEST_F(CgiConfigTest, KeysByPrefixLongerFirst) {
  // Keys match as prefixes, so a longer key has to be tried before a shorter one that begins it.
  // Otherwise "ExpiryPrelDocNotes 7" would be taken for ExpiryPrelDoc, and TelnetProxyCmd for
  // TelnetProxy. The same rule makes "UseHelpful no" switch off UseHelp. Values are matched
  // loosely too: "Yessir" counts as yes.
  read(
      "ExpiryPrelDocNotes 7\n"
      "ExpiryPrelDoc 8\n"
      "TelnetProxyCmd 'open\\r\\n'\n"
      "TelnetProxy proxy:23\n"
      "UseHelpful no\n"
      "UseInfo yes\n"
      "UsePrint no\n"
      "AllowUZonURL Yessir\n"
      "TestMode No\n"
      "HttpdHost example\n"
      "HttpdPort :9999\n"
      "SearchHighLight <b> </b>\n"
      "KivoProgName averyveryveryverylongprogramnamebeyond32\n"
      "AuthEnv " + std::string(300, 'A') + "\n"
      "LogFile\n"
      "unknownkey value\n"
      "LanguageCodes\t ja=Japanese(JA); \n");
  EXPECT_EQ(h->settings().expiryPrelDocNotes, 7);
  EXPECT_EQ(h->settings().expiryPrelDoc, 8);
  // The file holds backslash escapes inside quotes; reading strips the quotes and turns the
  // escapes into a real CR and LF.
  EXPECT_EQ(h->settings().telnetProxyCommand, "open\r\n");
  EXPECT_EQ(h->settings().telnetProxy, "proxy:23");
  // The mask keeps the comparison to the five flags set in this text, since the identity brings
  // flags of its own.
  EXPECT_EQ(
      h->settings().configuredFlags & (kFlagUseHelp | kFlagUseInfo | kFlagUsePrint | kFlagAllowUzOnUrl | kFlagTestMode),
      kFlagUseInfo | kFlagAllowUzOnUrl);
  // Reading the configuration also fills the current state, so the values hold before any request
  // has begun.
  EXPECT_EQ(h->state().flags, h->settings().configuredFlags);
  EXPECT_EQ(h->state().selfHost, "/example");
  EXPECT_EQ(h->settings().portText, ":9999");
  EXPECT_EQ(h->settings().highlightStart, "<b>");
  EXPECT_EQ(h->settings().highlightEnd, "</b>");
  // Names are cut at 32 characters, which here falls right after "programname".
  EXPECT_EQ(h->state().programName, "averyveryveryverylongprogramname");
  EXPECT_EQ(h->settings().authVariable, "REMOTE_USER");  // a name that does not fit is not cut
  EXPECT_EQ(h->settings().logFolder, "");
  EXPECT_EQ(server->logFolder(), "");
  // Codes are put in capitals, the blank piece after the last semicolon adds no entry, and English
  // is appended after the configured languages.
  EXPECT_EQ(dump(h->languageCodes()), "JA=Japanese(JA);EN=English;");
  EXPECT_TRUE(h->state().flags & kFlagLanguageCodes);
}

TEST_F(CgiConfigTest, DefaultsWithoutFileAndRestoreAtRequestEnd) {
  h = handler();
  server = newHttpdServer(nullptr, test::kTestServer);
  // A missing file is not an error: the result is still 1, and configPath stays empty to show that
  // nothing was read.
  ASSERT_EQ(h->readConfig(*h.settings, dir.file("missing.conf").c_str(), server.get()), 1);
  EXPECT_EQ(server->port(), 9035);
  EXPECT_EQ(h->state().daemonAddress, "localhost:9239");
  EXPECT_EQ(h->settings().configPath, "");
  // English is added when LanguageCodes is configured, not by default, so the list is empty here.
  EXPECT_EQ(h->languageCodes().first(), nullptr);
  EXPECT_EQ(h->settings().configuredFlags, test::kTestServer.flags);

  read("KivoProgName kv\nShowMissingLibs Yes\nExpirePeriod 60\nLanguageCodes de=German\n");
  h->state().pageExpiry = 94608000;  // a help page changed it
  // No beginRequest came before this, so the return to configured values does not depend on one.
  h->endRequest();
  EXPECT_EQ(h->state().programName, "kv");
  EXPECT_EQ(h->state().showMissingLibs, "Yes");
  EXPECT_EQ(h->state().pageExpiry, 60);
  EXPECT_EQ(dump(h->languageCodes()), "DE=German;EN=English;");
}

// Whatever a request set or changed is gone when the next one runs, which
// starts from the configuration's values again. Each case is checked to
// take hold in its own request first.
TEST_F(CgiConfigTest, NextRequestKeepsNothingOfTheLast) {
  // The values differ from the defaults on purpose. A reset to defaults would give the daemon
  // address localhost:9239 and fail, where a reset to the configuration gives localhost:4444.
  read("KivoProgName kv\nShowMissingLibs Yes\nExpirePeriod 60\nHttpdHost docs\nVexaDaemon localhost:4444\n"
       "UseInfo yes\nLanguageCodes de=German\nPaperSize A4\n");
  struct Case {
    const char* what;
    // Alters the state in the middle of a request, as page code might.
    std::function<void(CgiHandler&)> change;
    // Tells whether the state looks untouched. It must be true at the start of a request and false
    // after change, or the case proves nothing.
    std::function<bool(CgiHandler&)> fresh;
  };
  const Case cases[] = {
      {"gateway interface",
       [](CgiHandler& c) {
         // CgiEntry picks this up from the process environment. It is removed straight afterwards
         // because the next request's CgiEntry would otherwise read it again and look like a
         // leftover.
         setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
         c.CgiEntry();
         unsetenv("GATEWAY_INTERFACE");
       },
       [](CgiHandler& c) { return c.state().gatewayInterface.empty(); }},
      {"query and its library",
       [](CgiHandler& c) {
         // Parsing adds to the request's own AC=LINK. specialAction then copies DB, ID and CH into
         // the library fields, so both the list and the copies must be cleared.
         c.parseParams("DB=my lib.kvo&ID=42&CH=3&AC=LINKEXT", '&');
         c.specialAction();
       },
       [](CgiHandler& c) {
         return !c.state().param("DB") && !c.state().param("ID") && c.state().libraryFile.empty() &&
                c.state().libraryNumber == 0 && c.state().chapter.empty();
       }},
      {"flags",
       [](CgiHandler& c) { c.state().flags = (c.state().flags | kFlagOutputWritten | kFlagHead) & ~kFlagUseInfo; },
       [](CgiHandler& c) {
         // The change sets two flags and clears UseInfo, so a reset must undo both directions. The
         // second test makes sure that UseInfo was configured in the first place.
         return c.state().flags == c.settings().configuredFlags && (c.state().flags & kFlagUseInfo);
       }},
      {"paper size", [](CgiHandler& c) { c.state().paperSize = "US"; },
       [](CgiHandler& c) { return c.state().paperSize == "A4"; }},
      {"program name", [](CgiHandler& c) { c.state().programName = "other"; },
       [](CgiHandler& c) { return c.state().programName == "kv"; }},
      {"show missing libraries", [](CgiHandler& c) { c.state().showMissingLibs = "No"; },
       [](CgiHandler& c) { return c.state().showMissingLibs == "Yes"; }},
      {"page expiry", [](CgiHandler& c) { c.state().pageExpiry = 94608000; },
       [](CgiHandler& c) { return c.state().pageExpiry == 60; }},
      {"daemon address", [](CgiHandler& c) { c.state().daemonAddress = "127.0.0.1:5555"; },
       [](CgiHandler& c) { return c.state().daemonAddress == "localhost:4444"; }},
      {"language codes", [](CgiHandler& c) { c.languageCodes().set("FR", "French"); },
       [](CgiHandler& c) { return dump(c.languageCodes()) == "DE=German;EN=English;"; }},
      {"label lookup", [](CgiHandler& c) { c.pageFlags().labelLookedUp = true; },
       [](CgiHandler& c) { return !c.pageFlags().labelLookedUp; }},
      {"page's own parameters", [](CgiHandler& c) { c.ownPageParams().set("DB", "chosen"); },
       [](CgiHandler& c) { return !c.pageParam("DB"); }},
      {"buffers and reply",
       [](CgiHandler& c) {
         c.allocDocBuffer(10);
         c.allocOutBuffer(100);
         c.state().contentType = "application/zip";
         c.state().fileName = "a.zip";
         c.state().lastModified = 1;
         c.state().noStore = true;
       },
       [](CgiHandler& c) {
         // The allocated flag is checked along with the buffers, since a flag left behind would
         // claim a buffer that is gone.
         return !c.state().doc.exists() && !c.state().output.exists() && !(c.state().flags & kFlagDocAllocated) &&
                c.state().contentType.empty() && c.state().fileName.empty() && c.state().lastModified == 0 &&
                !c.state().noStore;
       }},
      {"help and revision",
       [](CgiHandler& c) {
         c.state().helpArchive = "kivo_help.ahx";
         c.state().libraryRevision = "R2A";
         c.state().retrievalNumber = 7;
       },
       [](CgiHandler& c) {
         return c.state().helpArchive.empty() && c.state().libraryRevision.empty() && c.state().retrievalNumber == 0;
       }},
      {"error text", [](CgiHandler& c) { c.state().setError("broken"); },
       [](CgiHandler& c) { return *c.state().errorText() == '\0'; }},
  };
  // Runs the start of a request up to CgiEntry. An ASSERT that fails in here leaves the lambda,
  // not the test.
  auto request = [&](const char* query) {
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", query);
    ASSERT_EQ(h->CgiEntry(), 1);
  };
  for (const Case& c : cases) {
    // Two whole requests per case: the first shows the change taking hold, the second looks for
    // traces of it. The handler is shared by all cases, so a leftover could also trip the opening
    // check of a later case.
    request("AC=LINK");
    ASSERT_TRUE(c.fresh(*h)) << c.what << ": not so at the start";
    c.change(*h);
    EXPECT_FALSE(c.fresh(*h)) << c.what << ": the case changes nothing";
    h->endRequest();
    request("AC=LINK");
    EXPECT_TRUE(c.fresh(*h)) << c.what << ": left over for the next request";
    h->endRequest();
  }
  // The settings themselves stay.
  EXPECT_EQ(h->settings().configuredProgramName, "kv");
  EXPECT_EQ(h->settings().configuredDaemonAddress, "localhost:4444");
  EXPECT_EQ(h->settings().configuredPaperSize, "A4");
  EXPECT_EQ(h->state().selfHost, "/docs");
  EXPECT_EQ(dump(h->settings().configuredLanguageCodes), "DE=German;EN=English;");
}

TEST_F(CgiConfigTest, TempPathFallsBack) {
  std::string made = dir.file("made/deeper");
  read("TempPath " + made + "\n");
  EXPECT_EQ(h->settings().tempFolder, made);
  // Missing parent folders are created too: neither "made" nor "deeper" existed.
  EXPECT_TRUE(test::fileExists(made));
  test::writeFile(dir.file("plainfile"), "x");
  // A plain file stands where the parent folder should be, so this path can't be created. Reading
  // still succeeds, and the setting falls back to some other folder, not to an empty string.
  read("TempPath " + dir.file("plainfile") + "/sub\n");
  EXPECT_NE(h->settings().tempFolder, dir.file("plainfile") + "/sub");
  EXPECT_FALSE(h->settings().tempFolder.empty());
}

// Captures what the handler writes to its output stream.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h = handler();
    file = std::tmpfile();
    // Set before any request starts. A beginRequest without a block keeps this stream, which is
    // why query() can follow without setting it again.
    h->state().out = file;
  }
  void TearDown() override { std::fclose(file); }
  // A new handler and output file within one test.
  void fresh() {
    // The old file is closed first, because SetUp overwrites the pointer to it.
    TearDown();
    SetUp();
  }
  test::PageReply written() {
    // Output may still sit in the stream's buffer, and the position is at the end. After the flush
    // and rewind the reply is read from its first byte, so a file holding two replies would be
    // parsed as one.
    std::fflush(file);
    std::rewind(file);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    return test::parseReplyFile(s);
  }
  void query(const char* q) {
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", q);
    ASSERT_EQ(h->CgiEntry(), 1);
  }
  test::PageHandler h;
  FILE* file = nullptr;
};

TEST_F(OutputTest, ResponseHeadersAndBody) {
  query("FN=a.html");
  ASSERT_EQ(h->allocDocBuffer(0), 1);
  ASSERT_EQ(h->docWriter().format("<p>%s</p>", "hello"), 1);
  // The header list is compared as a whole, and a positive expiry would add an Expires line to it.
  h->state().pageExpiry = 0;
  ASSERT_EQ(h->writeResponse(), 1);
  auto r = written();
  // The length is that of the finished body: 3 + 5 + 4 = 12. The file name stays empty because it
  // comes from the state's fileName, not from the FN parameter.
  EXPECT_EQ(r.headers, (std::vector<std::string>{"Content-type: text/html; charset=ISO-8859-1", "Content-length: 12",
                                                 "Content-Disposition: inline; filename="}));
  EXPECT_EQ(r.body, "<p>hello</p>");
}

TEST_F(OutputTest, SavedAttachmentNameAndHeaderInjection) {
  query("SV=1");
  ASSERT_EQ(h->allocDocBuffer(0), 1);
  // Line breaks inside header values are handled in two ways: the content type loses them, while
  // in the file name the newline becomes an underscore. Both leftovers stay part of the one value.
  // In the name, "._." also shrinks to "_".
  h->state().contentType = "application/zip\r\nX-Evil: 1";
  h->state().fileName = "lib._.v1.zip\nSet-Cookie: a";
  ASSERT_EQ(h->writeResponse(), 1);
  auto r = written();
  EXPECT_EQ(r.header("Content-type"), "application/zipX-Evil: 1");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=lib_v1.zip_Set-Cookie: a");
  EXPECT_FALSE(r.hasHeader("Set-Cookie"));
  EXPECT_FALSE(r.hasHeader("X-Evil"));
}

TEST_F(OutputTest, HeadRequestHasNoBody) {
  h->beginRequest();
  // The method is read from the process environment by CgiEntry and remembered for the request. It
  // can therefore be unset before writeResponse, which still leaves out the body.
  setenv("REQUEST_METHOD", "HEAD", 1);
  ASSERT_EQ(h->CgiEntry(), 1);
  unsetenv("REQUEST_METHOD");
  ASSERT_EQ(h->allocDocBuffer(0), 1);
  h->docWriter().format("body");
  ASSERT_EQ(h->writeResponse(), 1);
  auto r = written();
  EXPECT_TRUE(r.complete);
  // The length is the one the body would have had, although none is sent.
  EXPECT_EQ(r.header("Content-length"), "4");
  EXPECT_EQ(r.body, "");
}

TEST_F(OutputTest, LocationValuesCannotAddParametersOrLines) {
  // DT decodes to text with an ampersand and a line break in it. It has to be encoded again on the
  // way out, or it would split into another parameter or another header line.
  query("DT=v%26AC%3DX%0D%0ASet-Cookie:1&FN=a&ID=7&MP=m&OP=9");
  ASSERT_EQ(h->redirectToLibrary(), 1);
  auto r = written();
  EXPECT_EQ(r.headers.size(), 1u);
  // FN is left out, AC=link is put in, and OP=9 goes out as OP=1. The colon in DT comes back as
  // %3A although it arrived unencoded.
  EXPECT_EQ(r.header("Location"), "http://localhost:9032/kivoserv?DT=v%26AC%3DX%0D%0ASet-Cookie%3A1&ID=7&AC=link&MP=m&OP=1");
  EXPECT_TRUE(h->state().flags & kFlagOutputWritten);
}

TEST_F(OutputTest, RedirectToDocumentKeepsChapterAsFragment) {
  query("CH=3.2&SL=a&b");
  // The file name is encoded, so its ampersand becomes %26, while the last argument is appended as
  // given and must bring its own "&". The fragment goes after that, since anything behind "#" is
  // no longer part of the query. The stray "b" parameter is not carried over.
  ASSERT_EQ(h->redirectToDocument(nullptr, "lib.kvo", "x&y.html", "&EX=1"), 1);
  EXPECT_EQ(written().header("Location"),
            "http://localhost:9032/kivoserv?DB=lib.kvo&FN=x%26y.html&SL=a&AC=LINK&EX=1#3.2");
  // Read for the fragment; the request's list stays as sent.
  EXPECT_STREQ(h->state().param("CH"), "3.2");
}

// The page's own expiry applies unless a rule for the query overrides it: help.html gets 94608000
// seconds, and NI=1 gives 1 although the page asked for 100. A zero expiry with no such rule
// writes no line, and neither do the rows with kFlagNoExpires.
TEST_F(OutputTest, ExpiresRules) {
  struct Case {
    const char* query;
    uint32_t extraFlags;
    int64_t pageExpiry;
    int64_t seconds;  // -1: no Expires line
  } cases[] = {
      {"AC=LINK", 0, 129600, 129600},
      {"AC=LINK", 0, 0, -1},
      {"AC=LINK", kFlagNoExpires, 129600, -1},
      {"FN=help.html", 0, 0, 94608000},
      {"AC=CONREF&FN=1551-KVO1.R2A.html", 0, 0, 518400},
      {"AC=CONREF&FN=1551-KVO1.*P1A.html", 0, 0, 21600},
      {"AC=CONREF&FN=1551-KVO1.R2A.html", kFlagNoExpires, 0, -1},
      {"AC=CONREF&FN=1551-KVO1.R2A.html&NI=1", 0, 100, 1},
      {"AC=conref&FN=kivodoc.html", 0, 0, 1800},
      {"AC=CONREF&FN=other.txt", 0, 77, 77},
  };
  for (const Case& c : cases) {
    // A reply is read from the start of the file, so each case needs an empty one.
    fresh();
    query(c.query);
    // These come after query() because starting a request resets both fields to the configured
    // values.
    h->state().flags |= c.extraFlags;
    h->state().pageExpiry = c.pageExpiry;
    ASSERT_EQ(h->allocDocBuffer(0), 1);
    // The clock may tick while the reply is written. The header must match the time taken either
    // before or after, shifted by the expected seconds.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(h->writeResponse(), 1);
    std::string expires = written().header("Expires");
    if (c.seconds < 0) {
      EXPECT_EQ(expires, "") << c.query;
    } else {
      auto low = CgiHandler::httpDate(before + c.seconds), high = CgiHandler::httpDate(std::time(nullptr) + c.seconds);
      EXPECT_TRUE(expires == *low || expires == *high) << c.query << " " << expires;
    }
  }
}

TEST(CgiHandlerDates, HttpDate) {
  EXPECT_EQ(CgiHandler::httpDate(0).value_or(""), "Thu, 01 Jan 1970 00:00:00 GMT");
  // A leap day in a century year that is divisible by 400. If the conversion failed, value_or
  // would give an empty string and the comparison would report it.
  EXPECT_EQ(CgiHandler::httpDate(951782400).value_or(""), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(CgiHandlerBuffers, WritersGrowTheRequestsBuffers) {
  auto h = handler();
  // Writing without a buffer returns 0 but leaves the error text empty, unlike the failed growth
  // at the end.
  EXPECT_EQ(h->docWriter().format("x"), 0);  // no buffer
  EXPECT_STREQ(h->state().errorText(), "");
  ASSERT_EQ(h->allocDocBuffer(0), 1);
  // Asking for 0 gives the default size.
  EXPECT_EQ(h->state().doc.capacity(), 20480u);
  std::string big(50000, 'a');
  ASSERT_EQ(h->docWriter().format("%s!", big.c_str()), 1);
  EXPECT_EQ(h->state().doc.length, 50001u);
  // One byte more than the text, for the terminator: 50001 + 1.
  EXPECT_GE(h->state().doc.capacity(), 50002u);
  EXPECT_EQ(h->state().doc.text().back(), '!');
  ASSERT_EQ(h->allocOutBuffer(100), 1);
  EXPECT_EQ(h->outWriter().append(std::string(99, 'b')), 1);
  // The 99 characters and a terminator use up the 100 asked for, so this byte needs room beyond
  // it, and the earlier text must survive.
  EXPECT_EQ(h->outWriter().append("c"), 1);
  EXPECT_EQ(h->state().output.text(), std::string(99, 'b') + "c");
  // A buffer that cannot grow says so in the request's error text.
  EXPECT_EQ(h->outWriter().reserve(SIZE_MAX - 8), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("cgihandler/29"), std::string::npos) << h->state().errorText();
  EXPECT_EQ(h->docWriter().reserve(SIZE_MAX - 8), 0);
  EXPECT_NE(std::string(h->state().errorText()).find("cgihandler/30"), std::string::npos) << h->state().errorText();
}

// A request from the front server's block gets a state of its own: nothing
// set before it (by hand, or by the setup) is in it, and its reply goes to
// the stream it came with; after it, a state asked for writes there too.
TEST(CgiHandlerRequest, BlockBeginsAFreshStateWritingToItsStream) {
  auto h = handler();
  h->state().flags |= kFlagOutputWritten;
  h->state().setError("left before");
  CgiEnvFields fields;
  fields.query = "AC=LINK&DB=pumps";
  const std::optional<CgiEnvBlock::Bytes> block = CgiEnvBlock::build(fields);
  ASSERT_TRUE(block);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The view points into block, which lives until the end of the test and so outlasts the request.
  h->beginRequest(std::string_view(block->data(), block->size()), file);
  EXPECT_EQ(h->state().out, file);
  EXPECT_EQ(h->state().flags, h->settings().configuredFlags);
  EXPECT_STREQ(h->state().errorText(), "");
  // The query arrived with the block, so CgiEntry can run without any setForwardedVariable call.
  ASSERT_EQ(h->CgiEntry(), 1);
  EXPECT_STREQ(h->state().param("DB"), "pumps");
  h->endRequest();
  EXPECT_EQ(h->state().param("DB"), nullptr);
  EXPECT_EQ(h->state().out, file);
  std::fclose(file);
}

TEST(CgiHandlerTags, CommentOutTag) {
  auto h = handler();
  ASSERT_EQ(h->allocDocBuffer(0), 1);
  ASSERT_EQ(h->allocOutBuffer(1000), 1);
  h->docWriter().format("<!--@@KNOWN a--><!--@@OTHER-->tail");
  std::vector<std::string> seen;
  h->setTagFilter([&](const std::string& tag) {
    seen.push_back(tag);
    // A result of 1 means the tag was handled; 0 leaves it to be copied as a comment. The rfind
    // with position 0 is a prefix test.
    return tag.rfind("KNOWN", 0) == 0 ? (h->outWriter().append("[k]"), 1) : 0;
  });
  // The caller writes the opener to the output first, then passes the document position just
  // behind it, 6 characters in. For a handled tag the opener is taken back; otherwise it stays and
  // the rest of the comment is added.
  h->outWriter().append("<!--@@");
  size_t next = h->commentOutTag(6);
  h->outWriter().append("<!--@@");
  // The first call returns 16, the position after "-->", so the second tag's text starts at 22.
  // That call returns 30, where "tail" begins.
  next = h->commentOutTag(next + 6);
  EXPECT_EQ(std::string(h->state().doc.text().substr(next)), "tail");
  // The filter sees the tag with its closing dashes but without the ">".
  EXPECT_EQ(seen, (std::vector<std::string>{"KNOWN a--", "OTHER--"}));
  EXPECT_EQ(std::string(h->state().output.text()), "[k]<!--@@OTHER-->");
}

}  // namespace
}  // namespace kivo
