// What the preferences sheet shows and changes: the library choice, the
// library folder or the configuration file for multiple directories, and
// the Japanese encoding. The edit fields write straight into these buffers.
#pragma once
#include <string>

// Longest paths the Library page's fields take (the terminating zero
// comes on top).
constexpr int kLibraryDirMax = 236;
constexpr int kConfigFileMax = 255;

struct TKivoSettings {
  // The radio buttons of "Use libraries in".
  enum { MULTIPLE_DIRS = 0, SINGLE_DIR = 1 };

  int iLastPage = 1;  // the page shown last (1: About)
  int bJapanese = 0;  // EUC-JP chosen
  int iLibChoice = SINGLE_DIR;
  char szLibraryDir[kLibraryDirMax + 1] = {};
  char szConfigFile[kConfigFileMax + 1] = {};
  char szDefaultLibrary[kConfigFileMax + 1] = {};
  std::string sLibraryDirCopy;  // the default folder, for the choice of multiple directories
  int x, y;                     // window position (CW_USEDEFAULT: the system's)

  TKivoSettings();

  // The path the choice names: the folder or the configuration file.
  std::string ChosenPath() const;
  // Copies text into a field; false (field unchanged) when it does not fit.
  static bool SetField(char* field, int max, const std::string& text);
};
