// The cursor, caret, clipboard, mouse and keyboard in the library's terms.
// Only the cursor guards hold data: the cursor they replaced.
#pragma once
#include "desktop/input.h"
#include "desktop/user.h"
#include "ruvo/gdiobj.h"
#include "ruvo/geometry.h"

// Thin wrappers over the Win32 calls for these devices. The state lives in Windows, so different
// TCursor or TCaret objects act on the same cursor or caret, and their operators make it read and
// assign like a variable. TTempCursor and its two derived guards swap the cursor on construction
// and restore it on destruction, so their lifetimes must nest like scopes.
class TWin;

class TCursor {
 public:
  static HCURSOR Set(HCURSOR cursor) { return SetCursor(cursor); }
  static HCURSOR Set(const char* name);
  static HCURSOR Set(int id) { return Set(MAKEINTRESOURCEA(id)); }
  static HCURSOR SetSys(const char* name) { return SetCursor(::LoadCursorA(nullptr, name)); }
  // The result is the cursor that was replaced, not the new one.
  HCURSOR operator=(HCURSOR cursor) { return Set(cursor); }
  HCURSOR operator=(const char* name) { return Set(name); }
  HCURSOR operator=(int id) { return Set(id); }

  static BOOL GetPos(TPoint& p) { return GetCursorPos(&p); }
  TPoint operator()() const {
    TPoint p;
    GetCursorPos(&p);
    return p;
  }
  static BOOL SetPos(int x, int y) { return SetCursorPos(x, y); }
  static BOOL SetPos(TPoint p) { return SetCursorPos(p.x, p.y); }
  // Returns the point asked for, though a clip rectangle may have kept the cursor elsewhere.
  TPoint operator=(TPoint p) {
    SetCursorPos(p.x, p.y);
    return p;
  }
  static BOOL Clip(TRect& screenRect) { return ClipCursor(&screenRect); }
  static BOOL Clip(TWin* win);
  static BOOL Unclip() { return ClipCursor(nullptr); }
  // Hide and Show move a display count and return it. The cursor is visible while the count is 0
  // or more, so two Hide calls need two Show calls.
  static int Hide() { return ShowCursor(FALSE); }
  static int Show() { return ShowCursor(TRUE); }
  int operator--() { return Hide(); }
  int operator++() { return Show(); }
};

// Shows a cursor for the lifetime of the object, then puts the previous
// one back.
class TTempCursor {
 public:
  HCURSOR hOldCursor;

  explicit TTempCursor(int id);
  explicit TTempCursor(const char* name);
  // Loads a system cursor; the unnamed int only keeps this overload apart from the one above.
  TTempCursor(const char* systemName, int);
  TTempCursor(const TTempCursor&) = delete;
  TTempCursor& operator=(const TTempCursor&) = delete;
  ~TTempCursor();

 protected:
  // Call it once per object: a second call would overwrite hOldCursor and raise the display count
  // twice against one lowering.
  void Start(HCURSOR cursor);
};

class TWaitCursor : public TTempCursor {
 public:
  TWaitCursor() : TTempCursor(IDC_WAIT, 0) {}
};

class TStartCursor : public TTempCursor {
 public:
  TStartCursor() : TTempCursor(IDC_APPSTARTING, 0) {}
};

// Windows keeps one caret per message queue, so a window should create it on gaining the focus and
// destroy it on losing it.
class TCaret {
 public:
  static BOOL Create(TWin* win, TBitMap& shape);
  static BOOL Create(TWin* win, int width, int height, int gray);
  static BOOL Destroy() { return DestroyCaret(); }
  static BOOL Hide(TWin* win);
  static BOOL Show(TWin* win);
  static BOOL GetPos(TPoint& p) { return GetCaretPos(&p); }
  TPoint operator()() const {
    TPoint p;
    GetCaretPos(&p);
    return p;
  }
  static BOOL SetPos(int x, int y) { return SetCaretPos(x, y); }
  static BOOL SetPos(TPoint p) { return SetCaretPos(p.x, p.y); }
  TPoint operator=(TPoint p) {
    SetCaretPos(p.x, p.y);
    return p;
  }
  static BOOL SetBlinkTime(WORD ms) { return SetCaretBlinkTime(ms); }
  static UINT GetBlinkTime() { return GetCaretBlinkTime(); }
};

// Open must succeed before Clear, and Close must follow, or other programs stay locked out of the
// clipboard.
class TClipBoard {
 public:
  static BOOL Open(TWin* owner);
  static BOOL Close() { return CloseClipboard(); }
  static BOOL Clear() { return EmptyClipboard(); }
  static BOOL Available(WORD format) { return IsClipboardFormatAvailable(format); }
  static int NumFormats() { return CountClipboardFormats(); }
  static int FormatName(WORD format, char* buffer, int size) { return GetClipboardFormatNameA(format, buffer, size); }
  // Gives the first listed format that is present, 0 if the clipboard is empty, -1 if none
  // matches.
  static int GetPriorityFormat(UINT* formats, int count) { return GetPriorityClipboardFormat(formats, count); }
  static UINT RegisterFormat(const char* name) { return RegisterClipboardFormatA(name); }
};

class TMouse {
 public:
  static TWin* Capture();
  static TWin* Capture(TWin* win);
  static BOOL Release() { return ReleaseCapture(); }
  static UINT DoubleClickTime() { return GetDoubleClickTime(); }
  static BOOL DoubleClickTime(WORD ms) { return SetDoubleClickTime(ms); }
  // Returns whether the buttons were swapped before the call, not whether it succeeded.
  static BOOL SwapButtons(int swap) { return SwapMouseButton(swap); }
  static int ButtonsSwapped() { return GetSystemMetrics(SM_SWAPBUTTON); }
  static int Present() { return GetSystemMetrics(SM_MOUSEPRESENT); }
};

class TKeyBoard {
 public:
  static UINT CodePage() { return GetKBCodePage(); }
  static int Type() { return GetKeyboardType(0); }
  static int SubType() { return GetKeyboardType(1); }
  static int NumFnKeys() { return GetKeyboardType(2); }
  static int KeyName(long lParam, char* buffer, int size) { return GetKeyNameTextA(LONG(lParam), buffer, size); }
  // A negative value means the key is down; the low bit means it is toggled, as with Caps Lock.
  static short State(int virtualKey) { return GetKeyState(virtualKey); }
  // keys must hold 256 bytes, one per virtual key.
  static BOOL GetState(BYTE* keys) { return GetKeyboardState(keys); }
  static BOOL SetState(BYTE* keys) { return SetKeyboardState(keys); }
  static int ArrowKey(int virtualKey) {
    return virtualKey == VK_LEFT || virtualKey == VK_UP || virtualKey == VK_RIGHT || virtualKey == VK_DOWN;
  }
};
