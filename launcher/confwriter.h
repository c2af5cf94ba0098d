// The texts the launcher writes into vexadaemon.conf and kivo.conf when the
// user picks another library or encoding. Every kept line of the old file
// comes back once, so rewriting a rewritten file gives the same bytes.
#pragma once
#include <string>

namespace kivo::launcher {

// vexadaemon.conf: the old text (null: no old file) without its
// ServerComment and LibraryPath lines (commented ones too), then the two
// lines naming the new library.
std::string VexaConfText(const std::string* old, const std::string& comment, const std::string& libraryPath);

// kivo.conf: the old text without its CharEncoding and LanguageCodes lines
// (commented ones too), then, with japanese, the two lines that choose
// EUC-JP.
std::string KivoConfText(const std::string* old, bool japanese);

// True when a kivo.conf text chooses EUC-JP, as the page servers read it.
bool KivoConfJapanese(const std::string& text);

// The first "Name:" of a configuration file for multiple directories;
// empty when it has none.
std::string SubsystemName(const std::string& text);

// True when the value can stand between the double quotes of a
// configuration line and be read back as it is: no quote, backslash,
// dollar sign (the daemon expands variables), line break or zero byte.
bool ConfValueSafe(const std::string& value);

// Reads a whole file: true with its text; false with *missing set when it
// does not exist, clear when it exists but cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text, bool* missing);

// Trailing slashes name the same folder; the root keeps its one.
std::string WithoutTrailingSlashes(std::string path);

}  // namespace kivo::launcher
