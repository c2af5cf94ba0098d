// Pid files in the temp folder: "<executable name>.pid" with the decimal pid
// and a newline, renamed into place once the program is ready.
#pragma once
#include <string>
#include <sys/types.h>

namespace kivo::platform {

// Full path of the pid file of a program ("kivoserv" -> <temp>/kivoserv.pid).
std::string pidFilePath(const std::string& programName);

// Writes the calling process's pid file atomically; false on failure.
bool writePidFile(const std::string& programName);

// Removes the pid file (at an orderly end). Only removes it when it holds our pid.
void removePidFile(const std::string& programName);

// Reads the pid from a pid file; 0 when absent or malformed.
pid_t readPidFile(const std::string& programName);

// Wakes a waiter when a file appears in a folder (made there, or renamed
// into it as pid files are), so that a wait for a pid file needs no
// polling. Watching starts and stops on one descriptor kept for the
// object's life: closing an inotify descriptor waits on the kernel (some
// 15 ms), far longer than a server takes to get ready.
class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  // Readable once a file appeared since start(); -1 when the system
  // gives no watch.
  int descriptor() const { return fd_; }
  // Watches the folder (one at a time): false when it cannot.
  bool start(const std::string& folder);
  // Stops watching; what came meanwhile is dropped.
  void stop();
  // Empties the descriptor after it was readable.
  void drain();

 private:
  int fd_ = -1;
  int watch_ = -1;
};

}  // namespace kivo::platform
