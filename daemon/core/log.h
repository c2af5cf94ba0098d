// The daemon-wide log call: levels 0 (Emrg) to 7 (Dbg.), callable from any
// thread and before a daemon exists. Lines of a running daemon go through its
// sink (`VezError`) as "[pid][tid] date time Level: text"; without a daemon they
// go to standard error as "[pid] date time Level: text".
#pragma once
#include <cstdarg>
#include <string>

#include "base/util/lograte.h"
#include "platform/logfiles.h"

namespace kivo::daemon {

enum LogLevel { kEmrg = 0, kAlrt = 1, kCrit = 2, kErr = 3, kWarn = 4, kNote = 5, kInfo = 6, kDbg = 7 };

// Longest text of one log line; longer texts are cut.
constexpr size_t kMaxLogText = 487;

void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlogMessage(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// A line that a peer can cause at will: written when its kind's interval
// lets it, else counted; a count that is due goes out first.
void logRated(LogRate& rate, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The count line of an ended interval (a serving loop asks now and then),
// or with `atEnd` whatever is counted.
void logCount(LogRate& rate, int level, bool atEnd = false);

// "Emrg" ... "Dbg."; "?" for any other number.
const char* levelWord(int level);

// The LogLevel keyword's value to a level: by its first letter (A, C, EM, ER,
// E/I, N, W; anything else 7); an empty text gives 6.
int levelFromName(const std::string& name);

// "%04d-%02d-%02d %02d:%02d:%02d" of the local time now.
std::string logTimeStamp();

// The log sink of a daemon: writes one line per call to its descriptor (the
// redirected standard error by default) and keeps each thread's last text.
class VezError {
 public:
  VezError(std::string programName, unsigned flags);
  ~VezError();
  VezError(const VezError&) = delete;
  VezError& operator=(const VezError&) = delete;

  void open() { open_ = true; }
  void close() { open_ = false; }
  bool isOpen() const { return open_; }
  void log(int level, const std::string& text) { log(level, text, logTimeStamp()); }
  // A line with the time it was logged at.
  void log(int level, const std::string& text, const std::string& stamp);
  // The calling thread's last logged text, "" when none.
  static const std::string& lastText();
  static int levelFromName(const std::string& name) { return daemon::levelFromName(name); }
  void setFlags(unsigned flags) { flags_ = flags; }
  unsigned flags() const { return flags_; }
  const std::string& programName() const { return programName_; }
  // Descriptor the lines go to (2 unless a test points it elsewhere).
  void setFd(int fd) { fd_ = fd; }
  // The log file kept within its size while lines go to it.
  platform::RunningLog& runningLog() { return running_; }

 private:
  bool open_ = false;
  unsigned flags_;
  std::string programName_;
  int fd_ = 2;
  platform::RunningLog running_;
};

// Where logMessage sends lines: the current daemon's sink and level. Cleared
// while no daemon exists. While lines are held (a reconfiguration, between
// the old daemon's end and the new one's sink), lines without a sink are
// kept: the next setLogTarget writes them through the new sink, and ending
// the hold without one writes them to the fallback, so that a failed
// reconfiguration still says why.
void setLogTarget(VezError* sink, int level);
void setLogLevel(int level);
void clearLogTarget();
void holdLinesWithoutSink(bool hold);

// Lines held at most; later ones are counted and reported as lost.
constexpr size_t kMaxHeldLines = 4096;

}  // namespace kivo::daemon
