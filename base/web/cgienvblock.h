// The request block a front server sends to a page server: exactly 3072
// bytes, five "NAME=value\n" lines, then zero bytes. One implementation for
// both sides of the exchange.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

inline constexpr size_t kCgiEnvBlockSize = 3072;
inline constexpr const char* kCgiOkAnswer = "ok";
// The longest query a browser may send, counted as sent (percent escapes
// and the numeric references of characters outside the page's code page
// included): the front server refuses a longer one, and the pages' forms
// check what they would send against it first.
inline constexpr size_t kMaxQueryLength = 2047;
inline constexpr const char* kReplyFileName = "kivocont.txt";

struct CgiEnvFields {
  std::string query;       // QUERY_STRING
  std::string userAgent;   // HTTP_USER_AGENT
  std::string connection;  // HTTP_CONNECTION
  std::string host;        // HTTP_HOST
  std::string cookie;      // HTTP_COOKIE
};

class CgiEnvBlock {
 public:
  using Bytes = std::array<char, kCgiEnvBlockSize>;

  // The block for these values; nullopt when the text would not fit in 3071
  // bytes or a value holds a line end or zero byte (it would split a line).
  static std::optional<Bytes> build(const CgiEnvFields& fields);

  // The text of a received block (up to the first zero byte) split into
  // (name, value) pairs in order; lines without '=' are skipped.
  static std::vector<std::pair<std::string, std::string>> parse(std::string_view block);

  // The five known names, in block order.
  static const std::array<const char*, 5>& names();
};

}  // namespace kivo
