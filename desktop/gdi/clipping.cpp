// Clip regions of device contexts.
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
#include "desktop/kernel/kernel.h"

using namespace kivo::ui;
using namespace kivo::ui::gdi;

namespace kivo::ui::gdi {

// The kind of the effective region, the DC's visible area cut by its own clip, which is what the
// clip calls here return, not the kind of the stored clip.
int regionKind(DeviceContext& dc) { return clipOf(dc).kind(); }

// Combines the DC's own clip region (everything when it has none) with a
// region in device coordinates.
int combineClip(DeviceContext& dc, const Region& r, int mode) {
  // The flag is read here before the next line sets it; a clip left over while the flag is off
  // must not take part.
  dc.st.clip = Region::combine(dc.st.clipped ? dc.st.clip : everything(), r, mode);
  dc.st.clipped = true;
  return regionKind(dc);
}
}  // namespace kivo::ui::gdi

// The rectangle is converted once and stored in device coordinates, so moving the origins later
// does not move the clip.
int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  return combineClip(*dc, Region(toDevice(*dc, RECT{l, t, r, b})), RGN_DIFF);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  WITH_DC(h, ERROR_REGION);
  return combineClip(*dc, Region(toDevice(*dc, RECT{l, t, r, b})), RGN_AND);
}

int OffsetClipRgn(HDC h, int x, int y) {
  WITH_DC(h, ERROR_REGION);
  // Without a clip of its own the DC has nothing to move, and its visible area stays put.
  if (dc->st.clipped) dc->st.clip.offset(x, y);
  return regionKind(*dc);
}

int GetClipBox(HDC h, RECT* rect) {
  WITH_DC(h, ERROR_REGION);
  if (!rect) return ERROR_REGION;
  // The box comes from the effective region and is then mapped by the inverse of toDevice: with a
  // window origin of 10 and a viewport origin of 0, a device left of 5 is reported as 15.
  Region clip = clipOf(*dc);
  RECT r = clip.box();
  // Back to logical coordinates.
  int dx = dc->st.windowOrg.x - dc->st.viewportOrg.x, dy = dc->st.windowOrg.y - dc->st.viewportOrg.y;
  *rect = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return clip.kind();
}

int SelectClipRgn(HDC h, HRGN region) { return ExtSelectClipRgn(h, region, RGN_COPY); }

// Region coordinates are device coordinates; a null region with RGN_COPY
// removes the clip.
int ExtSelectClipRgn(HDC h, HRGN region, int mode) {
  WITH_DC(h, ERROR_REGION);
  if (!region) {
    // The other modes need a second operand, so a null region is an error for them.
    if (mode != RGN_COPY) return ERROR_REGION;
    dc->st.clipped = false;
    dc->st.clip = Region();
    return regionKind(*dc);
  }
  Region* r = regionOf(region);
  // The range test relies on RGN_AND and RGN_COPY being the lowest and highest mode values.
  if (!r || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
  if (mode == RGN_COPY) {
    dc->st.clip = *r;
    dc->st.clipped = true;
    return regionKind(*dc);
  }
  return combineClip(*dc, *r, mode);
}

// Answers -1 on error, 0 when the DC has no clip of its own (the region is then left alone) and 1
// when it was filled in.
int GetClipRgn(HDC h, HRGN region) {
  WITH_DC(h, -1);
  Region* r = regionOf(region);
  if (!r) return -1;
  if (!dc->st.clipped) return 0;
  *r = dc->st.clip;
  return 1;
}

BOOL PtVisible(HDC h, int x, int y) {
  WITH_DC(h, FALSE);
  POINT p = toDevice(*dc, x, y);
  return clipOf(*dc).contains(p.x, p.y);
}

// True as soon as some part of the rectangle overlaps the effective region.
BOOL RectVisible(HDC h, const RECT* rect) {
  if (!rect) return FALSE;
  WITH_DC(h, FALSE);
  return clipOf(*dc).intersects(toDevice(*dc, *rect));
}
