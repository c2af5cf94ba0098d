// What one request of every page server goes through on its way to the
// reply: the request value made from its block, the parameters of its
// query, the pages collected for it and the stream its reply goes to. A
// server makes one for each request and drops it with the request, so
// nothing of one request reaches the next.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"
#include "base/web/cgisettings.h"
#include "base/web/cgipages.h"
#include "base/web/pagebuffer.h"
#include "base/web/pagereply.h"
#include "base/web/pagerequest.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class RequestFrame : public ErrorRecord {
 public:
  // The request word starts as `flags`, the host as the configured one; the
  // reply goes to `out`.
  RequestFrame(const CgiSettings& settings, uint32_t flags, std::FILE* out);
  RequestFrame(RequestFrame&&) = default;
  RequestFrame& operator=(RequestFrame&&) = default;

  // The request from the front server's block; HTTP_HOST picks the host
  // prefix of the URLs the pages name.
  void takeRequestBlock(std::string_view block);
  const PageRequest& request() const { return request_; }
  // A block name: the request's value or null. Other names (set only when
  // the program is run by hand): the process environment, read only.
  const char* cgiVariable(const char* name) const;

  // The fields of a query (or of a path split at '/', splitQuery) handed to
  // `store`, which puts them into the parameters; an image-map click is
  // kept. 0 when the store refuses a field.
  int splitIntoParams(std::string_view text, char separator, UzField uz,
                      const std::function<bool(QueryField& field)>& store);
  // The request parameters (case-insensitive names, in order).
  ParamList& params() { return *params_; }
  const ParamList& params() const { return *params_; }
  // The value of a parameter, or null when it is absent.
  const char* param(const char* name) const { return params_->value(name); }
  // The self URL (host, port text, SCRIPT_NAME or else the default script)
  // and its folder; returns the URL of the program beside it.
  std::string setSelfUrl(const std::string& defaultScript, const std::string& sibling);

  // The reply of the request, unless one went already (0): it names the
  // charset of the library texts when it is text.
  int sendReply(PageReply reply);
  // The error page of the message in the settings' style.
  ErrorPage basicErrorPage(std::string message) const;

  uint32_t flags;
  std::FILE* out;  // the request's reply stream
  std::string selfHost;  // the request's host, else configuredSelfHost
  std::string pathInfo;
  std::string selfUrl;       // self host, port text, script name
  std::string scriptFolder;  // the script name up to its last '/'
  std::string contentType;   // empty: text/html
  int imageMapX = 0, imageMapY = 0;

 protected:
  const CgiSettings* settings_;
  PageRequest request_;
  std::unique_ptr<ParamList> params_;
};

}  // namespace kivo
