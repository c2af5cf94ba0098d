/*
 * Reads one LDAP directory through a single handle, ld_, which connect opens and binds and
 * disconnect releases. The lookups build a distinguished name from an escaped value and a
 * configured base, search it and return the values of one attribute; apart from systemAccess,
 * which connects for itself, they need connect first. setUser gathers the user's two attribute
 * lists and then closes the connection, and the access checks later work from those lists alone.
 */
#include "daemon/registry/ldapserv.h"

#include "base/util/latin1.h"

#include <cstdio>
#include <ldap.h>
#include <strings.h>
#include <sys/time.h>

namespace kivo::daemon {

namespace {

// A directory that does not answer must not hold a session for good.
constexpr int kNetworkTimeoutS = 10;
constexpr int kSearchTimeoutS = 20;

// Creates the list only when the entry has the attribute, so nullopt keeps meaning absent.
// Existing values stay, which lets setUser collect over several entries.
void appendValues(LdapValues& list, LDAP* ld, LDAPMessage* entry, const char* attribute) {
  berval** values = ldap_get_values_len(ld, entry, attribute);
  if (!values) return;
  if (!list) list.emplace();
  for (berval** v = values; *v; ++v) list->emplace_back((*v)->bv_val, (*v)->bv_len);
  ldap_value_free_len(values);
}

// Searches and hands every entry to `each`; the error text on failure.
template <class Each>
bool searchEntries(LDAP* ld, const std::string& dn, int scope, std::string& error, const char* failText,
                   Each each) {
  LDAPMessage* result = nullptr;
  timeval limit{kSearchTimeoutS, 0};
  int rc = ldap_search_ext_s(ld, dn.c_str(), scope, "(objectclass=*)", nullptr, 0, nullptr, nullptr, &limit, 0,
                             &result);
  // libldap can hand back a result even with an error code, hence the release here. A partial
  // result is dropped unseen: the callback runs only after LDAP_SUCCESS.
  if (rc != LDAP_SUCCESS) {
    if (result) ldap_msgfree(result);
    error = failText;
    return false;
  }
  if (!result) {
    error = "No result";
    return false;
  }
  LDAPMessage* entry = ldap_first_entry(ld, result);
  if (!entry) {
    ldap_msgfree(result);
    error = "No entry";
    return false;
  }
  // The entries belong to the result, so the callback must copy what it wants to keep before the
  // release below.
  for (; entry; entry = ldap_next_entry(ld, entry)) each(entry);
  ldap_msgfree(result);
  return true;
}

}  // namespace

// Control characters, DEL and bytes from 0x80 up become a backslash and two hex digits; syntax
// characters get a backslash in front. "a+b" turns into "a\+b", and a tab into "\09".
std::string escapeDnValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    bool edgeBlank = c == ' ' && (i == 0 || i + 1 == value.size());
    if (c < 0x20 || c == 0x7f || c >= 0x80) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02x", c);
      out += hex;
    } else if (edgeBlank || (c == '#' && i == 0) || c == '"' || c == '+' || c == ',' || c == ';' || c == '<' ||
               c == '>' || c == '\\' || c == '=') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

LDAPserv::LDAPserv(std::string server, long port, std::string baseUser, std::string baseRes, unsigned)
    : server_(std::move(server)),
      baseUser_(std::move(baseUser)),
      baseRes_(std::move(baseRes)),
      port_(port ? port : 389) {}

LDAPserv::~LDAPserv() { disconnect(); }

std::unique_ptr<LDAPserv> newLDAPserv(const std::string& server, long port, const std::string& baseUser,
                                      const std::string& baseRes, unsigned flags) {
  return std::make_unique<LDAPserv>(server, port, baseUser, baseRes, flags);
}

void LDAPserv::disconnect() {
  if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  ld_ = nullptr;
}

LDAP* LDAPserv::connect() {
  disconnect();
  std::string uri = "ldap://" + server_ + ":" + std::to_string(port_);
  LDAP* ld = nullptr;
  // This only prepares the handle; the network is first used by the bind below, so an unreachable
  // server shows up as a failed bind.
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || !ld) {
    setError("Failed to open connection to LDAP server");
    return nullptr;
  }
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  timeval network{kNetworkTimeoutS, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
  timeval limit{kSearchTimeoutS, 0};
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
  berval anonymous{0, nullptr};
  if (ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &anonymous, nullptr, nullptr, nullptr) != LDAP_SUCCESS) {
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    setError("Failed to bind to LDAP server");
    return nullptr;
  }
  // Set only after the bind, so a non-null ld_ means a bound connection.
  ld_ = ld;
  return ld_;
}

LdapValues LDAPserv::lookup(const std::string& dn, const char* attribute) {
  if (!ld_) {
    setError("No connection");
    return std::nullopt;
  }
  LdapValues found;
  bool ok = searchEntries(ld_, dn, LDAP_SCOPE_BASE, error_, "Failed to search", [&](LDAPMessage* entry) {
    BerElement* ber = nullptr;
    for (char* name = ldap_first_attribute(ld_, entry, &ber); name; name = ldap_next_attribute(ld_, entry, ber)) {
      if (strcasecmp(name, attribute) == 0) {
        found.reset();  // the last entry that has it wins
        appendValues(found, ld_, entry, name);
      }
      ldap_memfree(name);
    }
    if (ber) ber_free(ber, 0);
  });
  if (!ok) return std::nullopt;
  // The entry exists but lacks the attribute; a missing entry has already failed in the search.
  if (!found) {
    setError("No attributes");
    return std::nullopt;
  }
  return found;
}

LdapValues LDAPserv::systemAttributes(std::string_view label) {
  return lookup("kivoSystemLabel=" + escapeDnValue(label) + ", res=systems, " + baseRes_, "kivoSystemAttribute");
}

LdapValues LDAPserv::folderIds(std::string_view label) {
  return lookup("kivoSystemLabel=" + escapeDnValue(label) + ", res=systems, " + baseRes_, "folderID");
}

// Replaces a connection that is already open and leaves none, so a caller needs connect again
// before another lookup.
LdapValues LDAPserv::systemAccess(std::string_view attribute, std::string_view user) {
  if (!connect()) return std::nullopt;
  LdapValues values = lookup("kivoSystemAttribute=" + escapeDnValue(attribute) + ", uid=" + escapeDnValue(user) +
                                 ", " + baseUser_,
                             "kivoSystemAccess");
  disconnect();
  return values;
}

LdapValues LDAPserv::libraryAttributes(std::string_view path) {
  return lookup("kivoLibraryPath=" + escapeDnValue(path) + ", res=libraries, " + baseRes_, "kivoLibraryAttribute");
}

int LDAPserv::publishedInExtranet(std::string_view path) {
  LdapValues v = lookup("kivoLibraryPath=" + escapeDnValue(path) + ", res=libraries, " + baseRes_,
                        "publishedInExtranet");
  // A missing entry or attribute counts as unpublished. Only the first value is tested, ignoring
  // case: "TRUE" gives 1, "later" gives 2.
  if (!v || v->empty()) return 0;
  if (strcasecmp((*v)[0].c_str(), "true") == 0) return 1;
  if (strcasecmp((*v)[0].c_str(), "false") == 0) return 0;
  return 2;
}

int LDAPserv::setUser(std::string_view name) {
  if (!ld_) {
    setError("No connection");
    return 0;
  }
  if (!user_.empty()) {
    setError("Username allready set to '" + user_ + "'");
    return 0;
  }
  if (name.empty() || name.size() > kMaxUserName) {
    setError(name.empty() ? "No user name" : "User name too long");
    return 0;
  }
  user_.assign(name);
  // No search for a superuser: the lists and the connection stay as they are, and checkAccess
  // grants before it looks at the lists.
  if (superuser_) return 1;
  std::string dn = "uid=" + escapeDnValue(name) + ", " + baseUser_;
  // The subtree takes in entries below the user's own, such as the ones systemAccess reads, so
  // their kivoSystemAttribute values join the list too.
  bool ok = searchEntries(ld_, dn, LDAP_SCOPE_SUBTREE, error_, "No match on search", [&](LDAPMessage* entry) {
    appendValues(libraryAttrs_, ld_, entry, "kivoLibraryAttribute");
    appendValues(systemAttrs_, ld_, entry, "kivoSystemAttribute");
  });
  // Clearing the name allows another attempt, and the connection is still open for it.
  if (!ok) {
    user_.clear();
    return 0;
  }
  disconnect();
  return 1;
}

// The user's own values are the masks, the values passed in are the text to match, and one
// matching pair is enough. A plain mismatch returns 0 without touching error_.
int LDAPserv::checkAccess(const std::vector<std::string>& values, const LdapValues& mine) {
  if (superuser_) return 1;
  if (values.empty() || !mine) {
    setError("No attributes");
    return 0;
  }
  for (const std::string& mask : *mine)
    for (const std::string& value : values)
      if (wildMatch(mask.c_str(), value.c_str())) return 1;
  return 0;
}

int LDAPserv::hasLibraryAccess(const std::vector<std::string>& values) { return checkAccess(values, libraryAttrs_); }

int LDAPserv::hasSystemAccess(const std::vector<std::string>& values) { return checkAccess(values, systemAttrs_); }

}  // namespace kivo::daemon
