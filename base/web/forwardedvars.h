// The CGI variables a request block brings (QUERY_STRING, HTTP_COOKIE, ...):
// they belong to one request. Each request starts without the previous
// request's, so a short or empty block never runs with another request's
// query or cookies.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class ForwardedVariables {
 public:
  ForwardedVariables() = default;
  ~ForwardedVariables() { clear(); }
  ForwardedVariables(const ForwardedVariables&) = delete;
  ForwardedVariables& operator=(const ForwardedVariables&) = delete;

  // Forgets the request's names (in the process environment too).
  void clear();
  // Begins a request from its block: clears, then takes the block's names
  // except HTTP_HOST. Returns the host prefix of self URLs that HTTP_HOST
  // picks ("/127.0.0.1" or "/localhost"), nullopt without that line.
  std::optional<std::string> take(std::string_view block);
  // Names other than the block's five are ignored.
  void set(const std::string& name, const std::string& value);
  // A block name: its value in this request, or null. Any other name: the
  // process environment.
  const char* get(const char* name) const;

  static bool isForwardedName(std::string_view name);

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace kivo
