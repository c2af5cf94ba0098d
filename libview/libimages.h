// The library view's images, served by number with the action TBIMG; its
// numbers are its pages' own, apart from the document server's table.
#pragma once
#include "base/web/toolbar.h"

namespace kivo {

// Entry n-1 is image number n (generated at build time from images.txt).
extern const ToolbarImage kLibToolbarImages[];
extern const int kLibToolbarImageCount;

}  // namespace kivo
