// Prompt windows: the one-line prompt for what the user points at or works
// in. TStatusWin is a main window's status bar (prompt, timed prompt,
// progress bar, items painted into cells); TDlgPromptWin a prompt line along
// the bottom of a dialog.
#pragma once
#include "ruvo/dc.h"
#include "ruvo/gdiobj.h"
#include "ruvo/win.h"

class TPromptWin : public TWin {
 public:
  char szPrompt[128];
  HWND hFocusWin;
  int idFocus;

  TPromptWin() : TPromptWin("RPromptWin", nullptr) {}
  TPromptWin(const char* className, TWin* parent);

  virtual void Prompt(const char* text, int update);
  virtual int Prompt(HINSTANCE instance, int id, UINT how, int update);
  virtual void Restore(int);

  void SetFocusCtrl(HINSTANCE instance, HWND control, int id);
  HWND GetFocusWin() const { return hFocusWin; }
  int GetFocusId() const { return idFocus; }
};

// An item of a status bar: paints itself into its cell and takes clicks.
class TStatItem {
 public:
  TRect rcItem;
  int idHelp;

  TStatItem(TRect cell, int helpId);
  TStatItem(const TStatItem& o) = default;
  TStatItem& operator=(const TStatItem& o) = default;

  virtual void Paint(TDC&, TRect&) {}
  virtual int Mouse(UINT, TPoint, UINT) { return 0; }

  TRect& GetRect() { return rcItem; }
  int HelpID() const { return idHelp; }
  void HelpID(int id) { idHelp = id; }
  int SetPos(int x, int width);
};

class TStatText : public TStatItem {
 public:
  int bCentered;
  const char** ppszTexts;
  int* piIndex;

  TStatText(TRect cell, const char** texts, int* index, int centered)
      : TStatItem(cell, 0), bCentered(centered), ppszTexts(texts), piIndex(index) {}
  void Paint(TDC& dc, TRect& rect) override;
};

class TStatusWin : public TPromptWin {
 public:
  int bNewShell;
  TStatItem** ppItems;
  int nItems;
  TFont* pFont;
  int xText;
  int cyTopMargin;
  int cxRightMargin;
  int cyBottomMargin;
  long lBarTotal;
  long lBarPos;
  int bBitmap;
  TBitMap bmMask;
  TBitMap bmImage;
  char szTimedPrompt[256];
  UINT uTimedPromptMs;

  static int xTextOffs;
  static UINT uHowPrompt;

  TStatusWin(TWin* parent, TFont* font, int height, int bitmapId);
  ~TStatusWin() override;

  int Mouse(UINT message, TPoint point, UINT keys) override;
  int Timer(int id) override;
  int Paint() override;
  void Prompt(const char* text, int update) override;
  int Prompt(HINSTANCE instance, int id, UINT how, int update) override;

  virtual void Paint3D(TDC& dc, TRect& rect, TPen& highlight, TPen& shadow);
  virtual void GetPaintRect(TRect& rect);
  virtual void PromptFrm(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual int MouseItem(int index, UINT message, TPoint point, UINT keys);
  virtual int Paint(TDC& dc);
  virtual int NeedPaintText();
  virtual void PaintText(TDC& dc, int x, int y);

  void TimePrompt(const char* text, int ms);
  void OpenBar(long total) { lBarPos = 0, lBarTotal = total; }
  void DrawBar(long position);
  void CloseBar();
  void Clear(int erase, int update);
  void Clear(TRect* rect, int erase, int update);
  void RepaintItem(int index, int update);

 protected:
  int GetStatItem(TPoint point);

 private:
  TRect BarRect();
  void SunkenBox(TDC& dc, const TRect& r, TPen& highlight, TPen& shadow);
  void EtchedLine(TDC& dc, int x, int top, int bottom, TPen& highlight, TPen& shadow);
};

class TDlgPromptWin : public TPromptWin {
 public:
  TFont font;

  TDlgPromptWin(TWin* dialog, HFONT dialogFont, int height);
  ~TDlgPromptWin() override;
  int Paint() override;
  void Prompt(const char* text, int update) override;
  int Prompt(HINSTANCE instance, int id, UINT how, int update) override;
};

// Copies text into a buffer of size bytes, cut at its end where it is
// longer, never inside a UTF-8 sequence.
void CopyPromptText(char* buffer, size_t size, const char* text);
size_t WholeCharacters(const char* text, size_t n);
