// Time and date edits: one edit line in the user's regional format, its
// spin button stepping the field under the caret.
#pragma once
#include "ruvo/spin.h"

// Before every step the edit works out the field the caret is in and
// points its record's limits at that field.
class TMultiFieldSpinEdit : public TSpinEdit {
 public:
  int iField;  // time: 0 hours, 1 minutes, 2 seconds; date: 0 year, 1 month, 2 day

  TMultiFieldSpinEdit(TWin* parent, int id) : TSpinEdit(parent, id, WS_BORDER | ES_AUTOHSCROLL), iField(0) {}

  virtual void SetLimits() {}

  // The variables follow every change of the text: nothing left to read.
  int GetData() override { return 1; }
  long IncValue() override;
  long DecValue() override;
  long MaxValue() override;
  long MinValue() override;
  int Key(TMsg& msg) override;
  int Mouse(UINT message, TPoint p, UINT keys) override;
  void Changed() override;
  int Command(int id, UINT code) override;

 protected:
  void PostFieldCheck() { PostMsg(WM_COMMAND, MAKEWPARAM(3, 0), 0); }
};

// The spin record of a time or date edit: no value of its own beyond the
// field being stepped (lField), limits set per field, step 1.
class TTimeData : public TSpinData {
 public:
  long lField;
  unsigned* pHour;
  unsigned* pMinute;
  unsigned* pSecond;  // null: a time without seconds
  TTimeData(unsigned* hour, unsigned* minute, unsigned* second)
      : TSpinData(&lField, 0, 0, 1), lField(0), pHour(hour), pMinute(minute), pSecond(second) {}
};

class TDateData : public TSpinData {
 public:
  long lField;
  unsigned* pYear;
  unsigned* pMonth;  // from 0
  unsigned* pDay;    // from 0
  TDateData(unsigned* year, unsigned* month, unsigned* day)
      : TSpinData(&lField, 0, 0, 1), lField(0), pYear(year), pMonth(month), pDay(day) {}
};

class TTimeEdit : public TMultiFieldSpinEdit {
 public:
  unsigned* pHour;
  unsigned* pMinute;
  unsigned* pSecond;
  // Digits, separators and both designators in both cases; designators
  // hold at most 14 characters each.
  char szLegal[80];
  char szAM[16];  // a blank and the AM designator, lower case
  char szPM[16];
  char chSep;
  int b24Hour;

  TTimeEdit(TWin* parent, int id);
  static TControl* New(TWin* dialog, int id) { return new TTimeEdit(dialog, id); }

  void SetDataLink(void* data, int maxLen) override { SetDataLink(static_cast<TTimeData*>(data), maxLen); }
  void SetDataLink(TTimeData* data, int maxLen);
  void SetData() override;
  long GetValue() override;
  long SetValue(long value) override;
  void SetSelFocus(int focus) override;
  void SetLimits() override;
  int OutofFocus(TWin*) override;

 protected:
  void ShowValue();

 private:
  void GetFormat();
  unsigned* Field(int field);
  long Stored(int field);
};

class TDateEdit : public TMultiFieldSpinEdit {
 public:
  unsigned* pYear;
  unsigned* pMonth;
  unsigned* pDay;
  char szLegal[50];
  char szFormat[32];  // the short-date format, upper case
  int aKind[3];       // the field at display position 0, 1, 2
  int aPosOffset[3];  // offset of display position 0, 1, 2 in the text
  int aOffset[3];     // offset of year, month, day in the text
  int aDigits[3];     // shown digits of year, month, day

  TDateEdit(TWin* parent, int id);
  static TControl* New(TWin* dialog, int id) { return new TDateEdit(dialog, id); }

  void SetDataLink(void* data, int maxLen) override { SetDataLink(static_cast<TDateData*>(data), maxLen); }
  void SetDataLink(TDateData* data, int maxLen);
  void SetData() override;
  long GetValue() override;
  long SetValue(long value) override;
  void SetSelFocus(int focus) override;
  void SetLimits() override;
  int OutofFocus(TWin*) override;

 protected:
  void ShowValue();

 private:
  void GetFormat();
  unsigned* Field(int field);
  long Stored(int field);
};
