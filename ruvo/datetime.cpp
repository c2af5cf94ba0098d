/*
 * Edits a time or a date as one line of text whose fields are stepped separately. GetValue parses
 * the text into the linked variables and returns the field named by iField; SetValue stores into
 * that field and ShowValue writes the whole line anew. SetLimits derives iField from the caret and
 * gives the spin record that field's range, before a step and again through a posted command after
 * keys, mouse and text changes. The regional format is read in the constructors. Months and days
 * count from 0 in the variables and from 1 in the text.
 */
#include "ruvo/datetime.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ruvo/util.h"

namespace {

void lowerCase(char* s) {
  // The cast matters for characters above 127: tolower is undefined for negative values other than
  // EOF.
  for (; *s; ++s) *s = char(std::tolower((unsigned char)*s));
}

std::string upperCase(const char* s) {
  std::string out;
  for (; *s; ++s) out += char(std::toupper((unsigned char)*s));
  return out;
}

// The digits at p (at most max), as a number; the count in *used.
long digitsAt(const char* p, int max, int* used) {
  long v = 0;
  int n = 0;
  while (n < max && std::isdigit((unsigned char)p[n])) v = v * 10 + (p[n++] - '0');
  *used = n;
  return v;
}

// The start of the selection stands for the caret. A field selected by SetSelFocus, say 3 to 5,
// therefore still counts as the field beginning at 3.
int caretOf(TEdit* e) {
  int start = 0, end = 0;
  e->GetSel(start, end);
  return start;
}

// Days of the month, at least 1.
unsigned monthLength(unsigned month, unsigned year) {
  // A month above 11 is treated as December. The minimum of 1 lets callers subtract one for the
  // last day index without wrapping below zero.
  unsigned n = DaysInMonth(month < 12 ? month : 11, year);
  return n ? n : 1;
}

}  // namespace

// --- TMultiFieldSpinEdit ------------------------------------------------------------

long TMultiFieldSpinEdit::IncValue() {
  // The limits must follow the caret before the base class steps: with the caret in the minutes,
  // the range has to be 0 to 59 and not the 0 to 23 of the hours.
  SetLimits();
  return TSpinEdit::IncValue();
}

long TMultiFieldSpinEdit::DecValue() {
  SetLimits();
  return TSpinEdit::DecValue();
}

long TMultiFieldSpinEdit::MaxValue() {
  SetLimits();
  return TSpinEdit::MaxValue();
}

long TMultiFieldSpinEdit::MinValue() {
  SetLimits();
  return TSpinEdit::MinValue();
}

int TMultiFieldSpinEdit::Key(TMsg& msg) {
  // The check is posted, not called, so it runs after the key has been handled and the caret has
  // reached its new place.
  PostFieldCheck();
  return TSpinEdit::Key(msg);
}

int TMultiFieldSpinEdit::Mouse(UINT, TPoint, UINT) {
  PostFieldCheck();
  return 0;
}

void TMultiFieldSpinEdit::Changed() {
  TSpinEdit::Changed();
  PostFieldCheck();
}

// The caret may have moved to another field: the arrows follow its limits.
int TMultiFieldSpinEdit::Command(int id, UINT) {
  // Id 3 is the one PostFieldCheck packs into its message; other commands are left unhandled.
  if (id != 3) return 0;
  int before = iField;
  SetLimits();
  // The spin button is told just when the caret has entered another field. GetValue reads the text
  // again and returns the value of the new field.
  if (iField != before && pSpinBut) pSpinBut->Changed(GetValue(), 1);
  return 1;
}

// --- TTimeEdit ------------------------------------------------------------------------

TTimeEdit::TTimeEdit(TWin* parent, int id)
    : TMultiFieldSpinEdit(parent, id), pHour(nullptr), pMinute(nullptr), pSecond(nullptr), chSep(':'), b24Hour(1) {
  // These defaults stand if a regional setting cannot be read, so they must be in place before
  // GetFormat. The leading blank is part of the suffix shown after the time.
  std::strcpy(szAM, " am");
  std::strcpy(szPM, " pm");
  GetFormat();
  pszLegal = szLegal;
}

void TTimeEdit::GetFormat() {
  char value[16];
  if (RegionalSetting("iTime", value, sizeof value)) b24Hour = std::atoi(value);
  if (RegionalSetting("sTime", value, sizeof value)) chSep = value[0];
  // The blank, 14 characters and the terminator fill the 16 bytes exactly.
  if (RegionalSetting("s1159", value, sizeof value)) std::snprintf(szAM, sizeof szAM, " %.14s", value);
  if (RegionalSetting("s2359", value, sizeof value)) std::snprintf(szPM, sizeof szPM, " %.14s", value);
  lowerCase(szAM);
  lowerCase(szPM);
  // At most 12 fixed characters, the separator and four designators of 15 come to 73, which fits
  // the 80 bytes with the terminator. Both cases are listed because the user may type either.
  std::snprintf(szLegal, sizeof szLegal, "0123456789:.%c%s%s%s%s", chSep, upperCase(szAM).c_str(),
                upperCase(szPM).c_str(), szAM, szPM);
}

unsigned* TTimeEdit::Field(int field) {
  return field == 0 ? pHour : field == 1 ? pMinute : pSecond;
}

long TTimeEdit::Stored(int field) {
  unsigned* v = Field(field);
  return v ? long(*v) : 0;
}

void TTimeEdit::SetDataLink(TTimeData* data, int maxLen) {
  pHour = data ? data->pHour : nullptr;
  pMinute = data ? data->pMinute : nullptr;
  pSecond = data ? data->pSecond : nullptr;
  iField = 0;
  if (data) {
    data->lField = Stored(0);
    data->lMin = 0, data->lMax = 23;
  }
  TSpinEdit::SetDataLink(data, maxLen);
  // Set again after the base class call, so that this edit's own character list applies whatever
  // that call leaves in pszLegal.
  pszLegal = szLegal;
}

void TTimeEdit::SetData() {
  if (pHour) SetValue(long(*pHour));
}

void TTimeEdit::ShowValue() {
  if (!pHour || !pMinute) return;
  unsigned h = *pHour, m = *pMinute;
  const char* suffix = "";
  if (!b24Hour) {
    // Noon shows as 12 with the AM designator.
    suffix = h <= 12 ? szAM : szPM;
    // In 12-hour form 15 is shown as 03 with the PM designator; GetValue adds the 12 again.
    if (h > 12) h -= 12;
  }
  char text[64];
  if (pSecond) std::snprintf(text, sizeof text, "%02u%c%02u%c%02u%s", h, chSep, m, chSep, *pSecond, suffix);
  else std::snprintf(text, sizeof text, "%02u%c%02u%s", h, chSep, m, suffix);
  SetText(text);
}

long TTimeEdit::GetValue() {
  if (!pHour || !pMinute) return 0;
  char buffer[256];
  ReadText(buffer, sizeof buffer);
  const char* p = buffer;
  while (*p == ' ') ++p;
  // The length of the first digit run tells how a time typed without separators is to be split.
  int run = 0;
  while (std::isdigit((unsigned char)p[run])) ++run;
  // Without a digit there is nothing to parse: the variables stay as they are and the stored field
  // is returned.
  if (!run) return Stored(iField);
  int used = 0;
  // An odd run means a one-digit hour: 930 is read as 9 and 30, 0930 as 09 and 30, 93015 as 9, 30
  // and 15.
  long hour = digitsAt(p, run == 1 || run == 3 || run == 5 ? 1 : 2, &used);
  p += used;
  if (used == run && *p) ++p;  // the separator after a whole run
  long minute = digitsAt(p, 2, &used);
  // An hour alone is not a time yet, so nothing is stored while the user is still typing.
  if (!used) return Stored(iField);
  p += used;
  // If no seconds are typed, the stored ones are kept.
  long second = pSecond ? long(*pSecond) : 0;
  if (*p && !std::isdigit((unsigned char)*p)) {
    char c = char(std::tolower((unsigned char)*p));
    // Skips a separator before the seconds, but not a character of a designator. The blank that
    // starts szAM counts as one, so in "09:30 pm" the text from the blank on is left for the
    // designator check below.
    if (!std::strchr(szAM, c) && !std::strchr(szPM, c)) ++p;
  }
  long s = digitsAt(p, 2, &used);
  if (used) {
    second = s;
    p += used;
  }
  while (*p == ' ') ++p;
  if (*p && !std::isdigit((unsigned char)*p)) {
    std::string rest = p;
    for (auto& c : rest) c = char(std::tolower((unsigned char)c));
    size_t n = std::strlen(szPM + 1);
    // szPM + 1 leaves out the leading blank, and the comparison covers just the designator's
    // length. With a match, 01:30 becomes hour 13.
    if (n && rest.compare(0, n, szPM + 1) == 0) {
      if (hour == 12) hour = 0;
      else if (hour < 12) hour += 12;
    }
  }
  // Values too large are cut, not refused: 9:75 becomes 9:59. The hour is cut last, after the
  // designator has been applied.
  if (minute > 59) minute = 59;
  if (second > 59) second = 59;
  if (hour > 23) hour = 23;
  *pHour = unsigned(hour);
  *pMinute = unsigned(minute);
  if (pSecond) *pSecond = unsigned(second);
  return iField == 0 ? hour : iField == 1 ? minute : second;
}

long TTimeEdit::SetValue(long value) {
  if (unsigned* v = Field(iField)) *v = unsigned(value);
  ShowValue();
  return value;
}

void TTimeEdit::SetSelFocus(int focus) {
  if (focus) SetFocus();
  // Matches the layout of ShowValue, two digits and one separator per field: in 09:30:15 the
  // fields start at 0, 3 and 6.
  int at = iField == 0 ? 0 : iField == 1 ? 3 : 6;
  SetSel(at, at + 2);
}

void TTimeEdit::SetLimits() {
  char buffer[256];
  ReadText(buffer, sizeof buffer);
  const char* first = std::strchr(buffer, chSep);
  // The separators in the text decide, since a typed hour may have one digit: in 9:30 the minutes
  // start at 2. Without separators the offsets of the full layout, 3 and 6, are used.
  int one = first ? int(first - buffer) + 1 : 3;
  const char* second = first ? std::strchr(first + 1, chSep) : nullptr;
  int two = second ? int(second - buffer) + 1 : 6;
  int caret = caretOf(this);
  // Without a seconds variable, a caret beyond the second boundary still counts as being in the
  // minutes.
  iField = caret < one ? 0 : caret < two ? 1 : pSecond ? 2 : 1;
  if (pSpinData) {
    static_cast<TTimeData*>(pSpinData)->lField = Stored(iField);
    pSpinData->lMin = 0;
    pSpinData->lMax = iField == 0 ? 23 : 59;
  }
}

int TTimeEdit::OutofFocus(TWin*) {
  // Parsing and then showing brings typed text into the standard form, and text that could not be
  // parsed is replaced by the stored time.
  GetValue();
  ShowValue();
  return 0;
}

// --- TDateEdit ------------------------------------------------------------------------

TDateEdit::TDateEdit(TWin* parent, int id)
    : TMultiFieldSpinEdit(parent, id), pYear(nullptr), pMonth(nullptr), pDay(nullptr), aKind{0, 1, 2},
      aPosOffset{0, 4, 6}, aOffset{0, 4, 6}, aDigits{4, 2, 2} {
  std::strcpy(szFormat, "YYYYMMDD");
  szLegal[0] = 0;
  GetFormat();
  pszLegal = szLegal;
}

void TDateEdit::GetFormat() {
  char value[32];
  if (RegionalSetting("sShortDate", value, sizeof value)) std::snprintf(szFormat, sizeof szFormat, "%s", value);
  for (char* c = szFormat; *c; ++c) *c = char(std::toupper((unsigned char)*c));
  std::string legal;
  int offset = 0, fields = 0;
  // A run of one letter is one field whatever its length, because ShowValue prints fixed widths.
  // For D/M/YYYY the day starts at 0, the month at 3 and the year at 6, and aKind becomes 2, 1, 0.
  for (const char* p = szFormat; *p && fields < 3;) {
    int kind = *p == 'Y' ? 0 : *p == 'M' ? 1 : *p == 'D' ? 2 : -1;
    if (kind < 0) {
      legal += *p++;
      ++offset;
      continue;
    }
    char run = *p;
    while (*p == run) ++p;
    aKind[fields] = kind;
    aPosOffset[fields] = offset;
    aOffset[kind] = offset;
    offset += aDigits[kind];
    ++fields;
  }
  legal += "0123456789.-/ ";
  std::snprintf(szLegal, sizeof szLegal, "%s", legal.c_str());
}

unsigned* TDateEdit::Field(int field) { return field == 0 ? pYear : field == 1 ? pMonth : pDay; }

long TDateEdit::Stored(int field) {
  unsigned* v = Field(field);
  return v ? long(*v) : 0;
}

void TDateEdit::SetDataLink(TDateData* data, int maxLen) {
  pYear = data ? data->pYear : nullptr;
  pMonth = data ? data->pMonth : nullptr;
  pDay = data ? data->pDay : nullptr;
  iField = 0;
  if (data) {
    data->lField = Stored(0);
    data->lMin = 0, data->lMax = 9999;
  }
  TSpinEdit::SetDataLink(data, maxLen);
  pszLegal = szLegal;
}

void TDateEdit::SetData() {
  if (pYear) SetValue(long(*pYear));
}

void TDateEdit::ShowValue() {
  if (!pYear || !pMonth || !pDay) return;
  // Changing the month or year can leave the day past the month's end, so the variable itself is
  // corrected here. 31 January is day 30; with the month set to April the last index is 29, and
  // the text shows 30.
  unsigned last = monthLength(*pMonth, *pYear) - 1;
  if (*pDay > last) *pDay = last;
  // Short years are widened for display while the variable keeps its value: 49 shows as 2049, 50
  // as 1950.
  unsigned year = *pYear < 50 ? *pYear + 2000 : *pYear < 100 ? *pYear + 1900 : *pYear;
  std::string text;
  char part[16];
  for (const char* p = szFormat; *p;) {
    char c = *p;
    if (c != 'D' && c != 'M' && c != 'Y') {
      text += *p++;
      continue;
    }
    while (*p == c) ++p;
    if (c == 'D') std::snprintf(part, sizeof part, "%02u", *pDay + 1);
    else if (c == 'M') std::snprintf(part, sizeof part, "%02u", *pMonth + 1);
    else std::snprintf(part, sizeof part, "%04u", year);
    text += part;
  }
  SetText(text.c_str());
}

long TDateEdit::GetValue() {
  if (!pYear || !pMonth || !pDay) return 0;
  char buffer[256];
  ReadText(buffer, sizeof buffer);
  const char* text = buffer;
  while (*text == ' ') ++text;
  // Each separator closes the next field in display order.
  int start[3] = {0, 0, 0}, length[3] = {0, 0, 0};
  int field = 0, runStart = -1, i = 0;
  bool separated = false;
  for (; text[i] && field < 3; ++i) {
    if (std::isdigit((unsigned char)text[i])) {
      if (runStart < 0) runStart = i;
      continue;
    }
    separated = true;
    int kind = aKind[field++];
    // A separator without digits before it yields length 0, which makes the parse stop further
    // down.
    start[kind] = runStart < 0 ? i : runStart;
    length[kind] = runStart < 0 ? 0 : i - runStart;
    runStart = -1;
  }
  // The last field usually ends with the text and not with a separator, so it is closed here.
  if (runStart >= 0 && field < 3) {
    int kind = aKind[field];
    start[kind] = runStart;
    length[kind] = i - runStart;
  }
  if (!separated) {
    int n = int(std::strlen(text));
    for (int k = 0; k < n; ++k)
      if (!std::isdigit((unsigned char)text[k])) n = k;
    if (n < 4 || n > 8) return Stored(iField);
    // Row is the number of digits, columns are the widths of year, month and day. With the order
    // year, month, day, 2025314 has 7 digits and splits into 2025, 3 and 14.
    static const int widths[9][3] = {{}, {}, {}, {}, {2, 1, 1}, {2, 1, 2}, {2, 2, 2}, {4, 1, 2}, {4, 2, 2}};
    int at = 0;
    for (int pos = 0; pos < 3; ++pos) {
      int kind = aKind[pos];
      start[kind] = at;
      length[kind] = widths[n][kind];
      at += length[kind];
    }
  }
  long value[3];
  for (int kind = 0; kind < 3; ++kind) {
    // A date with a missing field changes no variable.
    if (length[kind] <= 0) return Stored(iField);
    // Nine digits are the most that surely fit a 32-bit long.
    std::string part(text + start[kind], size_t(length[kind] > 9 ? 9 : length[kind]));
    value[kind] = std::strtol(part.c_str(), nullptr, 10);
  }
  long year = value[0], month = value[1] - 1, day = value[2] - 1;
  if (year >= 0 && year < 100) year += year < 50 ? 2000 : 1900;
  *pYear = year >= 9999 || year < 0 ? 9999u : unsigned(year);
  *pMonth = month >= 0 && month <= 10 ? unsigned(month) : 11u;
  // Has to come after the month and year are stored, since the length of the month is taken from
  // them.
  long last = long(monthLength(*pMonth, *pYear)) - 1;
  *pDay = unsigned(day > last ? last : day);  // a typed day 0 becomes the last when shown
  return iField == 0 ? year : iField == 1 ? month : day;
}

long TDateEdit::SetValue(long value) {
  if (unsigned* v = Field(iField)) *v = unsigned(value);
  ShowValue();
  return value;
}

void TDateEdit::SetSelFocus(int focus) {
  if (focus) SetFocus();
  // iField names year, month or day, not a place on the line, hence aOffset and not aPosOffset.
  SetSel(aOffset[iField], aOffset[iField] + aDigits[iField]);
}

void TDateEdit::SetLimits() {
  int caret = caretOf(this);
  // A boundary is the first digit of the next field, so the caret just behind a field still
  // belongs to it: with D/M/YYYY, caret 2 is in the day and caret 3 in the month.
  int pos = caret < aPosOffset[1] ? 0 : caret < aPosOffset[2] ? 1 : 2;
  iField = aKind[pos];
  if (!pSpinData) return;
  static_cast<TDateData*>(pSpinData)->lField = Stored(iField);
  if (iField == 0) pSpinData->lMin = 1900, pSpinData->lMax = 9999;
  else if (iField == 1) pSpinData->lMin = 0, pSpinData->lMax = 11;
  else pSpinData->lMin = 0, pSpinData->lMax = long(monthLength(pMonth ? *pMonth : 0, pYear ? *pYear : 2000)) - 1;
}

int TDateEdit::OutofFocus(TWin*) {
  // An incomplete date leaves the variables alone, so ShowValue then brings back the last one
  // stored.
  GetValue();
  ShowValue();
  return 0;
}
