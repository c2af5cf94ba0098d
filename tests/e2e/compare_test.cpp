// The library comparison through kivoweb with the real daemon: the
// selection's new and old library, the wait page, the execution on the
// installation guide's revisions (by name and by number, lists of several
// members, documents missing for the contents compare) and its failures.
#include "tests/e2e/sharedsystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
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

// R2B's document list without its documents: the contents compare finds
// no command or printout to read.
const char* kListOnly =
    "archive e2elistonly.kvo\n"
    "comment List Only [1553-KVO 110 08/1]\n"
    "title List Only\n"
    "folder 1 Data\n"
    "file 1553-KVO11008_sd1.sgml r2blist.sgml stored\n";

// R2B's document list in two members: the second, shorter one has its
// commands chapter and no end of its body.
const char* kSplitList =
    "archive e2esplit.kvo\n"
    "comment Split List [1553-KVO 110 09/1]\n"
    "title Split List\n"
    "folder 1 Data\n"
    "file 1553-KVO11009_sd1.sgml split1.sgml stored\n"
    "file 1553-KVO11009_sd2.sgml split2.sgml stored\n";

// The first day of 2026 at noon (UTC).
constexpr time_t kEarly = 1767268800;
constexpr time_t kLate = kEarly + 40 * 86400;

std::string localDay(time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

class LibraryCompare : public SharedSystemTest<LibraryCompare> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeFile(system.temp.file("nobody.sgml"), std::string("<!DOCTYPE seif><seif><head></head></seif>\n"));
    const std::string list = zipMember(binPath("libraries/install_r2b.kvo"), "1553-KVO11002_sd1.sgml");
    writeFile(system.temp.file("r2blist.sgml"), list);
    const size_t body = list.find("<body>") + 6;
    const size_t commands = list.find("<chl1><title>Commands and Printouts");
    const size_t end = list.find("</body>");
    if (body < 6 || commands == std::string::npos || end == std::string::npos) return {"no R2B list"};
    writeFile(system.temp.file("split1.sgml"), list.substr(0, commands) + "</body>\n</seif>\n");
    writeFile(system.temp.file("split2.sgml"), list.substr(0, body) + list.substr(commands, end - commands));
    // Copies of two revisions with chosen times, for which is the new one.
    placeWithTime(system, "install_r1a.kvo", "e2e_r1a_early.kvo", kEarly);
    placeWithTime(system, "install_r2a.kvo", "e2e_r2a_early.kvo", kEarly);
    placeWithTime(system, "install_r2a.kvo", "e2e_r2a_late.kvo", kLate);
    return {kBrokenList, kListOnly, kSplitList};
  }

  static void placeWithTime(RunningSystem& system, const std::string& from, const std::string& name, time_t time) {
    const std::string target = system.libraries.path() + "/" + name;
    std::error_code ec;
    std::filesystem::copy_file(binPath("libraries/" + from), target, ec);
    const timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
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
        "New document",
        // The group heads by the name every list gives the class.
        "<b> Installation Instruction</b>"},
       {"No differences found !", "Installation Instructions"}},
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
        "<option value=\"19083\">Printout Description (190 83)</option>", "name=\"AC\" value=\"COMPMSG\"",
        // One name for a class here as in the search forms.
        "<option value=\"1543\">Operating Instructions (1543)</option>",
        "<option value=\"1531\">Installation Instruction (1531)</option>",
        "<option value=\"19602\">Table Description (196 02)</option>"},
       {"Operation Directions", "Table Survey"}},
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

// The library number the selection page's send form carries under the name.
std::string sentNumber(const std::string& page, const char* name) {
  std::smatch m;
  const std::regex field(std::string("name=\"") + name + "\" value=\"([0-9]+)\"");
  return std::regex_search(page, m, field) ? m[1].str() : std::string();
}

TEST_F(LibraryCompare, NewAndOldByTimeAndByNumber) {
  const std::string early = localDay(kEarly), late = localDay(kLate);
  struct Case {
    std::string query;
    std::string newLibrary, newDay, oldLibrary, oldDay;
  } cases[] = {
      {"ID=e2e_r2a_late.kvo&IC=e2e_r1a_early.kvo", "R2A", late, "R1A", early},
      {"ID=e2e_r1a_early.kvo&IC=e2e_r2a_late.kvo", "R2A", late, "R1A", early},
      // The same time: the IC library is the new one.
      {"ID=e2e_r2a_early.kvo&IC=e2e_r1a_early.kvo", "R1A", early, "R2A", early},
      {"ID=e2e_r1a_early.kvo&IC=e2e_r2a_late.kvo&OP=notime", "R1A", early, "R2A", late},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string page = system_->get("/kivoserv?AC=COMPSEL&" + c.query).body;
    EXPECT_NE(page.find("<b id=\"newtitle\">Installation Guide PS-400 " + c.newLibrary + "</b> [1553-KVO 110 02/1] <i>" +
                        c.newDay + "</i>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<b id=\"oldtitle\">Installation Guide PS-400 " + c.oldLibrary + "</b> [1553-KVO 110 02/1] <i>" +
                        c.oldDay + "</i>"),
              std::string::npos);
  }

  // The send form names both by number; the execution takes them so and
  // links its rows into each.
  const std::string select = system_->get("/kivoserv?AC=COMPSEL&ID=e2e_r2a_late.kvo&IC=e2e_r1a_early.kvo").body;
  const std::string newer = sentNumber(select, "ID"), older = sentNumber(select, "IC");
  ASSERT_FALSE(newer.empty());
  ASSERT_FALSE(older.empty());
  ASSERT_NE(newer, older);
  const std::string wait = system_->get("/kivoserv?AC=COMPMSG&ID=" + newer + "&IC=" + older).body;
  EXPECT_NE(wait.find("AC=COMPEXE\\x26ID=" + newer + "\\x26IC=" + older), std::string::npos) << wait;
  HttpReply r = system_->get("/kivoserv?AC=COMPEXE&ID=" + newer + "&IC=" + older);
  for (const std::string& part : std::vector<std::string>{
           "Installation Guide PS-400 R2A [1553-KVO 110 02/1]", "Installation Guide PS-400 R1A [1553-KVO 110 02/1]",
        "ID=" + newer + "&amp;FN=14_1531-KVO11002Uen.A.", "ID=" + newer + "&amp;FN=10_1531-KVO11002Uen.B.",
        "ID=" + older + "&amp;FN=10_1531-KVO11002Uen.A."})
    EXPECT_NE(r.body.find(part), std::string::npos) << part << "\n" << r.body;
  EXPECT_EQ(header(r, "Content-Disposition"), "inline; filename=compare.html");
  // A number that names no library.
  r = system_->get("/kivoserv?AC=COMPEXE&ID=" + newer + "&IC=999999");
  EXPECT_NE(r.body.find("Failed to do a Compare!"), std::string::npos) << r.body;
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(LibraryCompare, ListsOfSeveralMembersAndMissingDocuments) {
  struct Case {
    const char* query;
    std::vector<const char*> holds;
    std::vector<const char*> absent;
  } cases[] = {
      // The two members read as R2B's one list: nothing differs, and the
      // commands chapter of the shorter second member is there.
      {"DB=e2esplit.kvo&DC=install_r2b.kvo", {"No differences found !"}, {"Failed"}},
      // R2B differs from R2A in its commands and printouts only, which
      // come from the second member.
      {"DB=e2esplit.kvo&DC=install_r2a.kvo",
       {"DB=e2esplit.kvo&amp;FN=2_19082-KVO11002Uen.A.", "DB=install_r2a.kvo&amp;FN=3_19082-KVO11002Uen.A.",
        "DB=e2esplit.kvo&amp;FN=1_19083-KVO11002Uen.B."},
       {"No differences found !", "FN=14_1531"}},
      // The command and printout of the new list are not in its library.
      {"DB=e2elistonly.kvo&DC=install_r2a.kvo&CP=codpod",
       {"DB=e2elistonly.kvo&amp;FN=2_19082-KVO11002Uen.A.", "DB=install_r2a.kvo&amp;FN=1_19082-KVO11002Uen.A.",
        "Document missing!"},
       {"class=\"prmitem\"", "FN=10_1531"}},
      // The old side's documents are missing.
      {"DB=install_r2a.kvo&DC=e2elistonly.kvo&CP=codpod",
       {"DB=install_r2a.kvo&amp;FN=1_19082-KVO11002Uen.A.", "Document missing!"},
       {"class=\"prmitem\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = system_->get(std::string("/kivoserv?AC=COMPEXE&") + c.query);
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
