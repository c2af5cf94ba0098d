// Stands in for a server in the launcher's tests, installed under the
// server's name. What it does on its n-th start is the n-th word of
// $KIVO_TMP/<name>.mode (the last word for later starts):
//   ready     writes its pid file at once and runs until SIGTERM
//   late      waits for $KIVO_TMP/<name>.go, then writes its pid file
//   never     runs without writing a pid file
//   crash     ends at once with code 3
//   stubborn  as ready, but ignores SIGTERM
// Every start appends its arguments, working folder and KIVO_TMP as one
// line to $KIVO_TMP/<name>.argv (and its name to starts.log), after the pid
// file of ready and stubborn.
// "-ver" prints the version line this build's server would print, or the
// version in $KIVO_TMP/<name>.version.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/versions.h"

namespace {

std::string tmp;
std::string name;

std::string pidPath() { return tmp + "/" + name + ".pid"; }

void writePid() {
  std::string part = pidPath() + ".new";
  std::FILE* f = std::fopen(part.c_str(), "w");
  if (!f) std::exit(4);
  std::fprintf(f, "%d\n", int(getpid()));
  std::fclose(f);
  std::rename(part.c_str(), pidPath().c_str());
}

bool termed = false;

// Waits up to 20 ms for SIGTERM (blocked, so none is lost between checks).
void waitForTerm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  timespec step{0, 20000000};
  if (sigtimedwait(&set, nullptr, &step) == SIGTERM) termed = true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::strrchr(argv[0], '/');
  name = base ? base + 1 : argv[0];
  const char* t = std::getenv("KIVO_TMP");
  if (!t) return 5;
  tmp = t;
  if (argc > 1 && !std::strcmp(argv[1], "-ver")) {
    std::ifstream other(tmp + "/" + name + ".version");
    std::string version;
    if (!std::getline(other, version)) version = ExpectedVersion(name);
    std::printf("Version: %s %s\n", name == "kivovexa" ? "vexadaemon" : name.c_str(), version.c_str());
    return 0;
  }

  std::ifstream argvIn(tmp + "/" + name + ".argv");
  int starts = 0;
  for (std::string line; std::getline(argvIn, line);) ++starts;
  std::ifstream modeIn(tmp + "/" + name + ".mode");
  std::vector<std::string> modes;
  for (std::string w; modeIn >> w;) modes.push_back(w);
  std::string mode = modes.empty() ? "ready" : modes[std::min<size_t>(size_t(starts), modes.size() - 1)];

  std::ostringstream record;
  for (int i = 1; i < argc; ++i) record << argv[i] << ' ';
  char cwd[4096];
  record << "| cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << " | KIVO_TMP=" << tmp << " | pid=" << getpid()
         << '\n';
  auto recordStart = [&] {
    std::ofstream(tmp + "/starts.log", std::ios::app) << name << '\n';
    std::ofstream(tmp + "/" + name + ".argv", std::ios::app) << record.str();
  };

  if (mode == "crash") {
    recordStart();
    return 3;
  }
  if (mode == "stubborn") signal(SIGTERM, SIG_IGN);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  if (mode == "ready" || mode == "stubborn") writePid();
  recordStart();
  if (mode == "late") {
    while (access((tmp + "/" + name + ".go").c_str(), F_OK) != 0 && !termed) waitForTerm();
    if (!termed) writePid();
  }
  while (!termed) waitForTerm();
  // An orderly end takes the pid file along, as the servers do.
  std::string held;
  std::ifstream pidIn(pidPath());
  std::getline(pidIn, held);
  if (held == std::to_string(getpid())) std::remove(pidPath().c_str());
  return 0;
}
