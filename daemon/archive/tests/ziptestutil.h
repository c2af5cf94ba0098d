// Shared pieces of the zip reader tests: a log sink that keeps every line,
// and small helpers.
#pragma once
#include <cstdarg>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/util/text.h"
#include "daemon/archive/unzip.h"
#include "daemon/archive/zipstructure.h"
#include "daemon/core/log.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace kivo::daemon {

class LogCapture {
 public:
  ZipLog function() {
    return [this](int level, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(level, text);
    };
  }
  size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& l : lines_) n += l.second == text;
    return n;
  }
  int levelOf(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& l : lines_)
      if (l.second == text) return l.first;
    return -1;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (auto& l : lines_) all += std::to_string(l.first) + ": " + l.second + "\n";
    return all;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};

inline std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatString(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vformatText(format, ap).value_or(std::string());
  va_end(ap);
  return s;
}

inline bool haveProgram(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace kivo::daemon
