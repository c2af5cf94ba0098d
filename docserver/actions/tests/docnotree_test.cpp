// The main frame without the library tree (DOCNOTREE): what its document
// frame loads for each kind of call, the parameters each kind needs, and
// request values that cannot leave the frame's attribute.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/tests/pagerequest.h"
#include "docserver/core/identity.h"
#include "tests/support/fakedaemon.h"

#include <gtest/gtest.h>

#include <chrono>

#include <string>

namespace kivo::test {
namespace {

class DocNoTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  // Runs DOCNOTREE for the query; the page, or the error text on failure.
  std::string run(const std::string& query, int expected) {
    test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
    EXPECT_TRUE(cgi);
    auto kivo = newKivoHandler(*cgi);
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    EXPECT_EQ(cgi->CgiEntry(), 1);
    int result = kivo->dispatchAction("DOCNOTREE");
    EXPECT_EQ(result, expected) << query;
    if (result != 1) return *kivo->errorText() ? kivo->errorText() : cgi->state().errorText();
    return std::string(cgi->state().doc.text());
  }
};

// The document frame's source attribute, as written.
std::string documentFrame(const std::string& page) {
  size_t name = page.find(" name=\"kivodoc\"");
  size_t src = page.rfind("<frame src=\"", name);
  if (name == std::string::npos || src == std::string::npos) return "(none) " + page;
  return page.substr(src + 12, name - 1 - src - 12);
}

TEST_F(DocNoTree, WhatTheDocumentFrameLoads) {
  const struct {
    const char* query;
    const char* document;
    const char* treeColour;
  } cases[] = {
      // A folder of a multilevel structure, and any other action.
      {"BC=SUB_MAIN&ID=17", "voz:/kivo?ID=17&amp;AC=SUB_MAIN", "FFFFFF"},
      {"BC=SUB_MAIN&ID=", "voz:/kivo?AC=SUB_MAIN", "FFFFFF"},
      // Compared exactly: lower case is no external function.
      {"BC=extfunc&XF=AC%3DLINK", "voz:/kivo?AC=extfunc", "FFFFFF"},
      // A library's main page.
      {"BC=OLDLIB&ID=42&DB=opsmanual.kvo&FN=kivomain.html",
       "voz:/kivo?ID=42&amp;DB=opsmanual.kvo&amp;FN=kivomain.html", "006699"},
      // An external call: its serialized parameters.
      {"BC=EXTFUNC&XF=AC%3DCHNGLANG%26amp%3BEXT%3DTRUE%26amp%3BLU%3Den",
       "voz:/kivo?AC=CHNGLANG&amp;EXT=TRUE&amp;LU=en", "FFFFFF"},
      // Values stay inside the attribute and the URL.
      {"BC=EXTFUNC&XF=FN%3Dx%22%20onload%3D%22alert(1)%3E", "voz:/kivo?FN=x&quot; onload=&quot;alert(1)&gt;",
       "FFFFFF"},
      {"BC=OLDLIB&ID=1%26AC%3DX&DB=a%22b&FN=c%27d", "voz:/kivo?ID=1%26AC%3DX&amp;DB=a%22b&amp;FN=c%27d", "006699"},
      {"BC=%22%3E&ID=", "voz:/kivo?AC=%22%3E", "FFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = run(c.query, 1);
    EXPECT_EQ(documentFrame(page), c.document);
    EXPECT_NE(page.find("<frameset cols=\"0,*\" framespacing=\"0\" frameborder=\"0\" border=\"0\">"),
              std::string::npos) << page;
    EXPECT_NE(page.find(" <frame src='voz:/kivo?AC=BLANK&amp;BG=" + std::string(c.treeColour) +
                        "' name='kivotree'  scrolling=\"no\" noresize=\"noresize\" />\n"),
              std::string::npos) << page;
    EXPECT_NE(page.find("function handlePDFback()"), std::string::npos);
    EXPECT_NE(page.find("function togBnew()"), std::string::npos);
  }
}

TEST_F(DocNoTree, MissingParameters) {
  const struct {
    const char* query;
    const char* text;
  } cases[] = {
      {"ID=1", "Missing parameter BC in docNoTree action.<br><br>"},
      {"BC=&ID=1", "Missing parameter BC in docNoTree action.<br><br>"},
      {"BC=EXTFUNC", "Missing parameter XF in docNoTree action 'EXTFUNC'.<br><br>"},
      {"BC=OLDLIB&ID=1&DB=a.kvo", "Missing parameter(s) in docNoTree action (DB, FN, ID).<br><br>"},
      {"BC=OLDLIB&FN=a.html&DB=a.kvo", "Missing parameter(s) in docNoTree action (DB, FN, ID).<br><br>"},
      {"BC=OLDLIB&ID=1&FN=a.html", "Missing parameter(s) in docNoTree action (DB, FN, ID).<br><br>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(run(c.query, 0).rfind(c.text, 0), 0u);
  }
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

std::string sdiList(const std::string& userInfo) {
  return "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF 1/JQX 514 07 R1//EN\">\n<SEIF><META-DATA>"
         "<TITLE>KVO library</TITLE>" + userInfo + "</META-DATA><BODY><P>x</P></BODY></SEIF>\n";
}

// Asks the fake daemon's library 12 whether its SDI list lacks USER-INFO.
int lacksUserInfo(FakeDaemon& d) {
  auto cgi = daemonRequest(d);
  auto kivo = newKivoHandler(*cgi);
  EXPECT_EQ(cgi->checkServer(), 1) << cgi->state().errorText();
  int result = kivo->sdiLacksUserInfo("12");
  kivo.reset();
  cgi.reset();  // the kept session ends with the handler
  EXPECT_TRUE(d.waitDone());
  for (const std::string& f : d.failures()) ADD_FAILURE() << f;
  return result;
}

TEST(SdiUserInfo, TellsWhetherTheListLacksUserInfo) {
  const struct {
    std::string sdi;
    int result;
  } cases[] = {
      {sdiList(""), 1},
      {sdiList("<USER-INFO id=\"v2.2\">restricted</USER-INFO>"), 0},
      {"<html>no list</html>", 0},
  };
  for (const auto& c : cases) {
    FakeDaemon d;
    d.greet().expect("VER").send(kVer)
        .expect("CONTV 12 \"*_sd1.sgml\"")
        .send("300-  Length Method Size Ratio CRC-32 lib.kvo\n300 " + std::to_string(c.sdi.size()) + " Stored " +
              std::to_string(c.sdi.size()) + " 0% 00000000 lib_sd1.sgml\n200-CONTV executed.\n")
        .expect("RETR \"lib.kvo\" \"lib_sd1.sgml\"")
        .send(vez::formatRetrHead(c.sdi.size(), "lib.kvo", "lib_sd1.sgml", 0) + c.sdi +
              vez::formatCrcLine(vez::crc32Of(c.sdi.data(), c.sdi.size())) + "200-RETR executed.\n")
        .waitClose();
    EXPECT_EQ(lacksUserInfo(d), c.result) << c.sdi;
  }
  // No list in the library.
  FakeDaemon none;
  none.greet().expect("VER").send(kVer).expect("CONTV 12 \"*_sd1.sgml\"").send("200-CONTV executed.\n").waitClose();
  EXPECT_EQ(lacksUserInfo(none), 0);
  // A list that grew since it was listed does not count.
  const std::string grown = sdiList("");
  FakeDaemon changed;
  changed.greet().expect("VER").send(kVer)
      .expect("CONTV 12 \"*_sd1.sgml\"")
      .send("300-  Length Method Size Ratio CRC-32 lib.kvo\n300 100 Stored 100 0% 00000000 lib_sd1.sgml\n"
            "200-CONTV executed.\n")
      .expect("RETR \"lib.kvo\" \"lib_sd1.sgml\"")
      .send(vez::formatRetrHead(grown.size(), "lib.kvo", "lib_sd1.sgml", 0) + grown +
            vez::formatCrcLine(vez::crc32Of(grown.data(), grown.size())) + "200-RETR executed.\n")
      .waitClose();
  EXPECT_EQ(lacksUserInfo(changed), 0);
}

}  // namespace
}  // namespace kivo::test
