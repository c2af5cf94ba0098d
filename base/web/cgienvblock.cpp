/*
 * Packs five request values into a fixed-size, zero-padded block of text lines, splits such a
 * block back into pairs, and writes and reads the length header of a reply. Nothing here does I/O
 * or keeps a request's data, so the caller gathers the bytes; startOf can judge a block that is
 * still arriving.
 */
#include "base/web/cgienvblock.h"

#include "base/util/ascii.h"

#include <cstring>

namespace kivo {

const std::array<const char*, 5>& CgiEnvBlock::names() {
  static const std::array<const char*, 5> kNames = {
      "QUERY_STRING", "HTTP_USER_AGENT", "HTTP_CONNECTION", "HTTP_HOST", "HTTP_COOKIE"};
  return kNames;
}

std::optional<CgiEnvBlock::Bytes> CgiEnvBlock::build(const CgiEnvFields& f) {
  // Paired with names() by index: reordering one list alone would put values under the wrong
  // names.
  const std::string* values[5] = {&f.query, &f.userAgent, &f.connection, &f.host, &f.cookie};
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    const std::string& v = *values[i];
    // The explicit length 3 keeps the zero byte in the set; a plain literal would end before it.
    if (v.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return std::nullopt;
    text += names()[i];
    text += '=';
    text += v;
    text += '\n';
  }
  // The byte left over stays zero, so parse finds an end even in the fullest block.
  if (text.size() > kCgiEnvBlockSize - 1) return std::nullopt;
  Bytes block{};
  std::memcpy(block.data(), text.data(), text.size());
  return block;
}

std::vector<std::pair<std::string, std::string>> CgiEnvBlock::parse(std::string_view block) {
  size_t end = block.find('\0');
  if (end != std::string_view::npos) block = block.substr(0, end);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(names().size());
  while (!block.empty()) {
    size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
    // Only the first '=' splits the line, so QUERY_STRING=ID=5 gives the value ID=5.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return out;
}

CgiEnvBlock::Start CgiEnvBlock::startOf(std::string_view received) {
  for (size_t i = 0; i < received.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(received[i]);
    if (c == '=') return i > 0 ? Start::Yes : Start::No;
    if (!isAsciiAlnum(c) && c != '_') return Start::No;
  }
  return Start::Unknown;
}

std::string replyFrameHeader(uint64_t length) {
  std::string header(kCgiOkAnswer);
  // A length of 300 is 0x12c: six zero bytes, then 0x01 and 0x2c.
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
  return header;
}

std::optional<uint64_t> parseReplyFrameHeader(std::string_view header) {
  if (header.size() < kReplyFrameHeaderSize || header.substr(0, 2) != kCgiOkAnswer) return std::nullopt;
  uint64_t length = 0;
  for (size_t i = 2; i < kReplyFrameHeaderSize; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
  return length;
}

}  // namespace kivo
