// kivo's view of the page-server frame: the request value of base/web with
// the parameters kivo's actions read, the page an action collects, and its
// reply written through the frame's reply value.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"
#include "base/web/pagereply.h"
#include "base/web/pagerequest.h"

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

class CgiData : public ErrorRecord {
 public:
  CgiData(uint16_t flags, kvoConfig& config);
  ~CgiData();
  CgiData(const CgiData&) = delete;
  CgiData& operator=(const CgiData&) = delete;

  const char* getError() const { return errorText(); }
  // Forgets everything of the request; the configuration stays.
  void reset();

  // Begins a request from the front server's block; the previous request
  // is gone first.
  void takeRequestBlock(std::string_view block);
  const PageRequest& request() const { return request_; }
  // A block name: the request's value or null. Other names (set only when
  // the program is run by hand): the process environment, read only.
  const char* cgiVariable(const char* name) const;

  int parse();
  // The browser of the request, from its User-Agent text.
  const BrowserInfo& browser() const { return request_.browser(); }
  int finish();
  int writeImage(std::string_view image);
  // A reply of its own (a status, an image, an error page), unless one went
  // already: it names the charset of the library texts when it is text.
  int sendReply(PageReply reply);

  void freeBuffer();
  int allocBuffer(size_t size);
  int growBuffer(size_t size);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int puts(std::string_view text);
  // The frame's error page as the request's reply, unless a reply went
  // already; the message is our own catalogue text with escaped request
  // values.
  void errorPage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same for a request that could not reach the daemon: 503 with
  // Retry-After (base/web/daemonaway.h).
  void daemonAwayPage(const std::string& message);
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
  std::string pathInfo;
  int64_t expiry = 0;
  FILE* out = stdout;
  std::string scriptDir;
  std::string selfUrl;
  std::string kivoservUrl;
  int imageX = 0, imageY = 0;
  std::string contentType;  // empty: text/html
  uint32_t opBits = 0;

  // Test builds make memory fail through this: asked with the request
  // before each parameter is stored, true means "no memory".
  static std::function<bool(const PageRequest&)>& allocationFault();

 private:
  bool reserve(size_t room, size_t step);
  // The reply as the request's page stands, the body referring to it.
  PageReply pageReply() const;

  PageRequest request_;
  ParamList params_{true};
  uint16_t initialFlags_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// Null when memory is short.
std::unique_ptr<CgiData> newCgiData(uint16_t flags, kvoConfig& config);

}  // namespace kivo
