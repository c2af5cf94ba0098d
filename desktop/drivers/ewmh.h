// Other programs' top-level windows on the desktop, as the window manager
// lists them (the extended window manager hints): found by title, brought
// forward or closed through the manager; without a manager, the shown
// top-level windows, raised and closed directly. The display is $DISPLAY's.
#pragma once
#include <string>
#include <vector>

namespace kivo::ui {

struct DesktopWindow {
  unsigned long id = 0;  // the X window
  std::string title;     // UTF-8
  long pid = 0;          // the process that says it owns it (_NET_WM_PID), 0 when it does not say
};

// The managed windows, oldest first; without a manager the shown, titled
// top-level windows, bottom first; none without a display.
std::vector<DesktopWindow> desktopWindows();
// Asks the manager to bring the window forward (restored when minimised);
// without a manager, raises and focuses it. False when it cannot be asked.
bool activateDesktopWindow(unsigned long id);

}  // namespace kivo::ui
