// The surfaces of the top-level windows and the screen overlay, and what
// the presenter takes from them.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/gdi/fonts.h"
#include "desktop/gdi/gdi.h"
#include "desktop/gdi/gdistate.h"
#include "desktop/gdi/printing.h"
#include "desktop/gdi/rects.h"
#include "desktop/gdi/region.h"
#include "desktop/gdi/screen.h"
#include "desktop/kernel/kernel.h"

using namespace kivo::ui;
using namespace kivo::ui::gdi;

namespace kivo::ui::gdi {

// Keeps one pixel surface per top-level window and a screen-sized overlay, and composes the two by
// XOR when a screen pixel is asked for. The presenter collects changes through takeDirtySurfaces,
// takeOverlay and surfacePixels, which hold this mutex throughout. The helpers in the gdi
// namespace here do not lock it, so their callers must hold it; being recursive, it lets a thread
// that has it enter again.
std::recursive_mutex gdiMutex;
std::map<uintptr_t, Object> objects;
std::map<uintptr_t, DeviceContext> dcs;
uintptr_t nextObject = 0x200, nextDC = 0x40000;
std::map<uintptr_t, std::shared_ptr<Surface>> windowSurfaces;
std::map<uintptr_t, RECT> dirtyAreas;  // drawn since the presenter last looked
// What screen DCs drew, as the difference to the windows beneath: drawing
// there shows over the windows and XOR drawing twice leaves them intact.
std::shared_ptr<Surface> overlay;
bool overlayChanged = false;  // a screen DC was released since the presenter looked

namespace {
WindowLayout installedLayout;
}  // namespace

Surface& overlayRef() {
  ScreenState& s = screen();
  // A change of screen size discards what the overlay held. The new one is filled with 0 because
  // XOR with 0 leaves the windows as they are.
  if (!overlay || overlay->w != s.cx || overlay->h != s.cy) {
    overlay = std::make_shared<Surface>(s.cx, s.cy, false);
    std::fill(overlay->px.begin(), overlay->px.end(), 0);
  }
  return *overlay;
}

// The surface of a top-level window, sized to the window: a resize keeps
// what fits.
Surface* windowSurface(HWND top) {
  RECT r;
  const WindowLayout& layout = windowLayout();
  // A window without a rectangle loses its surface here, so callers must expect null.
  if (!layout.windowRect || !layout.windowRect(top, &r)) {
    windowSurfaces.erase(uintptr_t(top));
    return nullptr;
  }
  int cx = r.right - r.left, cy = r.bottom - r.top;
  // The entry this may insert is empty only until the block below fills it; windowsPixel
  // dereferences the entries it finds without a null check.
  auto& s = windowSurfaces[uintptr_t(top)];
  if (!s || s->w != cx || s->h != cy) {
    auto n = std::make_shared<Surface>(cx, cy, false);
    if (s)
      for (int y = 0; y < std::min(cy, s->h); ++y)
        for (int x = 0; x < std::min(cx, s->w); ++x) n->px[size_t(y) * cx + x] = s->get(x, y);
    s = n;
  }
  // The map keeps ownership. A later call that finds another size replaces the surface, so don't
  // hold this pointer across calls.
  return s.get();
}

void forgetDeadSurfaces() {
  const WindowLayout& layout = windowLayout();
  // Only the return value matters here, hence the null rectangle. With no windowRect installed,
  // every window counts as dead and both maps are emptied.
  auto live = [&](uintptr_t h) { return layout.windowRect && layout.windowRect(HWND(h), nullptr); };
  for (auto it = windowSurfaces.begin(); it != windowSurfaces.end();)
    it = live(it->first) ? std::next(it) : windowSurfaces.erase(it);
  for (auto it = dirtyAreas.begin(); it != dirtyAreas.end();)
    it = live(it->first) ? std::next(it) : dirtyAreas.erase(it);
}

// The windows' pixel at a screen point, the overlay left out.
COLORREF windowsPixel(int x, int y) {
  const WindowLayout& layout = windowLayout();
  RECT r;
  HWND top = layout.topLevelAt ? layout.topLevelAt(POINT{x, y}, &r) : nullptr;
  if (!top) return kWhite;
  auto it = windowSurfaces.find(uintptr_t(top));
  int sx = x - r.left, sy = y - r.top;
  return it != windowSurfaces.end() && it->second->inside(sx, sy) ? it->second->get(sx, sy) : kWhite;
}

// Over a red window an overlay value of white gives cyan. The point must lie on the overlay, which
// screenPixel checks first.
COLORREF composedPixel(int x, int y) { return windowsPixel(x, y) ^ overlayRef().get(x, y); }

}  // namespace kivo::ui::gdi

namespace kivo::ui {

void setWindowLayout(const WindowLayout& layout) { installedLayout = layout; }
const WindowLayout& windowLayout() { return installedLayout; }

ScreenState& screen() {
  static ScreenState s;
  return s;
}

int atScreenDpi(int pixels) {
  int dpi = screen().dpi;
  // Adding 48, half of 96, rounds to nearest. Division truncates towards zero, so negatives are
  // scaled as positives and negated: at 120 dpi, 2 gives 288 / 96 = 3 and -2 gives -3.
  return pixels < 0 ? -((-pixels * dpi + 48) / 96) : (pixels * dpi + 48) / 96;
}

}  // namespace kivo::ui

namespace kivo::ui {

COLORREF screenPixel(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  Surface& s = overlayRef();
  return s.inside(x, y) ? composedPixel(x, y) : CLR_INVALID;
}

std::vector<std::pair<HWND, RECT>> takeDirtySurfaces() {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  std::vector<std::pair<HWND, RECT>> out;
  for (auto& [top, r] : dirtyAreas)
    if (!IsRectEmpty(&r)) out.push_back({HWND(top), r});
  // Each area is handed out once; the next call reports only what was drawn since.
  dirtyAreas.clear();
  return out;
}

bool takeOverlay(RECT* box, std::vector<uint32_t>* px, std::vector<uint8_t>* mask) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  // On false the output arguments are left untouched.
  if (!overlayChanged) return false;
  overlayChanged = false;
  Surface& o = overlayRef();
  // The box starts inside out, so any set pixel shrinks it into shape: a lone one at (5, 7) gives
  // 5, 7, 6, 8. If none is set, left stays at or beyond right.
  RECT b{o.w, o.h, 0, 0};
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x)
      if (o.get(x, y)) b.left = std::min(b.left, LONG(x)), b.top = std::min(b.top, LONG(y)),
                       b.right = std::max(b.right, LONG(x + 1)), b.bottom = std::max(b.bottom, LONG(y + 1));
  px->clear();
  mask->clear();
  if (b.left >= b.right) {
    *box = RECT{0, 0, 0, 0};
    // Still true: an overlay that was drawn back to nothing is a change too.
    return true;
  }
  *box = b;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) {
      COLORREF c = composedPixel(x, y);
      px->push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
      // Zero marks a pixel in the box that the overlay leaves alone; its colour in px is just the
      // window's.
      mask->push_back(o.get(x, y) ? 1 : 0);
    }
  return true;
}

bool surfacePixels(HWND top, RECT* area, std::vector<uint32_t>* out) {
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  Surface* s = windowSurface(top);
  if (!s || !area) return false;
  RECT all{0, 0, s->w, s->h};
  // The caller's area is clipped in place, so on success it tells the width and height of the rows
  // in out.
  if (!IntersectRect(area, area, &all)) return false;
  out->clear();
  out->reserve(size_t(area->right - area->left) * (area->bottom - area->top));
  for (int y = area->top; y < area->bottom; ++y)
    for (int x = area->left; x < area->right; ++x) {
      COLORREF c = s->get(x, y);
      // COLORREF has red in its low byte; the output has it in bits 16 to 23, so 0x0000FF becomes
      // 0xFF0000.
      out->push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
    }
  return true;
}

}  // namespace kivo::ui
