// Tool bars: a child window along one side of a frame holding a row (or
// column) of tools: bitmap push, toggle and radio-style buttons, buttons
// with a pull-down menu, text labels and gaps. Each tool shows a tip and a
// prompt line while the pointer rests on it and offers "What's This?"; the
// bar moves to another side of its frame by drag or by its pop-up menu.
//
// A tool with id N keeps its resources in the application's module:
// bitmaps N (the AND mask), N + 1 (the image, XORed) and N + 2 (monochrome,
// for the disabled look); string N the prompt, string N + 2 the tip (a
// label's text). A Shift-click on a push button sends command N + 1.
#pragma once
#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"
#include "ruvo/win.h"

class TToolCtrl;
class TToolTip;

// Row types of a tool table.
enum : UINT {
  kToolGap = 0,
  kToolPush = 1,
  kToolToggle = 2,
  kToolRadio = 3,     // a click turns it on, never off
  kToolOwn = 4,       // made by the application (a TMenuBut, say)
  kToolLabel = 5,
  kToolFocused = 16,  // made by the application; takes the focus when clicked
};

// The message the application's mouse hook sends to the window that the
// pointer has left.
constexpr UINT kMsgPointerLeft = 511;

// A row of the application's tool table; the bar writes width, height and
// the controls it makes.
struct TToolMap {
  UINT type;
  int id;
  int width;   // room along a horizontal bar
  int height;  // room along a vertical bar
  TToolCtrl* ctrl;
};

class TToolBar : public TWin {
 public:
  TPoint ptDown;
  TPoint ptDragMin;
  TWin* pParent;
  TToolMap* pTools;
  UINT uOrient;  // 0 top, 1 left, 2 bottom, 3 right
  int iTools;
  TFont* pToolTipFont;
  TFont* pTextFont;
  TPoint ptOffset;
  TPoint* pOffsets;      // first-tool positions by side, frame not maximised
  TPoint* pZoomOffsets;  // the same, frame maximised
  TRect* pSizeRects;     // the bar's place on each side, frame client coordinates
  TPoint ptButSize;
  int bDragging;
  int bLeftDown;
  UINT uDragOrient;
  UINT uMoveSides;  // bit 0 top and bottom, bit 1 left and right
  int bFlatStyle;

  // The command of each side.
  static int Orient2ID[4];

  TToolBar(TWin* parent, TPoint buttonSize, UINT orient);
  ~TToolBar() override;
  // The three tables are the bar's own: a copy would free them twice.
  TToolBar(const TToolBar&) = delete;
  TToolBar& operator=(const TToolBar&) = delete;

  int Other(TMsg& msg) override;
  int Paint() override;

  virtual void MouseCaptured(int) {}
  virtual HMENU BuildPopupMenu();
  // Nonzero when the bar showed the tool's prompt itself.
  virtual int ShowPrompt(int, int) { return 0; }

  void SetTools(TToolMap* rows, int n);
  UINT Orientation(UINT side);
  UINT Orientation() const { return uOrient; }
  int Horizontal() const { return !(uOrient & 1); }
  int Vertical() const { return uOrient & 1; }
  void InitOffsets();
  void SetOffset(int zoomed) { ptOffset = GetOffset(zoomed); }
  TRect& SetSizeRect(UINT side, TRect& r);
  TRect& SetSizeRect(UINT side, int x, int y, int w, int h);
  void SetFonts(TFont* toolTip, TFont* text) { pToolTipFont = toolTip, pTextFont = text; }
  TFont* GetToolTipFont() const { return pToolTipFont; }
  TFont* GetTextFont() const { return pTextFont; }
  TPoint DfltButSize() const { return ptButSize; }
  int FlatStyle() const { return bFlatStyle; }
  void Enable(int id, int enable);
  void Set(int id, int on);
  int Get(int id);
  LRESULT PassCmd(int id, UINT code) const;
  // The bar's edges and gap lines, for a derived bar's Paint.
  void Paint(TPaintDC& dc);

 protected:
  int Mouse(UINT message, TPoint p, UINT keys) override;
  TPoint GetOffset(int zoomed) const;
  void ReleaseMouseCapture(int apply);
  int RunPopupMenu(TPoint p);
  UINT NewBarOrient(TPoint p);
  void DrawFrame(UINT side);

 private:
  TToolCtrl* Tool(int id);
  int FrameZoomed();
  // The screen rectangle from the top side's place to the bottom side's.
  TRect DragArea();
  TRect SideOnScreen(UINT side);
};

class TToolCtrl : public TWin {
 public:
  TToolBar* pBar;
  TToolTip* pToolTip;
  int id;
  UINT uType;
  int iState;  // 0 normal, 1 hot, 2 pressed with the pointer outside, 3 inside
  int bEnabled;
  int bFocusMark = 0;  // the keyboard is on it: a dotted frame shows

  TToolCtrl(const char* className, TToolBar* bar, UINT type, int id, int x, int y);
  // Takes its tip along: the tip is owned by the frame's window, which
  // outlives the tool.
  ~TToolCtrl() override;
  TToolCtrl(const TToolCtrl&) = delete;
  TToolCtrl& operator=(const TToolCtrl&) = delete;

  int Create() override;
  int MenuSelected(int item, UINT flags, HMENU menu) override;
  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Other(TMsg& msg) override;
  int Command(int id, UINT code) override;

  virtual void Touch(UINT how);
  virtual void ShowPrompt(UINT how);
  virtual void Tell(int, int) {}
  virtual HMENU BuildPopupMenu();
  virtual TPoint Extent(int, int) { return TPoint(0, 0); }
  virtual int Enable(int enable);
  virtual void Set(int) {}
  virtual int Get() { return 0; }

  // Shows or hides the keyboard's focus mark.
  void ShowFocusMark(int shown);
  int GetID() const { return id; }
  int IsEnabled() const { return bEnabled; }
  void SetParent(TToolBar* bar) { pBar = bar; }
  void Rename(const char* text);

 protected:
  int WhatsThis(TPoint p);
  int Flat() const { return pBar && pBar->bFlatStyle; }
  void Repaint();
};

class TToolBut : public TToolCtrl {
 public:
  int bOn;
  int idBitmap;
  TBitMap* pMask;
  TBitMap* pImage;
  TBitMap* pDisabled;

  TToolBut(TToolBar* bar, UINT type, int id, int x, int y);
  ~TToolBut() override;
  // The bitmaps are the button's own.
  TToolBut(const TToolBut&) = delete;
  TToolBut& operator=(const TToolBut&) = delete;

  int Paint() override;
  void Tell(int inside, int shift) override;
  TPoint Extent(int, int) override { return pBar ? pBar->ptButSize : TPoint(0, 0); }
  void Set(int on) override;
  int Get() override { return bOn; }

  virtual void PaintBitmap(TDC& dc, TPoint at, int enabled);

  void SetBitmap(int bitmapId, int enabled);

 protected:
  void Paint(TPaintDC& dc);
  void PaintFrame(TDC& dc, TRect r, TPen& a, TPen& b);
  void DrawPattern(TDC& dc, TRect r);

 private:
  void LoadBitmaps(int bitmapId);
  void FreeBitmaps();
};

class TMenuBut : public TToolBut {
 public:
  HMENU hMenu;       // not owned
  HWND hMenuOwner;   // gets the menu's commands

  TMenuBut(TToolBar* bar, int id, HMENU menu, HWND owner);

  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Timer(int id) override;
  TPoint Extent(int x, int y) override;

  virtual int RunPullDownMenu();
};

class TToolText : public TToolCtrl {
 public:
  int iWidth;
  TFont* pFont;

  TToolText(TToolBar* bar, int id, TFont* font, int x, int y, int width);

  int Paint() override;
  TPoint Extent(int, int) override { return TPoint(iWidth, 0); }
};

class TToolTip : public TWin {
 public:
  char szText[64];
  SIZE size;   // cx 0: no text
  int iDelay;  // 50 ms ticks left before showing
  TFont* pFont;
  TWin* pOwner;  // the tool, or a window that shows a tip of its own

  static TToolTip* VisibleToolTip;
  // 0 no tip lately, 1 a tip was on screen within the last 250 ms, 2 a tip
  // is on screen.
  static int iToolTipVisible;

  TToolTip(TToolCtrl* owner, int id, TFont* font);
  // A window's own tip, with its text.
  TToolTip(TWin* owner, const char* text, TFont* font);
  ~TToolTip() override;
  TToolTip(const TToolTip& other) = default;
  TToolTip& operator=(const TToolTip& other) = default;

  int Timer(int id) override;
  int Paint() override;

  void SetName(const char* text);
  void Show();
  void Hide();
  static int HideAny();

 private:
  void Measure();
};
