// The caret: one per thread, drawn by inverting its rectangle in the
// owner's client area, blinking on a timer of the owner window.
#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Setting a timer again with the same window and id replaces the running one, so this one id
// serves both to start the blink and to restart it.
constexpr UINT_PTR kBlinkTimer = 0xCA7E;  // the owner's timer id reserved for the blink

// Because drawing is an inversion, on must match the screen: a second invert at the same place and
// size takes the caret off again. Code that moves, hides or destroys a drawn caret therefore
// inverts first and changes the state afterwards.
struct Caret {
  HWND hwnd = nullptr;
  HBITMAP shape = nullptr;  // null: solid, (HBITMAP)1: gray, else the bitmap
  int width = 0, height = 0;
  POINT pos{0, 0};
  int hidden = 1;     // a new caret is hidden until ShowCaret
  bool on = false;    // drawn now
  bool paused = false;  // taken off while its window paints
};

thread_local Caret caret;
// One value for the carets of all threads, while caret itself is per thread.
UINT blinkTime = 530;

void invert() {
  HDC dc = GetDC(caret.hwnd);
  if (!dc) return;
  if (caret.shape && caret.shape != HBITMAP(uintptr_t(1))) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, caret.shape);
    BitBlt(dc, caret.pos.x, caret.pos.y, caret.width, caret.height, mem, 0, 0, SRCINVERT);
    SelectObject(mem, old);
    DeleteDC(mem);
  } else if (caret.shape) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(GRAY_BRUSH));
    PatBlt(dc, caret.pos.x, caret.pos.y, caret.width, caret.height, PATINVERT);
    SelectObject(dc, old);
  } else {
    PatBlt(dc, caret.pos.x, caret.pos.y, caret.width, caret.height, DSTINVERT);
  }
  ReleaseDC(caret.hwnd, dc);
  caret.on = !caret.on;
}

void blink(HWND, UINT, UINT_PTR, DWORD) {
  if (caret.hwnd && !caret.hidden && !caret.paused) invert();
}

void restartBlink() {
  if (caret.hwnd) SetTimer(caret.hwnd, kBlinkTimer, blinkTime, blink);
}

// A null hwnd stands for whatever caret this thread has.
bool owns(HWND hwnd) { return caret.hwnd && (!hwnd || hwnd == caret.hwnd); }

}  // namespace

namespace kivo::ui {
// Until caretAfterPaint clears paused, the other calls only update the state and leave the drawing
// alone, so no inversion lands in a half-painted window.
void caretBeforePaint(HWND hwnd) {
  if (caret.hwnd != hwnd || caret.paused) return;
  if (caret.on) invert();
  caret.paused = true;
}

void caretAfterPaint(HWND hwnd) {
  if (caret.hwnd != hwnd || !caret.paused) return;
  caret.paused = false;
  if (!caret.hidden) invert();
}
}  // namespace kivo::ui

BOOL CreateCaret(HWND hwnd, HBITMAP shape, int width, int height) {
  if (!ownWindow(hwnd, "CreateCaret")) return FALSE;
  // This erases the old caret and stops its timer while its state is still known. A bad bitmap
  // below then leaves the thread with no caret.
  DestroyCaret();
  caret = Caret{};
  caret.hwnd = hwnd;
  caret.shape = shape;
  if (shape && shape != HBITMAP(uintptr_t(1))) {
    BITMAP bm{};
    if (!GetObjectA(shape, sizeof bm, &bm)) {
      caret = Caret{};
      return FALSE;
    }
    width = bm.bmWidth, height = bm.bmHeight;
  }
  caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  caret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  return TRUE;
}

BOOL DestroyCaret() {
  if (!caret.hwnd) return FALSE;
  if (caret.on && !caret.paused) invert();
  KillTimer(caret.hwnd, kBlinkTimer);
  caret = Caret{};
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  if (!owns(hwnd)) return FALSE;
  if (caret.on && !caret.paused) invert();
  // Hides add up: after two on a shown caret, ShowCaret must be called twice before it is drawn
  // again.
  ++caret.hidden;
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  if (!owns(hwnd) || !caret.hidden) return FALSE;
  if (--caret.hidden == 0 && !caret.paused) {
    if (!caret.on) invert();
    restartBlink();
  }
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (!caret.hwnd) return FALSE;
  bool wasOn = caret.on && !caret.paused;
  // Must come before pos changes, or the old image would stay on the screen.
  if (wasOn) invert();
  caret.pos = POINT{x, y};
  if (!caret.hidden && !caret.paused) {
    invert();
    // A full interval starts now, so the caret stays visible just after a move.
    restartBlink();
  }
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  if (!point) return FALSE;
  *point = caret.pos;
  return TRUE;
}

BOOL SetCaretBlinkTime(UINT ms) {
  if (!ms) return FALSE;
  blinkTime = ms;
  if (!caret.hidden) restartBlink();
  return TRUE;
}

UINT GetCaretBlinkTime() { return blinkTime; }
