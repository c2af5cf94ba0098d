// kivo's view of the page-server frame: one request's frame (base/web/
// requestframe.h) with the parameters kivo's actions read, the page an
// action collects, and kivo's own page head and replies.
#pragma once
#include "base/util/options.h"
#include "base/web/pagereply.h"
#include "base/web/pagerequest.h"
#include "base/web/requestframe.h"
#include "base/web/serverflags.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

class kvoConfig;

// Made for one request and dropped with it.
class CgiData : public RequestFrame {
 public:
  CgiData(uint32_t flags, const kvoConfig& config, std::FILE* out = stdout);
  CgiData(const CgiData&) = delete;
  CgiData& operator=(const CgiData&) = delete;

  const char* getError() const { return errorText(); }

  int parse();
  // The browser of the request, from its User-Agent text.
  const BrowserInfo& browser() const { return request_.browser(); }
  int finish();
  int writeImage(std::string_view image);

  void freeBuffer();
  int allocBuffer(size_t size);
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

  std::string_view page() const { return page_.text(); }
  size_t capacity() const { return page_.capacity(); }
  bool hasBuffer() const { return page_.exists(); }
  // The full self URL: protocol text and self URL.
  std::string fullSelfUrl() const;

  const kvoConfig& config;
  int64_t expiry = 0;
  std::string kivoservUrl;
  uint32_t opBits = 0;

  // Test builds make memory fail through this: asked with the request
  // before each parameter is stored, true means "no memory".
  static std::function<bool(const PageRequest&)>& allocationFault();

 private:
  PageWriter pageWriter();
  // The reply as the request's page stands, the body referring to it.
  PageReply pageReply() const;

  PageBuffer page_;
};

// Null when memory is short.
std::unique_ptr<CgiData> newCgiData(uint32_t flags, const kvoConfig& config, std::FILE* out = stdout);

}  // namespace kivo
