// USER: the session's user profile (folders and library kinds) and the
// directory user it runs as.
#include "daemon/commands/commands.h"
#include "daemon/daemon.h"
#include "daemon/core/log.h"

#include <strings.h>

namespace kivo::daemon {

// Arguments are user name, kind mask and IDs. A kind mask makes the session's profile first; the
// user name then goes to the session's LDAP object, if there is one.
int vezCmdUser(Command& c) {
  ServerSession& s = c.session;
  const char* user = c.arg(0);
  const char* kindMask = c.arg(1);
  const char* ids = c.arg(2);
  bool madeProfile = false;
  if (kindMask) {
    // The profile is set once per session: a second kind mask ends the command here, before the
    // user name is looked at.
    if (s.profile()) return s.send("500-User profile already exists\n");
    s.profileSlot() = std::make_unique<IdList>();
    s.profile()->setKindMask(kindMask);
    s.profile()->setIds(ids);
    madeProfile = true;
  }
  // Takes back only a profile made by this call. If it stayed after a failed connect or login,
  // repeating the same command would end in the 500 line above.
  auto dropProfile = [&] {
    if (madeProfile) s.profileSlot().reset();
  };
  if (user && !*user && kindMask) return s.send("200-User profile successfuly set\n");
  LDAPserv* ldap = s.ldap();
  if (!ldap)
    return s.send(madeProfile ? "200-User profile successfuly set\n" : "500-LDAP usage not defined\n");
  // A user already set is reported and kept; another name in this call changes nothing.
  if (!ldap->user().empty()) return s.reply(300, ' ', ldap->user()) && s.send("200-User executed\n");
  if (!ldap->connect()) {
    std::string why = ldap->errorText();
    logMessage(kErr, "Failed to connect to LDAP server, %s", why.c_str());
    dropProfile();
    return s.reply(500, '-', "Failed to connect to LDAP server, " + why);
  }
  if (!user || !*user) return s.send("550-No username specified\n");
  ZipList* list = c.server().zipList();
  if (list) {
    for (const std::string& name : list->superusers()) {
      if (strcasecmp(name.c_str(), user) == 0) {
        ldap->setSuperuser(true);
        s.superuser = true;
        logMessage(kInfo, "Session runs on superuser account");
        break;
      }
    }
  }
  if (!ldap->setUser(user)) {
    logMessage(kErr, "Invalid user name or LDAP server error\n");
    dropProfile();
    return s.send("589-Invalid user name or LDAP server error\n");
  }
  return s.send("200-User executed\n");
}

}  // namespace kivo::daemon
