// The pictures of the built-in images: flat pictograms drawn by name.
#pragma once
#include <string_view>

#include "base/web/toolbarimages/canvas.h"

namespace kivo::gifgen {

// Draws the picture of the named image onto a clear canvas of its size;
// false when no picture is known for the name.
bool drawPicture(std::string_view name, Canvas& canvas);

}  // namespace kivo::gifgen
