/*
 * Settles once per process which folder the started programs come from and which ports they get,
 * and words that choice for the output. The choice lives in one shared record: command line
 * options are stored first, then the environment fills only what they left open. Functions that
 * use the record run the environment step themselves, so they also work when no options were
 * parsed. The ports taken here end up in the config files, which point the page servers at their
 * daemon.
 */
#include "bench/support/setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/support/testsupport.h"

namespace kivo::bench {

namespace {

struct Setup {
  std::string bin;
  std::string binFrom = "the build folder";
  int nextPort = 0;  // 0: free ports found by the system
  std::string portsFrom;
  // Stays at the start of the range while nextPort moves on, so setupText can tell which ports
  // were handed out.
  int firstPort = 0;
  bool read = false;
};

Setup& setup() {
  static Setup s;
  return s;
}

[[noreturn]] void refuse(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

// The folder of the running program.
std::string ownFolder() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

int portValue(const std::string& text, const std::string& from) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Trailing characters are refused through *end: "9000x" stops at the x. A number too big for
  // long comes back as LONG_MAX and fails the range test.
  if (text.empty() || *end || v < 1024 || v > 65000) refuse("bad first port " + text + " (" + from + "): 1024-65000");
  return static_cast<int>(v);
}

bool bindable(int type, int port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // As the servers bind: a connection of an earlier run in TIME_WAIT does
  // not hold the port.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

void readEnvironment() {
  Setup& s = setup();
  if (s.read) return;
  s.read = true;
  if (s.bin.empty()) {
    if (const char* bin = std::getenv("KIVO_BIN"); bin && *bin) {
      s.bin = bin;
      s.binFrom = "KIVO_BIN";
    } else {
      s.bin = ownFolder() + "/../bin";
    }
  }
  if (!s.nextPort)
    if (const char* ports = std::getenv("KIVO_BENCH_PORTS"); ports && *ports) {
      s.nextPort = s.firstPort = portValue(ports, "KIVO_BENCH_PORTS");
      s.portsFrom = "KIVO_BENCH_PORTS";
    }
}

}  // namespace

void takeSetupOptions(int& argc, char** argv) {
  Setup& s = setup();
  // Arguments that stay move down in place; kept never passes i, so no unread entry is
  // overwritten. With prog --bin=x --foo, --foo lands in argv[1] and argc becomes 2.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--bin=", 0) == 0) {
      s.bin = arg.substr(6);
      s.binFrom = "--bin";
    } else if (arg.rfind("--ports=", 0) == 0) {
      s.nextPort = s.firstPort = portValue(arg.substr(8), "--ports");
      s.portsFrom = "--ports";
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  readEnvironment();
  if (!kivo::test::fileExists(s.bin + "/kivovexa")) refuse("no kivovexa in " + s.bin + " (" + s.binFrom + "): build first");
  // Makes the path absolute, so a relative folder no longer depends on the current directory. If
  // resolving fails, the path stays as it was.
  if (char* real = ::realpath(s.bin.c_str(), nullptr)) {
    s.bin = real;
    std::free(real);
  }
}

std::string program(std::string_view name) {
  readEnvironment();
  return setup().bin + "/" + std::string(name);
}

std::string benchFolder() {
  readEnvironment();
  return setup().bin + "/../bench";
}

int takePort() {
  readEnvironment();
  Setup& s = setup();
  if (!s.nextPort) return kivo::test::freePort();
  const int port = s.nextPort++;
  // The caller does not say which protocol it needs, so the port must be free for both TCP and
  // UDP.
  if (!bindable(SOCK_STREAM, port) || !bindable(SOCK_DGRAM, port))
    refuse("port " + std::to_string(port) + " (" + s.portsFrom + ") is in use");
  return port;
}

std::string setupText() {
  readEnvironment();
  const Setup& s = setup();
  std::string text = "programs from " + s.bin + " (" + s.binFrom + "), ";
  if (!s.firstPort) return text + "ports the system found free";
  // No port is handed out yet, so there is no last one to name. After --ports=20000 and five calls
  // of takePort, nextPort is 20005 and the text says 20000-20004.
  if (s.nextPort == s.firstPort) return text + "ports from " + std::to_string(s.firstPort) + " (" + s.portsFrom + ")";
  return text + "ports " + std::to_string(s.firstPort) + "-" + std::to_string(s.nextPort - 1) + " (" + s.portsFrom + ")";
}

std::string whenText() {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::string load = kivo::test::readFile("/proc/loadavg");
  size_t end = 0;
  // Stops at the third space: in "0.50 0.40 0.30 1/200 1234" end goes 4, 9, 14, which leaves the
  // three averages. With fewer spaces end becomes npos and the whole text is kept.
  for (int fields = 0; fields < 3 && end != std::string::npos; ++fields) end = load.find(' ', end + 1);
  return std::string("date ") + date + ", load average " + load.substr(0, end) + " on " +
         std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " processors";
}

SystemPorts takeSystemPorts() {
  SystemPorts p;
  p.daemon = takePort();
  p.web = takePort();
  p.serv = takePort();
  p.view = takePort();
  p.hint = takePort();
  return p;
}

void writeDaemonConfig(const std::string& folder, const std::string& libraryPath, int port, const std::string& lines) {
  kivo::test::writeFile(folder + "/vexadaemon.conf",
                        "WellKnownPort " + std::to_string(port) + "\nLibraryPath \"" + libraryPath + "\"\n" + lines);
}

void writeSystemConfig(const std::string& tmp, const std::string& libraryPath, const SystemPorts& p,
                       const std::string& daemonLines) {
  // Both files carry p.daemon, so they must be written from the same set of ports.
  writeDaemonConfig(tmp, libraryPath, p.daemon, daemonLines);
  kivo::test::writeFile(tmp + "/kivo.conf",
                        "HttpdPort :" + std::to_string(p.web) + "\nKivoservPort :" + std::to_string(p.serv) +
                            "\nKivoPort :" + std::to_string(p.view) + "\nKivohintPort :" + std::to_string(p.hint) +
                            "\nVexaDaemon localhost:" + std::to_string(p.daemon) + "\n");
}

}  // namespace kivo::bench
