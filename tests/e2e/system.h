// The system as the run command starts it, for end-to-end tests: the
// daemon on a library folder (the sample libraries and the test's own
// archives), kivo, kivoserv, kivohint and kivoweb, each on a free loopback
// port with one temp folder.
#pragma once
#include "front/tests/fakepageserver.h"
#include "tests/support/testsupport.h"

#include <map>
#include <string>
#include <vector>

namespace kivo::test {

class RunningSystem {
 public:
  // Builds the extra archives from their manifests (kivomklib) beside links
  // to the sample libraries, then starts the five programs and waits until
  // the daemon serves VEZ. Empty on success, else what failed.
  std::string start(const std::vector<std::string>& manifests = {});
  ~RunningSystem();

  // True when the daemon greets and answers the command (sent without
  // arguments) with anything but "400 Unknown command".
  bool daemonKnows(const std::string& command);
  HttpReply get(const std::string& target);

  // Starts the daemon again after daemon.stop(), on its port; empty on success.
  std::string restartDaemon();
  // Starts one page server (view, serv or hint) again after its stop, on
  // its port, and waits for its pid file; empty on success.
  std::string restartPageServer(Process& server);

  int webPort = 0, viewPort = 0, servPort = 0, hintPort = 0, daemonPort = 0;
  TempDir temp, logs, libraries;
  TempDir annotations;  // the daemon's AnnotationDb (annot.anx)
  std::string kivoConf;  // more kivo.conf lines, set before start
  std::string daemonConf;  // more vexadaemon.conf lines, set before start
  std::map<std::string, std::string> daemonEnv;  // more of the daemon's environment
  std::map<std::string, std::string> servEnv;    // more of kivoserv's environment
  std::map<std::string, std::string> allEnv;     // more of every program's environment
  std::string libraryPath;  // the daemon's LibraryPath (a structure file); empty: the library folder
  Process daemon, view, serv, hint, web;

 private:
  // Starts kivo, kivoserv, kivohint and kivoweb on fresh ports and waits
  // for their pid files; empty on success.
  std::string startPageServers();
  // The greeting "200 VEZ" and an answer to RETR.
  bool greets();
};

// The value of a reply header (name without regard to case), "" when
// missing.
std::string header(const HttpReply& r, const std::string& name);

// The named member of an archive, read with libzip; empty when missing.
std::string zipMember(const std::string& archive, const std::string& member);

}  // namespace kivo::test
