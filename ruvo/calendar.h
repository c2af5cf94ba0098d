// The month calendar of the date dialog: the days of one month in seven
// columns from Sunday, one of them selected.
#pragma once
#include "ruvo/control.h"
#include "ruvo/gdiobj.h"

class TCalenderCtrl : public TControl {
 public:
  TFont font;       // the dialog's font, not owned
  int iFirstCol;    // column of the month's first day, 0 for Sunday
  unsigned nDays;   // days of the month
  unsigned* pDay;   // the selected day, counted from 0
  int bFocused;

  TCalenderCtrl(TWin* dialog, int id, unsigned* day);
  ~TCalenderCtrl() override;
  // The window class "RCalenderCtrl" in a module (double clicks on).
  static ATOM Register(HINSTANCE instance);

  // Month counted from 0; a selected day beyond the month becomes its last.
  void SetMonth(unsigned month, unsigned year);

  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override;
  int OutofFocus(TWin*) override;
  int Mouse(UINT message, TPoint p, UINT keys) override;
  int Other(TMsg& msg) override;
  int Paint() override;

  // The day under a point of the client area, -1 for none.
  int DayAt(TPoint p);
  // A day's cell; painting and hit testing share it.
  TRect DayRect(int day);
  void Select(int day);

 private:
  int CellWidth();
  void DrawDay(HDC dc, int day, int selected);
  void ToggleFocus();
};
