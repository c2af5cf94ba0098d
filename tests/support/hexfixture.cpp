/*
 * Builds the bytes of a fixture from readable text in one pass: groups of hex digits, text in
 * double quotes, and # comments to the end of the line. One index moves through the text, and each
 * branch leaves it just past what it took, so an error can name the offset.
 */
#include <cctype>
#include <stdexcept>

#include "tests/support/testsupport.h"

namespace kivo::test {

std::string readHexFixture(const std::string& path) {
  const std::string text = readFile(path);
  if (text.empty()) throw std::runtime_error("cannot read " + path);
  std::string out;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(path + ": " + why + " at offset " + std::to_string(i));
  };
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      // No escapes inside the quotes: a quote character itself has to be given as hex 22.
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) fail("unclosed text");
      out.append(text, i + 1, end - i - 1);
      i = end + 1;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      std::string group;
      while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) group += text[i++];
      if (group.size() % 2) fail("odd number of hex digits");
      std::string bytes;
      for (size_t k = 0; k < group.size(); k += 2)
        bytes += static_cast<char>(std::stoi(group.substr(k, 2), nullptr, 16));
      size_t repeat = 1;
      // The star must touch the digits and repeats the whole group: 4100*3 gives 41 00 41 00 41
      // 00.
      if (i < text.size() && text[i] == '*') {
        size_t used = 0;
        repeat = std::stoul(text.substr(++i), &used);
        i += used;
      }
      for (size_t r = 0; r < repeat; ++r) out += bytes;
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
  }
  return out;
}

}  // namespace kivo::test
