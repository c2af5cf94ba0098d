/*
 * Formats the current local time into a buffer that each thread reuses, so a caller must use or
 * copy it before calling again.
 */
#include "base/util/logtime.h"

#include <cstdio>
#include <ctime>

namespace kivo {

const char* logTimestamp() {
  thread_local char buffer[40];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::snprintf(buffer, sizeof buffer, "[%04d/%02d/%02d %02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

}  // namespace kivo
