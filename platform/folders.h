// Where things live on Linux: the per-user temp folder, the install folder
// and the default library folder. Every program asks here.
#pragma once
#include <string>

namespace kivo::platform {

// $KIVO_TMP, else $USERPROFILE/KIVO_TMP, else $HOME/KIVO_TMP; created 0700 on
// first use. Computed once per process (later calls return the same path).
const std::string& tempFolder();

// Recompute the temp folder from the environment (tests that change it).
void resetTempFolder();

// $KIVO_HOME, else the "AppPaths" value of ~/.config/kivo/registry or
// /etc/kivo/registry, else the folder holding the running executable.
std::string installFolder();

// $HOME/libraries.
std::string defaultLibraryFolder();

// Folder of the running executable (from /proc/self/exe).
std::string executableFolder();

// Reads "AppPaths" (or another value name) from a registry key file of ours:
// lines "Name=value"; '#' starts a comment. Empty when absent.
std::string registryValue(const std::string& file, const std::string& name);

// Creates a folder and its parents with the given mode; true when it exists.
bool makeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace kivo::platform
