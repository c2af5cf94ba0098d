// Device contexts: window, paint, memory, screen and information contexts,
// their attributes and coordinate mapping.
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

// The pointer refers to the entry in the table, so it must be used under the GDI lock and not
// after ReleaseDC or DeleteDC erases the DC.
DeviceContext* dcOf(HDC h) {
  auto it = dcs.find(uintptr_t(h));
  return it == dcs.end() ? nullptr : &it->second;
}

// Callers hold the GDI lock, since the id counter and the table are shared. The selections set
// here replace whatever the caller put in those fields.
HDC addDC(DeviceContext dc) {
  makeStock();
  dc.st.pen = stockHandle(BLACK_PEN);
  dc.st.brush = stockHandle(WHITE_BRUSH);
  dc.st.font = stockHandle(SYSTEM_FONT);
  dc.st.palette = stockHandle(DEFAULT_PALETTE);
  // Only memory DCs draw on a selected bitmap, see target(); the others start with none.
  dc.st.bitmap = dc.kind == DCKind::Memory ? stockHandle(21) : nullptr;
  uintptr_t id = nextDC++;
  dcs[id] = std::move(dc);
  return HDC(id);
}

// The surface a DC draws on, or null (information contexts).
Surface* target(DeviceContext& dc) {
  if (dc.kind == DCKind::Info) return nullptr;
  if (dc.kind == DCKind::Memory) {
    // Looked up on each call, because the selection can change; a handle that no longer leads to a
    // bitmap gives null.
    Object* b = object(dc.st.bitmap);
    return b && b->bitmap ? b->bitmap.get() : nullptr;
  }
  if (dc.kind == DCKind::Screen) return &overlayRef();
  // Window and paint DCs share the surface of their top-level window, which is why they carry an
  // origin within it.
  return windowSurface(dc.top);
}

// A clip region that leaves everything: what ExcludeClipRect starts from.
const Region& everything() {
  // Bounds of 2^28 rather than the integer limits leave room to add offsets without overflow.
  static const Region r(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
  return r;
}

Region clipOf(DeviceContext& dc) {
  Region r = dc.vis;
  // A memory DC's area follows the bitmap selected at the moment, so it is worked out afresh and
  // the stored visible region is ignored. With no bitmap the area is empty.
  if (dc.kind == DCKind::Memory) {
    Surface* s = target(dc);
    r = Region(RECT{0, 0, s ? s->w : 0, s ? s->h : 0});
  }
  return dc.st.clipped ? Region::combine(r, dc.st.clip, RGN_AND) : r;
}

// A pure translation: with a window origin of 100 and a viewport origin of 20, x = 130 becomes 50.
// Extents and mapping mode take no part.
POINT toDevice(const DeviceContext& dc, int x, int y) {
  return POINT{x - dc.st.windowOrg.x + dc.st.viewportOrg.x, y - dc.st.windowOrg.y + dc.st.viewportOrg.y};
}

// Both corners are moved as points, so a rectangle with swapped edges stays swapped; callers that
// need order must restore it.
RECT toDevice(const DeviceContext& dc, const RECT& r) {
  POINT a = toDevice(dc, r.left, r.top), b = toDevice(dc, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace kivo::ui::gdi

namespace kivo::ui {

HDC makePaintDC(HWND hwnd, const RECT& paint) {
  // Held across GetDC and the changes after it, so that no other thread finds the DC before it is
  // narrowed. GetDC locks again, which the recursive mutex allows.
  std::lock_guard<std::recursive_mutex> lock(gdiMutex);
  HDC dc = GetDC(hwnd);
  if (DeviceContext* d = dcOf(dc)) {
    d->kind = DCKind::Paint;
    // Narrows the visible region itself, not the DC's own clip, so SelectClipRgn with a null
    // region cannot widen drawing past the paint rectangle.
    d->vis = Region::combine(d->vis, Region(paint), RGN_AND);
  }
  return dc;
}

}  // namespace kivo::ui

namespace {

HDC windowDC(HWND hwnd, bool client, const char* call) {
  DeviceContext dc{DCKind::Window};
  GDI_LOCK;  // before the window lock, as everywhere
  forgetDeadSurfaces();
  const WindowLayout& layout = windowLayout();
  DrawingArea area;
  // Window geometry comes through a callback; when it is not set or refuses the window, no DC is
  // made.
  if (!layout.drawingArea || !layout.drawingArea(hwnd, client, call, &area)) return nullptr;
  dc.hwnd = hwnd;
  dc.top = area.top;
  dc.origin = area.origin;
  dc.bounds = area.bounds;
  dc.vis = std::move(area.vis);
  return addDC(dc);
}

}  // namespace

HDC GetDC(HWND hwnd) {
  if (hwnd) return windowDC(hwnd, true, "GetDC");
  DeviceContext dc{DCKind::Screen};
  GDI_LOCK;
  dc.bounds = RECT{0, 0, screen().cx, screen().cy};
  dc.vis = Region(dc.bounds);
  return addDC(dc);
}

HDC GetWindowDC(HWND hwnd) { return windowDC(hwnd, false, "GetWindowDC"); }

// Memory and information DCs are refused and stay alive; DeleteDC ends those.
int ReleaseDC(HWND, HDC h) {
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  if (!dc || dc->kind == DCKind::Memory || dc->kind == DCKind::Info) return 0;
  if (dc->top) {
    // What was really drawn is not tracked, so the whole visible box counts as drawn. Adding the
    // origin turns it into surface coordinates: a box of 0,0,10,10 at origin 5,30 becomes
    // 5,30,15,40.
    RECT drawn = dc->vis.box();
    OffsetRect(&drawn, dc->origin.x, dc->origin.y);
    // The lookup creates an entry on first use, and an empty one is replaced by the new box.
    RECT& d = dirtyAreas[uintptr_t(dc->top)];
    if (IsRectEmpty(&d)) d = drawn;
    else UnionRect(&d, &d, &drawn);
  }
  if (dc->kind == DCKind::Screen) overlayChanged = true;
  dcs.erase(uintptr_t(h));
  return 1;
}

HDC CreateDCA(const char* driver, const char* device, const char* output, const DEVMODEA*) {
  // A null driver name takes the printer path too; the last argument tells a drawing context from
  // an information one.
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return kivo::ui::createPrinterDC(driver, device, output, false);
  DeviceContext dc{DCKind::Screen};
  dc.bounds = RECT{0, 0, screen().cx, screen().cy};
  dc.vis = Region(dc.bounds);
  GDI_LOCK;
  return addDC(dc);
}

HDC CreateICA(const char* driver, const char* device, const char* output, const DEVMODEA*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return kivo::ui::createPrinterDC(driver, device, output, true);
  GDI_LOCK;
  return addDC(DeviceContext{DCKind::Info});
}

HDC CreateCompatibleDC(HDC like) {
  GDI_LOCK;
  // The given DC only has to exist, or be null; nothing of it carries over to the new one.
  if (like && !dcOf(like)) return nullptr;
  return addDC(DeviceContext{DCKind::Memory});
}

BOOL DeleteDC(HDC h) {
  kivo::ui::forgetPrinterDC(h);
  GDI_LOCK;
  DeviceContext* dc = dcOf(h);
  if (!dc) return FALSE;
  if (dc->kind == DCKind::Screen) overlayChanged = true;
  dcs.erase(uintptr_t(h));
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  // Printer DCs answer first; the screen's values below serve the rest.
  if (int v; kivo::ui::printerCaps(h, index, &v)) return v;
  WITH_DC(h, 0);
  switch (index) {
    // The size of the whole screen, even for a DC that covers one window or bitmap.
    case HORZRES: return screen().cx;
    case VERTRES: return screen().cy;
    case BITSPIXEL: {
      Surface* s = target(*dc);
      return s && s->mono ? 1 : 32;
    }
    case LOGPIXELSX:
    case LOGPIXELSY: return screen().dpi;
  }
  return 0;
}

int SaveDC(HDC h) {
  WITH_DC(h, 0);
  // Saves the drawing state: selected objects, colours, origins and clip. Kind, visible region and
  // surface origin are not part of it. The number returned is the level that RestoreDC takes.
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int saved) {
  WITH_DC(h, FALSE);
  int n = int(dc->saved.size());
  // Positive numbers name a level, negative ones count back from the newest: with three saved, 1
  // gives index 0 and -1 gives index 2. Zero becomes -1 and is refused.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  dc->st = dc->saved[size_t(index)];
  // Drops the restored level and those saved after it, so the state has to be copied out first.
  dc->saved.resize(size_t(index));
  return TRUE;
}

// Printer escapes come with printing.
int Escape(HDC, int, int, const char*, void*) { return -1; }

// Defines a getter and a setter that returns the previous value. The value is stored without a
// range check, and storing it is all the setter does.
#define DC_ATTRIBUTE(Type, Get, SetName, field, fail)     \
  Type Get(HDC h) {                                       \
    WITH_DC(h, fail);                                     \
    return Type(dc->st.field);                            \
  }                                                       \
  Type SetName(HDC h, Type value) {                       \
    WITH_DC(h, fail);                                     \
    Type old = Type(dc->st.field);                        \
    dc->st.field = decltype(dc->st.field)(value);         \
    return old;                                           \
  }

// The colour calls fail with CLR_INVALID because 0 is a valid colour, black.
DC_ATTRIBUTE(COLORREF, GetBkColor, SetBkColor, bk, CLR_INVALID)
DC_ATTRIBUTE(COLORREF, GetTextColor, SetTextColor, text, CLR_INVALID)
DC_ATTRIBUTE(int, GetBkMode, SetBkMode, bkMode, 0)
DC_ATTRIBUTE(int, GetROP2, SetROP2, rop2, 0)
DC_ATTRIBUTE(int, GetPolyFillMode, SetPolyFillMode, polyFill, 0)
DC_ATTRIBUTE(int, GetMapMode, SetMapMode, mapMode, 0)
DC_ATTRIBUTE(int, GetStretchBltMode, SetStretchBltMode, stretch, 0)
DC_ATTRIBUTE(UINT, GetTextAlign, SetTextAlign, align, 0)

#define DC_POINT(Get, SetName, field, T)                  \
  BOOL Get(HDC h, T* out) {                               \
    WITH_DC(h, FALSE);                                    \
    if (out) *out = dc->st.field;                         \
    return TRUE;                                          \
  }                                                       \
  BOOL SetName(HDC h, int x, int y, T* old) {             \
    WITH_DC(h, FALSE);                                    \
    if (old) *old = dc->st.field;                         \
    dc->st.field = T{x, y};                               \
    return TRUE;                                          \
  }

DC_POINT(GetBrushOrgEx, SetBrushOrgEx, brushOrg, POINT)
DC_POINT(GetViewportOrgEx, SetViewportOrgEx, viewportOrg, POINT)
DC_POINT(GetWindowOrgEx, SetWindowOrgEx, windowOrg, POINT)
DC_POINT(GetViewportExtEx, SetViewportExtEx, viewportExt, SIZE)
DC_POINT(GetWindowExtEx, SetWindowExtEx, windowExt, SIZE)

BOOL GetAspectRatioFilterEx(HDC h, SIZE* s) {
  WITH_DC(h, FALSE);
  if (s) *s = SIZE{0, 0};
  return TRUE;
}

BOOL GetDCOrgEx(HDC h, POINT* p) {
  WITH_DC(h, FALSE);
  // The offset that leads from device coordinates to surface coordinates.
  if (p) *p = dc->origin;
  return TRUE;
}

// The inverse of toDevice, applied in place. A null array or a count below one changes nothing and
// still succeeds.
BOOL DPtoLP(HDC h, POINT* pts, int count) {
  WITH_DC(h, FALSE);
  for (int i = 0; pts && i < count; ++i) {
    pts[i].x += dc->st.windowOrg.x - dc->st.viewportOrg.x;
    pts[i].y += dc->st.windowOrg.y - dc->st.viewportOrg.y;
  }
  return TRUE;
}

BOOL LPtoDP(HDC h, POINT* pts, int count) {
  WITH_DC(h, FALSE);
  for (int i = 0; pts && i < count; ++i) pts[i] = toDevice(*dc, pts[i].x, pts[i].y);
  return TRUE;
}

COLORREF GetNearestColor(HDC h, COLORREF color) {
  WITH_DC(h, CLR_INVALID);
  Surface* s = target(*dc);
  // On a colour surface the mask keeps the three colour bytes and drops the high one.
  return s && s->mono ? Surface::nearestMono(color) : (color & kWhite);
}
