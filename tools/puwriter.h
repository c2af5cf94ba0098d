// PU-index records as the index stores them, for the sample libraries and
// test fixtures: one line, every run of three or more blanks as one byte of
// 0x80 plus the run's length, and a terminating NUL.
#pragma once
#include <string>

namespace kivo::tools {

inline std::string puRecord(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t run = 0;
    while (i + run < line.size() && line[i + run] == ' ' && run < 0x7F) ++run;
    if (run >= 3) {
      out += static_cast<char>(0x80 + run);
      i += run;
    } else {
      out += line[i++];
    }
  }
  return out + '\0';
}

}  // namespace kivo::tools
