// Outline fonts through FreeType, chosen by fontconfig among the fonts of
// one Debian package only (fonts-dejavu-core), so that text measures the
// same on every machine. Inside the layer.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

struct OutlineFont;

struct FontMetrics {
  int height, ascent, aveWidth, maxWidth, weight;
};

// The face for a logical font (no name: the sans-serif one), or null when
// the built-in test font is meant ("System") or no outline font can be had.
std::shared_ptr<OutlineFont> openOutlineFont(const LOGFONTA& lf);
FontMetrics outlineMetrics(const OutlineFont& font);
int outlineAdvance(OutlineFont& font, unsigned char ch);
// Calls plot for every set pixel of the glyph, relative to the top-left
// corner of its cell.
// The families of the pinned fonts that a name stands for: all of them
// for an empty name, the one of that name, or for the generic names
// "sans-serif", "serif" and "monospace" the pinned family of that kind;
// none for any other name.
std::vector<std::string> outlineFamilies(const std::string& family);
void outlineGlyph(OutlineFont& font, unsigned char ch, const std::function<void(int, int)>& plot);

}  // namespace kivo::ui
