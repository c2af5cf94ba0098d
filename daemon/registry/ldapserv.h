// The daemon's client of an LDAP directory (OpenLDAP's libldap): the user a
// session runs as, that user's library and system attributes, and the
// lookups of library and system entries that decide what a user may see.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct ldap LDAP;

namespace kivo::daemon {

// The values of one attribute; nullopt stands for "none, see errorText".
using LdapValues = std::optional<std::vector<std::string>>;

// RFC 4514: one attribute value as it may stand in a distinguished name.
std::string escapeDnValue(std::string_view value);

class LDAPserv {
 public:
  // Longest user name taken; a longer one is refused, never cut.
  static constexpr size_t kMaxUserName = 31;

  LDAPserv(std::string server, long port, std::string baseUser, std::string baseRes, unsigned flags);
  ~LDAPserv();  // destroy: closes the connection
  LDAPserv(const LDAPserv&) = delete;
  LDAPserv& operator=(const LDAPserv&) = delete;

  LdapValues systemAttributes(std::string_view label);
  LdapValues folderIds(std::string_view label);
  // Connects by itself and closes that connection again.
  LdapValues systemAccess(std::string_view attribute, std::string_view user);
  LdapValues libraryAttributes(std::string_view path);
  // 1 "true", 0 "false" (or not found, with an error text), 2 anything else.
  int publishedInExtranet(std::string_view path);
  int hasLibraryAccess(const std::vector<std::string>& values);
  int hasSystemAccess(const std::vector<std::string>& values);
  // Opens the connection and binds anonymously; null with an error text.
  LDAP* connect();
  void disconnect();
  void setError(const std::string& text) { error_ = text; }
  void clearError() { error_.clear(); }
  const std::string& errorText() const { return error_; }
  // ", " and the error text, or "" without an error.
  std::string errorSuffix() const { return error_.empty() ? std::string() : ", " + error_; }
  // Sets the user and loads the user's attribute lists; 1 or 0.
  int setUser(std::string_view name);

  const std::string& user() const { return user_; }
  bool superuser() const { return superuser_; }
  void setSuperuser(bool on) { superuser_ = on; }
  const std::vector<std::string>* userLibraryAttributes() const {
    return libraryAttrs_ ? &*libraryAttrs_ : nullptr;
  }
  const std::vector<std::string>* userSystemAttributes() const { return systemAttrs_ ? &*systemAttrs_ : nullptr; }
  long port() const { return port_; }
  const std::string& server() const { return server_; }

 private:
  // Values of `attribute` in the entry `dn` (scope base), or nullopt.
  LdapValues lookup(const std::string& dn, const char* attribute);
  int checkAccess(const std::vector<std::string>& values, const LdapValues& mine);

  std::string server_, baseUser_, baseRes_;
  long port_;
  LDAP* ld_ = nullptr;
  LdapValues systemAttrs_, libraryAttrs_;
  std::string user_;
  std::string error_;
  bool superuser_ = false;
};

// Port 0 means 389.
std::unique_ptr<LDAPserv> newLDAPserv(const std::string& server, long port, const std::string& baseUser,
                                      const std::string& baseRes, unsigned flags);

}  // namespace kivo::daemon
