/*
 * Runs one daemon with its page servers as child processes, sends requests through the web server
 * and measures the processor time used. Construction takes the ports, so the setup options must be
 * parsed before it; start then writes the config files and brings the programs up. The pid files
 * in the temp folder serve twice: start waits for them as a sign of life, and pids reads them to
 * find the processes that cpuMs adds up.
 */
#include "bench/support/system.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

namespace kivo::bench {

using namespace std::chrono_literals;

namespace {

pid_t pidFile(const std::string& path) {
  const std::string text = kivo::test::readFile(path);
  return text.empty() ? 0 : static_cast<pid_t>(std::atoi(text.c_str()));
}

// The processes whose parent is `parent` (kivoserv's workers).
std::vector<pid_t> children(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // Entries that are not processes, such as "self" or "meminfo", turn into 0 here.
    if (pid <= 0) continue;
    const std::string stat = kivo::test::readFile("/proc/" + std::string(e->d_name) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or a ")", so the last one
    // counts. In "12 (a) b) S 7" four characters on from it is the 7, the parent.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // ") S ppid ..."
    if (std::atoi(stat.c_str() + close + 4) == parent) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

System::System(std::string tmpFolder, std::string home)
    : ports(takeSystemPorts()), tmp(std::move(tmpFolder)), home_(std::move(home)) {
  kivo::test::run("/bin/mkdir", {"-p", tmp});
}

System::~System() {
  web_.stop();
  hint_.stop();
  serv_.stop();
  view_.stop();
  daemon_.stop();
}

std::string System::start(const std::string& libraryPath, unsigned servers, const std::string& daemonLines) {
  writeSystemConfig(tmp, libraryPath, ports, daemonLines);
  const std::map<std::string, std::string> env = {{"KIVO_TMP", tmp}, {"HOME", home_}};
  daemon_.start(program("kivovexa"), {"-d", "-c", tmp + "/vexadaemon.conf"}, env, home_);
  // The port is tried only once the pid file is there; the page servers start after both.
  if (!kivo::test::waitForFile(tmp + "/kivovexa.pid", 120s) || !kivo::test::waitForPort(ports.daemon, 60s))
    return "kivovexa did not start: " + daemon_.err();
  struct Server {
    unsigned bit;
    const char* name;
    kivo::test::Process& process;
  };
  const Server list[] = {{kView, "kivo", view_}, {kServ, "kivoserv", serv_}, {kHint, "kivohint", hint_},
                         {kWeb, "kivoweb", web_}};
  // All chosen servers are started before the first wait, so they come up side by side. The
  // default mask, 2 + 8 = 10, picks kivoserv and kivoweb.
  for (const Server& s : list)
    if (servers & s.bit) s.process.start(program(s.name), {}, env, home_);
  for (const Server& s : list)
    if ((servers & s.bit) && !kivo::test::waitForFile(tmp + "/" + s.name + ".pid", 60s))
      return std::string(s.name) + " did not start: " + s.process.err();
  if ((servers & kWeb) && !kivo::test::waitForPort(ports.web, 60s)) return "kivoweb does not listen";
  return std::string();
}

std::string System::get(const std::string& target) const {
  const int fd = kivo::test::connectTcp(ports.web, 60s);
  if (fd < 0) return std::string();
  // The target goes into the request line unchanged, so it must already be encoded.
  kivo::test::sendAll(fd, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(ports.web) +
                              "\r\nConnection: close\r\n\r\n");
  std::string reply = kivo::test::recvAll(fd, 120s);
  ::close(fd);
  return reply;
}

std::vector<pid_t> System::pids() const {
  std::vector<pid_t> list;
  for (const char* name : {"kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"})
    if (const pid_t pid = pidFile(tmp + "/" + name + ".pid"); pid > 0) {
      list.push_back(pid);
      if (std::string(name) == "kivoserv")
        for (pid_t worker : children(pid)) list.push_back(worker);
    }
  return list;
}

double System::cpuMs(const std::vector<pid_t>& pids) {
  double ns = 0;
  for (pid_t pid : pids) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    // A process that has ended adds nothing; likewise only threads still listed are counted.
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream schedstat(tasks + "/" + e->d_name + "/schedstat");
      double onCpu = 0;
      // The first field is the thread's time on a processor in nanoseconds: threads with 3000000
      // and 1500000 give 4.5 ms.
      if (schedstat >> onCpu) ns += onCpu;
    }
    ::closedir(dir);
  }
  return ns / 1e6;
}

}  // namespace kivo::bench
