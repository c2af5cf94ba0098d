#include "base/web/forwardedvars.h"

#include "base/web/cgienvblock.h"

#include <cstdlib>

namespace kivo {

bool ForwardedVariables::isForwardedName(std::string_view name) {
  for (const char* known : CgiEnvBlock::names())
    if (name == known) return true;
  return false;
}

// The names also stand in the process environment while their request
// runs, for the helpers that read them there (cookies); nothing else of the
// environment is ever changed by a request.
void ForwardedVariables::clear() {
  for (const auto& [name, value] : values_) unsetenv(name.c_str());
  values_.clear();
}

std::optional<std::string> ForwardedVariables::take(std::string_view block) {
  clear();
  std::optional<std::string> host;
  for (const auto& [name, value] : CgiEnvBlock::parse(block)) {
    if (name == "HTTP_HOST")
      host = value.find("127.0.0.1") != std::string::npos ? "/127.0.0.1" : "/localhost";
    else
      set(name, value);
  }
  return host;
}

void ForwardedVariables::set(const std::string& name, const std::string& value) {
  if (!isForwardedName(name)) return;
  setenv(name.c_str(), value.c_str(), 1);
  for (auto& [n, v] : values_) {
    if (n == name) {
      v = value;
      return;
    }
  }
  values_.emplace_back(name, value);
}

const char* ForwardedVariables::get(const char* name) const {
  if (isForwardedName(name)) {
    for (const auto& [n, v] : values_)
      if (n == name) return v.c_str();
    return nullptr;
  }
  return std::getenv(name);
}

}  // namespace kivo
