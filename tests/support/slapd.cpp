/*
 * Sets up a private LDAP directory: writes configuration, schema and entries to a temp folder,
 * loads them with slapadd, then serves them with slapd on a loopback port. The constructor does
 * all of this and does not report failure by a return value, so a test looks at ok() before it
 * uses the port. Later changes go through ldapmodify to the running server, with the port and
 * password the constructor chose.
 */
#include "tests/support/slapd.h"

#include <random>
#include <unistd.h>

namespace kivo::test {

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr const char* kLdapmodify = "/usr/bin/ldapmodify";

// The attributes and object classes the daemon's lookups read.
constexpr const char* kSchema = R"(attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'kivoLibraryAttribute' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'kivoSystemAttribute' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'kivoSystemLabel' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'kivoLibraryPath' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.5 NAME 'folderID' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.6 NAME 'publishedInExtranet' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.7 NAME 'kivoSystemAccess' EQUALITY caseExactMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 1.3.6.1.4.1.55555.1.8 NAME 'res' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'kivoUser' SUP top AUXILIARY MAY ( kivoLibraryAttribute $ kivoSystemAttribute ) )
objectclass ( 1.3.6.1.4.1.55555.2.2 NAME 'kivoContainer' SUP top STRUCTURAL MUST res )
objectclass ( 1.3.6.1.4.1.55555.2.3 NAME 'kivoSystem' SUP top STRUCTURAL MUST kivoSystemLabel MAY ( kivoSystemAttribute $ folderID ) )
objectclass ( 1.3.6.1.4.1.55555.2.4 NAME 'kivoLibrary' SUP top STRUCTURAL MUST kivoLibraryPath MAY ( kivoLibraryAttribute $ publishedInExtranet ) )
objectclass ( 1.3.6.1.4.1.55555.2.5 NAME 'kivoSystemGrant' SUP top STRUCTURAL MUST kivoSystemAttribute MAY kivoSystemAccess )
)";

// Parents stand before their children, as the loading needs them. The empty line at the end
// matters: the caller's LDIF is appended directly, and without it the first record there would run
// into the last one here.
constexpr const char* kBaseEntries = R"(dn: dc=kivo,dc=test
objectClass: dcObject
objectClass: organization
o: kivo
dc: kivo

dn: ou=people,dc=kivo,dc=test
objectClass: organizationalUnit
ou: people

dn: res=libraries,dc=kivo,dc=test
objectClass: kivoContainer
res: libraries

dn: res=systems,dc=kivo,dc=test
objectClass: kivoContainer
res: systems

)";

}  // namespace

// All three programs are asked for, although ldapmodify is needed only by modify().
bool Slapd::available() {
  return access(kSlapd, X_OK) == 0 && access(kSlapadd, X_OK) == 0 && access(kLdapmodify, X_OK) == 0;
}

Slapd::Slapd(const std::string& ldif) {
  std::string conf = dir_.file("slapd.conf");
  // A password of this instance only, for the changes a test makes.
  std::random_device random;
  // Letters and digits only, so it can stand in the configuration without quotes.
  adminPassword_ = "pw" + std::to_string(random()) + std::to_string(random());
  // The mdb backend does not create its folder, so it must be there before slapadd runs.
  run("/bin/mkdir", {"-p", dir_.file("db")});
  writeFile(dir_.file("kivo.schema"), kSchema);
  writeFile(dir_.file("data.ldif"), std::string(kBaseEntries) + ldif);
  // Everyone may read and nobody may write by the access rule; modify() still works because the
  // rootdn is not bound by it. The size limit of the database is 10 MiB (10 * 1024 * 1024).
  writeFile(conf, "include /etc/ldap/schema/core.schema\n"
                  "include /etc/ldap/schema/cosine.schema\n"
                  "include " + dir_.file("kivo.schema") + "\n"
                  "pidfile " + dir_.file("slapd.pid") + "\n"
                  "modulepath /usr/lib/ldap\n"
                  "moduleload back_mdb\n"
                  "database mdb\n"
                  "suffix \"" + std::string(kSuffix) + "\"\n"
                  "rootdn \"cn=admin," + std::string(kSuffix) + "\"\n"
                  "rootpw " + adminPassword_ + "\n"
                  "directory " + dir_.file("db") + "\n"
                  "maxsize 10485760\n"
                  "access to * by * read\n");
  // slapadd writes the database files directly, so it has to finish before slapd opens them. When
  // it fails no server is started and port() stays 0.
  RunResult load = run(kSlapadd, {"-q", "-f", conf, "-l", dir_.file("data.ldif")});
  if (load.code != 0) {
    error_ = "slapadd: " + load.out + load.err;
    return;
  }
  // The port may be taken between freePort and the bind: try a few.
  for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
    // Each attempt takes a new port, so port() is that of the last one tried.
    port_ = freePort();
    std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    // The -d option keeps slapd in the foreground, even at level 0. Without it slapd would detach,
    // and process_ would watch a parent that has already ended.
    if (!process_.start(kSlapd, {"-f", conf, "-h", url, "-d", "0"}, {}, dir_.path())) continue;
    // A slapd that could not bind ends at once; one that binds may take
    // long to listen on a loaded machine.
    auto listening = [&] { return waitForPort(port_, std::chrono::milliseconds(0)); };
    // Ends early when the process dies, so a port already taken costs little time; the full limit
    // applies to each attempt.
    waitUntil([&] { return listening() || !process_.running(); }, kWaitLimit);
    // The wait ends for either reason, so the port is asked once more. Success is told by ok_
    // alone: error_ may still hold the text of an earlier attempt.
    ok_ = listening();
    if (!ok_) {
      error_ = "slapd did not listen: " + process_.err();
      // Clears the way for the next attempt, which starts the same process_ again.
      process_.stop();
    }
  }
}

// Runs before the members are destroyed, so the server ends while its folder still exists.
Slapd::~Slapd() { stop(); }

// Binds as the rootdn with the password from the configuration, so the server must be running.
// Each call overwrites the same change file, and a failure leaves the program's output in error_.
bool Slapd::modify(const std::string& ldif) {
  std::string file = dir_.file("change.ldif");
  writeFile(file, ldif);
  RunResult r = run(kLdapmodify, {"-x", "-H", "ldap://127.0.0.1:" + std::to_string(port_) + "/", "-D",
                                  "cn=admin," + std::string(kSuffix), "-w", adminPassword_, "-f", file});
  if (r.code != 0) error_ = "ldapmodify: " + r.out + r.err;
  return r.code == 0;
}

// A repeated call finds nothing running and does nothing, so a test may stop the server before the
// destructor does.
void Slapd::stop() {
  if (process_.running()) process_.stop();
}

}  // namespace kivo::test
