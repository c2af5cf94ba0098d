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

// A descriptor that becomes readable when a file appears in the folder
// (made there, or renamed into it as pid files are), so that a program
// waiting for a pid file needs no polling; -1 when the system gives none.
// drainFolderWatch empties it after it was readable.
int openFolderWatch(const std::string& folder);
void drainFolderWatch(int fd);

}  // namespace kivo::platform
