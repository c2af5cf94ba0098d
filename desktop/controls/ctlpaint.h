// Small drawing steps shared by the common controls.
#pragma once
#include <string>

#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/gdi/gdi.h"
#include "desktop/user.h"

namespace kivo::ui::ctl {

// A raised face with light top-left and dark bottom-right edges.
inline void raisedFace(HDC dc, const RECT& r) {
  ctlFill(dc, r, GetSysColor(COLOR_BTNFACE));
  ctlBevel(dc, r, false);
}

// Text cut at the right edge of r, vertically centred, transparent.
inline void cellText(HDC dc, const std::string& text, RECT r, COLORREF color, bool right = false) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  DrawTextA(dc, text.c_str(), int(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | (right ? DT_RIGHT : DT_LEFT));
}

// The control's font selected into a DC for the lifetime of the object.
class FontIn {
 public:
  FontIn(HDC dc, HFONT font) : dc_(dc), old_(font ? SelectObject(dc, font) : nullptr) {}
  ~FontIn() {
    if (old_) SelectObject(dc_, old_);
  }
  FontIn(const FontIn&) = delete;
  FontIn& operator=(const FontIn&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Height of a text line in a font (the system font when null).
inline int lineHeight(HWND hwnd, HFONT font) {
  HDC dc = GetDC(hwnd);
  int h = 16;
  if (dc) {
    FontIn f(dc, font);
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc, &tm)) h = tm.tmHeight;
    ReleaseDC(hwnd, dc);
  }
  return h;
}

// The first row a WM_VSCROLL asks for, from the first row shown, the rows a
// page holds and the count of rows (the caller keeps it in range).
inline int scrolledTop(WPARAM wParam, int top, int page, int rows) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP: return top - 1;
    case SB_LINEDOWN: return top + 1;
    case SB_PAGEUP: return top - page;
    case SB_PAGEDOWN: return top + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return short(HIWORD(wParam));
    case SB_TOP: return 0;
    case SB_BOTTOM: return rows;
  }
  return top;
}

inline LRESULT notifyParent(HWND hwnd, NMHDR& hdr, UINT code) {
  hdr.hwndFrom = hwnd;
  hdr.idFrom = UINT_PTR(GetDlgCtrlID(hwnd));
  hdr.code = code;
  HWND parent = GetParent(hwnd);
  return parent ? SendMessageA(parent, WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr)) : 0;
}

}  // namespace kivo::ui::ctl
