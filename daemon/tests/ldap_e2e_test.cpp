// The real kivovexa with a real slapd: what a directory user may see in the
// listings, content and search commands, FLABEL, and the attributes the
// registry reads again when libraries change.
#include "daemon/tests/realdaemon.h"
#include "tests/support/slapd.h"
#include "tests/support/requiretool.h"
#include "tools/zipwriter.h"

#include <regex>
#include <unistd.h>

namespace kivo::test {
namespace {

using Lines = std::vector<std::string>;

// Matches anywhere in a line, so the callers pin a field with its delimiters: a leading space for
// a node, as in " Secret", and bars or quotes around a file name.
bool has(const Lines& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Every line that holds the part.
Lines with(const Lines& lines, const std::string& part) {
  Lines out;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// One raw client connection. The constructor reads the greeting line, which the first ask() would
// otherwise take for its reply. The object owns the descriptor and closes it at the end, so pass
// it on by pointer, as as() does; a copy would close the same descriptor twice.
class Session {
 public:
  explicit Session(int port) : fd_(connectTcp(port)) { recvLine(fd_); }
  ~Session() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The reply lines up to the end line: a line with a code below 300 or of
  // 400 and more; member bytes and heads go on.
  Lines ask(const std::string& command) {
    sendAll(fd_, command + "\n");
    Lines lines;
    for (;;) {
      std::string line = recvLine(fd_);
      // A blank line of a reply still carries its newline here, so an empty string means that
      // nothing more came. The lines read so far are returned without an end line.
      if (line.empty()) return lines;
      if (line.back() == '\n') line.pop_back();
      lines.push_back(line);
      // A code is three digits followed by the end of the line, a space or a dash. "200-LIST
      // executed." is code 200 and ends the reply, while the FLABEL value "4711" has a digit in
      // fourth place and "12" is too short, so both count as data.
      bool coded = line.size() >= 3 && isdigit(line[0]) && isdigit(line[1]) && isdigit(line[2]) &&
                   (line.size() == 3 || line[3] == ' ' || line[3] == '-');
      // Lines without a code are given 300, which falls in the range that goes on.
      int code = coded ? std::stoi(line.substr(0, 3)) : 300;
      if (code < 300 || code >= 400) return lines;
    }
  }
  // Reads one line past the point where ask() stopped. It is for commands that send a second
  // status line after an error; left unread, that line would become the start of the next reply.
  std::string next() {
    std::string line = recvLine(fd_);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Yields a marker when no line came, so that a closed session shows up as a failed comparison
  // and back() is not called on an empty list.
  std::string last(const std::string& command) {
    Lines lines = ask(command);
    return lines.empty() ? "<none>" : lines.back();
  }

 private:
  int fd_;
};

// Each library stands for one case of alice's rights (al-* and ops for libraries, plant and
// manuals for nodes). alpha (al-1, under the root) matches on both counts, as does ops under
// Manuals. beta (be-1) fails on its own attribute, gamma (al-2) only on its node Secret, and
// unlisted has no entry at all. Changing an attribute here shifts the expectations of several
// tests.
class LdapDaemon : public RealDaemon {
 protected:
  // The order matters: the libraries and the directory come first, then the configuration, which
  // needs the port slapd listens on, and the daemon last, so that its first reading finds
  // everything in place.
  void SetUp() override {
    KIVO_REQUIRE_TOOL(Slapd::available(), "slapd");
    // The base set-up also creates manual.kvo, which has no entry in this directory; it is removed
    // again before the daemon starts.
    RealDaemon::SetUp();
    ::unlink((libs + "/manual.kvo").c_str());
    run("/bin/mkdir", {"-p", libs + "/manuals", libs + "/secret"});
    library("alpha.kvo", "Alpha [AL 1]");
    library("manuals/beta.kvo", "Beta [BE 1]");
    library("secret/gamma.kvo", "Gamma [GA 1]");
    library("unlisted.kvo", "Unlisted [UN 1]");
    // A ready-made library rather than one from library(), which packs nothing but index.html: the
    // VXSRCH tests name a fulltext.vxx inside it.
    ASSERT_TRUE(writeFile(libs + "/manuals/ops.kvo", readFile(binPath("libraries/opsmanual.kvo"))));
    // LDIF entries are separated by blank lines, so each piece joined here has to end with one.
    // Secret has no folderID on purpose of the FLABEL test, and alice's grant on Manuals is what
    // the MLNLIST test relies on.
    slapd = std::make_unique<Slapd>(
        user("alice", {"al-*", "ops"}, {"plant", "manuals"}) + user("carol", {"al-*"}, {"plant"}) +
        // The root's label holds DN syntax characters of its own.
        "dn: kivoSystemLabel=Plant\\, main\\+1,res=systems,dc=kivo,dc=test\nobjectClass: kivoSystem\n"
        "kivoSystemLabel: Plant, main+1\nkivoSystemAttribute: plant\nfolderID: 4711\n\n"
        "dn: kivoSystemLabel=Manuals,res=systems,dc=kivo,dc=test\nobjectClass: kivoSystem\n"
        "kivoSystemLabel: Manuals\nkivoSystemAttribute: manuals\nfolderID: 12\n\n"
        "dn: kivoSystemLabel=Secret,res=systems,dc=kivo,dc=test\nobjectClass: kivoSystem\n"
        "kivoSystemLabel: Secret\nkivoSystemAttribute: secret\n\n"
        "dn: kivoSystemAttribute=Manuals,uid=alice,ou=people,dc=kivo,dc=test\nobjectClass: kivoSystemGrant\n"
        "kivoSystemAttribute: Manuals\nkivoSystemAccess: 7\n\n" +
        entry("alpha.kvo", "al-1", "true") + entry("manuals/ops.kvo", "ops", "false") +
        entry("manuals/beta.kvo", "be-1", "true") + entry("secret/gamma.kvo", "al-2", "true"));
    ASSERT_TRUE(slapd->ok()) << slapd->error();
    // The labels repeat the kivoSystemLabel values of the directory, in plain form without the DN
    // escapes. Keep the two in step when renaming a node.
    writeFile(dir.file("structure.txt"),
              "Name: Plant\nLabel: \"Plant, main+1\"\nLevel: 0\nPath: " + libs + "\nIndexFile: -\n\n"
              "Name: Manuals\nLabel: Manuals\nLevel: 1\nPath: " + libs + "/manuals\nIndexFile: -\n\n"
              "Name: Secret\nLabel: Secret\nLevel: 1\nPath: " + libs + "/secret\nIndexFile: -\n");
    // root is named only here as superuser; no entry for it is added to the directory above.
    writeFile(conf(), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + dir.file("structure.txt") +
                          "\nLogLevel Debug\nLDAPServerName 127.0.0.1\nLDAPServerPort " +
                          std::to_string(slapd->port()) + "\nLDAPSearchBaseUser \"" + Slapd::kUserBase +
                          "\"\nLDAPSearchBaseRes \"" + Slapd::kSuffix + "\"\nSuperUserName root\n");
    start({"-d", "-c", conf()});
    // The tests connect as soon as set-up returns, so it waits for the pid file first.
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  }

  // The archive is built outside the library folder and renamed into place, so the running daemon
  // sees either the old file or the whole new one. Any subfolder in the name must exist already.
  // The extra text changes the page, which makes a rewritten library differ from the one before.
  void library(const std::string& name, const std::string& comment, const std::string& extra = "") {
    tools::ZipWriter w;
    w.archiveComment = comment;
    w.add("index.html", "<html><body><p>valve " + name + extra + "</p></body></html>\n");
    ASSERT_TRUE(w.write(dir.file("building.zip")));
    ASSERT_EQ(std::rename(dir.file("building.zip").c_str(), (libs + "/" + name).c_str()), 0);
  }
  static std::string user(const std::string& uid, const Lines& libraryAttributes, const Lines& systemAttributes) {
    std::string text = "dn: uid=" + uid + ",ou=people,dc=kivo,dc=test\nobjectClass: account\nobjectClass: kivoUser\n"
                       "uid: " + uid + "\n";
    for (const std::string& a : libraryAttributes) text += "kivoLibraryAttribute: " + a + "\n";
    for (const std::string& a : systemAttributes) text += "kivoSystemAttribute: " + a + "\n";
    return text + "\n";
  }
  // The path stands both in the DN and as an attribute, since an LDAP entry must hold the value it
  // is named by. It goes into the DN unescaped, so it must not contain characters such as a comma
  // or a plus.
  std::string entry(const std::string& name, const std::string& attribute, const std::string& published) const {
    std::string path = libs + "/" + name;
    return "dn: kivoLibraryPath=" + path + ",res=libraries,dc=kivo,dc=test\nobjectClass: kivoLibrary\n"
           "kivoLibraryPath: " + path + "\nkivoLibraryAttribute: " + attribute +
           "\npublishedInExtranet: " + published + "\n\n";
  }
  // The ID the registry's dump gave a node.
  std::string nodeId(const std::string& name) {
    std::smatch m;
    // The match refers into the searched string, so the log text needs a variable that outlives
    // it.
    std::string text = log();
    // The name becomes part of the pattern, so it should hold no regex characters. The first match
    // counts, and "-1" tells the caller that the node was not logged.
    if (!std::regex_search(text, m, std::regex("Registry node (\\d+) level \\d+ '" + name + "'"))) return "-1";
    return m[1].str();
  }
  // A failed login is recorded but the session is returned all the same, so the caller's own
  // checks still run.
  std::unique_ptr<Session> as(const std::string& name) {
    auto s = std::make_unique<Session>(port);
    EXPECT_EQ(s->last("USER " + name), "200-User executed");
    return s;
  }

  std::unique_ptr<Slapd> slapd;
};

TEST_F(LdapDaemon, ListingsAndContentByRights) {
  // The library without a directory entry is not registered at all.
  EXPECT_TRUE(logHas("Failed to get LDAP attributes for '" + libs + "/unlisted.kvo', "));

  Session anonymous(port);
  Lines list = anonymous.ask("LIST");
  // LIST names every registered library, for any session.
  for (const char* name : {"alpha.kvo", "beta.kvo", "gamma.kvo", "ops.kvo"}) EXPECT_TRUE(has(list, name)) << name;
  EXPECT_FALSE(has(list, "unlisted.kvo"));
  EXPECT_EQ(anonymous.last("RETR alpha.kvo index.html"), "550-No username specified");
  EXPECT_EQ(anonymous.last("GET alpha.kvo"), "550-No username specified");
  // CONTV sends its heading before it checks the user, so the refusal comes as the second line.
  // CONT below gives its list without a user.
  EXPECT_EQ(anonymous.ask("CONTV alpha.kvo"),
            (Lines{"300-  Length       Method     Size Ratio CRC-32 alpha.kvo", "550-No username specified"}));
  EXPECT_EQ(anonymous.last("IDRETR x alpha.kvo index.html plain"), "550-No username specified");
  EXPECT_EQ(anonymous.last("CONT alpha.kvo"), "200-CONT executed.");
  // A walk without the user ends the session.
  EXPECT_EQ(anonymous.last("MLLIST"), "550-No LDAP username specified");

  auto alice = as("alice");
  Lines tree = alice->ask("MLLIST");
  ASSERT_EQ(tree.back(), "200-MLLIST executed.") << ::testing::PrintToString(tree);
  EXPECT_TRUE(has(tree, " Plant")) << ::testing::PrintToString(tree);
  EXPECT_TRUE(has(tree, " Manuals"));
  EXPECT_FALSE(has(tree, " Secret"));
  EXPECT_FALSE(has(tree, "gamma.kvo"));  // its own rights match, its node's do not
  EXPECT_FALSE(has(tree, "beta.kvo"));
  EXPECT_FALSE(has(tree, "kivo_help"));  // the help node has no system entry here
  // The published mark comes from the directory.
  ASSERT_EQ(with(tree, "|alpha.kvo|").size(), 1u);
  EXPECT_NE(with(tree, "|alpha.kvo|")[0].find(" TRUE"), std::string::npos);
  ASSERT_EQ(with(tree, "|ops.kvo|").size(), 1u);
  EXPECT_NE(with(tree, "|ops.kvo|")[0].find(" FALSE"), std::string::npos);
  EXPECT_TRUE(logHas("Access granted to alpha.kvo for alice"));
  EXPECT_TRUE(logHas("No username specified for session"));

  EXPECT_EQ(alice->last("MLLIST beta.kvo"), "500-Failed to list libraries");
  // This refusal has two status lines. ask() stops at the 550, so the 511 has to be fetched with
  // next() before another command is sent.
  EXPECT_EQ(alice->last("MLSLIST Secret name"), "550-No permission to view the Product");
  EXPECT_EQ(alice->next(), "511 Invalid Product Name/Path'Secret'");
  Lines retr = alice->ask("RETR alpha.kvo index.html");
  EXPECT_TRUE(has(retr, "valve alpha.kvo")) << ::testing::PrintToString(retr);
  EXPECT_EQ(retr.back(), "200-RETR executed.");
  // A library refused is skipped without a line of its own.
  EXPECT_EQ(alice->ask("RETR beta.kvo index.html"),
            Lines{"400-File \"index.html\" not found in database \"beta.kvo\", 1 database(s) checked"});
  // GET gives no hint of the refusal either: the reply is the end line alone, with no bytes of the
  // library.
  EXPECT_EQ(alice->ask("GET beta.kvo"), Lines{"200-GET executed."});

  // The superuser sees everything.
  auto root = as("root");
  Lines all = root->ask("MLLIST");
  for (const char* part : {" Secret", "gamma.kvo", "beta.kvo"}) EXPECT_TRUE(has(all, part)) << part;
}

TEST_F(LdapDaemon, UploadFoldersOfAUser) {
  const std::string manuals = nodeId("Manuals");
  auto alice = as("alice");
  // The node is passed by the ID found in the log. The grant opens the folder, yet beta stays
  // hidden because its own attribute be-1 still does not match.
  Lines folders = alice->ask("MLNLIST " + manuals + " alice");
  SCOPED_TRACE(::testing::PrintToString(folders));
  EXPECT_EQ(folders.back(), "200-MLNLIST executed.");
  EXPECT_TRUE(has(folders, " Manuals"));
  EXPECT_TRUE(has(folders, "|ops.kvo|"));
  EXPECT_FALSE(has(folders, "|beta.kvo|"));
  // The user word is a value in the grant's name, never part of its syntax.
  auto again = as("alice");
  EXPECT_EQ(again->last("MLNLIST " + manuals + " \"alice,ou=people\""),
            "550-No folder with upload access available");
}

TEST_F(LdapDaemon, SearchesByRights) {
  Session anonymous(port);
  // All these refusals are expected over one connection, so unlike MLLIST without a user they must
  // leave the session open.
  EXPECT_EQ(anonymous.last("MSRCH \"\""), "550-No LDAP username specified");
  EXPECT_EQ(anonymous.last("MPSRCH \"\" \"\" \"\" \"\" \"\""), "550-No LDAP username specified");
  EXPECT_EQ(anonymous.last("SRCH valve * index.html 0 x"), "550-No username specified");
  EXPECT_EQ(anonymous.last("VXSRCH pump ops.kvo fulltext.vxx"), "550-No LDAP username specified");

  auto alice = as("alice");
  for (const std::string command : {"MSRCH \"\"", "MPSRCH \"\" \"\" \"\" \"\" \"\""}) {
    Lines found = alice->ask(command);
    SCOPED_TRACE(::testing::PrintToString(found));
    // Only the start is compared, as the text after the code differs between the two commands.
    EXPECT_EQ(found.back().rfind("200-", 0), 0u);
    ASSERT_EQ(with(found, "\"alpha.kvo\"").size(), 1u);
    EXPECT_NE(with(found, "\"alpha.kvo\"")[0].find(" TRUE"), std::string::npos);
    ASSERT_EQ(with(found, "\"ops.kvo\"").size(), 1u);
    EXPECT_NE(with(found, "\"ops.kvo\"")[0].find(" FALSE"), std::string::npos);
    EXPECT_FALSE(has(found, "beta.kvo"));
    EXPECT_FALSE(has(found, "gamma.kvo"));
  }
  // SRCH quotes pages: the library's own rights decide, as for RETR.
  Lines hits = alice->ask("SRCH valve * index.html 0 x");
  EXPECT_EQ(hits.back(), "200-SRCH executed.");
  EXPECT_TRUE(has(hits, "\"alpha.kvo\"")) << ::testing::PrintToString(hits);
  // gamma appears here though MLLIST and MSRCH hide it: al-2 matches al-*, and its node Secret is
  // not asked about.
  EXPECT_TRUE(has(hits, "\"gamma.kvo\""));
  EXPECT_FALSE(has(hits, "beta.kvo"));
  Lines vx = alice->ask("VXSRCH pump ops.kvo fulltext.vxx");
  EXPECT_EQ(vx.back(), "200-VXSRCH executed.");
  EXPECT_TRUE(has(vx, "\"ops.kvo\"")) << ::testing::PrintToString(vx);

  // carol may see alpha but neither the manuals node nor ops.kvo.
  auto carol = as("carol");
  Lines found = carol->ask("MSRCH \"\"");
  EXPECT_TRUE(has(found, "\"alpha.kvo\"")) << ::testing::PrintToString(found);
  EXPECT_FALSE(has(found, "ops.kvo"));
  // A refused library is not an error for a known user: the heading and the normal end line come
  // with no hits between them.
  EXPECT_EQ(carol->ask("VXSRCH pump ops.kvo fulltext.vxx"),
            (Lines{"300-Database Filename Hash DocType Score Tokens Comment", "200-VXSRCH executed."}));
}

TEST_F(LdapDaemon, FlabelAndTheAttributesAfterARefresh) {
  // No USER is sent on this session; FLABEL answers without one.
  Session s(port);
  const std::string manuals = nodeId("Manuals"), secret = nodeId("Secret");
  ASSERT_NE(manuals, "-1") << log();
  EXPECT_EQ(s.ask("FLABEL " + manuals), (Lines{"12", "200-FLABEL executed."}));
  // ID 0 is the root node. A folderID of exactly three digits would not work in these tests, since
  // ask() would read it as a status code.
  EXPECT_EQ(s.ask("FLABEL 0"), (Lines{"4711", "200-FLABEL executed."}));
  EXPECT_EQ(s.ask("FLABEL " + secret), (Lines{"No LDAP id is returned.", "200-FLABEL executed."}));

  // The directory changes; the registry reads it again for the libraries
  // that changed and for every node at the refresh.
  ASSERT_TRUE(slapd->modify("dn: kivoLibraryPath=" + libs + "/manuals/beta.kvo,res=libraries,dc=kivo,dc=test\n"
                            "changetype: modify\nreplace: kivoLibraryAttribute\nkivoLibraryAttribute: al-7\n-\n"
                            "replace: publishedInExtranet\npublishedInExtranet: false\n\n"
                            "dn: kivoSystemLabel=Secret,res=systems,dc=kivo,dc=test\nchangetype: modify\n"
                            "add: kivoSystemAttribute\nkivoSystemAttribute: manuals\n\n"
                            "dn: kivoLibraryPath=" + libs + "/unlisted.kvo,res=libraries,dc=kivo,dc=test\n"
                            "changetype: add\nobjectClass: kivoLibrary\nkivoLibraryPath: " + libs + "/unlisted.kvo\n"
                            "kivoLibraryAttribute: al-8\n"))
      << slapd->error();
  auto alice = as("alice");
  EXPECT_FALSE(has(alice->ask("MLLIST"), "beta.kvo"));  // not before the library changes
  library("manuals/beta.kvo", "Beta [BE 1]", " again");
  library("unlisted.kvo", "Unlisted [UN 1]", " now");
  // Waiting for this line shows that the registry has taken in the new attributes; an MLLIST sent
  // right after the rename could still get the old tree. The value al-7 tells it from the line
  // logged at the start.
  ASSERT_TRUE(logHas("'beta.kvo' number 'BE1' path '" + libs + "/manuals/beta.kvo' ldap 'al-7' published 0"))
      << log();
  ASSERT_TRUE(logHas("'unlisted.kvo' number 'UN1' path '" + libs + "/unlisted.kvo' ldap 'al-8' published 0"))
      << log();
  // The session from before the change is used again, so new rights must show without another
  // USER. No file under secret was touched: gamma appears through the node's attributes alone.
  Lines tree = alice->ask("MLLIST");
  SCOPED_TRACE(::testing::PrintToString(tree));
  for (const char* part : {"beta.kvo", " Secret", "gamma.kvo", "unlisted.kvo"}) EXPECT_TRUE(has(tree, part)) << part;
  ASSERT_EQ(with(tree, "|beta.kvo|").size(), 1u);
  EXPECT_NE(with(tree, "|beta.kvo|")[0].find(" FALSE"), std::string::npos);

  // Without the directory FLABEL still answers.
  slapd->stop();
  EXPECT_EQ(s.last("FLABEL " + manuals), "500-Failed to connect to LDAP server, Failed to bind to LDAP server");
  // Still the first connection: a failed directory lookup must cost neither the session nor the
  // daemon.
  EXPECT_EQ(s.ask("HELP VER"), Lines{"200 VER -- Query server program version"});
}

}  // namespace
}  // namespace kivo::test
