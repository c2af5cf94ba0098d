// The exchange between the front server and a page server, one
// implementation for both sides. The front server sends a request block:
// exactly 3072 bytes, five "NAME=value\n" lines, then zero bytes. The page
// server answers on the same connection with a reply frame: "ok", the reply's
// length as 8 bytes (most significant first), then the reply itself (header
// lines, an empty line, the body). The connection then carries the next block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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
// The name an earlier exchange wrote its replies under; servers remove its
// left-overs at start.
inline constexpr const char* kOldReplyFileName = "kivocont.txt";
inline constexpr size_t kReplyFrameHeaderSize = 10;

// "ok" and the length of a reply that follows.
std::string replyFrameHeader(uint64_t length);
// The reply length of a frame's first kReplyFrameHeaderSize bytes; nullopt
// when they are not a frame header.
std::optional<uint64_t> parseReplyFrameHeader(std::string_view header);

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

  // Whether the bytes that came so far begin a request block: its first
  // line is "NAME=value" (letters, digits and '_' before the '='). No as
  // soon as a byte that no name holds comes first (a browser's request line
  // fails at its first blank), Unknown while the name is still coming.
  enum class Start { Yes, No, Unknown };
  static Start startOf(std::string_view received);

  // The five known names, in block order.
  static const std::array<const char*, 5>& names();
};

}  // namespace kivo
