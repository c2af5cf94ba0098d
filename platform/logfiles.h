// Logs kept within their size. A log that has reached its size moves to its
// first backup ("kivoweb.log" to "kivoweb.1.log"), each backup to the next,
// the last one is dropped, and a new log begins: at a program's start, and
// while it runs, so that no peer can fill the disk through a log.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace kivo::platform {

// The n-th backup of a log: the number goes before the extension
// ("/tmp/x/kivoweb.2.log"; "vexadaemon.1" for a log without one).
std::string logBackupName(const std::string& path, long n);

// Moves the log along its backups when it has reached `limit` bytes (0:
// never). `backups` copies are kept: one when the count is 0 or less, a
// thousand at most (each is a rename). True when the log moved.
bool rotateLogFile(const std::string& path, unsigned long long limit, long backups);

// A log that a program writes while it runs. After each line the writer
// asks keepWithinSize; once the file has reached its limit it is rotated as
// at the start, and a new file takes the place of the log's descriptors, so
// that every writer (a FILE over one of them, a redirected standard error)
// goes on into the new log. Safe to call from several threads.
class RunningLog {
 public:
  // No limit (0) leaves the log alone, as at the start.
  void configure(std::string path, unsigned long long limit, long backups);
  // The descriptors that write the log; each gets the new file.
  void setDescriptors(std::vector<int> fds);
  // True when the log was rotated now.
  bool keepWithinSize();
  const std::string& path() const { return path_; }

 private:
  std::mutex mutex_;
  std::string path_;
  unsigned long long limit_ = 0;
  long backups_ = 1;
  std::vector<int> fds_;
};

}  // namespace kivo::platform
