// The document server's small actions through kivoweb with the real daemon
// and the sample libraries: the frame without tree, the language change,
// the information, version, bookmark, print and script pages.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

// A German library whose English variant carries the prefix AE/, a French
// one without any English variant, a library without label and a Japanese
// document (EUC-JP).
const char* kGermanWithAe =
    "archive kvx_de.kvo\n"
    "comment Handbuch KVX [DE/1553-KVX 910 01/1]\n"
    "title Handbuch KVX\n"
    "folder 1 Daten\n"
    "file 1_1543-KVX91001Ude.A.html de.html\n";
const char* kEnglishAe =
    "archive kvx_ae.kvo\n"
    "comment Manual KVX [AE/1553-KVX 910 01/1]\n"
    "title Manual KVX\n"
    "folder 1 Data\n"
    "file 1_1543-KVX91001Uen.A.html en.html\n";
const char* kFrenchOnly =
    "archive kvx_fr.kvo\n"
    "comment Manuel KVX [FR/1553-KVX 900 01/1]\n"
    "title Manuel KVX\n"
    "folder 1 Donnees\n"
    "file 1_1543-KVX90001Ufr.A.html fr.html\n";
const char* kNoLabel =
    "archive kvx_nolabel.kvo\n"
    "comment Library without label\n"
    "title Library without label\n"
    "folder 1 Data\n"
    "file 1_1543-KVX93001Uen.A.html en.html\n";
const char* kJapanese =
    "archive kvx_ja.kvo\n"
    "comment Japanese manual [JA/1553-KVX 920 01/1]\n"
    "title Japanese manual\n"
    "folder 1 Data\n"
    "file 1_1543-KVX92001Uja.A.html ja.html\n";

std::string page(const std::string& docno, const std::string& title, const std::string& extraMeta = "") {
  return "<html><head><title>" + title + "</title>\n<meta name=\"DOCNO\" content=\"" + docno +
         "\">\n<meta name=\"TITLE\" content=\"" + title + "\">\n" + extraMeta + "</head><body><h1>" + title +
         "</h1><p>Text.</p></body></html>\n";
}

class LanguageInfo : public SharedSystemTest<LanguageInfo> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("de.html"), page("1/1543-KVX 910 01 Ude", "Handbuch"));
    writeFile(system.temp.file("en.html"), page("1/1543-KVX 910 01 Uen", "Manual"));
    writeFile(system.temp.file("fr.html"), page("1/1543-KVX 900 01 Ufr", "Manuel"));
    // "Nihongo" in EUC-JP, and a subtitle.
    writeFile(system.temp.file("ja.html"),
              page("1/1543-KVX 920 01 Uja", "\xC6\xFC\xCB\xDC\xB8\xEC",
                   "<meta name=\"SUBTITLE\" content=\"Sub \xC6\xFC\">\n"));
    system.kivoConf = "PaperSize Letter\n";
    return {kGermanWithAe, kEnglishAe, kFrenchOnly, kNoLabel, kJapanese};
  }

 protected:
  static HttpReply get(const std::string& query) { return system_->get("/kivoserv?" + query); }
};

TEST_F(LanguageInfo, RequestsAndWhatTheReplyHolds) {
  struct Case {
    const char* query;
    std::vector<const char*> holds;
    std::vector<const char*> absent;
  } cases[] = {
      // The frame without tree: what the document frame loads.
      {"AC=DOCNOTREE&BC=EXTFUNC&XF=AC%3DLINK%26amp%3BDB%3Dopsmanual.kvo%26amp%3BFN%3D1_1543-KVO11001Uen.A.html",
       {"<frame src=\"http://", "/kivoserv?AC=LINK&amp;DB=opsmanual.kvo&amp;FN=1_1543-KVO11001Uen.A.html\" name=\"kivodoc\""},
       {"voz:/kivo"}},
      {"AC=DOCNOTREE&BC=OLDLIB&DB=opsmanual.kvo&ID=1", {"Missing parameter(s) in docNoTree action (DB, FN, ID)."}, {}},
      {"AC=DOCNOTREE&BC=extfunc&XF=AC%3DLINK", {"/kivoserv?AC=extfunc\" name=\"kivodoc\""}, {}},
      {"AC=DOCNOTREE&BC=SUB_MAIN&ID=5", {"/kivoserv?ID=5&amp;AC=SUB_MAIN\" name=\"kivodoc\""}, {}},
      // The language change: the same document in the German library...
      {"AC=CHNGLANG&LU=de&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html",
       {"function switchLib()", "newDB = 'opsmanual_de.kvo'", "NF=1_1543-KVO11001UDE.A.html", "Betriebshandbuch PS-400",
        "Switching to another language, please stand by for Results!", "window.switchLib()"},
       {}},
      // ... and back: no EN/ and no AE/ variant, the library without prefix.
      {"AC=CHNGLANG&LU=en&DB=opsmanual_de.kvo&FN=4_1543-KVO11001Ude.A.html",
       {"newDB = 'opsmanual.kvo'", "NF=4_1543-KVO11001UEN.A.html"},
       {"opsmanual_de.kvo"}},
      // English under the prefix AE/.
      {"AC=CHNGLANG&LU=en&DB=kvx_de.kvo&FN=1_1543-KVX91001Ude.A.html", {"newDB = 'kvx_ae.kvo'", "NF=1_1543-KVX91001UEN.A.html"}, {}},
      // No English variant at all.
      {"AC=CHNGLANG&LU=en&DB=kvx_fr.kvo&FN=1_1543-KVX90001Ufr.A.html",
       {"The requested library in the specified language (EN) was not found on this server.", "kivohandler/101"},
       {"switchLib"}},
      {"AC=CHNGLANG&LU=%3Cb%3E&DB=kvx_fr.kvo&FN=1_1543-KVX90001Ufr.A.html",
       {"(&lt;B&gt;) was not found", "kivohandler/84"}, {"<B>"}},
      // A document the other language lacks.
      {"AC=CHNGLANG&LU=de&DB=opsmanual.kvo&FN=14_1543-KVO11001Uen.A.html",
       {"The requested document (14_1543-KVO11001U*.A.html) in the specified language (DE) was not found"}, {}},
      // An external search: no FN needed, no language switched.
      {"AC=CHNGLANG&EXT=TRUE&SCH=TRUE&LU=en&DB=opsmanual.kvo&PA=pump", {"NF=SEARCH", "\\x26PA=pump"}, {"stand by"}},
      {"AC=CHNGLANG&LU=de&DB=kvx_nolabel.kvo&FN=1_1543-KVX93001Uen.A.html",
       {"Failed to extract library id from comment.", "kivohandler/83"}, {}},
      // Request values reach the script URL-encoded, then escaped.
      {"AC=CHNGLANG&EXT=TRUE&SCH=TRUE&LU=en&DB=opsmanual.kvo&PA=%27%3C%2Fscript%3E&SL=a%22b%27",
       {"\\x26PA=%27%3C%2Fscript%3E", "\\x26SL=a%22b%27"}, {"'</script>", "a\"b'"}},
      {"AC=DOCNOTREE&BC=EXTFUNC&XF=%27%22%3E%3C%2Fscript%3E", {"/kivoserv?&#39;&quot;&gt;&lt;/script&gt;\""},
       {"\"></script>"}},
      // Document information.
      {"AC=INFO&DT=vx&DB=kvx_de.kvo&FN=1_1543-KVX91001Ude.A.html",
       {"encoding=\"UTF-8\"", "Document Information", "1/1543-KVX 910 01 Ude", "<h1 align=\"left\">Handbuch</h1>",
        "IM=13"},
       {"<font class=\"SUBTITLE\">", "charset=euc-jp"}},
      // A chapter (CH) does not turn the information into a redirect to it.
      {"AC=INFO&DT=vx&DB=kvx_de.kvo&FN=1_1543-KVX91001Ude.A.html&CH=2",
       {"Document Information", "1/1543-KVX 910 01 Ude"}, {}},
      {"AC=INFO&DT=xx&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", {"Cannot handle DT type \"xx\"."}, {}},
      {"AC=INFO&DT=%3Cb%3E&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", {"&lt;b&gt;"}, {"<b>\""}},
      {"AC=INFO&DB=kvx_ja.kvo&FN=1_1543-KVX92001Uja.A.html",
       {"encoding=\"euc-jp\"", "content=\"text/html; charset=euc-jp\"", "\xC6\xFC\xCB\xDC\xB8\xEC",
        "<font class=\"SUBTITLE\">Sub \xC6\xFC</font>"},
       {}},
      // Version, bookmark, print and script pages.
      {"AC=ABOUT", {"About Kivo - [KIVOwin]", "Product Identity: KIVOserv KVX 172 1142/1 R12A"}, {"not supported"}},
      {"AC=BOOKMARK", {"Add Bookmark", "BookmarkUrl", "   Close   "}, {}},
      {"AC=PRINT", {"Printing of Postscript files is not available.", "kivohandler/14"}, {}},
      {"AC=PRINTUS", {"Printing of Postscript files is not available."}, {}},
      {"AC=PRINTA4", {"Printing of Postscript files is not available."}, {}},
      {"AC=INSTANT", {"Missing library identifiers in the incoming URL.", "kivohandler/87"}, {"Search Results"}},
      {"AC=INSTANT&DB=opsmanual.kvo", {"<title>Search Results</title>", "Open in New Window...",
                                      "Search for Documents Using Advanced Options", "IM=124", "IM=99"}, {}},
      {"AC=JSNOTESINLINE&BL=1", {"var enableCustContextMenu = false;", "function BookmarkLink()"}, {}},
      {"AC=JSNOTESINLINE&INFO=1", {"var useInfo = true;", "var enableCustContextMenu = true;"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get(c.query);
    EXPECT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    for (const char* h : c.holds) EXPECT_NE(r.body.find(h), std::string::npos) << h << "\n" << r.body;
    for (const char* a : c.absent) EXPECT_EQ(r.body.find(a), std::string::npos) << a << "\n" << r.body;
  }
}

}  // namespace
}  // namespace kivo::test
