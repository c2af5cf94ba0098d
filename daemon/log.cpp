#include "daemon/log.h"

#include <cstdio>

namespace kivo::daemon {

// Until a daemon with its log file exists, lines go to standard error.
void vlogMessage(int level, const char* format, va_list args) {
  static const char* const kNames[] = {"Emrg", "Alrt", "Crit", "Err.", "Warn", "Note", "Info", "Dbg."};
  if (level < 0) level = 0;
  if (level > 7) level = 7;
  std::fprintf(stderr, "%s: ", kNames[level]);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

void logMessage(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vlogMessage(level, format, ap);
  va_end(ap);
}

}  // namespace kivo::daemon
