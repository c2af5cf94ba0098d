#include "launcher/splash.h"

#include <algorithm>
#include <cstring>

#include "base/util/version.h"
#include "desktop/input.h"
#include "launcher/appsetup.h"
#include "ruvo/app.h"
#include "ruvo/dc.h"

namespace {

TInitWin* splashWindow = nullptr;
TInitWin* logoWindow = nullptr;
constexpr int kButtonRow = 40;
constexpr int kOkWidth = 80, kOkHeight = 24;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

// Where the text starts: the picture keeps its lower part plain for it.
constexpr int kTextTop = 112;

}  // namespace

TInitWin* SplashWindow() { return splashWindow; }

std::string VersionText(int splash) {
  std::string text;
  if (splash) text = "     Loading libraries...\n\n\n";
  text += std::string("Version ") + kivo::kReleaseCode + "  |  " + __DATE__ + "  |  " + kivo::kProductNumber + "\n";
  text += "Kivo documentation libraries";
  return text;
}

TInitWin::TInitWin(TWin* parent, int splash) : TWin("KivoLogoWin", parent, 0), bSplash(splash), bitmap(kSplashBitmap) {
  wca.wc.hbrBackground = CreateSolidBrush(kLightGrey);
  wca.wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  wca.dwStyle = WS_POPUP | WS_VISIBLE;
  // The splash is no task of its own: task bars leave it out. Nor does it
  // take the keyboard from the window the user types in.
  if (splash) wca.dwExStyle |= WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  // A logo window belongs to the About page but is not inside it.
  wca.hParent = parent ? parent->hWnd : nullptr;
  sText = VersionText(splash);
  static std::string title = std::string("KIVO ") + kivo::kReleaseCode;
  wca.pszTitle = title.c_str();
  TPoint size = Picture();
  if (!splash) size.y += ScreenPixels(kButtonRow);
  wca.cx = size.x;
  wca.cy = size.y;
  // Centred on the primary monitor, not across the seam of two.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcWork;
  wca.x = area.left + (area.right - area.left - size.x) / 2;
  wca.y = area.top + (area.bottom - area.top - size.y) / 2;
}

TInitWin::~TInitWin() {
  if (splashWindow == this) splashWindow = nullptr;
  if (logoWindow == this) logoWindow = nullptr;
  if (bSplash && hWnd) ShowCursor(FALSE);
}

// The picture is drawn for a 96-dpi screen; it grows with the screen's
// resolution, as the text on it does.
TPoint TInitWin::Picture() const {
  BITMAP bm{};
  if (!bitmap.GetHandle() || !bitmap.GetObjectA(bm)) return TPoint(ScreenPixels(360), ScreenPixels(200));
  return TPoint(ScreenPixels(bm.bmWidth), ScreenPixels(bm.bmHeight));
}

int TInitWin::Create() {
  if (!TWin::Create()) return 0;
  // The splash draws (and makes its fonts) from the message loop, which
  // takes the start's first command before any paint: the servers' start
  // need not wait for its picture and text.
  if (!bSplash) {
    TWinDC dc(this);
    CreateAppFonts(dc, 0xF00, lf);
  }
  // The pointer is put in the middle of the screen in our books only: the
  // display's real pointer is never moved, nor grabbed.
  SetCursorPos(wca.x + wca.cx / 2, wca.y + wca.cy / 2);
  SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  if (bSplash) {
    // No capture: a click on the bar (its Close) goes to the bar.
    ShowCursor(TRUE);
  } else {
    TRect client;
    ClientRect(client);
    auto* ok = new TAboutButton(this, IDOK);
    TWin::wca.pszTitle = "OK";
    TWin::wca.x = (client.Width() - ScreenPixels(kOkWidth)) / 2;
    TWin::wca.y = Picture().y + ScreenPixels(kButtonRow - kOkHeight) / 2;
    TWin::wca.cx = ScreenPixels(kOkWidth);
    TWin::wca.cy = ScreenPixels(kOkHeight);
    if (!ok->Create()) delete ok;
    else ok->SetFocus();
    Update();
  }
  return 1;
}

int TInitWin::Closed() {
  DestroyWindow(hWnd);
  return 1;
}

int TInitWin::Key(TMsg& msg) {
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
    PostMsg(WM_CLOSE, 0, 0);
    return 1;
  }
  return 0;
}

int TInitWin::IntoFocus(TWin*) {
  if (HWND ok = GetDlgItem(hWnd, IDOK)) ::SetFocus(ok);
  return 1;
}

// A click inside (pressed and released there) closes it.
int TInitWin::Mouse(UINT message, TPoint point, UINT) {
  TRect client;
  ClientRect(client);
  bool inside = PtInRect(&client, point);
  if (message == WM_LBUTTONDOWN) bPressed = inside;
  if (message == WM_LBUTTONUP && bPressed && inside) {
    bPressed = 0;
    PostMsg(WM_CLOSE, 0, 0);
  }
  return 1;
}

// The pointer went on to another window (the mouse hook tells).
int TInitWin::Other(TMsg& msg) {
  if (msg.message == kMsgPointerLeft && !bSplash && HWND(msg.wParam) != hWnd && !IsChild(hWnd, HWND(msg.wParam))) {
    PostMsg(WM_CLOSE, 0, 0);
    return 1;
  }
  return 0;
}

int TInitWin::Command(int id, UINT) {
  if (id == IDOK || id == IDCANCEL) {
    PostMsg(WM_CLOSE, 0, 0);
    return 1;
  }
  return 0;
}

int TInitWin::Paint() {
  TPaintDC dc(this);
  if (bSplash && !bFontsMade) {
    CreateAppFonts(dc, 0xF00, lf);
    bFontsMade = 1;
  }
  TPoint size = Picture();
  BITMAP bm{};
  if (bitmap.GetHandle() && bitmap.GetObjectA(bm)) {
    TMemDC picture(&dc, const_cast<TBitMap*>(&bitmap));
    ::StretchBlt(dc.hDC, 0, 0, size.x, size.y, picture.hDC, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  }
  if (appFonts.app) dc.Select(appFonts.app);
  dc.BkMode(TRANSPARENT);
  int line = appFonts.charHeight > 0 ? appFonts.charHeight + ScreenPixels(2) : ScreenPixels(16);
  int y = ScreenPixels(kTextTop);
  const int left = ScreenPixels(20), shadow = std::max(1, ScreenPixels(1));
  size_t start = 0;
  for (int n = 0; start <= sText.size(); ++n) {
    size_t end = sText.find('\n', start);
    if (end == std::string::npos) end = sText.size();
    std::string text = sText.substr(start, end - start);
    bool loading = bSplash && n == 0;
    if (!text.empty()) {
      // White with a black (or, for the loading line, grey) shadow.
      dc.TextColor(loading ? RGB(128, 128, 128) : RGB(0, 0, 0));
      dc.TextOutA(left + shadow, y + shadow, text.c_str(), int(text.size()));
      dc.TextColor(RGB(255, 255, 255));
      dc.TextOutA(left, y, text.c_str(), int(text.size()));
    }
    y += line;
    start = end + 1;
  }
  return 1;
}

TAboutButton::~TAboutButton() {}

int TAboutButton::Key(TMsg& msg) {
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
    if (HWND parent = ::GetParent(hWnd)) PostMessageA(parent, WM_CLOSE, 0, 0);
    return 1;
  }
  return 0;
}

void ShowSplash() {
  if (splashWindow) return;
  auto* win = new TInitWin(nullptr, 1);
  if (!win->Create()) {
    delete win;
    return;
  }
  splashWindow = win;
}

void ShowLogoWin(TWin* aboutPage) {
  if (logoWindow) return;
  auto* win = new TInitWin(aboutPage, 0);
  if (!win->Create()) {
    delete win;
    return;
  }
  logoWindow = win;
}

void CloseSplash() {
  if (!splashWindow) return;
  HWND splash = splashWindow->hWnd;
  DestroyWindow(splash);
}
