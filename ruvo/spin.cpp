/*
 * Lets the user edit a long as text and step it with a two-arrow button. An arrow key, mouse press
 * or timer tick ends in TSpinBut::Step, which has the edit read its text, add or subtract the
 * step, apply the limits and write the text back; the result then goes to TSpinBut::Changed, which
 * greys the arrows at a limit. Between SetData and GetData the text is the only store of the
 * value. Edit and button point at each other, and each destructor clears the other's pointer.
 * SetDataLink has to come first, since it supplies the limits and the button.
 */
#include "ruvo/spin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/wm/scrollbars/ctldraw.h"
#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/dialog.h"
#include "ruvo/util.h"

namespace {

const char kSigned[] = "-0123456789";
const char kDigits[] = "0123456789";

// A library arrow turned monochrome, so that a blit paints it in the text
// colour of the target.
HBITMAP loadArrow(int id) {
  TSystem* sys = TSystem::GetSystem();
  HBITMAP colour = LoadBitmapA(sys ? sys->hLibInst : nullptr, MAKEINTRESOURCEA(id));
  if (!colour) return nullptr;
  BITMAP bm{};
  GetObjectA(colour, sizeof bm, &bm);
  HBITMAP mono = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  HGDIOBJ oldSrc = SelectObject(src, colour), oldDst = SelectObject(dst, mono);
  // A colour to monochrome blit sets the bits that match the source's background colour and clears
  // the rest. With white as background, the arrow itself becomes 0 bits, which a later blit paints
  // in the text colour.
  SetBkColor(src, RGB(255, 255, 255));
  BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
  // Both bitmaps must leave their contexts first: a selected bitmap cannot be deleted, and Paint
  // has to select mono into another context.
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  DeleteDC(src);
  DeleteDC(dst);
  DeleteObject(colour);
  return mono;
}

// A bevel along the inside of r: first colour top and left, second bottom
// and right.
void bevel(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  // The right and bottom of a RECT lie just outside it, hence the - 1 on those two sides.
  kivo::ui::ctlLine(dc, topLeft, r.left, r.bottom - 1, r.left, r.top);
  kivo::ui::ctlLine(dc, topLeft, r.left, r.top, r.right, r.top);
  kivo::ui::ctlLine(dc, bottomRight, r.left, r.bottom - 1, r.right, r.bottom - 1);
  kivo::ui::ctlLine(dc, bottomRight, r.right - 1, r.top, r.right - 1, r.bottom);
}

}  // namespace

// --- TSpinEdit -------------------------------------------------------------------

TSpinEdit::TSpinEdit(TWin* parent, int id, long style)
    : TEdit(parent, id, style), pSpinBut(nullptr), pSpinData(nullptr), bCircular(0) {
  pszLegal = kSigned;
}

TSpinEdit::~TSpinEdit() {
  // The button may outlive the edit; its methods test pEdit before using it.
  if (pSpinBut) pSpinBut->pEdit = nullptr;
}

void TSpinEdit::SetDataLink(TSpinData* data, int maxLen) {
  pszBuffer = nullptr;
  pSpinData = data;
  if (data && data->bUnsigned) pszLegal = kDigits;
  nMaxLen = maxLen;
  SetMaxLen(maxLen);
  // A step of 0 means no button, and the arrow keys then do not step either, since Key and Other
  // need pSpinBut.
  if (!data || !data->lStep) return;
  // A new dialog window gets a new button; linking again in the same one
  // keeps the button already bound to the item.
  TDialog* dialog = ParentDialog();
  // The button's id is the edit's plus one, so edit 100 looks for 101. If a window of another
  // class holds that id, neither branch runs and no button is made.
  TWin* bound = dialog ? GetWin(GetDlgItem(dialog->hWnd, idCtrl + 1)) : nullptr;
  if (auto* but = dynamic_cast<TSpinBut*>(bound)) {
    but->pEdit = this;
    but->pSpinData = data;
    pSpinBut = but;
  } else if (!bound) {
    pSpinBut = new TSpinBut(dialog, this, idCtrl + 1, data);
  }
}

void TSpinEdit::ReadText(char* out, int size) {
  // The extra one is for the terminator: with nMaxLen 5, n is 6. Without a limit it is 256, which
  // just fits the callers' buffers.
  int n = TextLimit() + 1 < size ? TextLimit() + 1 : size;
  out[0] = '\0';
  GetText(out, n);
}

void TSpinEdit::Value2Str(char* text, long value) {
  // The bits are the same either way; a stored -1 shows as the largest unsigned long when the
  // record is unsigned.
  if (pSpinData && pSpinData->bUnsigned) std::sprintf(text, "%lu", (unsigned long)value);
  else std::sprintf(text, "%ld", value);
}

void TSpinEdit::Str2Value(char* text, long& value) {
  errno = 0;
  // Empty text gives 0, parsing stops at the first character that is no digit, and a number too
  // large for the type saturates instead of wrapping.
  if (pSpinData && pSpinData->bUnsigned) value = long(std::strtoul(text, nullptr, 10));
  else value = std::strtol(text, nullptr, 10);
}

long TSpinEdit::GetValue() {
  char text[256];
  ReadText(text, sizeof text);
  long v = 0;
  Str2Value(text, v);
  return v;
}

long TSpinEdit::SetValue(long value) {
  char text[64];
  Value2Str(text, value);
  SetText(text);
  return value;
}

// Unsigned arithmetic: a step past the end of the type wraps instead of
// being undefined.
long TSpinEdit::IncValue() {
  // Reaching a limit counts as passing it. With 0 to 10 and step 3, 9 gives 12 and is set to 10; a
  // circular edit goes to 0, and does so from 7 as well, because 10 already meets GreaterMax.
  if (!pSpinData) return GetValue();
  const TSpinData& d = *pSpinData;
  long v = long((unsigned long)GetValue() + (unsigned long)d.lStep);
  // Still at or below the minimum after a step up, for example 3 typed where the range starts at
  // 10. Both modes end at lMin; the circular one gets there through lMax and the next test.
  if (d.LessMin(v)) v = bCircular ? d.lMax : d.lMin;
  if (d.GreaterMax(v)) {
    if (bCircular) return SetValue(d.lMin);
    v = d.lMax;
  }
  return SetValue(v);
}

long TSpinEdit::DecValue() {
  if (!pSpinData) return GetValue();
  const TSpinData& d = *pSpinData;
  // Mirror of IncValue: with a signed range of 0 to 10 and step 3, 2 gives -1, which becomes 0, or
  // 10 in a circular edit.
  long v = long((unsigned long)GetValue() - (unsigned long)d.lStep);
  if (d.GreaterMax(v)) v = bCircular ? d.lMin : d.lMax;
  if (d.LessMin(v)) {
    if (bCircular) return SetValue(d.lMax);
    v = d.lMin;
  }
  return SetValue(v);
}

void TSpinEdit::SetSelFocus(int focus) {
  // Mouse actions pass 1 to bring the focus here, keys pass 0. The whole text is selected either
  // way, so the next typed digit replaces the value.
  if (focus) SetFocus();
  SetSel(0, -1);
}

// What was typed beyond the range is clamped only here.
int TSpinEdit::GetData() {
  // Returns 1 only if the bound value changed. Typing 25 into a 0 to 10 edit stores 10 and leaves
  // the text as typed; if 10 was stored before, the result is 0.
  if (!pSpinData || !pSpinData->pValue) return 0;
  long v = GetValue();
  if (v < pSpinData->lMin) v = pSpinData->lMin;
  if (v > pSpinData->lMax) v = pSpinData->lMax;
  long old = *pSpinData->pValue;
  *pSpinData->pValue = v;
  return v != old;
}

void TSpinEdit::SetData() {
  if (pSpinData && pSpinData->pValue) SetValue(*pSpinData->pValue);
}

void TSpinEdit::Changed() {
  if (pSpinBut) pSpinBut->Changed(GetValue(), 1);
}

int TSpinEdit::Key(TMsg& msg) {
  // With bSpinAltOnly set, plain arrow keys go on to TEdit::Key. Alt turns the message into
  // WM_SYSKEYDOWN, which Other handles.
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_UP || msg.wParam == VK_DOWN) && !bSpinAltOnly && pSpinBut) {
    if (msg.wParam == VK_UP) pSpinBut->OneUp(0);
    else pSpinBut->OneDown(0);
    return 1;
  }
  return TEdit::Key(msg);
}

// Alt with an arrow key always steps.
int TSpinEdit::Other(TMsg& msg) {
  if (msg.message != WM_SYSKEYDOWN || (msg.wParam != VK_UP && msg.wParam != VK_DOWN) || !pSpinBut) return 0;
  if (msg.wParam == VK_UP) pSpinBut->OneUp(0);
  else pSpinBut->OneDown(0);
  return 1;
}

int TSpinEdit::Enabled(int enable) {
  // The button is a window of its own and would stay live beside a disabled edit.
  if (pSpinBut) EnableWindow(pSpinBut->hWnd, enable);
  return 0;
}

// --- TFloatEdit ------------------------------------------------------------------

TFloatEdit::TFloatEdit(TWin* parent, int id)
    : TSpinEdit(parent, id, WS_BORDER | ES_AUTOHSCROLL), lScale(1), nDecimals(0), chDecimal('.') {
  char sep[16];
  // A separator of more than one byte cannot be typed as one character.
  if (RegionalSetting("sDecimal", sep, sizeof sep) && (unsigned char)sep[0] < 0x80 && sep[0] > ' ')
    chDecimal = sep[0];
  // One separator, ten digits and the terminator fill the 12 bytes exactly.
  szLegal[0] = chDecimal;
  std::strcpy(szLegal + 1, kDigits);
  pszLegal = szLegal;
}

void TFloatEdit::SetDataLink(void* data, int maxLen) {
  // The pointer must come from a TFloatData. Limits and step are in scaled units: with 2 decimals
  // lScale is 100, and a step of 5 means 0.05.
  auto* f = static_cast<TFloatData*>(data);
  nDecimals = f ? f->nDecimals : 0;
  lScale = 1;
  for (int i = 0; i < nDecimals; ++i) lScale *= 10;
  TSpinEdit::SetDataLink(f, maxLen);
}

// A negative value shows its sign once, before the whole part.
long TFloatEdit::SetValue(long value) {
  // Negating in unsigned arithmetic also works for the smallest long. With 2 decimals, -1205
  // splits into 12 and 05 and shows as -12.05.
  unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  unsigned long scale = (unsigned long)lScale;
  char text[64];
  std::snprintf(text, sizeof text, "%s%lu%c%0*lu", value < 0 ? "-" : "", magnitude / scale, chDecimal, nDecimals,
                magnitude % scale);
  SetText(text);
  return value;
}

long TFloatEdit::GetValue() {
  char buf[256];
  ReadText(buf, sizeof buf);
  std::string t = buf;
  // An empty edit counts as 1.0, so 100 with 2 decimals, where the base class would read 0.
  if (t.empty()) t = std::string("1") + chDecimal + "0";
  size_t sep = t.find(chDecimal);
  if (sep == std::string::npos) {
    sep = t.size();
    t += chDecimal;
    t += '0';
  }
  std::string fraction = t.substr(sep + 1);
  // Pads or cuts the fraction to nDecimals digits, without rounding, so that joining the parts
  // gives the scaled number: 12.5 becomes 1250 and 12.3456 becomes 1234 with 2 decimals.
  fraction.resize(size_t(nDecimals), '0');
  std::string digits = t.substr(0, sep) + fraction;
  long v = 0;
  Str2Value(digits.data(), v);
  return v;
}

int TFloatEdit::GetData() {
  if (!pSpinData || !pSpinData->pValue) return 0;
  long v = GetValue();
  long old = *pSpinData->pValue;
  *pSpinData->pValue = v;
  return v != old;
}

// --- TSpinBut --------------------------------------------------------------------

ATOM TSpinBut::Register() { return Register(TApp::TheApp ? TApp::TheApp->hInst : nullptr); }

ATOM TSpinBut::Register(HINSTANCE instance) {
  return RegisterRuvoClass(instance, "RSpinButton", 0, DefWindowProcA, ::LoadCursorA(nullptr, IDC_ARROW), nullptr,
                           nullptr, nullptr, 0, 0);
}

TSpinBut::TSpinBut(TDialog* dialog, TSpinEdit* edit, int id, TSpinData* data)
    : TControl("RSpinButton", dialog ? static_cast<TWin*>(dialog) : edit ? edit->GetParent() : nullptr, id, 0),
      bmUp(loadArrow(32), 1), bmDown(loadArrow(33), 1), pEdit(edit), pSpinData(data), iPressed(0), fDisabled(0),
      cyHalf(0), idTimer(0), bCaptured(0), bInside(0), bEnabled(1) {
  if (!hWnd && edit && edit->hWnd && wca.hParent) {
    // No item in the template: a button of the edit's height at its right.
    RECT r;
    GetWindowRect(edit->hWnd, &r);
    // Screen to parent coordinates; the RECT is passed as its two corner points.
    MapWindowPoints(nullptr, wca.hParent, reinterpret_cast<POINT*>(&r), 2);
    int height = r.bottom - r.top;
    // Two thirds of the height but at least 14 wide: height 24 gives 16, height 18 gives 14.
    wca.x = r.right, wca.y = r.top, wca.cx = height * 2 / 3 < 14 ? 14 : height * 2 / 3, wca.cy = height;
    Register();
    Create();
  }
  TRect c;
  ClientRect(c);
  cyHalf = c.Height() / 2;
  if (edit) edit->pSpinBut = this;
}

TSpinBut::~TSpinBut() {
  if (idTimer && hWnd) KillTimer(UINT(idTimer));
  // The edit may be bound to a newer button by now, and that link must stay.
  if (pEdit && pEdit->pSpinBut == this) pEdit->pSpinBut = nullptr;
}

long TSpinBut::Changed(long value, int redraw) {
  int force = 0;
  if (pSpinData && !(pEdit && pEdit->Circular())) {
    int old = fDisabled;
    // The bits match ArrowDisabled, which shifts the arrow left by one: 1 gives 2, 4 gives 8. Both
    // are set when the limits coincide. Clearing iPressed stops the repeat at the limit.
    if (pSpinData->GreaterMax(value)) {
      fDisabled = pSpinData->LessMin(value) ? 10 : 2;
      iPressed = 0;
    } else if (pSpinData->LessMin(value)) {
      fDisabled = 8;
      iPressed = 0;
    } else {
      fDisabled = 0;
      // An arrow that comes back to life must be redrawn even when the caller asked for no redraw.
      force = old != 0;
    }
  }
  if (redraw || force) Invalidate(0);
  return value;
}

void TSpinBut::Step(int arrow, int focus) {
  if (!pEdit || ArrowDisabled(arrow)) return;
  // IncValue and DecValue return the value after limiting, so the arrows are judged by what the
  // edit shows.
  Changed(arrow == 1 ? pEdit->IncValue() : pEdit->DecValue(), 0);
  pEdit->SetSelFocus(focus);
}

void TSpinBut::OneUp(int focus) { Step(1, focus); }
void TSpinBut::OneDown(int focus) { Step(4, focus); }

void TSpinBut::MaxUp(int focus) {
  if (!pEdit) return;
  Changed(pEdit->MaxValue(), 0);
  pEdit->SetSelFocus(focus);
}

void TSpinBut::MaxDown(int focus) {
  if (!pEdit) return;
  Changed(pEdit->MinValue(), 0);
  pEdit->SetSelFocus(focus);
}

void TSpinBut::EndCapture() {
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED; Other would otherwise call
  // EndCapture again.
  bCaptured = 0;
  ReleaseCapture();
  if (idTimer) KillTimer(UINT(idTimer));
  idTimer = 0;
  iPressed = 0;
  Invalidate(0);
}

int TSpinBut::Mouse(UINT message, TPoint p, UINT) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      if (bCaptured || fDisabled == 10) return 1;
      int arrow = ArrowAt(p);
      if (ArrowDisabled(arrow)) return 1;
      SetCapture(hWnd);
      bInside = bCaptured = 1;
      iPressed = arrow;
      Invalidate(0);
      // Paints the pressed arrow at once. iPressed is set before Step because Step may clear it on
      // reaching a limit.
      Update();
      Step(arrow, 1);
      idTimer = 1;
      SetTimer(1, 400, nullptr);
      return 1;
    }
    case WM_MOUSEMOVE: {
      if (!bCaptured) return 1;
      TRect c;
      ClientRect(c);
      bInside = PtInRect(&c, p);
      // ArrowAt looks only at the height, so the inside test has to come first. Dragging to the
      // other arrow reverses the stepping, and dragging outside pauses it.
      int now = bInside ? ArrowAt(p) : 0;
      if (now != iPressed) {
        iPressed = now;
        Invalidate(0);
      }
      return 1;
    }
    case WM_LBUTTONUP:
      if (bCaptured) EndCapture();
      return 1;
    case WM_RBUTTONDOWN: {
      TRect c;
      ClientRect(c);
      if (bCaptured || !PtInRect(&c, p)) return 1;
      if (ArrowAt(p) == 1) MaxUp(1);
      else MaxDown(1);
      return 1;
    }
  }
  return 0;
}

// The first repeat after 400 ms, then every 50 ms.
int TSpinBut::Timer(int id) {
  if (id != 1 && id != 2) return 0;
  if (bInside && iPressed) Step(iPressed, 1);
  if (id == 1) {
    KillTimer(1);
    // EndCapture kills whichever timer idTimer names, so it must follow the switch.
    idTimer = 2;
    SetTimer(2, 50, nullptr);
  }
  return 1;
}

int TSpinBut::Other(TMsg& msg) {
  // Another window took the capture, so no button-up will arrive to end the press.
  if (msg.message == WM_CAPTURECHANGED && bCaptured) {
    EndCapture();
    return 1;
  }
  return 0;
}

int TSpinBut::Enabled(int enable) {
  bEnabled = enable;
  Invalidate(0);
  return 0;
}

int TSpinBut::Sized(TRect& r, UINT) {
  cyHalf = r.Height() / 2;
  return 0;
}

int TSpinBut::Paint() {
  TPaintDC pdc(this);
  HDC dc = pdc.hDC;
  TRect c;
  ClientRect(c);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &c, face);
  DeleteObject(face);
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), frame = GetSysColor(COLOR_WINDOWFRAME),
           faceC = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  HDC mem = CreateCompatibleDC(dc);
  for (int arrow : {1, 4}) {
    // The lower arrow takes the odd pixel: height 25 splits into 12 and 13.
    RECT b = arrow == 1 ? RECT{0, 0, c.right - 1, cyHalf} : RECT{0, cyHalf, c.right - 1, c.bottom};
    bool pressed = iPressed == arrow && bEnabled && !ArrowDisabled(arrow);
    RECT inner{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    if (pressed) {
      bevel(dc, b, frame, light);
      bevel(dc, inner, shadow, faceC);
    } else {
      bevel(dc, b, light, frame);
      bevel(dc, inner, faceC, shadow);
    }
    HBITMAP bm = arrow == 1 ? bmUp.GetHandle() : bmDown.GetHandle();
    if (!bm) continue;
    // Centres the 10 by 6 arrow and moves it one pixel right and down while pressed: a width of 16
    // and a cyHalf of 12 give 3, 3 or 4, 4.
    int x = b.left + (c.right - 10) / 2 + pressed, y = b.top + (cyHalf - 6) / 2 + pressed;
    HGDIOBJ old = SelectObject(mem, bm);
    SetTextColor(dc, GetSysColor(!bEnabled || ArrowDisabled(arrow) ? COLOR_BTNSHADOW : COLOR_BTNTEXT));
    SetBkColor(dc, faceC);
    BitBlt(dc, x, y, 10, 6, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  }
  DeleteDC(mem);
  return 1;
}
