// The headless presenter: a screen that exists only in memory. Tests and
// headless runs set its size, inject mouse and key input and pump a
// thread's queue until nothing is left to do.
#pragma once
#include "desktop/kernel/wintypes.h"

#include <functional>
#include <string>
#include <vector>

namespace kivo::ui {

void setScreenSize(int cx, int cy);
void setWorkArea(const RECT& area);
RECT workArea();
// The monitors on the screen and the index of the primary one; none: the
// whole screen is one monitor (as after setScreenSize).
void setMonitors(const std::vector<RECT>& monitors, size_t primary);
// The screen's resolution (LOGPIXELSY; 96 until a display tells its own):
// the stock fonts, the dialogs' fonts and the system's metrics follow it.
void setScreenDpi(int dpi);
int screenDpi();

// Mouse input at a screen point: WM_MOUSEMOVE or a button message
// (WM_LBUTTONDOWN ... WM_MBUTTONUP). Goes to the capture window or the
// window under the point; a down within the double-click time and distance
// of the last one, on a window whose class has CS_DBLCLKS, becomes the
// double-click message. Returns the window that gets it, or null.
HWND injectMouse(UINT message, POINT screenPoint);
// A turn of the wheel (WHEEL_DELTA a notch; positive away from the user,
// or to the right when sideways) with the pointer at a screen point:
// WM_MOUSEWHEEL or WM_MOUSEHWHEEL to the capture window, else the window
// under the point, else the focus window.
HWND injectWheel(int delta, bool sideways, POINT screenPoint);
// A key going down or up, to the focus window (else the active window).
// A key-down with text (the UTF-8 bytes of the one character the
// keyboard's layout gives) brings a WM_CHAR per byte with it, in place of
// TranslateMessage's own rule.
HWND injectKey(int virtualKey, bool down, const std::string& text = std::string());
// Shift, Ctrl and Alt down or up as the display reports them with its input,
// for the program and the display alike: one let go while another client's
// window had the keyboard never reaches us as a key of its own.
void setModifierKeys(bool shift, bool control, bool alt);
// Runs the calling thread's messages (sent, posted, input, paints and
// timers that are due) until none is left. Returns how many were served;
// stops at WM_QUIT, which it leaves in the queue.
int pumpUntilIdle();

// Stand-ins that tests replace: message boxes answer their default button
// and write the text to standard error. WinHelp goes to the handler the
// program installs (the desktop has no help viewer of its own) and answers
// 0 without one.
using MessageBoxHandler = std::function<int(HWND, const char*, const char*, UINT)>;
using WinHelpHandler = std::function<BOOL(HWND, const char*, UINT, UINT_PTR)>;
void setMessageBoxHandler(MessageBoxHandler handler);
void setWinHelpHandler(WinHelpHandler handler);
// The answer a message box of that type gives when nobody clicks.
int defaultMessageBoxAnswer(UINT type);
// The drawn message box, run modally whatever the presenter (MessageBoxA
// runs it when a display can show it); and the same box made modeless and
// shown, for a look at it.
int runMessageBox(HWND owner, const char* text, const char* caption, UINT type);
HWND createMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// The beeps (MessageBeep) of the process so far.
int bellCount();

// Hooks of a type installed for a thread (0: the calling thread).
int hookCount(int type, DWORD threadId = 0);

// Destroys every window of the calling thread and clears its queue and
// timers (between tests).
void destroyThreadWindows();

}  // namespace kivo::ui
