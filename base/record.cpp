#include "base/record.h"

#include <cstdio>

namespace kivo {

void ErrorRecord::setError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsetError(format, args);
  va_end(args);
}

void ErrorRecord::vsetError(const char* format, va_list args) {
  if (!format) {
    error_.clear();
    return;
  }
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  // Formatted into a new text first: an argument may be our own errorText().
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  error_.swap(text);
}

}  // namespace kivo
