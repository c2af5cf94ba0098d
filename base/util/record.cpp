#include "base/util/record.h"

#include "base/util/text.h"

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
  // Formatted into a new text first: an argument may be our own errorText().
  std::string text = maxLength_ == std::string::npos
                         ? vformatText(format, args).value_or(std::string())
                         : vformatLimited(format, args, maxLength_);
  error_.swap(text);
}

}  // namespace kivo
