// The launcher's command line: -c (CD mode: the programs' own folder, and
// the medium's folder as the library folder), -d (debug), and a library
// file whose folder becomes the library folder.
#pragma once
#include <string>
#include <vector>

class CommandLine {
 public:
  // The words (the program first): 1 when the library folder or whether a
  // library file is given changed.
  int parse(const std::vector<std::string>& words);
  // A library file a second start handed over, read as a plain tail: the
  // options of the first start stay.
  int takeFile(const std::string& program, const std::string& file);

  bool cdMode() const { return cdMode_; }
  bool debug() const { return debug_; }
  void setModes(bool cdMode, bool debug) {
    cdMode_ = cdMode;
    debug_ = debug;
  }
  // The library named (empty for the system library), and its folder.
  const std::string& libraryFile() const { return libraryFile_; }
  const std::string& libraryFolder() const { return libraryFolder_; }
  bool libraryFileGiven() const { return libraryFileGiven_; }

 private:
  bool cdMode_ = false;
  bool debug_ = false;
  std::string libraryFile_;
  std::string libraryFolder_;
  bool libraryFileGiven_ = false;
};

// The end of the last library extension in a name ("a.kvo.lnk" ends after
// ".kvo"); npos when it has none.
size_t LibraryExtensionEnd(const std::string& name);
