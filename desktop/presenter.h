// The presenter shows the top-level windows somewhere and brings input
// back: headless (a screen in memory only) or an X display. Child windows
// are never its business: they are records painted into their top-level
// window's surface.
//
// The presenter follows the window manager by reconciling: at every pump it
// compares the top-level windows of its thread with what it shows (created,
// moved, shown, titled, destroyed) and presents what was drawn since.
#pragma once
#include <memory>
#include <string>

#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual const char* name() const = 0;
  // The descriptor the message loop waits on besides its queue; -1: none.
  virtual int descriptor() const { return -1; }
  // Events already read from the descriptor and not yet pumped: the loop
  // must not wait on the descriptor for them.
  virtual bool queued() const { return false; }
  // Brings the shown windows up to date with the window records, presents
  // what was drawn and turns waiting events into messages. Window thread
  // only.
  virtual void pump() {}
  virtual void bell() {}
  virtual void flash(HWND, bool) {}
  // Text on the system clipboard; false when none can be had.
  virtual bool setClipboardText(const std::string&) { return false; }
  virtual bool clipboardText(std::string*) { return false; }
  // True while another program holds the system clipboard: what the
  // process keeps of its own is stale then.
  virtual bool foreignClipboard() { return false; }
  // The pointer's shape over the program's windows (null: none); hidden
  // while the display count is below 0.
  virtual void setCursor(HCURSOR, bool) {}
  // An icon in the desktop's system tray: clicks on it are posted to the
  // owner as the callback message (wParam the id, lParam the mouse
  // message). False when there is no tray. A change keeps the docked icon.
  virtual bool trayIcon(HWND, UINT, UINT, HICON, const std::string&, bool) { return false; }
  virtual bool removeTrayIcon(HWND, UINT) { return false; }
  // Brings a shown top-level window to the front with the keyboard focus,
  // asked of the desktop's window manager. (A window that shows as the
  // active one is brought forward so without being asked.)
  virtual void foreground(HWND) {}
  // Brings a shown top-level window above the others on the screen,
  // without the keyboard (SetWindowPos to HWND_TOP).
  virtual void raise(HWND) {}
  // Hands a press on a window's frame (at a point on the screen) to the
  // window manager, which moves the window (HTCAPTION) or sizes it by that
  // border (HTLEFT to HTBOTTOMRIGHT) while the button is held. False when
  // none can.
  virtual bool moveResize(HWND, int, POINT) { return false; }
  // Reserves the strip of the screen that the window covers along an edge
  // (ABE_TOP or ABE_BOTTOM; anything else: none), so that other windows,
  // placed or maximised, leave it free. It follows the window's moves.
  virtual void reserveEdge(HWND, UINT) {}
};

// The presenter in use, chosen on first use by the drivers (see
// desktop/drivers/presenters.h).
Presenter& presenter();
// Installs a presenter (null: headless); the previous one is destroyed.
void setPresenter(std::unique_ptr<Presenter> p);

// The presenters live in the drivers, above this layer: they hand it the
// function that makes one (headless true: the one that shows nothing; false:
// the one the environment asks for) when their library loads.
using PresenterChooser = std::unique_ptr<Presenter> (*)(bool headless);
void setPresenterChooser(PresenterChooser choose);

// Called by the message loop: runs the presenter's pump on the thread that
// owns it (the first thread that pumps); other threads are left alone.
void pumpPresenter();
int presenterDescriptor();
bool presenterQueued();

}  // namespace kivo::ui
