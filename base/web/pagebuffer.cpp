#include "base/web/pagebuffer.h"

#include "base/texts/messages.h"
#include "base/util/record.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace kivo {

// ---- the page buffer ----

namespace {

// False when memory is short, or the size is past any memory could hold.
bool resizeBytes(decltype(PageBuffer::bytes)& bytes, size_t size) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

// A page is written before it is read: its bytes are left as the allocator
// gives them (zeroing a big page costs more than writing it), only the
// terminator is set.
bool PageBuffer::allocate(size_t newCapacity) {
  release();
  if (!resizeBytes(bytes, newCapacity)) return false;
  if (newCapacity) bytes[0] = '\0';
  return true;
}

void PageBuffer::release() {
  bytes = decltype(bytes)();
  length = 0;
}

bool PageBuffer::resize(size_t newCapacity) {
  if (!resizeBytes(bytes, newCapacity)) return false;
  if (length >= newCapacity) length = newCapacity ? newCapacity - 1 : 0;
  if (newCapacity) bytes[length] = '\0';
  return true;
}

// ---- the writer ----

int PageWriter::grow(size_t room) {
  if (!buffer_.exists()) return 0;
  // A size past what memory could hold is refused as memory that is short.
  size_t grown = SIZE_MAX;
  if (room < SIZE_MAX / 2 - buffer_.length) {
    grown = std::max(buffer_.length + room + 1, buffer_.capacity() * 2);
    if (buffer_.resize(grown)) return 1;
  }
  record_.setError(lookupMessage(message_, key_), static_cast<unsigned long>(grown));
  return 0;
}

int PageWriter::replace(std::string_view text) {
  if (text.size() > buffer_.length && !reserve(text.size() - buffer_.length)) return 0;
  if (!buffer_.exists()) return 0;
  buffer_.length = 0;
  return append(text);
}

int PageWriter::appendGrowing(std::string_view text) {
  if (!reserve(text.size())) return 0;
  return append(text);
}

int PageWriter::vformat(const char* format, va_list args) {
  if (!buffer_.exists()) return 0;
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n < 0 || !reserve(static_cast<size_t>(n))) {
    va_end(again);
    return 0;
  }
  std::vsnprintf(buffer_.data() + buffer_.length, buffer_.capacity() - buffer_.length, format, again);
  va_end(again);
  buffer_.length += static_cast<size_t>(n);
  return 1;
}

int PageWriter::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = vformat(format, args);
  va_end(args);
  return r;
}

}  // namespace kivo
