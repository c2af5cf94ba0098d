// The one action of the suggestion server: GETSS asks the daemon for the
// words of a library's full-text index that begin with a pattern.
#pragma once
#include "base/web/cgihandler.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// The most suggestions one request may ask the daemon for.
inline constexpr long kMaxSuggestions = 100;

class SuggestHandler {
 public:
  explicit SuggestHandler(CgiHandler& cgi);
  ~SuggestHandler();  // clears the request object's tag filter
  SuggestHandler(const SuggestHandler&) = delete;
  SuggestHandler& operator=(const SuggestHandler&) = delete;

  void reset() { error_.clear(); }
  const char* getError() const { return error_.c_str(); }
  void setError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // 1 when the request was answered (the response text is set), 0 with the
  // error text set.
  int dispatch(const char* action);
  // The daemon's suggestion text for a checked request; nullopt with the
  // error text set.
  std::optional<std::string> suggest();

 private:
  // GETSS: checks the request's parameters and looks the suggestions up.
  int getSuggestions();

  CgiHandler& cgi_;
  std::string error_;
};

// Null when memory is short.
std::unique_ptr<SuggestHandler> newSuggestHandler(CgiHandler& cgi);

}  // namespace kivo
