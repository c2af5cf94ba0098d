// A real slapd for tests: a small directory of users, systems and libraries
// under dc=kivo,dc=test in a temp folder of its own, served on a free
// loopback port. Tests need it in CI and skip elsewhere without it.
#pragma once
#include "tests/support/testsupport.h"

#include <memory>
#include <string>

namespace kivo::test {

class Slapd {
 public:
  static constexpr const char* kSuffix = "dc=kivo,dc=test";
  static constexpr const char* kUserBase = "ou=people,dc=kivo,dc=test";

  // True when the slapd, slapadd and ldapmodify programs exist.
  static bool available();

  // Loads the schema of the library attributes, the base entries and the
  // given LDIF text (entries below kSuffix), then starts the server.
  explicit Slapd(const std::string& ldif);
  ~Slapd();
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // Stops the server (the port then refuses connections).
  void stop();
  // Applies an LDIF change text ("changetype: ..." records) as the
  // directory's administrator; false with error() set.
  bool modify(const std::string& ldif);
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  Process process_;
  int port_ = 0;
  bool ok_ = false;
  std::string error_;
  std::string adminPassword_;
};

}  // namespace kivo::test
