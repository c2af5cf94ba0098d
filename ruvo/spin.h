// Number edits: a spin edit bound through a TSpinData record to a long
// value with a range and a step, the library's own spin button beside it,
// and the fixed-point edit that shows the value with the user's decimal
// separator.
#pragma once
#include "ruvo/edit.h"
#include "ruvo/gdiobj.h"

class TSpinBut;

// The application's record of a spin edit.
class TSpinData {
 public:
  long* pValue;
  long lMin;
  long lMax;
  long lStep;     // 0: the edit gets no spin button
  int bUnsigned;  // a negative step asked for unsigned values

  TSpinData(long* value, long min, long max, long step)
      : pValue(value), lMin(min), lMax(max), lStep(step < 0 ? -step : step), bUnsigned(step < 0) {}
  // v has reached the upper (lower) limit.
  int GreaterMax(long v) const { return bUnsigned ? (unsigned long)v >= (unsigned long)lMax : v >= lMax; }
  int LessMin(long v) const { return bUnsigned ? (unsigned long)v <= (unsigned long)lMin : v <= lMin; }
};

// The value is the fixed-point number times 10 to the power nDecimals.
class TFloatData : public TSpinData {
 public:
  int nDecimals;  // 0 to 4
  TFloatData(long* value, long min, long max, long step, int decimals)
      : TSpinData(value, min, max, step), nDecimals(decimals < 0 ? 0 : decimals > 4 ? 4 : decimals) {}
};

class TSpinEdit : public TEdit {
 public:
  TSpinBut* pSpinBut;
  TSpinData* pSpinData;
  int bCircular;

  TSpinEdit(TWin* parent, int id, long style);
  ~TSpinEdit() override;
  static TControl* New(TWin* dialog, int id) { return new TSpinEdit(dialog, id, WS_BORDER | ES_AUTOHSCROLL); }

  virtual void Value2Str(char* text, long value);
  virtual void Str2Value(char* text, long& value);
  virtual long GetValue();
  // No clamping.
  virtual long SetValue(long value);
  virtual long IncValue();
  virtual long DecValue();
  virtual long MaxValue() { return pSpinData ? SetValue(pSpinData->lMax) : GetValue(); }
  virtual long MinValue() { return pSpinData ? SetValue(pSpinData->lMin) : GetValue(); }
  virtual void SetSelFocus(int focus);

  void SetDataLink(void* data, int maxLen) override { SetDataLink(static_cast<TSpinData*>(data), maxLen); }
  void SetDataLink(TSpinData* data, int maxLen);
  int GetData() override;
  void SetData() override;
  // The spin button's id follows the edit's.
  int Owns() override { return 1; }
  void Changed() override;
  int Key(TMsg& msg) override;
  int Other(TMsg& msg) override;
  int Enabled(int enable) override;
  int Circular() const { return bCircular; }

 protected:
  // The window text, at most nMaxLen characters (all without a limit).
  void ReadText(char* out, int size);
  int TextLimit() const { return nMaxLen > 0 ? nMaxLen : 255; }
};

class TFloatEdit : public TSpinEdit {
 public:
  long lScale;
  int nDecimals;
  char chDecimal;

  TFloatEdit(TWin* parent, int id);
  static TControl* New(TWin* dialog, int id) { return new TFloatEdit(dialog, id); }

  void SetDataLink(void* data, int maxLen) override;
  int GetData() override;
  long GetValue() override;
  long SetValue(long value) override;

 private:
  // Each edit keeps its own set: the separator and the digits.
  char szLegal[12];
};

// Two stacked arrows that step the edit, repeat while held and jump to a
// limit on a right click.
class TSpinBut : public TControl {
 public:
  TBitMap bmUp;
  TBitMap bmDown;
  TSpinEdit* pEdit;
  TSpinData* pSpinData;
  int iPressed;   // 0 none, 1 up, 4 down
  int fDisabled;  // 2 up, 8 down, 10 both
  int cyHalf;
  int idTimer;
  int bCaptured;
  int bInside;
  int bEnabled;

  TSpinBut(TDialog* dialog, TSpinEdit* edit, int id, TSpinData* data);
  ~TSpinBut() override;
  // The window class "RSpinButton"; 1 when it exists already.
  static ATOM Register();
  static ATOM Register(HINSTANCE instance);

  int Enabled(int enable) override;
  int Sized(TRect& r, UINT) override;
  int Timer(int id) override;
  int Other(TMsg& msg) override;
  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Paint() override;

  void OneUp(int focus);
  void OneDown(int focus);
  void MaxUp(int focus);
  void MaxDown(int focus);
  // The disabled arrows follow value; returns value.
  long Changed(long value, int redraw);

 private:
  friend class TSpinEdit;
  void Step(int arrow, int focus);
  void EndCapture();
  int ArrowAt(TPoint p) const { return p.y < cyHalf ? 1 : 4; }
  int ArrowDisabled(int arrow) const { return (arrow << 1) & fDisabled; }
};
