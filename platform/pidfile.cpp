/*
 * Records a program's pid in the temp folder and lets others wait for that record. writePidFile
 * fills a temporary file and renames it over the final name, so readPidFile sees an old or a
 * complete new pid, not half of one. That rename also raises the event FolderWatch listens for.
 */
#include "platform/pidfile.h"

#include "platform/folders.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace kivo::platform {

std::string pidFilePath(const std::string& programName) {
  return tempFolder() + "/" + programName + ".pid";
}

bool writePidFile(const std::string& programName) {
  std::string path = pidFilePath(programName);
  std::string tmpl = path + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  std::string text = std::to_string(static_cast<long>(getpid())) + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // mkstemp made it 0600: for the user alone, as every file of ours.
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    unlink(tmpl.c_str());
    return false;
  }
  return true;
}

pid_t readPidFile(const std::string& programName) {
  FILE* f = std::fopen(pidFilePath(programName).c_str(), "r");
  if (!f) return 0;
  long pid = 0;
  if (std::fscanf(f, "%ld", &pid) != 1 || pid <= 0) pid = 0;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}

void removePidFile(const std::string& programName) {
  // A later instance may have replaced the file; its pid then stays.
  if (readPidFile(programName) == getpid()) unlink(pidFilePath(programName).c_str());
}

FolderWatch::FolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FolderWatch::start(const std::string& folder) {
  stop();
  if (fd_ < 0) return false;
  watch_ = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  return watch_ >= 0;
}

// The watch goes before the drain, so events still queued for the old folder cannot wake the next
// wait.
void FolderWatch::stop() {
  if (watch_ >= 0) inotify_rm_watch(fd_, watch_);
  watch_ = -1;
  drain();
}

void FolderWatch::drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char events[4096];
  // The descriptor is non-blocking, so the read fails once the queue is empty and the loop ends.
  while (read(fd_, events, sizeof events) > 0) {
  }
}

}  // namespace kivo::platform
