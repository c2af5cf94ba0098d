// Bitmap files read with every size and offset checked against the file:
// a 14-byte file header of type "BM", a 40-byte information header, for 8
// bits or fewer a full colour table (1 << bits entries whatever the
// used-colours field says), and the pixel bytes from the header's offset to
// its file size, which must hold every row the header announces.
#pragma once
#include <string>
#include <vector>

#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

struct BitmapFile {
  std::vector<unsigned char> info;  // BITMAPINFOHEADER and colour table
  std::vector<unsigned char> bits;
  const BITMAPINFO* bitmapInfo() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// False with a reason when the file cannot be read or does not hold what
// its headers say.
bool readBitmapFile(const std::string& path, BitmapFile* out, std::string* error);

}  // namespace kivo::ui
