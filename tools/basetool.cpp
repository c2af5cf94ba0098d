// Small checks of the server base from the command line, for tests and
// diagnosis: "basetool sniff FILE" prints the detected type name.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "base/doc/filetype.h"

namespace {

int usage() {
  std::cerr << "usage: basetool sniff FILE\n";
  return 2;
}

int sniff(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "basetool: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << "basetool: cannot read " << path << "\n";
    return 1;
  }
  kivo::FileType type = kivo::filetype::kUnknown;
  kivo::FileSubtype subtype = 0;
  kivo::detectDocType(data, &type, &subtype);
  std::cout << kivo::docTypeName(type, subtype) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sniff") == 0) return sniff(argv[2]);
  return usage();
}
