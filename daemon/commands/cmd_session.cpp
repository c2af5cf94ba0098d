// HELP, VER and QUIT: the commands about the session itself.
#include "base/util/latin1.h"
#include "daemon/commands/commands.h"

#include <algorithm>
#include <utility>

namespace kivo::daemon {

namespace {

// Each entry pairs a command name with the text HELP sends for it. Names must be in upper case,
// since the lookup compares them exactly with an upper-cased argument. Order is free, because the
// table is scanned from the front. The UPDFILE text holds a backslash and an n, not real line
// feeds, so it stays on one line.
const std::pair<const char*, const char*> kHelpLines[] = {
    {"BLOBTYPES", "BLOBTYPES -- List library types supported by the server"},
    {"CONT", "CONT dbpat/ID [filepat] -- List ZIP contents"},
    {"CONTV", "CONTV dbpat/ID   [filepat] -- Verbose list of ZIP contents"},
    {"FLABEL", "FLABEL HashID -- returns the LDAP ID for the folder"},
    {"GET", "GET dbpat/ID -- Retrieve whole ZIP database"},
    {"HELP", "HELP -- List all commands supported by the server"},
    {"INFO", "INFO -- Display general info and statistics about data on the server"},
    {"LANGLIST", "LANGLIST -- List language codes found in libraries on the server"},
    {"LIST", "LIST [dbpat] -- List available databases"},
    {"MLLIST", "MLLIST -- List available databases and multilevel nodes"},
    {"MLNLIST",
     "MLNLIST HashId UserId-- List available databases and multilevel nodes to those user has upload access"},
    {"MLSLIST",
     "MLSLIST node/Productname/Path  path/name -- List available databases and multilevel nodes in the selected "
     "node/Productname/Path"},
    {"MSRCH", "MSRCH pattern [ProductId] -- Search for all systems matching pattern"},
    {"MPSRCH",
     "MPSRCH pattern prod_id date_from date_to system -- Search for all systems matching search conditions"},
    {"VXSRCH",
     "VXSRCH pattern dbpat/ID/\"dbpat1/ID1 dbpat2/ID2 .... dbpatn/IDn\" filepat -- Search for pattern in VXIX "
     "index(es)"},
    {"VXSRCHSGS",
     "VXSRCHSGS pattern dbpat/ID fulltext_vxix_filename maxHits -- Search for suggestions in Fulltext VXIX index"},
    {"PUSRCH", "PUSRCH dbpat filepat [blk pfx caa ind1 ind2 mar rev adj] -- Search PU-index"},
    {"QUIT", "QUIT -- End session with server"},
    {"RETR", "RETR dbpat/ID filepat -- Uncompress and retrieve file(s) from database(s)"},
    {"RMFILE", "RMFILE dbpat filepat -- Remove a file from a zip database"},
    {"SLIST", "SLIST -- List addresses of other known servers"},
    {"SRCH", "SRCH pattern dbpat/ID filepat -- Search for text pattern in database file(s)"},
    {"UPDFILE",
     "UPDFILE dbpat/ID filename filelength \\n data 200-UPDFILE END\\n -- Add/update a file in a zip database"},
    {"IDRETR",
     "IDRETR pattern dbpat/ID -- extracting the section contents based on the input pattern in the database "
     "file(s)"},
    {"VER", "VER -- Query server program version"},
};

}  // namespace

// Without an argument the answer is the list of names, otherwise the one text from kHelpLines.
// Only the first argument counts; further ones are ignored.
int vezCmdHelp(Command& c) {
  // This list is written by hand, not built from kHelpLines, so a new command has to be entered in
  // both. UPDFILE and RMFILE stand only in the table: HELP UPDFILE finds its text, though a bare
  // HELP does not name it.
  if (c.args.empty())
    return c.session.reply(200, ' ',
                           "Supported commands: BLOBTYPES CONT CONTV FLABEL GET HELP INFO LANGLIST LIST MLLIST "
                           "MLNLIST MLSLIST MPSRCH MSRCH VXSRCH VXSRCHSGS PUSRCH QUIT RETR SLIST SRCH IDRETR VER");
  // The upper-casing works on a copy, so c.args keeps what the client typed. "srch" finds SRCH.
  std::string name = c.args[0];
  upperCase(name);
  // The whole name must match: "MSR" does not find MSRCH.
  auto it = std::find_if(std::begin(kHelpLines), std::end(kHelpLines),
                         [&](const auto& line) { return name == line.first; });
  // The reply quotes the upper-cased name, so HELP foo gives <FOO>.
  if (it == std::end(kHelpLines)) return c.session.reply(400, ' ', "No such command <" + name + ">");
  return c.session.reply(200, ' ', it->second);
}

int vezCmdVer(Command& c) { return c.session.send(vez::formatVersionLine(c.server().identity())); }

int vezCmdQuit(Command& c) {
  // Set before the farewell goes out, so the flag stands even when that send fails; the OR keeps
  // the session's other flags.
  c.session.flags |= ServerSession::kQuit;
  return c.session.send("200-See you later.\n");
}

}  // namespace kivo::daemon
