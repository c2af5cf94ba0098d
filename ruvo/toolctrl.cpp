// The tools of a tool bar: the common press, tip and prompt behaviour, the
// bitmap button with its raised and sunken look, the button with a pull-down
// menu and the text label.
#include <algorithm>
#include <cstring>

#include "desktop/menu.h"
#include "ruvo/app.h"
#include "ruvo/prompt.h"
#include "ruvo/toolbar.h"
#include "ruvo/toolshared.h"

using namespace toolshared;

namespace {

enum { kCmdWhatsThis = 9, kMenuTimer = 3, kMenuDelayMs = 350 };
enum { kPromptTool = 7 };
// Paints the brush where a monochrome source is black and keeps the
// destination where it is white.
constexpr DWORD kRopBrushWhereBlack = 0xB8074A;

}  // namespace

// --- TToolCtrl -----------------------------------------------------------------

TToolCtrl::TToolCtrl(const char* className, TToolBar* bar, UINT type, int toolId, int x, int y)
    : TWin(className, bar, toolId), pBar(bar), pToolTip(nullptr), id(toolId), uType(type), iState(0), bEnabled(1) {
  wca.x = x, wca.y = y;
  wca.dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  wca.wc.hbrBackground = nullptr;
}

// The tip may already be gone, so its window is destroyed only while the handle still maps to this
// very tip.
TToolCtrl::~TToolCtrl() {
  if (pToolTip && IsWindow(pToolTip->hWnd) && GetWin(pToolTip->hWnd) == pToolTip) DestroyWindow(pToolTip->hWnd);
}

// The TToolBut and TToolText constructors call this last, once wca holds position and size. The
// tip follows the window and needs it. A label gets no tip, since string id + 2, the tip's source,
// is already its visible text.
int TToolCtrl::Create() {
  TFont* font = pBar ? pBar->pToolTipFont : nullptr;
  TWin::Create();
  if (hWnd && uType != kToolLabel) pToolTip = new TToolTip(this, id, font);
  return 1;
}

void TToolCtrl::Repaint() {
  Invalidate(1);
  Update();
}

void TToolCtrl::ShowFocusMark(int shown) {
  if (shown == bFocusMark) return;
  bFocusMark = shown;
  Repaint();
}

void TToolCtrl::Rename(const char* text) {
  if (pToolTip) pToolTip->SetName(text);
}

int TToolCtrl::Enable(int enable) {
  if (enable != bEnabled) {
    bEnabled = enable;
    Invalidate(1);
  }
  return enable;
}

// Bit 0 of how asks for the tip, bit 1 for the prompt. Hovering passes 3; a press passes 2, which
// hides the tip but keeps the prompt; 0 takes both away.
void TToolCtrl::Touch(UINT how) {
  if (pToolTip) {
    if (how & 1) pToolTip->Show();
    else pToolTip->Hide();
  }
  ShowPrompt(how);
}

// The bar is asked first and told whether the tool is enabled; only if it declines does string id
// go to the prompt line. Without bit 1 the line is cleared.
void TToolCtrl::ShowPrompt(UINT how) {
  TPromptWin* prompt = AppPrompt();
  if (!(how & 2)) {
    if (prompt) prompt->Prompt("", 1);
    return;
  }
  if (pBar && pBar->ShowPrompt(id, bEnabled)) return;
  if (prompt) prompt->Prompt(AppInstance(), id, kPromptTool, 1);
}

// iState goes from 0 to 1 on hover, to 3 on a press, between 3 and 2 as the held pointer crosses
// the edge, and back to 1 or 0 on release. The capture taken on the press keeps moves and the
// release coming here while the pointer is outside.
int TToolCtrl::Mouse(UINT message, TPoint p, UINT keys) {
  TRect client;
  ClientRect(client);
  switch (message) {
    case WM_MOUSEMOVE:
      if (iState == 0) {
        // Only a tool inside the active window reacts to hovering, so passing over a window in the
        // background brings up neither tip nor prompt.
        HWND active = GetActiveWindow();
        if (active && (active == hWnd || IsChild(active, hWnd))) {
          iState = 1;
          Touch(3);
          if (Flat()) Repaint();
        }
      } else if ((iState == 2 || iState == 3) && bEnabled) {
        int state = client.Contains(p) ? 3 : 2;
        if (state != iState) {
          iState = state;
          Repaint();
        }
      }
      return 1;
    case WM_LBUTTONDOWN:
      if (!bEnabled) return 1;
      // Such a tool only takes the focus: it captures nothing and iState stays as it was, so the
      // release sends no command.
      if (uType == kToolFocused) {
        SetFocus();
        return 1;
      }
      if (iState == 0 || iState == 1) {
        SetCapture(hWnd);
        Touch(2);
        iState = 3;
        Repaint();
      }
      return 1;
    case WM_LBUTTONUP: {
      if (!bEnabled || iState == 0) return 1;
      const bool inside = client.Contains(p);
      // A release counts only if the press began on this tool (state 2 or 3) and the pointer is
      // back inside. With the button pressed elsewhere and let go here, iState is 1 and nothing is
      // sent.
      bool counts = false;
      if (iState == 2 || iState == 3) {
        if (GetCapture() == hWnd) ReleaseCapture();
        counts = inside;
      }
      iState = inside ? 1 : 0;
      Repaint();
      Touch(inside ? 2 : 0);
      // Tell comes last, so the command runs with the capture released, iState settled and the
      // button already drawn as up.
      if (counts) Tell(1, (keys & MK_SHIFT) ? 1 : 0);
      return 1;
    }
    case WM_RBUTTONDOWN: return WhatsThis(p);
  }
  return 0;
}

int TToolCtrl::Other(TMsg& msg) {
  if (msg.message != kMsgPointerLeft) return 0;
  // Only the hot state ends here. A press in progress (2 or 3) keeps its state until the button is
  // released.
  if (iState == 1) iState = 0;
  if (TStatusWin::uHowPrompt == 6) {
    if (pToolTip) pToolTip->Hide();
  } else {
    Touch(0);
  }
  if (Flat()) Repaint();
  return 0;
}

// The caller destroys the menu; WhatsThis does so after tracking it.
HMENU TToolCtrl::BuildPopupMenu() {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, kCmdWhatsThis, "&What's This?");
  return m;
}

int TToolCtrl::WhatsThis(TPoint p) {
  HMENU m = BuildPopupMenu();
  if (!m) return 0;
  if (pToolTip) pToolTip->Hide();
  // TrackPopupMenu wants screen coordinates. The tool's own window owns the menu, so the choice
  // arrives in Command and the highlight in MenuSelected.
  Client2Screen(p);
  TrackPopupMenu(m, TPM_RIGHTBUTTON, p.x, p.y, 0, hWnd, nullptr);
  DestroyMenu(m);
  PromptText("");
  return 1;
}

int TToolCtrl::Command(int cmd, UINT code) {
  if (cmd == kCmdWhatsThis) {
    Help(id, 1, nullptr);
    return 1;
  }
  // Other commands go on to the main window. The comparison with this prevents endless recursion
  // should the tool itself be the main window.
  TWin* main = TApp::TheApp ? TApp::TheApp->pMainWin : nullptr;
  return main && main != this ? main->Command(cmd, code) : 0;
}

int TToolCtrl::MenuSelected(int item, UINT flags, HMENU menu) {
  if (item == kCmdWhatsThis) {
    // While the menu item is highlighted the prompt line describes the tool; WhatsThis clears it
    // when the menu closes.
    Touch(2);
    return 1;
  }
  TWin* main = TApp::TheApp ? TApp::TheApp->pMainWin : nullptr;
  return main && main != this ? main->MenuSelected(item, flags, menu) : 0;
}

// --- TToolBut ------------------------------------------------------------------

TToolBut::TToolBut(TToolBar* bar, UINT type, int toolId, int x, int y)
    : TToolCtrl("RToolButton", bar, type, toolId, x, y), bOn(0), idBitmap(toolId), pMask(nullptr), pImage(nullptr),
      pDisabled(nullptr) {
  LoadBitmaps(toolId);
  // An idle flat button paints neither frame nor fill, so the class background must supply the
  // face colour around its picture.
  wca.wc.hbrBackground = HBRUSH(uintptr_t(COLOR_BTNFACE + 1));
  TPoint size = bar ? bar->ptButSize : TPoint(0, 0);
  wca.cx = size.x, wca.cy = size.y;
  // The window exists before a derived constructor's body or members have run: in a TMenuBut,
  // hMenu is not yet set at this point.
  Create();
}

TToolBut::~TToolBut() { FreeBitmaps(); }

// Overwrites the three pointers without freeing them, so FreeBitmaps must come first when bitmaps
// are already loaded.
void TToolBut::LoadBitmaps(int bitmapId) {
  HINSTANCE instance = AppInstance();
  pMask = new TBitMap(instance, bitmapId);
  pImage = new TBitMap(instance, bitmapId + 1);
  pDisabled = new TBitMap(instance, bitmapId + 2);
}

void TToolBut::FreeBitmaps() {
  delete pMask;
  delete pImage;
  delete pDisabled;
  pMask = pImage = pDisabled = nullptr;
}

void TToolBut::SetBitmap(int bitmapId, int enabled) {
  bool changed = false;
  if (bitmapId != idBitmap) {
    FreeBitmaps();
    LoadBitmaps(bitmapId);
    idBitmap = bitmapId;
    changed = true;
  }
  if (enabled != bEnabled) {
    bEnabled = enabled;
    changed = true;
  }
  if (changed) Invalidate(1);
}

// Sets the look only and sends no command, so a program may call it while answering one.
void TToolBut::Set(int on) {
  if (on == bOn) return;
  bOn = on;
  Repaint();
}

// The new state shows at the next paint: a program that answers the
// command with Set finds the state already stored and repaints nothing.
void TToolBut::Tell(int inside, int shift) {
  if (!inside || !pBar) return;
  switch (uType) {
    case kToolPush:
    // Code 0 goes with a push. With Shift held, tool 200 sends 201 instead of 200.
    case kToolOwn: pBar->PassCmd(id + (shift ? 1 : 0), 0); break;
    case kToolToggle:
      bOn = !bOn;
      Invalidate(1);
      pBar->PassCmd(id, UINT(bOn));
      break;
    // A click on a button that is already on does nothing. Nothing here turns the other buttons of
    // a group off.
    case kToolRadio:
      if (!bOn) {
        bOn = 1;
        Invalidate(1);
        pBar->PassCmd(id, 1);
      }
      break;
  }
}

int TToolBut::Paint() {
  TPaintDC dc(this);
  Paint(dc);
  return 1;
}

// Pen a draws the left and top edges, b the right and bottom. The corners of r are themselves
// drawn, and LineTo omits its end point, hence the last line runs to left - 1 to cover the bottom
// left pixel.
void TToolBut::PaintFrame(TDC& dc, TRect r, TPen& a, TPen& b) {
  dc.Select(a);
  dc.MoveTo(r.left, r.bottom);
  dc.LineTo(r.left, r.top);
  dc.LineTo(r.right, r.top);
  dc.Select(b);
  dc.LineTo(r.right, r.bottom);
  dc.LineTo(r.left - 1, r.bottom);
}

void TToolBut::DrawPattern(TDC& dc, TRect r) {
  HBITMAP pattern = Checkerboard();
  TBrush brush(CreatePatternBrush(pattern), 1);
  TPen none(NULL_PEN);
  dc.Select(brush);
  dc.Select(none);
  // A monochrome pattern takes its two colours from the device context, so they are set before the
  // fill and restored after it.
  COLORREF bk = dc.BkColor(GetSysColor(COLOR_BTNFACE));
  COLORREF text = dc.TextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
  // A pen-less rectangle leaves out the right and bottom edge.
  dc.Rectangle(TRect(r.left, r.top, r.right + 1, r.bottom + 1));
  dc.BkColor(bk);
  dc.TextColor(text);
  // The brush keeps its own copy of the pattern, so the bitmap can go.
  DeleteObject(pattern);
}

void TToolBut::Paint(TPaintDC& dc) {
  TRect client;
  ClientRect(client);
  // PaintFrame needs the last pixel, not the one past it: a client area 24 wide gives r.right =
  // 23.
  TRect r(client.left, client.top, client.right - 1, client.bottom - 1);
  TPen frame(GetSysColor(COLOR_WINDOWFRAME), PS_SOLID, 1);
  TPen light(GetSysColor(COLOR_BTNHIGHLIGHT), PS_SOLID, 1);
  TPen face(GetSysColor(COLOR_BTNFACE), PS_SOLID, 1);
  TPen shadow(GetSysColor(COLOR_BTNSHADOW), PS_SOLID, 1);
  TRect inner(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  // Held with the pointer outside (state 2), the button looks released. Pressed wins over on, and
  // a disabled button shows neither.
  const bool pressed = bEnabled && iState == 3;
  const bool on = bEnabled && !pressed && bOn;
  // The picture sits two pixels in (three when pressed) at 96 dpi, and
  // grows with the screen's resolution.
  int offset = ScreenPixels(2) + (pressed ? 1 : 0);
  if (!Flat()) {
    if (on) DrawPattern(dc, inner);
    if (pressed || on) {
      PaintFrame(dc, r, frame, light);
      PaintFrame(dc, inner, shadow, face);
    } else {
      PaintFrame(dc, r, light, frame);
      PaintFrame(dc, inner, face, shadow);
    }
  } else if (pressed) {
    PaintFrame(dc, r, shadow, light);
  } else if (on) {
    DrawPattern(dc, TRect(client.left, client.top, client.right - 1, client.bottom - 1));
    PaintFrame(dc, r, shadow, light);
    if (iState == 1) PaintFrame(dc, inner, light, shadow);
  } else if (bEnabled && iState == 1) {
    PaintFrame(dc, r, light, shadow);
  }
  // The picture goes on after pattern and frames, which would otherwise paint over it.
  PaintBitmap(dc, TPoint(offset, offset), bEnabled);
  if (bFocusMark) {
    TRect mark(inner.left + 1, inner.top + 1, inner.right, inner.bottom);
    ::DrawFocusRect(dc.hDC, &mark);
  }
}

// The pictures are drawn for a 96-dpi screen: at a higher resolution each
// pixel becomes a block, so that they keep their share of the button.
void TToolBut::PaintBitmap(TDC& dc, TPoint at, int enabled) {
  auto scaled = [&](TBitMap* picture, DWORD rop) {
    BITMAP bm;
    if (!picture || !picture->GetObjectA(bm)) return;
    TMemDC mem(&dc, picture);
    ::StretchBlt(dc.hDC, at.x, at.y, ScreenPixels(bm.bmWidth), ScreenPixels(bm.bmHeight), mem.hDC, 0, 0, bm.bmWidth,
                 bm.bmHeight, rop);
  };
  if (enabled) {
    // The order matters: where the mask is black, SRCAND clears the pixel to 0 and SRCINVERT then
    // puts the image's colour there. Where the mask is white and the image black, the background
    // stays.
    scaled(pMask, SRCAND);
    scaled(pImage, SRCINVERT);
    return;
  }
  BITMAP bm;
  if (!pDisabled || !pDisabled->GetObjectA(bm)) return;
  TMemDC mem(&dc, pDisabled);
  // Blitting a monochrome bitmap turns its 0 bits into the text colour and its 1 bits into the
  // background colour; black and white here give the raster operation the source it expects.
  COLORREF bk = dc.BkColor(RGB(255, 255, 255));
  COLORREF text = dc.TextColor(RGB(0, 0, 0));
  auto draw = [&](int colour, int x, int y) {
    TBrush brush(GetSysColor(colour));
    dc.Select(brush);
    ::StretchBlt(dc.hDC, x, y, ScreenPixels(bm.bmWidth), ScreenPixels(bm.bmHeight), mem.hDC, 0, 0, bm.bmWidth,
                 bm.bmHeight, kRopBrushWhereBlack);
  };
  // The highlight, one pixel down and right, goes first; the shadow then covers the overlap, which
  // makes the picture look engraved.
  draw(COLOR_BTNHIGHLIGHT, at.x + 1, at.y + 1);
  draw(COLOR_BTNSHADOW, at.x, at.y);
  dc.BkColor(bk);
  dc.TextColor(text);
}

// --- TMenuBut ------------------------------------------------------------------

TMenuBut::TMenuBut(TToolBar* bar, int toolId, HMENU menu, HWND owner)
    : TToolBut(bar, kToolPush, toolId, 0, 0), hMenu(menu), hMenuOwner(owner) {}

int TMenuBut::Mouse(UINT message, TPoint p, UINT keys) {
  // A click shorter than the delay stays an ordinary push and sends its command; holding the
  // button for 350 ms opens the menu. Without menu items only the push remains.
  if (message == WM_LBUTTONDOWN && bEnabled && hMenu && GetMenuItemCount(hMenu) > 0)
    SetTimer(kMenuTimer, kMenuDelayMs, nullptr);
  else if (message == WM_LBUTTONUP)
    KillTimer(kMenuTimer);
  return TToolBut::Mouse(message, p, keys);
}

int TMenuBut::Timer(int timer) {
  if (timer != kMenuTimer) return 0;
  RunPullDownMenu();
  return 1;
}

// The press ends outside the button, so no command is sent for it.
int TMenuBut::RunPullDownMenu() {
  // The timer repeats until killed, and the menu's own message loop would let it fire again while
  // the menu is open.
  KillTimer(kMenuTimer);
  // Mouse also gives up the capture here, before the menu starts tracking the pointer.
  SendMsg(WM_LBUTTONUP, 0, MAKELPARAM(0xFFFF, 0xFFFF));
  PromptText(" ");
  TRect r;
  WindowRect(r);
  TrackPopupMenu(hMenu, TPM_LEFTBUTTON, r.left, r.bottom - 1, 0, hMenuOwner, nullptr);
  PromptText("");
  return 1;
}

// Asking for the size also moves the button to x, y.
TPoint TMenuBut::Extent(int x, int y) {
  SetPos(x, y);
  return TToolBut::Extent(x, y);
}

// --- TToolText -----------------------------------------------------------------

TToolText::TToolText(TToolBar* bar, int toolId, TFont* font, int x, int y, int width)
    : TToolCtrl("RToolButton", bar, kToolLabel, toolId, x, y), iWidth(width), pFont(font) {
  wca.cx = width;
  wca.cy = (bar ? bar->ptButSize.y : 0) + 1;
  Create();
}

int TToolText::Paint() {
  TPaintDC dc(this);
  char text[64] = "";
  LoadStringA(AppInstance(), UINT(id + 2), text, sizeof text);
  if (pFont) dc.Select(pFont);
  dc.BkMode(TRANSPARENT);
  TPoint x;
  // The height of an "X" centres the line: with buttons 22 high and text 13 high, it starts at (22
  // - 13) / 2 = 4.
  dc.TextExtent("X", 1, &x);
  int height = pBar ? pBar->ptButSize.y : 0;
  TRect client;
  ClientRect(client);
  TRect r(0, (height - x.y) / 2, client.right, client.bottom);
  dc.DrawTextA(r, text, 0, -1);
  return 1;
}
