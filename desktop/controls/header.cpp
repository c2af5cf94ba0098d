// The header ("SysHeader32"): a row of column buttons; a click on one is
// told to the parent as HDN_ITEMCLICK.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/controls/ctlpaint.h"
#include "desktop/user.h"

using namespace kivo::ui::ctl;
using kivo::ui::ctlFill;
using kivo::ui::ctlLine;

namespace {

// Keeps a heap-allocated Header for each window in a window property, made in WM_NCCREATE and
// deleted in WM_NCDESTROY. Columns lie side by side from the left in the order of the vector, and
// both itemAt and the painting add up their widths in the same way, so a change to one must be
// made in the other. A press remembers its column and captures the mouse; releasing over the same
// column notifies the parent.
constexpr const char* kProp = "KivoHeader";

struct Column {
  std::string text;
  int cxy = 50, fmt = HDF_LEFT | HDF_STRING, image = 0, order = 0;
  LPARAM param = 0;
};

struct Header {
  std::vector<Column> items;
  HFONT font = nullptr;
  int pressed = -1;
};

Header* headerOf(HWND h) { return static_cast<Header*>(GetPropA(h, kProp)); }

// Copies only the fields named in the mask. HDM_INSERTITEMA applies it to a fresh Column, so
// fields left out keep their defaults, such as a width of 50; HDM_SETITEMA applies it to the
// existing one.
void apply(Column& c, const HDITEMA& in) {
  if (in.mask & HDI_TEXT) c.text = in.pszText ? in.pszText : "";
  // A negative width would make the columns after it overlap those before it.
  if (in.mask & HDI_WIDTH) c.cxy = std::max(in.cxy, 0);
  if (in.mask & HDI_FORMAT) c.fmt = in.fmt;
  if (in.mask & HDI_LPARAM) c.param = in.lParam;
  if (in.mask & HDI_IMAGE) c.image = in.iImage;
  if (in.mask & HDI_ORDER) c.order = in.iOrder;
}

int itemAt(Header& h, HWND hwnd, POINT p, UINT* flags) {
  RECT r;
  GetClientRect(hwnd, &r);
  UINT f = 0;
  if (p.y < 0) f |= HHT_ABOVE;
  if (p.y >= r.bottom) f |= HHT_BELOW;
  if (p.x < 0) f |= HHT_TOLEFT;
  int found = -1;
  // The columns are searched only when the point is not above, below or left of the header.
  if (!f) {
    int x = 0;
    for (size_t i = 0; i < h.items.size(); ++i) {
      int right = x + h.items[i].cxy;
      if (p.x >= x && p.x < right) {
        found = int(i);
        // The last three pixels of a column count as its divider: with a column from 0 to 50, x =
        // 47 to 49 is on the divider and x = 46 on the header. The column's index is returned in
        // both cases.
        f = right - p.x <= 3 ? HHT_ONDIVIDER : HHT_ONHEADER;
        break;
      }
      x = right;
    }
    if (found < 0) f = p.x >= x ? HHT_TORIGHT : HHT_NOWHERE;
  }
  if (flags) *flags = f;
  return found;
}

int height(HWND hwnd, Header& h) { return lineHeight(hwnd, h.font) + 6; }

LRESULT headerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Header* h = headerOf(hwnd);
  if (message == WM_NCCREATE) {
    SetPropA(hwnd, kProp, new Header);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY && h) {
    RemovePropA(hwnd, kProp);
    delete h;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  // Messages that come before the property is set or after it is removed find no state and get the
  // default handling.
  if (!h) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case HDM_GETITEMCOUNT: return LRESULT(h->items.size());
    case HDM_INSERTITEMA: {
      auto* in = reinterpret_cast<HDITEMA*>(lParam);
      if (!in) return -1;
      Column c;
      apply(c, *in);
      // An index past the end appends, and the index really used is returned.
      size_t at = std::min(size_t(wParam), h->items.size());
      h->items.insert(h->items.begin() + long(at), c);
      InvalidateRect(hwnd, nullptr, TRUE);
      return LRESULT(at);
    }
    case HDM_DELETEITEM:
      if (wParam >= h->items.size()) return FALSE;
      h->items.erase(h->items.begin() + long(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case HDM_GETITEMA:
    case HDM_SETITEMA: {
      auto* in = reinterpret_cast<HDITEMA*>(lParam);
      if (!in || wParam >= h->items.size()) return FALSE;
      Column& c = h->items[wParam];
      if (message == HDM_SETITEMA) {
        apply(c, *in);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      if ((in->mask & HDI_TEXT) && in->pszText && in->cchTextMax > 0) {
        // One place is kept for the NUL, so cchTextMax = 4 turns "Name" into "Nam".
        size_t n = std::min(c.text.size(), size_t(in->cchTextMax - 1));
        std::memcpy(in->pszText, c.text.data(), n);
        in->pszText[n] = '\0';
      }
      if (in->mask & HDI_WIDTH) in->cxy = c.cxy;
      if (in->mask & HDI_FORMAT) in->fmt = c.fmt;
      if (in->mask & HDI_LPARAM) in->lParam = c.param;
      if (in->mask & HDI_IMAGE) in->iImage = c.image;
      if (in->mask & HDI_ORDER) in->iOrder = c.order;
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->iItem = itemAt(*h, hwnd, info->pt, &info->flags);
      return info->iItem;
    }
    case HDM_LAYOUT: {
      auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
      if (!layout || !layout->prc || !layout->pwpos) return FALSE;
      // A hidden header takes no height, so the caller's rectangle stays whole. With a line height
      // of 16 a visible one takes 22 pixels off the top.
      int cy = (GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) ? height(hwnd, *h) : 0;
      RECT& r = *layout->prc;
      *layout->pwpos = WINDOWPOS{hwnd, nullptr, int(r.left), int(r.top), int(r.right - r.left), cy, 0};
      r.top += cy;
      return TRUE;
    }
    case WM_SETFONT:
      h->font = HFONT(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return LRESULT(h->font);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second click is a click again
      UINT flags = 0;
      h->pressed = itemAt(*h, hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
      if (h->pressed >= 0 && (GetWindowLongA(hwnd, GWL_STYLE) & HDS_BUTTONS)) {
        // The capture brings the button's release here even when the mouse has left the header.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      } else {
        h->pressed = -1;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (h->pressed < 0) return 0;
      int was = h->pressed;
      // Cleared before the notification, so that messages the parent sends from its handler find
      // no press pending.
      h->pressed = -1;
      ReleaseCapture();
      InvalidateRect(hwnd, nullptr, TRUE);
      // Releasing over another column, or outside, cancels the click.
      if (itemAt(*h, hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, nullptr) != was) return 0;
      NMHEADERA nm{};
      nm.iItem = was;
      nm.iButton = 0;
      // Comes last because the parent may change the columns or destroy the header in its handler;
      // h is not used after it.
      notifyParent(hwnd, nm.hdr, HDN_ITEMCLICK);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      ctlFill(dc, client, GetSysColor(COLOR_BTNFACE));
      FontIn f(dc, h->font);
      int x = 0;
      for (size_t i = 0; i < h->items.size(); ++i) {
        const Column& c = h->items[i];
        RECT r{x, 0, x + c.cxy, client.bottom};
        raisedFace(dc, r);
        RECT t{r.left + 5, r.top, r.right - 5, r.bottom};
        // The text of a pressed column moves by one pixel, so that it looks pushed in.
        if (int(i) == h->pressed) OffsetRect(&t, 1, 1);
        cellText(dc, c.text, t, GetSysColor(COLOR_BTNTEXT), (c.fmt & 3) == HDF_RIGHT);
        x += c.cxy;
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
// The leading :: is needed: the plain name would find this function itself instead of the window
// procedure above.
WNDPROC headerProc() { return ::headerProc; }
}  // namespace kivo::ui
