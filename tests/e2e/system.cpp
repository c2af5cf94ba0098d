/*
 * Runs the daemon and four page servers as child processes around one temp folder, and gives tests
 * the means to query them and to read archives. start() fills the library folder, starts the
 * daemon, then the page servers, and last polls the daemon until it knows RETR. Free ports go into
 * the conf files before the programs that read them start, and a pid file in the temp folder tells
 * that a program is up. The restart functions reuse the conf files and ports of start(), so they
 * need it to have run. Failures come back as text, success as an empty string.
 */
#include "tests/e2e/system.h"

#include <chrono>
#include <filesystem>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

namespace kivo::test {

using namespace std::chrono_literals;

std::string RunningSystem::start(const std::vector<std::string>& manifests) {
  namespace fs = std::filesystem;
  // With an error code, a samples folder that cannot be opened gives an empty loop instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(binPath("libraries"), ec))
    fs::create_symlink(e.path(), libraries.path() + "/" + e.path().filename().string(), ec);
  for (size_t i = 0; i < manifests.size(); ++i) {
    std::string manifest = temp.file("manifest" + std::to_string(i) + ".txt");
    writeFile(manifest, manifests[i]);
    // A large test library can take long to pack on a loaded machine.
    RunResult made = run(binPath("kivomklib"), {manifest, libraries.path()}, {}, 300s);
    if (made.code != 0) return "kivomklib: " + made.err;
  }
  // A port that was free when chosen can be taken before the server binds
  // it (other tests run beside this one): then the server starts again on
  // a new one.
  std::string failed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    daemonPort = freePort();
    writeFile(temp.file("vexadaemon.conf"), "WellKnownPort " + std::to_string(daemonPort) + "\nLibraryPath \"" +
                                                (libraryPath.empty() ? libraries.path() : libraryPath) +
                                                "\"\nAnswerBroadcasts no\nAnnotationDb \"" +
                                                annotations.path() + "\"\n" + daemonConf);
    failed = restartDaemon();
    // A daemon that still runs did not lose its port, so another one would not help; only one that
    // has ended is tried again.
    if (failed.empty() || daemon.running()) break;
  }
  if (!failed.empty()) return failed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    failed = startPageServers();
    if (failed.empty()) break;
  }
  if (!failed.empty()) return failed;
  // The daemon serves once it greets and knows the content commands.
  if (!waitUntil([this] { return greets(); }, kWaitLimit, 100ms))
    return "kivovexa does not serve VEZ: " + daemon.err();
  return std::string();
}

std::string RunningSystem::startPageServers() {
  // On a second attempt, servers of the first may still run; they are stopped before their conf
  // and pid files are replaced.
  web.stop();
  hint.stop();
  serv.stop();
  view.stop();
  viewPort = freePort();
  servPort = freePort();
  hintPort = freePort();
  webPort = freePort();
  writeFile(temp.file("kivo.conf"), "HttpdPort :" + std::to_string(webPort) + "\nKivoPort :" +
                                        std::to_string(viewPort) + "\nKivoservPort :" +
                                        std::to_string(servPort) + "\nKivohintPort :" +
                                        std::to_string(hintPort) + "\nVexaDaemon localhost:" +
                                        std::to_string(daemonPort) + "\n" + kivoConf);
  std::map<std::string, std::string> env = allEnv;
  env["KIVO_TMP"] = temp.path();
  struct Server { const char* name; Process& process; };
  Server servers[] = {{"kivo", view}, {"kivoserv", serv}, {"kivohint", hint}, {"kivoweb", web}};
  for (Server& s : servers) {
    ::unlink(temp.file(std::string(s.name) + ".pid").c_str());
    std::map<std::string, std::string> own = env;
    // insert() keeps keys already there, so allEnv and KIVO_TMP win over servEnv.
    if (&s.process == &serv) own.insert(servEnv.begin(), servEnv.end());
    if (!s.process.start(binPath(s.name), {}, own, logs.path())) return std::string(s.name) + " did not start";
  }
  // A loaded machine (sanitizers, browsers beside) can take long to start them.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (Server& s : servers) {
    std::string pid = temp.file(std::string(s.name) + ".pid");
    // The 60 seconds are shared: if kivo takes 20, the other three have 40 left between them. A
    // server that ends also stops the wait, which is why the file is checked again below.
    bool written = waitUntil([&] { return fileExists(pid) || !s.process.running(); },
                             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!written || !fileExists(pid))
      return std::string("a page server wrote no pid file: ") + s.name + (s.process.running() ? " (still starting)" : " (ended)") +
             ": " + s.process.err();
  }
  return std::string();
}

std::string RunningSystem::restartDaemon() {
  ::unlink(temp.file("kivovexa.pid").c_str());
  // No retries of a port in use: the daemon ends and start() picks another.
  std::map<std::string, std::string> env = daemonEnv;
  // Here daemonEnv wins over allEnv, as insert() does not overwrite; the two assignments after it
  // win over both.
  env.insert(allEnv.begin(), allEnv.end());
  env["KIVO_TMP"] = temp.path();
  env["VEXA_SOCKET_RETRIES"] = "0";
  if (!daemon.start(binPath("kivovexa"), {"-d", "-c", temp.file("vexadaemon.conf")}, env, logs.path()))
    return "kivovexa did not start";
  std::string pid = temp.file("kivovexa.pid");
  waitUntil([&] { return fileExists(pid) || !daemon.running(); }, kWaitLimit);
  if (!fileExists(pid))
    return std::string("kivovexa wrote no pid file") + (daemon.running() ? " (still starting): " : " (ended): ") +
           readFile(temp.file("vexadaemon.log"));
  return std::string();
}

std::string RunningSystem::restartPageServer(Process& server) {
  // The server is told by its address, so it must be this object's own member; web and daemon are
  // turned down.
  const char* name = &server == &view ? "kivo" : &server == &serv ? "kivoserv" : &server == &hint ? "kivohint" : nullptr;
  if (!name) return "not a page server";
  const std::string pid = temp.file(std::string(name) + ".pid");
  ::unlink(pid.c_str());
  std::map<std::string, std::string> env = allEnv;
  env["KIVO_TMP"] = temp.path();
  if (&server == &serv) env.insert(servEnv.begin(), servEnv.end());
  if (!server.start(binPath(name), {}, env, logs.path())) return std::string(name) + " did not start";
  if (!waitUntil([&] { return fileExists(pid) || !server.running(); }, kWaitLimit) || !fileExists(pid))
    return std::string(name) + " wrote no pid file: " + server.err();
  return std::string();
}

// The daemon goes last, after the servers that ask it. The folders are members, destroyed only
// after this body, when the programs using them have been stopped.
RunningSystem::~RunningSystem() {
  web.stop();
  hint.stop();
  serv.stop();
  view.stop();
  daemon.stop();
}

// The document page needs the content commands, not only the session.
bool RunningSystem::greets() { return daemonKnows("RETR"); }

bool RunningSystem::daemonKnows(const std::string& command) {
  // A loaded daemon can take long to answer; a short wait here would read
  // as a daemon without the command.
  int fd = connectTcp(daemonPort);
  if (fd < 0) return false;
  std::string greeting = recvLine(fd);
  std::string answer;
  // A wrong greeting or a failed send leaves the answer empty, which counts as not known. A
  // refusal for the missing arguments, such as a 500 line, counts as known.
  if (greeting.rfind("200 VEZ", 0) == 0 && sendAll(fd, command + "\n")) answer = recvLine(fd);
  ::close(fd);
  return !answer.empty() && answer.rfind("400 Unknown command", 0) != 0;
}

HttpReply RunningSystem::get(const std::string& target) {
  return parseHttpReply(httpExchange(webPort, getRequest(webPort, target)));
}

std::string header(const HttpReply& r, const std::string& name) {
  // The colon must stand right after the name, so Content does not match Content-length. In
  // "Expires: Thu" it is at 7 and the value starts at 9. The first match wins.
  for (const std::string& h : r.headers)
    if (h.size() > name.size() && h[name.size()] == ':' && strncasecmp(h.c_str(), name.c_str(), name.size()) == 0) {
      size_t v = h.find_first_not_of(' ', name.size() + 1);
      return v == std::string::npos ? std::string() : h.substr(v);
    }
  return std::string();
}

std::string zipMember(const std::string& archive, const std::string& member) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!z) return std::string();
  std::string data;
  zip_stat_t st;
  if (zip_stat(z, member.c_str(), 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, member.c_str(), 0)) {
      data.resize(st.size);
      zip_int64_t n = zip_fread(f, data.data(), st.size);
      // zip_fread gives -1 on failure and may give fewer bytes than asked; the string shrinks to
      // what was read, so no zero padding is left.
      data.resize(n < 0 ? 0 : static_cast<size_t>(n));
      zip_fclose(f);
    }
  }
  zip_close(z);
  return data;
}

}  // namespace kivo::test
