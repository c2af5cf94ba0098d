// The screen as drawing sees it: its size, and what it needs to know of the
// windows on it, told by the window manager above it, which installs its
// answers when the library loads.
#pragma once
#include "desktop/gdi/region.h"
#include "desktop/kernel/wintypes.h"

#include <vector>

namespace kivo::ui {

// Where a window of the calling thread draws: its top-level window, the
// window's area (client or whole) as an offset on the top-level window's
// surface and a size, and the visible part of that area in its own
// coordinates.
struct DrawingArea {
  HWND top = nullptr;
  POINT origin{0, 0};
  RECT bounds{};
  Region vis;
};

struct WindowLayout {
  // The drawing area of a window; false, with the error set, for a handle
  // that is not one of the calling thread.
  bool (*drawingArea)(HWND hwnd, bool client, const char* call, DrawingArea* out) = nullptr;
  // A live window's rectangle (the screen's for a top-level window); false
  // for a handle that is none, or the desktop.
  bool (*windowRect)(HWND hwnd, RECT* rect) = nullptr;
  // The topmost shown top-level window at a screen point and its rectangle;
  // null where none is.
  HWND (*topLevelAt)(POINT p, RECT* rect) = nullptr;
};

void setWindowLayout(const WindowLayout& layout);
// Empty (no answers) until the window manager has installed it.
const WindowLayout& windowLayout();

// The screen's size and the work area on it, and its resolution in dots
// per inch: 96 unless the display says otherwise.
// The monitors, when the display has told them (else the whole screen is
// one), and which of them is the primary.
struct ScreenState {
  int cx = 1024, cy = 768;
  RECT work{0, 0, 1024, 740};
  int dpi = 96;
  std::vector<RECT> monitors;
  size_t primary = 0;
};
ScreenState& screen();

// A length given in pixels of a 96-dpi screen, at the screen's resolution:
// the fonts and metrics that the system chooses grow with it.
int atScreenDpi(int pixels);
// Sets the resolution; the stock fonts take the size it gives them.
void setScreenResolution(int dpi);

}  // namespace kivo::ui
