// Font enumeration over the pinned outline fonts: a program that looks for
// a face finds the pinned family that stands for it, or nothing.
#include <cstring>

#include "desktop/gdi/fonts.h"
#include "desktop/gdi/gdi.h"

int EnumFontFamiliesA(HDC, const char* family, FONTENUMPROCA proc, LPARAM data) {
  if (!proc) return 0;
  int last = 1;
  for (const std::string& name : kivo::ui::outlineFamilies(family ? family : "")) {
    LOGFONTA lf{};
    lf.lfWeight = 400;
    lf.lfOutPrecision = 3;  // stroke precision: an outline face
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = name.find("Mono") != std::string::npos ? FIXED_PITCH | FF_MODERN
                          : name.find("Serif") != std::string::npos ? VARIABLE_PITCH | FF_ROMAN
                                                                     : VARIABLE_PITCH | FF_SWISS;
    std::strncpy(lf.lfFaceName, name.c_str(), sizeof lf.lfFaceName - 1);
    TEXTMETRICA tm{};
    if (auto font = kivo::ui::openOutlineFont(lf)) {
      kivo::ui::FontMetrics m = kivo::ui::outlineMetrics(*font);
      lf.lfHeight = m.height;
      tm.tmHeight = m.height;
      tm.tmAscent = m.ascent;
      tm.tmDescent = m.height - m.ascent;
      tm.tmAveCharWidth = m.aveWidth;
      tm.tmMaxCharWidth = m.maxWidth;
      tm.tmWeight = m.weight;
    }
    tm.tmPitchAndFamily = lf.lfPitchAndFamily;
    last = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
    if (!last) break;
  }
  return last;
}
