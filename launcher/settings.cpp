/*
 * Sets the default library paths, picks the path in use by the library choice, and length-checks
 * text copied into the fixed buffers.
 */
#include "launcher/settings.h"

#include <cstring>

#include "desktop/kernel/wintypes.h"
#include "platform/folders.h"

TKivoSettings::TKivoSettings() : x(CW_USEDEFAULT), y(CW_USEDEFAULT) {
  sLibraryDirCopy = kivo::platform::defaultLibraryFolder();
  SetField(szLibraryDir, kLibraryDirMax, sLibraryDirCopy);
  SetField(szDefaultLibrary, kConfigFileMax, "subsyst.conf");
}

std::string TKivoSettings::ChosenPath() const { return iLibChoice == SINGLE_DIR ? szLibraryDir : szConfigFile; }

bool TKivoSettings::SetField(char* field, int max, const std::string& text) {
  // max excludes the terminating zero, so 236 characters still fit the 237-byte szLibraryDir; an
  // embedded zero would cut the stored path short.
  if (text.size() > size_t(max) || text.find('\0') != std::string::npos) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}
