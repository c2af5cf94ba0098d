// The language change (CHNGLANG) in one process, against a scripted daemon:
// whole switching pages byte for byte (tests/data/language_pages.txt), with
// the daemon commands that led to each.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "docserver/actions/kivopagehandler.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kivo::embedded {
extern const std::string_view language_pages_txt;
}

namespace kivo::test {
namespace {

const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

std::string mllist(const std::string& name, const std::string& value, const std::string& comment) {
  std::string s = "300-Type Level Name         ID  Size\t\tEntries CTime    \"Comment\"\n";
  if (!name.empty())
    s += "300   DB 0 \"" + name + "\"  \"" + value + "\" \t 1234 12 1700000000 \"" + comment + "\" FALSE\n";
  return s + "200-MLLIST executed.\n";
}
const std::string kNotListed = mllist("", "", "");
std::string contv(const std::string& db, const std::string& member) {
  std::string s = "300-  Length Method Size Ratio CRC-32 " + db + "\n";
  if (!member.empty()) s += "300 10 Stored 10 0% 00000000 " + member + "\n";
  return s + "200-CONTV executed.\n";
}

class LanguagePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  void SetUp() override { ::unsetenv("VEXA_ADDR"); }
};

TEST_F(LanguagePage, SwitchingPagesWhole) {
  struct Case {
    const char* query;
    const char* agent;
    std::vector<std::string> answers;  // one per command after VER
  };
  const std::string ops = "Ops manual [EN/1553-KVO 110 01/1]";
  const std::vector<Case> cases = {
      // Another language: the library by its label, the document by its
      // suffix, the search and display carried over.
      {"AC=CHNGLANG&LU=de&DB=ops.kvo&FN=1_1543-KVO11001Uen.A.html&ST=FULLTEXT&PA=pump%20set&CH=3.2&MT=1&SP=0&"
       "ORPA=pump&WK=x%27y",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0",
       {contv("ops.kvo", "kivo2.html"), mllist("ops.kvo", "2K|42|ops.kvo|", ops),
        mllist("ops_de.kvo", "2K|43|ops_de.kvo|", "Betriebshandbuch &amp; Co [DE/1553-KVO 110 01/1]"),
        contv("ops_de.kvo", "1_1543-KVO11001Ude.A.html")}},
      // English without EN/ and AE/ variants, found without a prefix; its
      // document has no language suffix; an old browser's '+'.
      {"AC=CHNGLANG&LU=en&DB=ops_de.kvo&FN=4_1543-KVO11001Ude.A.html&PA=a%2Bb", "Mozilla/4.7 [en] (X11)",
       {contv("ops_de.kvo", ""), mllist("ops_de.kvo", "CD|43|ops_de.kvo|", "Handbuch [DE/1553-KVO 110 01/1]"),
        kNotListed, kNotListed, mllist("ops.kvo", "CD|42|ops.kvo|", "Ops [1553-KVO 110 01/1]"),
        contv("ops.kvo", "4_1543-KVO11001X.A.html")}},
      // An external search: no document, no language switched.
      {"AC=CHNGLANG&EXT=TRUE&SCH=TRUE&LU=en&ID=42&PA=a%2Bb&IX=1&STB=1&SL=s&MLIDS=m&LLF=1&PAT=t&PAD=d&PAC=c&DO=COD&"
       "BA=TITLE&OD=0&LD=1&ORPA=o",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0",
       {contv("42", ""), mllist("ops.kvo", "2K|42|ops.kvo|", ops)}},
      // An external link to a document of a library without its own frameset.
      {"AC=CHNGLANG&EXT=TRUE&LU=fr&DB=ops.kvo&FN=1_1543-KVO11001Uen.A.html&CH=2",
       "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0",
       {contv("ops.kvo", "kivo2.html"), mllist("ops.kvo", "CD|42|ops.kvo|", ops)}},
      // No library in that language.
      {"AC=CHNGLANG&LU=fr&DB=ops.kvo&FN=1_1543-KVO11001Uen.A.html", "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0",
       {contv("ops.kvo", ""), mllist("ops.kvo", "2K|42|ops.kvo|", ops), kNotListed}},
  };
  std::string all;
  for (const Case& c : cases) {
    FakeDaemon daemon;
    daemon.greet().expect("VER").send(kVer);
    for (const std::string& answer : c.answers) daemon.expectAnyLine().send(answer);
    daemon.waitClose();
    daemon.start();
    test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
    ASSERT_TRUE(cgi);
    auto kivo = newKivoHandler(*cgi);
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", c.query);
    cgi->setForwardedVariable("HTTP_USER_AGENT", c.agent);
    ASSERT_EQ(cgi->CgiEntry(), 1);
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = daemon.address();
    const int result = kivo->dispatchAction("CHNGLANG");
    const std::string text = result ? std::string(cgi->state().doc.text()) : std::string(kivo->errorText());
    kivo.reset();
    cgi.reset();  // closes the session
    EXPECT_TRUE(daemon.waitDone());
    for (const std::string& f : daemon.failures()) ADD_FAILURE() << f;
    all += std::string("==CASE ") + c.query + " -> " + std::to_string(result) + "\n";
    for (const std::string& command : daemon.received())
      if (command != "QUIT") all += "==DAEMON " + command + "\n";
    all += text + "\n";
  }
  EXPECT_EQ(all, embedded::language_pages_txt);
}

}  // namespace
}  // namespace kivo::test
