// One system of ours for the benchmarks that measure a request as a browser
// makes it (kivoweb > kivoserv > kivovexa): the daemon on a library folder
// and the page servers asked for, on the programs and ports of the setup
// (setup.h), with kivo.conf and vexadaemon.conf written whole before the
// first program starts.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "bench/support/setup.h"
#include "tests/support/testsupport.h"

namespace kivo::bench {

class System {
 public:
  enum Servers : unsigned { kView = 1, kServ = 2, kHint = 4, kWeb = 8, kAll = 15 };

  // `tmp`: the temp folder of the system (KIVO_TMP, made when missing);
  // `home`: the programs' HOME and the folder of their output.
  System(std::string tmp, std::string home);
  // Stopped in the reverse order: the page servers before the daemon.
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Empty when every program came up, else what failed.
  std::string start(const std::string& libraryPath, unsigned servers = kServ | kWeb,
                    const std::string& daemonLines = "AnswerBroadcasts no\nLogLevel Error\n");

  // The whole reply to a GET of `target` through kivoweb; empty when it
  // cannot be reached.
  std::string get(const std::string& target) const;
  // The daemon's and the page servers' processes (kivoserv's workers too).
  std::vector<pid_t> pids() const;
  // Processor time (user and system) the processes have used, in ms, from
  // /proc/<pid>/task/*/schedstat.
  static double cpuMs(const std::vector<pid_t>& pids);

  const SystemPorts ports;
  const std::string tmp;

 private:
  std::string home_;
  kivo::test::Process daemon_, view_, serv_, hint_, web_;
};

}  // namespace kivo::bench
