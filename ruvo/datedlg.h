// The library's date picker: a month list, a year spin edit and a month
// calendar on the library's own template "DATEDLG".
#pragma once
#include "ruvo/dialog.h"
#include "ruvo/spin.h"

class TComboBox;
class TCalenderCtrl;

// The date is year (1900 to 9999), month and day counted from 0. Returns 1
// after OK (the variables hold the chosen date), 2 after Cancel (they are
// unchanged), -1 without the template.
int ShowCalender(TWin* parent, unsigned* year, unsigned* month, unsigned* day);

// The year edit's record, followed by the caller's variables.
class TDateDlgData : public TSpinData {
 public:
  long lYear;  // the dialog's year copy as the edit sees it
  unsigned* pYear;
  unsigned* pMonth;
  unsigned* pDay;
  TDateDlgData(unsigned* year, unsigned* month, unsigned* day)
      : TSpinData(&lYear, 1900, 9999, 1), lYear(year ? long(*year) : 1900), pYear(year), pMonth(month), pDay(day) {}
};

class TDateDlg : public TModalDlg {
 public:
  TComboBox* pMonthCombo;
  TSpinEdit* pYearEdit;
  TCalenderCtrl* pCalender;
  TDateDlgData yearData;
  unsigned iDay, iMonth, iYear;

  TDateDlg(TWin* parent, unsigned* year, unsigned* month, unsigned* day);
  int InitDlg(int focusId, int) override;
  int Command(int id, UINT code) override;

 private:
  void SetUpCalendar();
};
