// Drawing shared by the system controls: lines, fills, raised and sunken
// boxes in the system colours.
#pragma once
#include "desktop/kernel/wintypes.h"

#include <string>

namespace kivo::ui {

// One pixel wide; style a pen style (PS_DOT for the tree's lines).
void ctlLine(HDC dc, COLORREF color, int x1, int y1, int x2, int y2, int style = PS_SOLID);
void ctlFill(HDC dc, const RECT& r, COLORREF color);
// A raised box (sunken: the light and dark edges swapped).
void ctlBevel(HDC dc, RECT r, bool sunken);
// The two-pixel sunken edge of edit fields and lists.
void ctlSunkenEdge(HDC dc, RECT r);
// The frame a control's style asks for (WS_BORDER, WS_EX_CLIENTEDGE),
// drawn around its client area through a window DC.
void ctlFrame(HWND control);
// A solid triangle pointing up, down, left or right (0-3) centred in r.
void ctlArrow(HDC dc, const RECT& r, int direction, COLORREF color);
// The brush a parent answers to a WM_CTLCOLOR* message of the control,
// or the system colour's own when it answers none.
HBRUSH ctlColor(HWND control, HDC dc, UINT message, int fallbackColor);

// A window's own bar (SB_VERT, SB_HORZ) over count rows or pixels, page of
// them in view from pos: shown only while the count exceeds the page.
void setScrollShown(HWND hwnd, int bar, int count, int page, int pos);

// UTF-8 steps: the start of the character after or before byte i.
size_t utf8Next(const std::string& s, size_t i);
size_t utf8Prev(const std::string& s, size_t i);

}  // namespace kivo::ui
