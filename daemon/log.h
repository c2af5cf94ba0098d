// The daemon-wide log call: levels 0 (Emrg) to 7 (Dbg.), callable from any
// thread and before a daemon exists.
#pragma once
#include <cstdarg>

namespace kivo::daemon {

enum LogLevel { kEmrg = 0, kAlrt = 1, kCrit = 2, kErr = 3, kWarn = 4, kNote = 5, kInfo = 6, kDbg = 7 };

void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlogMessage(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace kivo::daemon
