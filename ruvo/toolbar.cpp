/*
 * Lays out a row or column of tools from a caller's table, passes their commands to the parent
 * window and lets the user drag the bar to another side. SetTools creates the tools and stores
 * their measured sizes in the table; Orientation and Paint later walk the same table with those
 * sizes. A drag runs from Mouse through NewBarOrient and DrawFrame to ReleaseMouseCapture, which
 * only sends the parent a command for the new side. The side rectangles must be set through
 * SetSizeRect, in the parent's client coordinates, before a drag can show useful places.
 */
#include "ruvo/toolbar.h"

#include <cstdlib>

#include "desktop/input.h"
#include "desktop/menu.h"
#include "ruvo/app.h"
#include "ruvo/prompt.h"
#include "ruvo/toolshared.h"

// Command ids indexed by side. A drop after dragging and a choice in the popup menu send the same
// id, so the parent needs one handler for both.
int TToolBar::Orient2ID[4] = {60, 61, 62, 63};

using namespace toolshared;

namespace {

// These values index pOffsets, pZoomOffsets, pSizeRects and Orient2ID, so their order must match
// those tables.
enum { kSideTop = 0, kSideLeft = 1, kSideBottom = 2, kSideRight = 3 };

}  // namespace

// --- Construction --------------------------------------------------------------

TToolBar::TToolBar(TWin* parent, TPoint buttonSize, UINT orient)
    : TWin("RButBarWin", parent, 0), ptDown(0, 0), pParent(parent), pTools(nullptr), uOrient(0), iTools(0),
      pToolTipFont(nullptr), pTextFont(nullptr), ptOffset(0, 0), pOffsets(new TPoint[4]),
      pZoomOffsets(new TPoint[4]), pSizeRects(new TRect[4]),
      ptButSize(ScreenPixels(buttonSize.x), ScreenPixels(buttonSize.y)), bDragging(0), bLeftDown(0),
      uDragOrient(0), uMoveSides(0), bFlatStyle(0) {
  int d = GetSystemMetrics(SM_CXDOUBLECLK);
  // The same distance serves both axes: the mouse must move further than this from the press
  // before a drag begins.
  ptDragMin = TPoint(d, d);
  for (int i = 0; i < 4; ++i) pSizeRects[i] = TRect(0, 0, 0, 0);
  // Must come before Orientation, which reads the offsets. No table is set yet, so Orientation
  // only records the side and the starting offset here.
  InitOffsets();
  Orientation(orient);
  wca.wc.style = 0;
  // Windows takes a system colour index plus one as a class brush.
  wca.wc.hbrBackground = HBRUSH(uintptr_t(COLOR_BTNFACE + 1));
  wca.dwStyle = WS_CHILD | WS_VISIBLE;
  wca.x = 0, wca.y = 0;
  wca.cx = 0, wca.cy = ptButSize.y + 1;
  Create();
}

TToolBar::~TToolBar() {
  delete[] pOffsets;
  delete[] pZoomOffsets;
  delete[] pSizeRects;
}

// Fills the gap before the first tool for each side, in the order top, left, bottom, right. Large
// fonts add to the vertical gap of the horizontal bars only, and the older shell uses the same
// gaps whether or not the frame is zoomed.
void TToolBar::InitOffsets() {
  const int l = LargeFonts();
  if (NewShell()) {
    const TPoint normal[4] = {{2, 4 + l}, {1, 4}, {2, 2 + l}, {3, 4}};
    const TPoint zoomed[4] = {{4, 4 + l}, {2, 4}, {4, 2 + l}, {2, 4}};
    for (int i = 0; i < 4; ++i) pOffsets[i] = normal[i], pZoomOffsets[i] = zoomed[i];
  } else {
    const TPoint older[4] = {{5, 4 + l}, {4, 4}, {4, 5 + l}, {5, 4}};
    for (int i = 0; i < 4; ++i) pOffsets[i] = pZoomOffsets[i] = older[i];
  }
  // The gaps grow with the screen's resolution, as the buttons do.
  for (int i = 0; i < 4; ++i) {
    pOffsets[i] = TPoint(ScreenPixels(pOffsets[i].x), ScreenPixels(pOffsets[i].y));
    pZoomOffsets[i] = TPoint(ScreenPixels(pZoomOffsets[i].x), ScreenPixels(pZoomOffsets[i].y));
  }
}

// The mask keeps the index within the four entries.
TPoint TToolBar::GetOffset(int zoomed) const { return (zoomed ? pZoomOffsets : pOffsets)[uOrient & 3]; }

int TToolBar::FrameZoomed() { return pParent && pParent->hWnd && ::IsZoomed(pParent->hWnd); }

TRect& TToolBar::SetSizeRect(UINT side, TRect& r) { return pSizeRects[side & 3] = r; }

// Takes a position and a size but stores edges: x 10 and w 30 give a right edge of 40.
TRect& TToolBar::SetSizeRect(UINT side, int x, int y, int w, int h) {
  return pSizeRects[side & 3] = TRect(x, y, x + w, y + h);
}

// --- Tools ---------------------------------------------------------------------

// The tools of the previous table go first; a row whose tool is gone is
// emptied, so a table set again never hands out a dead tool.
void TToolBar::SetTools(TToolMap* rows, int n) {
  for (int i = 0; pTools && i < iTools; ++i) {
    TToolMap& row = pTools[i];
    if (!row.ctrl) continue;
    HWND tool = row.ctrl->hWnd;
    // Cleared before the close message goes out, so nothing that runs during the close can reach
    // the tool through the table.
    row.ctrl = nullptr;
    if (IsWindow(tool)) SendMessageA(tool, WM_CLOSE, 0, 0);
  }
  pTools = rows;
  iTools = rows ? n : 0;
  ptOffset = GetOffset(FrameZoomed());
  int x = ptOffset.x, y = ptOffset.y;
  for (int i = 0; i < iTools; ++i) {
    TToolMap& row = rows[i];
    TPoint extent(row.width, row.height);
    switch (row.type) {
      case kToolPush:
      case kToolToggle:
      case kToolRadio:
        // A button is created only where the row has none, then asked for its size.
        if (!row.ctrl) row.ctrl = new TToolBut(this, row.type, row.id, x, y);
        extent = row.ctrl->Extent(x, y);
        break;
      case kToolOwn:
      case kToolFocused:
        // The caller supplies these controls. Without one, the row keeps the width and height from
        // the table and simply takes up space.
        if (row.ctrl) extent = row.ctrl->Extent(x, y);
        break;
      case kToolLabel: row.ctrl = new TToolText(this, row.id, pTextFont, x, y, row.width); break;
    }
    // The measured size replaces the one in the table, because Orientation and Paint compute
    // positions from it.
    row.width = extent.x, row.height = extent.y;
    if (Horizontal()) x += row.width;
    else y += row.height;
  }
}

// Moves the existing tools to the layout for the given side, using the sizes SetTools stored. It
// does not move the bar's own window; that is left to the caller.
UINT TToolBar::Orientation(UINT side) {
  uOrient = side & 3;
  ptOffset = GetOffset(FrameZoomed());
  int x = ptOffset.x, y = ptOffset.y;
  for (int i = 0; pTools && i < iTools; ++i) {
    TToolMap& row = pTools[i];
    if (row.ctrl && row.ctrl->hWnd) SetWindowPos(row.ctrl->hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (Horizontal()) x += row.width;
    else y += row.height;
  }
  return uOrient;
}

// Yields null both when no window has this id and when the window is not a tool, so Enable and Set
// do nothing then and Get returns 0.
TToolCtrl* TToolBar::Tool(int id) { return dynamic_cast<TToolCtrl*>(GetWin(GetDlgItem(hWnd, id))); }

void TToolBar::Enable(int id, int enable) {
  if (TToolCtrl* t = Tool(id)) t->Enable(enable);
}

void TToolBar::Set(int id, int on) {
  if (TToolCtrl* t = Tool(id)) t->Set(on);
}

int TToolBar::Get(int id) {
  TToolCtrl* t = Tool(id);
  return t ? t->Get() : 0;
}

LRESULT TToolBar::PassCmd(int id, UINT code) const {
  // With lParam 0 and code 0 this looks to the parent just like a menu command.
  return pParent ? SendMessageA(pParent->hWnd, WM_COMMAND, MAKEWPARAM(id, code), 0) : 0;
}

// --- Moving the bar ------------------------------------------------------------

TRect TToolBar::SideOnScreen(UINT side) {
  TRect r = pSizeRects[side & 3];
  if (pParent) pParent->Client2Screen(r);
  return r;
}

TRect TToolBar::DragArea() {
  // Spans from the top place's upper left corner to the bottom place's lower right corner, so it
  // covers the whole area in which the bar can dock.
  TRect a(pSizeRects[kSideTop].Org(), pSizeRects[kSideBottom].End());
  if (pParent) pParent->Client2Screen(a);
  return a;
}

int TToolBar::Mouse(UINT message, TPoint p, UINT keys) {
  // With no movable sides, dragging and the popup menu are both off.
  if (!uMoveSides) return 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      ptDown = p;
      bLeftDown = 1;
      return 0;
    case WM_MOUSEMOVE:
      if (bDragging) {
        UINT side = NewBarOrient(p);
        if (side != uDragOrient) {
          // The first call erases the old frame and the second draws the new one. uDragOrient must
          // name the side whose frame is on screen, or the erase would leave a stray frame.
          DrawFrame(uDragOrient);
          DrawFrame(side);
        }
        uDragOrient = side;
        return 1;
      }
      // The mouse is not captured before the drag, so a release outside the bar may go unseen and
      // leave bLeftDown set; testing the button state as well prevents a drag with no button held.
      if (bLeftDown && (keys & MK_LBUTTON) &&
          (std::abs(p.x - ptDown.x) > ptDragMin.x || std::abs(p.y - ptDown.y) > ptDragMin.y)) {
        TRect area = DragArea();
        ClipCursor(&area);
        SetCapture(hWnd);
        uDragOrient = NewBarOrient(p);
        DrawFrame(uDragOrient);
        bDragging = 1;
        MouseCaptured(1);
        return 1;
      }
      return 0;
    case WM_LBUTTONUP:
      if (bDragging) ReleaseMouseCapture(1);
      bLeftDown = 0;
      return 1;
    case WM_RBUTTONDOWN: return RunPopupMenu(p);
  }
  return 0;
}

int TToolBar::Other(TMsg& msg) {
  // Another window took the capture in mid-drag, so the drag is dropped without a command.
  if (msg.message == WM_CAPTURECHANGED && bDragging) ReleaseMouseCapture(0);
  return 0;
}

// Ends a drag; a lost capture (apply 0) leaves the new holder's capture
// alone and sends nothing.
void TToolBar::ReleaseMouseCapture(int apply) {
  // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED back to this window. With
  // bDragging still set, Other would end the drag a second time and invert the frame once more.
  bDragging = 0;
  bLeftDown = 0;
  ClipCursor(nullptr);
  if (GetCapture() == hWnd) ReleaseCapture();
  MouseCaptured(0);
  // Erases the last frame, which is still on screen.
  DrawFrame(uDragOrient);
  if (apply && uDragOrient != uOrient) PassCmd(Orient2ID[uDragOrient & 3], 0);
}

// Picks the side for a point in the bar's client coordinates. uMoveSides 1 allows top and bottom,
// 2 left and right, 3 all four.
UINT TToolBar::NewBarOrient(TPoint p) {
  Client2Screen(p);
  TRect a = DragArea();
  const long w = a.Width(), h = a.Height();
  switch (uMoveSides) {
    case 1: return p.y < a.top + (h >> 1) ? kSideTop : kSideBottom;
    case 2: return p.x < a.left + (w >> 1) ? kSideLeft : kSideRight;
    case 3: {
      if (w <= 0 || h <= 0) return uOrient;  // no places set: stay
      // The area's two diagonals split it into four triangles, one for each side. In an area of
      // 300 by 200 at the origin, the point (280, 100) is above the falling diagonal (y 186) but
      // below the rising one (y 13), so it gives the right side.
      bool aboveFalling = p.y < a.top + (p.x - a.left) * h / w;
      bool aboveRising = p.y < a.top - (p.x - a.right) * h / w;
      if (aboveFalling && aboveRising) return kSideTop;
      if (aboveFalling) return kSideRight;
      if (aboveRising) return kSideLeft;
      return kSideBottom;
    }
  }
  return kSideTop;
}

// Drawn with an inverting pattern: drawing it twice restores the screen.
void TToolBar::DrawFrame(UINT side) {
  TRect r = SideOnScreen(side);
  // A device context for the whole screen, since the frame lies outside the bar's own window.
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return;
  HBITMAP pattern = Checkerboard();
  HBRUSH brush = CreatePatternBrush(pattern);
  HGDIOBJ old = SelectObject(dc, brush);
  const int w = r.Width(), h = r.Height();
  // The four strips run round the frame, each leaving one corner to its neighbour. Were two to
  // overlap, the corner would be inverted twice and vanish.
  PatBlt(dc, r.left, r.top, w - 4, 4, PATINVERT);
  PatBlt(dc, r.right - 4, r.top, 4, h - 4, PATINVERT);
  PatBlt(dc, r.left + 4, r.bottom - 4, w - 4, 4, PATINVERT);
  PatBlt(dc, r.left, r.top + 4, 4, h - 4, PATINVERT);
  // The brush must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(pattern);
  DeleteDC(dc);
}

HMENU TToolBar::BuildPopupMenu() {
  if (!uMoveSides) return nullptr;
  HMENU m = CreatePopupMenu();
  auto item = [&](UINT side, const char* text) {
    UINT check = side == uOrient ? MF_CHECKED : MF_UNCHECKED;
    AppendMenuA(m, MF_STRING | check, UINT_PTR(Orient2ID[side]), text);
  };
  // Bit 1 stands for the top and bottom pair, bit 2 for the left and right pair, as in
  // NewBarOrient.
  if (uMoveSides & 1) item(kSideTop, "&Top");
  if (uMoveSides & 2) item(kSideLeft, "&Left");
  if (uMoveSides & 1) item(kSideBottom, "&Bottom");
  if (uMoveSides & 2) item(kSideRight, "&Right");
  return m;
}

int TToolBar::RunPopupMenu(TPoint p) {
  PromptText(" ");
  if (HMENU m = BuildPopupMenu()) {
    Client2Screen(p);
    // Returns only once the menu has closed, so it can be destroyed right after. The chosen id
    // goes to the parent as WM_COMMAND.
    TrackPopupMenu(m, TPM_RIGHTBUTTON, p.x, p.y, 0, pParent ? pParent->hWnd : hWnd, nullptr);
    DestroyMenu(m);
  }
  PromptText("");
  return 1;
}

// --- Painting ------------------------------------------------------------------

int TToolBar::Paint() {
  TPaintDC dc(this);
  return 1;
}

void TToolBar::Paint(TPaintDC& dc) {
  TRect r;
  ClientRect(r);
  TPen highlight(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  auto hline = [&](TPen& pen, int y) {
    dc.Select(pen);
    dc.Line(TPoint(r.left, y), TPoint(r.right, y));
  };
  auto vline = [&](TPen& pen, int x) {
    dc.Select(pen);
    dc.Line(TPoint(x, r.top), TPoint(x, r.bottom));
  };
  if (NewShell()) {
    // The two-pixel groove lies on the lower edge for a bottom bar and on the upper edge for every
    // other side.
    int y = uOrient == kSideBottom ? r.bottom - 2 : r.top;
    hline(shadow, y);
    hline(highlight, y + 1);
    if (!bFlatStyle) return;
    // Walks the rows as SetTools placed them, adding up sizes to find each gap.
    int pos = Horizontal() ? ptOffset.x : ptOffset.y;
    for (int i = 0; pTools && i < iTools; ++i) {
      const TToolMap& row = pTools[i];
      if (row.type == kToolGap) {
        if (Horizontal()) {
          // The groove is centred in the gap: at pos 10 with width 8, the shadow is at x 13 and
          // the highlight at 14.
          int x = pos + row.width / 2 - 1;
          dc.Select(shadow);
          dc.Line(TPoint(x, r.top + 1), TPoint(x, r.bottom - 1));
          dc.Select(highlight);
          dc.Line(TPoint(x + 1, r.top + 1), TPoint(x + 1, r.bottom - 1));
        } else {
          int y = pos + row.height / 2;
          dc.Select(shadow);
          dc.Line(TPoint(r.left, y), TPoint(r.right, y));
          dc.Select(highlight);
          dc.Line(TPoint(r.left, y + 1), TPoint(r.right, y + 1));
        }
      }
      pos += Horizontal() ? row.width : row.height;
    }
    return;
  }
  TPen frame(GetSysColor(COLOR_WINDOWFRAME), PS_SOLID, 1);
  if (Horizontal()) {
    bool top = uOrient == kSideTop;
    // The dark frame line goes on the edge facing away from the docked side: the lower edge of a
    // top bar, the upper edge of a bottom bar, where the highlight moves one pixel in to make
    // room.
    hline(highlight, top ? r.top : r.top + 1);
    hline(frame, top ? r.bottom - 1 : r.top);
    hline(shadow, top ? r.bottom - 2 : r.bottom - 1);
  } else {
    bool left = uOrient == kSideLeft;
    vline(highlight, left ? r.left : r.left + 1);
    vline(frame, left ? r.right - 1 : r.left);
    vline(shadow, left ? r.right - 2 : r.right - 1);
  }
}
