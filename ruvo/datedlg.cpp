/*
 * Runs the date picker as a modal dialog working on copies of the caller's year, month and day.
 * The constructor limits the copies, InitDlg builds the controls on them, and Command follows
 * month and year changes by setting up the calendar again. The caller's variables are written on
 * OK alone, so leaving by Cancel keeps them as they were.
 */
#include "ruvo/datedlg.h"

#include "ruvo/app.h"
#include "ruvo/calendar.h"
#include "ruvo/combo.h"

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

HINSTANCE libraryModule() {
  TSystem* sys = TSystem::GetSystem();
  return sys ? sys->hLibInst : nullptr;
}

}  // namespace

int ShowCalender(TWin* parent, unsigned* year, unsigned* month, unsigned* day) {
  if (!year || !month || !day) return -1;
  TDateDlg dlg(parent, year, month, day);
  return dlg.Run(0, 0);
}

TDateDlg::TDateDlg(TWin* parent, unsigned* year, unsigned* month, unsigned* day)
    : TModalDlg(libraryModule(), "DATEDLG", parent, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), pMonthCombo(nullptr),
      pYearEdit(nullptr), pCalender(nullptr), yearData(year, month, day), iDay(day ? *day : 0),
      iMonth(month ? *month : 0), iYear(year ? *year : 1900) {
  if (iMonth > 11) iMonth = 11;
  if (iYear < 1900) iYear = 1900;
  if (iYear > 9999) iYear = 9999;
  // yearData was built from the caller's unlimited year, so the limited one must be copied in:
  // 1850 becomes 1900 here too.
  yearData.lYear = long(iYear);
  // The window classes must exist before InitDlg creates controls of them.
  TCalenderCtrl::Register(libraryModule());
  TSpinBut::Register(libraryModule());
}

int TDateDlg::InitDlg(int focusId, int) {
  pMonthCombo = new TComboBox(this, 101, 0);
  for (int i = 0; i < 12; ++i) pMonthCombo->Insert(kMonths[i], i);
  pYearEdit = new TSpinEdit(this, 102, 0);
  pYearEdit->SetDataLink(&yearData, 8);
  // The calendar gets the address of iDay, the copy that OK later hands to the caller.
  pCalender = new TCalenderCtrl(this, 104, &iDay);
  pYearEdit->SetData();
  pMonthCombo->SetSel(int(iMonth));
  SetUpCalendar();
  return focusId;
}

void TDateDlg::SetUpCalendar() {
  if (pCalender) pCalender->SetMonth(iMonth, iYear);
}

int TDateDlg::Command(int id, UINT code) {
  if (id == IDOK && code == 0) {
    if (yearData.pDay) *yearData.pDay = iDay;
    if (yearData.pMonth) *yearData.pMonth = iMonth;
    if (yearData.pYear) *yearData.pYear = iYear;
  } else if (id == 101 && code == CBN_SELCHANGE && pMonthCombo) {
    int sel = pMonthCombo->GetSel();
    if (sel >= 0 && sel < 12) iMonth = unsigned(sel);
    SetUpCalendar();
  } else if (id == 102 && code == EN_CHANGE && pYearEdit) {
    pYearEdit->GetData();  // the typed year, limited to the range
    iYear = unsigned(yearData.lYear);
    SetUpCalendar();
  } else if (id == 104 && code == 2) {
    // Code 2 from the calendar ends the dialog by the same path as the OK button.
    PostCmd(IDOK, 0);
  }
  return TDialog::Command(id, code);
}
