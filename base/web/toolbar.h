// The built-in images of the pages (toolbar buttons, tree icons, filter
// icons), served by number with the action TBIMG. The numbers are part of
// the interface between the pages and this table.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>

namespace kivo {

struct ToolbarImage {
  const char* name;
  int width;
  int height;
  int colours;
  const unsigned char* data;  // a complete GIF file
  size_t length;
};

// Entry n-1 is image number n (generated at build time).
extern const ToolbarImage kToolbarImages[];
extern const int kToolbarImageCount;

class Toolbar {
 public:
  // The document server's images.
  Toolbar();
  // Another program's table (entry n-1 is image number n).
  Toolbar(const ToolbarImage* images, int count) : images_(images), count_(count) {}

  void setImage(long number) { wanted_ = number; }
  void setAltImage(long number) { alternative_ = number; }
  // Picks the lowest-numbered image among the two wanted ones; 1 when found.
  int select();
  // "Content-length: n\n\n" and the GIF bytes; 1 when all was written.
  int writeGif(FILE* stream) const;

  const unsigned char* selectedData() const { return data_; }
  size_t selectedLength() const { return length_; }

 private:
  const ToolbarImage* images_;
  int count_;
  const unsigned char* data_ = nullptr;
  size_t length_ = 0;
  long wanted_ = 0;
  long alternative_ = 0;
};

// Null when memory is short.
std::unique_ptr<Toolbar> newToolbar();

}  // namespace kivo
