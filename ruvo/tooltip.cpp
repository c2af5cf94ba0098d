// Tool tips: the first one shows after half a second of rest on a tool;
// moving on to the next tool within a quarter second shows its tip almost
// at once.
#include <algorithm>
#include <cstring>

#include "desktop/input.h"
#include "ruvo/app.h"
#include "ruvo/toolbar.h"
#include "ruvo/toolshared.h"

TToolTip* TToolTip::VisibleToolTip = nullptr;
int TToolTip::iToolTipVisible = 0;

using namespace toolshared;

namespace {

enum { kTimerShow = 1, kTimerRecent = 2, kTickMs = 50, kRecentMs = 250 };
enum { kFirstTicks = 10, kNextTicks = 1 };

// The monitor under the pointer: a tip stays on it.
TRect monitorAt(POINT p) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &monitor)) return TRect(monitor.rcMonitor);
  TCrtInfoDC display;
  return TRect(0, 0, display.GetCaps(HORZRES), display.GetCaps(VERTRES));
}

}  // namespace

TToolTip::TToolTip(TToolCtrl* owner, int toolId, TFont* font) : TToolTip(static_cast<TWin*>(owner), "", font) {
  if (TApp::TheApp) LoadStringA(TApp::TheApp->hInst, UINT(toolId + 2), szText, sizeof szText);
  Measure();
}

TToolTip::TToolTip(TWin* owner, const char* text, TFont* font)
    : TWin("RToolTipWin", owner, 0), size{0, 0}, iDelay(0), pFont(font), pOwner(owner) {
  szText[0] = '\0';
  wca.wc.style = 0;
  wca.wc.hbrBackground = nullptr;
  wca.dwStyle = WS_POPUP | WS_CLIPSIBLINGS;
  wca.x = wca.y = 0;
  wca.cx = wca.cy = 0;
  Create();
  SetName(text);
}

// A tip that goes while on screen leaves no dangling visible tip behind.
TToolTip::~TToolTip() {
  if (auto* tool = dynamic_cast<TToolCtrl*>(pOwner); tool && tool->pToolTip == this) tool->pToolTip = nullptr;
  if (VisibleToolTip == this) {
    VisibleToolTip = nullptr;
    if (iToolTipVisible == 2) iToolTipVisible = 1;
  }
}

void TToolTip::SetName(const char* text) {
  szText[0] = '\0';
  if (text) {
    std::strncpy(szText, text, sizeof szText - 1);
    szText[sizeof szText - 1] = '\0';
  }
  Measure();
}

void TToolTip::Measure() {
  size = SIZE{0, 0};
  if (!szText[0] || !hWnd) return;
  TWinDC dc(hWnd);
  if (pFont) dc.Select(pFont);
  TPoint extent(0, 0);
  dc.TextExtent(szText, int(std::strlen(szText)), &extent);
  size = SIZE{extent.x + 7, extent.y + 4};
}

void TToolTip::Show() {
  if (VisibleToolTip && VisibleToolTip != this) {
    ShowWindow(VisibleToolTip->hWnd, SW_HIDE);
    VisibleToolTip = nullptr;
  }
  if (!size.cx) return;
  if (iToolTipVisible) {
    iDelay = kNextTicks;
  } else {
    iDelay = kFirstTicks;
    iToolTipVisible = 1;
  }
  KillTimer(kTimerRecent);
  SetTimer(kTimerShow, kTickMs, nullptr);
}

void TToolTip::Hide() {
  if (!size.cx) return;
  iDelay = 0;
  if (iToolTipVisible == 2) {
    iToolTipVisible = 1;
    VisibleToolTip = nullptr;
  }
  KillTimer(kTimerShow);
  SetTimer(kTimerRecent, kRecentMs, nullptr);
  ShowWindow(hWnd, SW_HIDE);
}

int TToolTip::HideAny() {
  if (!VisibleToolTip) return 0;
  VisibleToolTip->Hide();
  return 1;
}

int TToolTip::Timer(int timer) {
  if (timer == kTimerShow) {
    if (iDelay > 0) {
      if (--iDelay == 0) {
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        // The pointer went on meanwhile: no tip for what it left.
        if (!pOwner || WindowFromPoint(cursor) != pOwner->hWnd) {
          Hide();
          return 1;
        }
        TRect area = monitorAt(cursor);
        int x = std::min(int(cursor.x) + 6, int(area.right) - int(size.cx));
        // Below the pointer, or above it where the monitor ends (a bar
        // along the bottom edge).
        int y = int(cursor.y) + 19;
        if (y + int(size.cy) > area.bottom) y = int(cursor.y) - 2 - int(size.cy);
        SetWindowPos(hWnd, nullptr, x, y, size.cx, size.cy,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
        iToolTipVisible = 2;
        VisibleToolTip = this;
      }
    } else if (iToolTipVisible == 2) {
      POINT cursor{0, 0};
      GetCursorPos(&cursor);
      if (!pOwner || WindowFromPoint(cursor) != pOwner->hWnd) Hide();
    }
    return 1;
  }
  if (timer == kTimerRecent) {
    KillTimer(kTimerRecent);
    // Another tip that came up meanwhile keeps its place as the tip on
    // screen.
    if (!VisibleToolTip || VisibleToolTip == this) {
      if (iToolTipVisible > 0) --iToolTipVisible;
      VisibleToolTip = nullptr;
    }
    return 1;
  }
  return 0;
}

int TToolTip::Paint() {
  TPaintDC dc(this);
  TRect r;
  ClientRect(r);
  TBrush brush(NewShell() ? GetSysColor(COLOR_INFOBK) : RGB(255, 255, 128));
  dc.Select(brush);
  dc.Rectangle(r);
  if (pFont) dc.Select(pFont);
  dc.BkMode(TRANSPARENT);
  if (NewShell()) dc.TextColor(GetSysColor(COLOR_INFOTEXT));
  dc.TextOutA(3, 2, szText);
  return 1;
}
