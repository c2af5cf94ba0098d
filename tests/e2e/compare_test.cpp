// The library comparison through kivoweb with the real daemon: the wait
// page, the execution on the installation guide's revisions and its
// failures.
#include "tests/e2e/sharedsystem.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

// A library whose document list has no body.
const char* kBrokenList =
    "archive e2ebadsdi.kvo\n"
    "comment Broken List [1553-EEE 900 02/1]\n"
    "title Broken List\n"
    "folder 1 Data\n"
    "file 1553-EEE90002_sd1.sgml nobody.sgml stored\n";

class LibraryCompare : public SharedSystemTest<LibraryCompare> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("nobody.sgml"), std::string("<!DOCTYPE seif><seif><head></head></seif>\n"));
    return {kBrokenList};
  }

  // Files of the compare left in the temp folder.
  static int leftovers() {
    int n = 0;
    if (DIR* d = ::opendir(system_->temp.path().c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind("asc", 0) == 0) ++n;
      ::closedir(d);
    }
    return n;
  }
};

TEST_F(LibraryCompare, ExecutionAndWaitPages) {
  struct Case {
    const char* query;
    std::vector<const char*> holds;
    std::vector<const char*> absent;
  } cases[] = {
      {"AC=COMPEXE&DB=install_r2a.kvo&DC=install_r2a.kvo", {"Compare Results", "No differences found !"}, {}},
      // R2A against R1A: a new document and one in revision B.
      {"AC=COMPEXE&DB=install_r2a.kvo&DC=install_r1a.kvo",
       {"Compare Results", "DB=install_r2a.kvo&amp;FN=14_1531-KVO11002Uen.A.", "Changed document (new)",
        "DB=install_r2a.kvo&amp;FN=10_1531-KVO11002Uen.B.", "DB=install_r1a.kvo&amp;FN=10_1531-KVO11002Uen.A.",
        "New document"},
       {"No differences found !"}},
      // R2B against R2A: PUMPSET renumbered but matched by its name,
      // PUMPRESET removed.
      {"AC=COMPEXE&DB=install_r2b.kvo&DC=install_r2a.kvo",
       {"DB=install_r2b.kvo&amp;FN=2_19082-KVO11002Uen.A.", "DB=install_r2a.kvo&amp;FN=1_19082-KVO11002Uen.A.",
        "DB=install_r2a.kvo&amp;FN=3_19082-KVO11002Uen.A.", "Removed document"},
       {}},
      {"AC=COMPEXE&DB=install_r2b.kvo&DC=install_r2a.kvo&DDC=19083",
       {"FN=1_19083-KVO11002Uen.B."},
       {"FN=2_19082-KVO11002Uen.A.", "FN=10_1531"}},
      // Contents compare: only CODs and PODs, with their differing sections.
      {"AC=COMPEXE&DB=install_r2b.kvo&DC=install_r2a.kvo&CP=CODPOD",
       {"FN=2_19082-KVO11002Uen.A.", "class=\"prmitem\"", "FN=3_19082-KVO11002Uen.A."},
       {"FN=10_1531"}},
      {"AC=COMPEXE&DB=opsmanual_de.kvo&DC=install_r2a.kvo", {"No SDI information could be found"}, {}},
      {"AC=COMPEXE&DB=e2ebadsdi.kvo&DC=install_r2a.kvo", {"No body element in SDI file"}, {}},
      {"AC=COMPEXE&DB=install_r2b.kvo", {"Could not find library identifiers"}, {}},
      // The selection: OP=NOTIME makes the ID library the new one.
      {"AC=COMPSEL&ID=install_r2a.kvo&IC=install_r2b.kvo&OP=NOTIME",
       {"<title>Compare Libraries: Select - [KIVOwin]</title>", "<b id=\"newtitle\">Installation Guide PS-400 R2A</b>",
        "<b id=\"oldtitle\">Installation Guide PS-400 R2B</b>", "var opGiven = true;",
        "<option value=\"19083\">Printout Description (190 83)</option>", "name=\"AC\" value=\"COMPMSG\""},
       {}},
      {"AC=COMPSEL&ID=install_r2a.kvo", {"Could not find library identifiers"}, {}},
      {"AC=COMPSEL&ID=install_r2a.kvo&IC=nosuch.kvo", {"Failed to list database on"}, {}},
      // The wait page reloads as the execution with checked values only.
      {"AC=COMPMSG&ID=12&DB=install_r2b.kvo&DC=install_r2a.kvo&CP=codpod&DDC=19082",
       {"Compare is now executing, please wait", "AC=COMPEXE\\x26DB=install_r2b.kvo\\x26DC=install_r2a.kvo\\x26CP=codpod\\x26DDC=19082"},
       {}},
      {"AC=COMPMSG&DB=install_r2b.kvo&DC=%3Cscript%3E", {"Missing library identifiers"}, {"<script>"}},
      {"AC=COMPMSG&DB=install_r2b.kvo&DC=install_r2a.kvo&DDC=1%27", {"AC=COMPEXE\\x26DB="}, {"DDC=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = system_->get(std::string("/kivoserv?") + c.query);
    ASSERT_NE(r.statusLine.find(" 200 "), std::string::npos) << r.statusLine;
    for (const char* text : c.holds) EXPECT_NE(r.body.find(text), std::string::npos) << text << "\n" << r.body;
    for (const char* text : c.absent) EXPECT_EQ(r.body.find(text), std::string::npos) << text;
    EXPECT_EQ(leftovers(), 0);
  }
}

TEST_F(LibraryCompare, ResultComesInlineAsCompareHtml) {
  HttpReply r = system_->get("/kivoserv?AC=COMPEXE&DB=install_r2a.kvo&DC=install_r1a.kvo");
  EXPECT_EQ(header(r, "Content-Disposition"), "inline; filename=compare.html");
  EXPECT_NE(header(r, "Content-Type").find("text/html"), std::string::npos);
}

}  // namespace
}  // namespace kivo::test
