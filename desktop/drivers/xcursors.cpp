// Cursors: the standard ones from the cursor font, the program's own from
// their pictures, and a blank one.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

namespace {

// The standard cursors in the cursor font.
unsigned fontShape(int id) {
  switch (id) {
    case 32513: return XC_xterm;               // I-beam
    case 32514: return XC_watch;               // wait
    case 32515: return XC_crosshair;           // cross
    case 32516: return XC_sb_up_arrow;         // up arrow
    case 32640: case 32646: return XC_fleur;   // size, size all
    case 32642: return XC_bottom_right_corner; // north-west to south-east
    case 32643: return XC_bottom_left_corner;  // north-east to south-west
    case 32644: return XC_sb_h_double_arrow;   // west-east
    case 32645: return XC_sb_v_double_arrow;   // north-south
    case 32648: return XC_circle;              // no
    case 32649: return XC_hand2;               // hand
    case 32650: return XC_watch;               // application starting
    case 32651: return XC_question_arrow;      // help
  }
  return XC_left_ptr;
}

}  // namespace

void XPresenter::setCursor(HCURSOR shape, bool shown) {
  if (!onWindowThread("SetCursor") || lost_) return;
  XCursor c = shown ? cursorOf(shape) : blankCursor();
  if (c == cursor_) return;
  cursor_ = c;
  for (auto& [hwnd, s] : shown_) XDefineCursor(dpy_, s.xw, c);
  XFlush(dpy_);
}

// X cursors by handle, made once: the standard ones from the cursor
// font, the program's own from their pictures.
XCursor XPresenter::cursorOf(HCURSOR shape) {
  if (!shape) return None;
  auto it = cursors_.find(shape);
  if (it != cursors_.end()) return it->second;
  XCursor c = None;
  if (int id = predefinedCursor(shape)) c = XCreateFontCursor(dpy_, fontShape(id));
  else c = pictureCursor(shape);
  cursors_[shape] = c;
  return c;
}

// Two colours only in the core protocol: dark pixels black, light ones
// white, the mask's transparent pixels left out.
XCursor XPresenter::pictureCursor(HCURSOR shape) {
  ICONINFO info{};
  if (!GetIconInfo(shape, &info)) {
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return None;
  }
  BITMAP bm{};
  GetObjectA(info.hbmColor, sizeof bm, &bm);
  int w = bm.bmWidth, h = bm.bmHeight;
  std::vector<unsigned char> color(size_t(w) * h * 4), mask(size_t((w + 15) / 16) * 2 * h);
  GetBitmapBits(info.hbmColor, LONG(color.size()), color.data());
  GetBitmapBits(info.hbmMask, LONG(mask.size()), mask.data());
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  int xStride = (w + 7) / 8, mStride = ((w + 15) / 16) * 2;
  std::vector<char> src(size_t(xStride) * h, 0), shapeMask(size_t(xStride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool transparent = mask[size_t(y) * mStride + x / 8] & (0x80 >> (x % 8));
      if (transparent) continue;
      const unsigned char* p = &color[(size_t(y) * w + x) * 4];
      shapeMask[size_t(y) * xStride + x / 8] |= char(1 << (x % 8));
      if (p[0] + p[1] + p[2] < 3 * 128) src[size_t(y) * xStride + x / 8] |= char(1 << (x % 8));
    }
  Pixmap sp = XCreateBitmapFromData(dpy_, root_, src.data(), unsigned(w), unsigned(h));
  Pixmap mp = XCreateBitmapFromData(dpy_, root_, shapeMask.data(), unsigned(w), unsigned(h));
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  black.flags = white.flags = DoRed | DoGreen | DoBlue;
  XCursor c = XCreatePixmapCursor(dpy_, sp, mp, &black, &white, std::min<unsigned>(info.xHotspot, unsigned(w - 1)),
                                  std::min<unsigned>(info.yHotspot, unsigned(h - 1)));
  XFreePixmap(dpy_, sp);
  XFreePixmap(dpy_, mp);
  return c;
}

XCursor XPresenter::blankCursor() {
  if (!blank_) {
    char none = 0;
    Pixmap p = XCreateBitmapFromData(dpy_, root_, &none, 1, 1);
    XColor black{};
    blank_ = XCreatePixmapCursor(dpy_, p, p, &black, &black, 0, 0);
    XFreePixmap(dpy_, p);
  }
  return blank_;
}

}  // namespace kivo::ui::xdriver
