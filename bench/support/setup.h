// Where a benchmark finds the programs it starts and which loopback ports it
// gives them, so that a run can be placed beside other systems on a shared
// machine:
//   --bin=DIR      the folder of the programs (else $KIVO_BIN, else the
//                  bin folder beside the benchmark's own, build/bin);
//   --ports=FIRST  the ports, handed out as FIRST, FIRST+1, ... (else
//                  $KIVO_BENCH_PORTS, else ports the system finds free).
// A port of the given range that is taken stops the benchmark: it is not
// skipped silently.
#pragma once
#include <string>
#include <string_view>

namespace kivo::bench {

// Takes the two options out of argv (the benchmark's own arguments stay,
// in order) and reads the environment; exits with a message on a bad value.
void takeSetupOptions(int& argc, char** argv);

// The program of that name in the programs folder.
std::string program(std::string_view name);
// The folder of the benchmark programs (build/bench beside build/bin).
std::string benchFolder();
// The next port; exits when a port of the given range is in use.
int takePort();
// "programs from <folder>, ports <first>... (from --ports)" for the output.
std::string setupText();
// "date <UTC time>, load average <1 5 15 min> on <n> processors".
std::string whenText();

// The ports of one system of ours.
struct SystemPorts {
  int daemon = 0, web = 0, serv = 0, view = 0, hint = 0;
};
SystemPorts takeSystemPorts();

inline constexpr const char* kDaemonLines = "AnswerBroadcasts no\nLogLevel Error\n";

// vexadaemon.conf in `folder`: the port, the library path and the lines.
void writeDaemonConfig(const std::string& folder, const std::string& libraryPath, int port,
                       const std::string& lines = kDaemonLines);
// kivo.conf and vexadaemon.conf in `tmp`, whole, before any program
// starts: every port line, the library path and the daemon's lines.
void writeSystemConfig(const std::string& tmp, const std::string& libraryPath, const SystemPorts& ports,
                       const std::string& daemonLines = kDaemonLines);

}  // namespace kivo::bench
