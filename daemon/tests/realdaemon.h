// Fixture of the tests that run the real kivovexa: a temp folder and a
// library folder of its own (one library to start with), a free port and a
// configuration file beside them.
#pragma once
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kivo::test {

using namespace std::chrono_literals;

class RealDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = dir.path() + "/tmp";
    libs = dir.path() + "/libs";
    run("/bin/mkdir", {"-p", tmp, libs});
    addLibrary("manual.kvo");
    port = freePort();
  }
  void TearDown() override {
    if (daemon.running()) daemon.stop();
  }

  void addLibrary(const std::string& name) {
    writeFile(dir.file("index.html"), "<html>" + name + "</html>\n");
    ASSERT_EQ(run("/usr/bin/zip", {"-q", "-j", dir.file("building.zip"), dir.file("index.html")}).code, 0);
    // Renamed into place whole, as archives are always replaced.
    ASSERT_EQ(std::rename(dir.file("building.zip").c_str(), (libs + "/" + name).c_str()), 0);
  }

  // The port, the library folder and the debug log level, then the text.
  void writeConfText(const std::string& extra) {
    writeFile(conf(), "WellKnownPort " + std::to_string(port) + "\nLibraryPath " + libs +
                          "\nLogLevel Debug\n" + extra);
  }
  std::string conf() const { return dir.file("vexadaemon.conf"); }
  std::string log() const { return readFile(tmp + "/vexadaemon.log"); }
  std::string pidFile() const { return tmp + "/kivovexa.pid"; }

  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) const {
    std::map<std::string, std::string> e = {{"KIVO_TMP", tmp}, {"HOME", dir.path()},
                                            {"VEXA_SCAN_INTERVAL_MS", "100"}, {"VEXA_STABLE_WAIT_MS", "100"}};
    for (auto& [k, v] : more) e[k] = v;
    return e;
  }

  void start(const std::vector<std::string>& args, std::map<std::string, std::string> more = {}) {
    ASSERT_TRUE(daemon.start(binPath("kivovexa"), args, env(std::move(more)), dir.path()));
  }

  bool logHas(const std::string& text, std::chrono::milliseconds timeout = kWaitLimit) {
    return waitForText(tmp + "/vexadaemon.log", text, timeout);
  }

  TempDir dir;
  std::string tmp, libs;
  int port = 0;
  Process daemon;
};

inline size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace kivo::test
