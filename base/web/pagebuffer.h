// The buffers pages are built and post-processed in, and the one writer
// that appends to them.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class ErrorRecord;

// Leaves the bytes a vector grows by as they are (no clearing).
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A page being built or post-processed: bytes of a fixed capacity and the
// length in use, kept terminated at its length. Each operation that may
// need memory says false when there is none; the message is the caller's.
struct PageBuffer {
  std::vector<char, UnclearedAllocator<char>> bytes;
  size_t length = 0;
  bool exists() const { return !bytes.empty(); }
  size_t capacity() const { return bytes.size(); }
  char* data() { return bytes.data(); }
  const char* data() const { return bytes.data(); }
  std::string_view text() const { return std::string_view(bytes.data(), length); }

  // A fresh buffer of the capacity, nothing in use; its bytes past the
  // terminator are not cleared.
  bool allocate(size_t newCapacity);
  void release();
  // The capacity changed, new bytes not cleared; a text longer than fits is
  // cut.
  bool resize(size_t newCapacity);
};

// Writes into a page buffer that exists: a text goes in whole, with the
// terminating zero after it, or not at all (0). A buffer too small grows to
// the text's end or to twice its capacity, whichever is more, so that a
// page of many small writes is copied only a few times; when it cannot,
// the owner's catalogue message (its one argument the capacity asked for)
// becomes the record's error text. A buffer that does not exist is not
// made here: writing to it gives 0 and no error text.
class PageWriter {
 public:
  PageWriter(PageBuffer& buffer, ErrorRecord& record, int message, const char* key)
      : buffer_(buffer), record_(record), message_(message), key_(key) {}

  // 1, or 0 with nothing written. Inline: the page pass writes piece by
  // piece, and nearly every piece fits.
  int append(std::string_view text) {
    if (buffer_.length + text.size() >= buffer_.capacity()) return appendGrowing(text);
    std::memcpy(buffer_.data() + buffer_.length, text.data(), text.size());
    buffer_.length += text.size();
    buffer_.bytes[buffer_.length] = '\0';
    return 1;
  }
  // The formatted text, measured first and never cut; 1 or 0.
  int format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vformat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // The buffer's text replaced by the text; 1, or 0 with the text as it was.
  int replace(std::string_view text);
  // Room for `room` more bytes and the zero, for a caller that writes into
  // the bytes itself; 1 or 0. Inline: the page pass asks at every step.
  int reserve(size_t room) {
    if (room < buffer_.capacity() && buffer_.length < buffer_.capacity() - room) return 1;
    return grow(room);
  }

 private:
  int appendGrowing(std::string_view text);
  int grow(size_t room);

  PageBuffer& buffer_;
  ErrorRecord& record_;
  int message_;
  const char* key_;
};

}  // namespace kivo
