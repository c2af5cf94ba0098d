// kivo's request and response object: the request's parameters and facts
// (browser, self URLs, image-map click), the page an action collects, and
// the writing of it with its CGI header lines to the reply.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"
#include "base/web/forwardedvars.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class kvoConfig;

// Bits of CgiData::flags.
enum CgiDataFlag : uint16_t {
  kImageMapClick = 0x1,  // also: PATH_INFO is split into parameters
  kNoCache = 0x2,
  kHeadRequest = 0x4,
  kOutputWritten = 0x8,  // the runner writes nothing more
};

// Seconds of three 365-day years: images and scripts of one release.
inline constexpr int64_t kThreeYears = 94608000;

class CgiData : public ErrorRecord {
 public:
  CgiData(uint16_t flags, kvoConfig& config);
  ~CgiData();
  CgiData(const CgiData&) = delete;
  CgiData& operator=(const CgiData&) = delete;

  const char* getError() const { return errorText(); }
  // Forgets everything of the request; the configuration stays.
  void reset();

  // Begins a request from the front server's block: only its five names
  // are taken, and the previous request's are gone first.
  void takeRequestBlock(std::string_view block);
  // A CGI variable of the request (block names) or of the process.
  const char* cgiVariable(const char* name) const;

  int parse();
  void browserKind();
  int finish();
  int writeImage(std::string_view image);

  void freeBuffer();
  int allocBuffer(size_t size);
  int growBuffer(size_t size);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int puts(std::string_view text);
  // Writes an error page straight to the stream; the message is our own
  // catalogue text with escaped request values.
  void errorPage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int pageHead(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int pageFoot();
  int splitQuery(std::string_view text, char separator);
  int rewriteLinks();

  const char* param(const char* name) const;
  ParamList& params() { return params_; }
  std::string_view page() const { return std::string_view(buffer_.data(), used_); }
  size_t capacity() const { return buffer_.size(); }
  bool hasBuffer() const { return !buffer_.empty(); }
  // The full self URL: protocol text and self URL.
  std::string fullSelfUrl() const;

  kvoConfig& config;
  uint16_t flags;
  std::string postBody;
  std::string pathInfo;
  int64_t expiry = 0;
  FILE* out = stdout;
  std::string scriptDir;
  std::string selfUrl;
  std::string kivoservUrl;
  int imageX = 0, imageY = 0;
  bool windows = false;
  int kind = 0;
  std::string browserName;
  bool trident = false;
  std::string browserVersion;
  std::string contentType;  // empty: text/html
  uint32_t opBits = 0;

  // Test builds make memory fail through this: asked before each parameter
  // is stored, true means "no memory".
  static std::function<bool()>& allocationFault();

 private:
  bool reserve(size_t room, size_t step);
  ForwardedVariables forwarded_;
  ParamList params_{true};
  uint16_t initialFlags_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Null when memory is short.
std::unique_ptr<CgiData> newCgiData(uint16_t flags, kvoConfig& config);

// The date of a time in the HTTP form; nullopt when it cannot be converted.
std::optional<std::string> httpDate(int64_t time);
// "Expires: " and the date of now plus the seconds.
std::string writeExpires(int64_t seconds);
// "Last-Modified: " and the date of the time (0: now).
std::string writeLastModified(int64_t time);
// A copy of the text up to the separator, within the remaining length; the
// cursor moves past the separator. Nullopt when cursor or length are spent.
std::optional<std::string> splitToken(const char** cursor, char separator, long* remaining);
// Two hexadecimal digits (either case) as a byte.
int hexPairValue(char high, char low);
// '+' as a blank, '%' and two hex digits as the byte; at most size bytes
// written to buffer, then a terminating zero (buffer holds size + 1).
size_t urlDecode(std::string_view text, char* buffer, size_t size);

}  // namespace kivo
