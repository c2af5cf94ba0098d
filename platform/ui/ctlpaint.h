// Small drawing steps shared by the common controls.
#pragma once
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/user.h"

namespace kivo::ui::ctl {

inline void fillRect(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

inline void penLine(HDC dc, int style, COLORREF color, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(style, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// A raised face with light top-left and dark bottom-right edges.
inline void raisedFace(HDC dc, const RECT& r) {
  fillRect(dc, r, GetSysColor(COLOR_BTNFACE));
  penLine(dc, PS_SOLID, GetSysColor(COLOR_BTNHIGHLIGHT), r.left, r.bottom - 1, r.left, r.top);
  penLine(dc, PS_SOLID, GetSysColor(COLOR_BTNHIGHLIGHT), r.left, r.top, r.right - 1, r.top);
  penLine(dc, PS_SOLID, GetSysColor(COLOR_BTNSHADOW), r.right - 1, r.top, r.right - 1, r.bottom - 1);
  penLine(dc, PS_SOLID, GetSysColor(COLOR_BTNSHADOW), r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1);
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

inline LRESULT notifyParent(HWND hwnd, NMHDR& hdr, UINT code) {
  hdr.hwndFrom = hwnd;
  hdr.idFrom = UINT_PTR(GetDlgCtrlID(hwnd));
  hdr.code = code;
  HWND parent = GetParent(hwnd);
  return parent ? SendMessageA(parent, WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr)) : 0;
}

}  // namespace kivo::ui::ctl
