// The lines of a text file, for tests that read a log or a record.
#pragma once
#include <fstream>
#include <string>
#include <vector>

namespace kivo::test {

// Without their line ends; none when the file is missing.
inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace kivo::test
