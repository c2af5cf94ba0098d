// Error text of a record: an operation that fails sets it and returns 0 or
// null, and its caller wraps it in its own message:
//   if (!list.load(path)) return setError("Cannot read %s: %s", path, list.errorText());
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace kivo {

class ErrorRecord {
 public:
  // maxLength caps the text (records whose texts go into fixed-size replies).
  explicit ErrorRecord(size_t maxLength = std::string::npos) : maxLength_(maxLength) {}

  // The last error text; "" when none is set.
  const char* errorText() const { return error_.c_str(); }
  const std::string& errorString() const { return error_; }

  // Replaces the text by the formatted one; a null format clears it. The
  // arguments may include this record's own errorText().
  void setError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void setError(std::nullptr_t) { error_.clear(); }
  void vsetError(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  std::string error_;
  size_t maxLength_;
};

}  // namespace kivo
