// The reply of a page server as a value: status, content type, header
// lines, expiry and body, put together by the request and written to the
// reply stream once, header block and body in one piece.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Expiry of pages that never change for a release (help pages, images,
// scripts): three 365-day years.
inline constexpr int64_t kLongExpiry = 94608000;

// The date of a time in the HTTP form; nullopt when it cannot be converted.
std::optional<std::string> httpDate(std::time_t time);

// The content type as the reply names it: text/html when empty, and a text
// type (text/*, application/javascript or /xml) with "; charset=" and the charset
// (ISO-8859-1 when empty) unless it names one itself. The one place where
// the page servers' replies get their charset.
std::string namedContentType(std::string_view type, std::string_view charset);

class PageReply {
 public:
  // "Status: <status>" leads the header when set (a redirect, 204, 404).
  std::string status;
  std::string contentType;  // empty: text/html
  // The charset of a text reply: "ISO-8859-1" (also when empty) or
  // "EUC-JP", as the server's CharEncoding says.
  std::string charset;
  bool withLength = true;   // a Content-length line
  // The body's length when it follows the head from elsewhere (a file the
  // reply stream sends after it), in place of body()'s.
  std::optional<uint64_t> bodyLength;
  // Further header lines ("Name: value"), in order; line ends are removed
  // when they are written, so a value can never add a header.
  std::vector<std::string> headers;
  int64_t expiry = 0;              // nonzero: Expires now plus these seconds
  std::time_t lastModified = 0;    // nonzero: its Last-modified line
  bool noStore = false;  // Cache-Control: no-store in place of Expires and Last-modified
  bool noCache = false;  // Pragma: no-cache, and the page expires at once
  bool headOnly = false;  // a HEAD request: the header block alone
  // Status and header lines alone, no content type or length: a redirect
  // or a 204 carries no content.
  bool noContent = false;

  // The body, owned or referred to (then it must outlive writeTo).
  void setBody(std::string text);
  void referBody(std::string_view text);
  // An owned body is read from the reply itself, so that a reply moved or
  // copied (a short body lives inside its string) still finds it.
  std::string_view body() const { return owns_ ? std::string_view(owned_) : bodyView_; }

  // The header block with its closing empty line, dated now.
  std::string head() const;
  // Header block and body to the stream; false when not all of it went, or
  // when the reply was written before (a reply goes out once).
  bool writeTo(std::FILE* out);
  bool written() const { return written_; }

 private:
  std::string owned_;
  std::string_view bodyView_;
  bool owns_ = false;
  bool written_ = false;
};

}  // namespace kivo
