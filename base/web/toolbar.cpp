/*
 * Picks a built-in image by number and writes it with its length header; select() has to succeed
 * first, because writeGif() sends only the data and length that it stored.
 */
#include "base/web/toolbar.h"

#include <new>

namespace kivo {

Toolbar::Toolbar() : images_(kToolbarImages), count_(kToolbarImageCount) {}

std::unique_ptr<Toolbar> newToolbar() { return std::unique_ptr<Toolbar>(new (std::nothrow) Toolbar); }

int Toolbar::select() {
  data_ = nullptr;
  length_ = 0;
  // Counting upwards lets the lower of the two numbers win, and numbers outside the table never
  // match.
  for (int number = 1; number <= count_; ++number) {
    if (number != wanted_ && number != alternative_) continue;
    const ToolbarImage& image = images_[number - 1];
    if (image.width == 0 || image.height <= 0) return 0;
    data_ = image.data;
    length_ = image.length;
    return 1;
  }
  return 0;
}

int Toolbar::writeGif(FILE* stream) const {
  if (!data_ || !stream) return 0;
  std::fprintf(stream, "Content-length: %zu\n\n", length_);
  if (std::fwrite(data_, 1, length_, stream) != length_) return 0;
  return std::fflush(stream) == 0 ? 1 : 0;
}

}  // namespace kivo
