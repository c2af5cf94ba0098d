/*
 * Routes each log line, under one lock, to the first place that applies: the daemon's sink, the
 * list of held lines, or standard error. The decision is made in vlogMessage, where logMessage,
 * logRated and logCount all end up. Held lines keep their order and original time until
 * releaseHeld writes them, when a sink is set or the hold ends. The sink is a borrowed pointer, so
 * clearLogTarget has to run before its owner destroys it.
 */
#include "daemon/core/log.h"

#include "base/util/text.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// One lock for every line: the target can change (reconfiguration) while
// other threads log.
std::mutex gLogLock;
VezError* gSink = nullptr;
int gLevel = 6;
// Separate from gSink because a target may be set with a null sink; the level filter then applies
// although no sink exists.
bool gHaveTarget = false;
bool gHold = false;

struct HeldLine {
  int level;
  std::string stamp;
  std::string text;
};
std::vector<HeldLine> gHeld;
size_t gHeldLost = 0;

thread_local std::string tLastText;

void writeAll(int fd, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The rest of the line is dropped, as a failure of the log itself has nowhere to be
      // reported.
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void writeFallback(int level, const std::string& stamp, const std::string& text) {
  char head[64];
  std::snprintf(head, sizeof head, "[%d] %s %s: ", static_cast<int>(getpid()), stamp.c_str(), levelWord(level));
  writeAll(2, head + text + "\n");
}

// Writes the held lines through the sink, or to the fallback without one;
// the caller holds gLogLock.
void releaseHeld(VezError* sink) {
  // Added as a held line itself, so the report comes after the lines that were kept and passes the
  // same level filter.
  if (gHeldLost > 0)
    gHeld.push_back({kWarn, logTimeStamp(), std::to_string(gHeldLost) + " log lines lost during reconfiguration"});
  for (const HeldLine& line : gHeld) {
    // Filtered only now because lines held without a target were collected at every level. With a
    // new level of 5, a held Info line (6) is dropped.
    if (line.level > gLevel) continue;
    if (sink) sink->log(line.level, line.text, line.stamp);
    else writeFallback(line.level, line.stamp, line.text);
  }
  gHeld.clear();
  gHeldLost = 0;
}

}  // namespace

const char* levelWord(int level) {
  static const char* const kNames[] = {"Emrg", "Alrt", "Crit", "Err.", "Warn", "Note", "Info", "Dbg."};
  if (level < 0 || level > 7) return "?";
  return kNames[level];
}

int levelFromName(const std::string& name) {
  if (name.empty()) return 6;
  // Clearing bit 0x20 makes ASCII letters upper case, so "warn" and "Warn" both give 4. E needs
  // its second letter: "Emrg" gives 0, "error" 3.
  switch (name[0] & ~0x20) {
    case 'A': return 1;
    case 'C': return 2;
    case 'E': {
      char second = name.size() > 1 ? static_cast<char>(name[1] & ~0x20) : '\0';
      if (second == 'M') return 0;
      if (second == 'R') return 3;
      return 6;
    }
    case 'I': return 6;
    case 'N': return 5;
    case 'W': return 4;
    default: return 7;
  }
}

std::string logTimeStamp() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

VezError::VezError(std::string programName, unsigned flags)
    : flags_(flags & 0xFF), programName_(std::move(programName)) {}

VezError::~VezError() {
  if (open_) close();
}

void VezError::log(int level, const std::string& text, const std::string& stamp) {
  char head[96];
  std::snprintf(head, sizeof head, "[%d][%lx] %s %s: ", static_cast<int>(getpid()),
                static_cast<unsigned long>(syscall(SYS_gettid)), stamp.c_str(), levelWord(level));
  // Text and newline go out in one call, so lines from several threads stay whole as long as the
  // descriptor takes them at once.
  writeAll(fd_, head + text + "\n");
  running_.keepWithinSize();
  // Belongs to the writing thread: held lines count for the thread that releases them, and lines
  // sent to the fallback leave it unchanged.
  tLastText = text;
}

const std::string& VezError::lastText() { return tLastText; }

void setLogTarget(VezError* sink, int level) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gSink = sink;
  gLevel = level;
  gHaveTarget = true;
  // With a null sink the held lines stay for a later sink or for the end of the hold.
  if (sink) releaseHeld(sink);
}

void setLogLevel(int level) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLevel = level;
}

void clearLogTarget() {
  std::lock_guard<std::mutex> lock(gLogLock);
  gSink = nullptr;
  gHaveTarget = false;
}

void holdLinesWithoutSink(bool hold) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gHold = hold;
  if (!hold) releaseHeld(gSink);
}

void vlogMessage(int level, const char* format, va_list args) {
  // Formatted before taking the lock, so that other threads do not wait for it.
  std::string text = vformatLimited(format, args, kMaxLogText);
  std::lock_guard<std::mutex> lock(gLogLock);
  if (gHaveTarget && level > gLevel) return;
  if (gSink) {
    gSink->log(level, text);
    return;
  }
  if (gHold) {
    if (gHeld.size() < kMaxHeldLines) gHeld.push_back({level, logTimeStamp(), std::move(text)});
    else ++gHeldLost;
    return;
  }
  writeFallback(level, logTimeStamp(), text);
}

void logMessage(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vlogMessage(level, format, ap);
  va_end(ap);
}

void logRated(LogRate& rate, int level, const char* format, ...) {
  std::string due;
  // One call can do both: return a count that is due and refuse the new line. The count is
  // therefore logged before the refusal returns.
  bool write = rate.admit(&due);
  if (!due.empty()) logMessage(level, "%s", due.c_str());
  if (!write) return;
  va_list ap;
  va_start(ap, format);
  vlogMessage(level, format, ap);
  va_end(ap);
}

void logCount(LogRate& rate, int level, bool atEnd) {
  std::string due = atEnd ? rate.rest() : rate.due();
  if (!due.empty()) logMessage(level, "%s", due.c_str());
}

}  // namespace kivo::daemon
