// Message boxes: a dialog made on the spot from a template in memory, with
// the text wrapped into lines, the type's icon and button set, run modally.
// Without a display (the headless screen) nobody could answer it: the text
// goes to standard error and the default button answers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Turns a message, a caption and a type word into a dialog and returns the id of the button that
// answered it. The message is measured and wrapped with the box's font, laid out in pixels and
// written as a dialog template in bytes, which the dialog manager then opens with one shared
// dialog procedure. The type word is decoded both while the template is built and again when the
// dialog starts, so both places must read it the same way. A preset answer or a headless presenter
// ends the call before a template is built.
constexpr const char* kFace = "DejaVu Sans";
constexpr WORD kPoints = 8;
// Line i of the text gets id 100 + i. These ids must stay apart from the button ids, because
// boxProc asks whether a button exists by looking up its id.
constexpr int kIconId = 20, kFirstLineId = 100;

struct Button {
  int id;
  const char* text;
};

// The order is the order on screen, and the default button is an index into it. The list has at
// least one entry, so falling back to index 0 works for any type.
std::vector<Button> buttonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
  }
  return {{IDOK, "OK"}};
}

// Zero means no icon: the layout then drops the icon column and boxProc sends no STM_SETICON.
int iconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return 32513;
    case MB_ICONQUESTION: return 32514;
    case MB_ICONEXCLAMATION: return 32515;
    case MB_ICONASTERISK: return 32516;
  }
  return 0;
}

// The text in lines no wider than the limit: at line ends, then between
// words; a word longer than a line is cut.
std::vector<std::string> wrap(HDC dc, const std::string& text, int limit) {
  // Measures with whatever font is selected in dc, so the caller must select the box's font first.
  auto width = [&](const std::string& s) {
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, s.c_str(), int(s.size()), &size);
    return int(size.cx);
  };
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    std::string line;
    size_t i = 0;
    // The <= lets an empty paragraph run once, so a blank line in the text stays a blank line and
    // empty text still gives one line.
    while (i <= para.size()) {
      size_t sp = para.find(' ', i);
      std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      std::string tried = line.empty() ? word : line + " " + word;
      if (width(tried) <= limit || line.empty()) {
        line = tried;
        while (width(line) > limit && line.size() > 1) {  // one long word
          // Each pass takes at least one byte off the line, so the loop ends. The cut also moves
          // back from UTF-8 continuation bytes while more than one byte is left before it, to keep
          // a character whole.
          size_t cut = line.size() - 1;
          while (cut > 1 && width(line.substr(0, cut)) > limit) --cut;
          while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
          out.push_back(line.substr(0, cut));
          line.erase(0, cut);
        }
      } else {
        out.push_back(line);
        line = word;
      }
      if (sp == std::string::npos) break;
      i = sp + 1;
    }
    out.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

void put16(std::string& t, WORD v) { t.append(reinterpret_cast<const char*>(&v), 2); }
void putText(std::string& t, const std::string& s) { t.append(s).push_back('\0'); }
void align4(std::string& t) {
  while (t.size() % 4) t.push_back('\0');
}

// The template in dialog units of the box's font.
struct Builder {
  std::string items;
  WORD count = 0;
  int baseX, baseY;
  // Both conversions round up, so a control does not come out smaller than its pixels. With baseX
  // 6, 76 pixels give (304 + 5) / 6 = 51 units, where plain division would give 50.
  short dx(int px) const { return short((px * 4 + baseX - 1) / baseX); }
  short dy(int px) const { return short((px * 8 + baseY - 1) / baseY); }
  void item(const char* cls, int id, const std::string& text, RECT px, DWORD style) {
    align4(items);
    DLGITEMTEMPLATE it{DWORD(style | WS_CHILD | WS_VISIBLE), 0, dx(px.left), dy(px.top), dx(px.right - px.left),
                       dy(px.bottom - px.top), WORD(id)};
    items.append(reinterpret_cast<const char*>(&it), sizeof it);
    putText(items, cls);
    putText(items, text);
    // The closing zero word is the item's count of creation data bytes; the next item header
    // follows after padding.
    put16(items, 0);
    ++count;
  }
};

std::string buildTemplate(const char* text, const char* caption, UINT type) {
  LOGFONTA lf{};
  // A negative height asks for the character height without internal leading. At 96 dpi it is -768
  // / 72 = -10.
  lf.lfHeight = -LONG(kPoints) * screenDpi() / 72;  // points at the screen's resolution
  lf.lfWeight = 400;
  std::strcpy(lf.lfFaceName, kFace);
  HFONT font = CreateFontIndirectA(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The lower bound of 1 keeps dx and dy from dividing by zero if the metrics could not be read.
  Builder b{{}, 0, std::max(1, int(tm.tmAveCharWidth)), std::max(1, int(tm.tmHeight))};
  // A screen 1920 wide gives 1200 - 80 = 1120 pixels; one 400 wide would give 170 and is raised to
  // 200.
  int limit = std::max(200, GetSystemMetrics(SM_CXSCREEN) * 5 / 8 - 80);
  std::vector<std::string> lines = wrap(dc, text ? text : "", limit);
  int textWidth = 0;
  for (auto& l : lines) {
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, l.c_str(), int(l.size()), &s);
    textWidth = std::max(textWidth, int(s.cx));
  }
  // The font has to leave the DC before DeleteObject, which does not delete a selected object.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);

  // Margins, buttons and the icon grow with the screen's resolution, as the
  // text does.
  const int m = atScreenDpi(12), above = atScreenDpi(14), side = atScreenDpi(32);
  int lineHeight = int(tm.tmHeight), icon = iconOf(type);
  int left = icon ? m + side + m : m, top = above;
  int textHeight = int(lines.size()) * lineHeight;
  // Short text is centred beside the icon. With m 12, side 32 and one line of 13, top becomes 12 +
  // 9 = 21; four such lines give 12 - 10 = 2, so top stays at the normal margin.
  if (icon) top = std::max(top, m + (side - textHeight) / 2);
  std::vector<Button> buttons = buttonsOf(type);
  const int bw = atScreenDpi(75), bh = atScreenDpi(23), gap = atScreenDpi(6);
  int rowWidth = int(buttons.size()) * bw + (int(buttons.size()) - 1) * gap;
  // The wider of text and button row decides. Three buttons of 75 with gaps of 6 need 237, plus
  // both margins.
  int width = std::max(left + textWidth + m, rowWidth + 2 * m);
  int body = std::max(icon ? m + side : 0, top + textHeight);
  int height = body + above + bh + m;

  if (icon) b.item("Static", kIconId, "", RECT{m, m, m + side, m + side}, SS_ICON);
  // SS_NOPREFIX shows an ampersand in the message as it is, which also matches how wrap measured
  // it.
  for (size_t i = 0; i < lines.size(); ++i)
    b.item("Static", kFirstLineId + int(i), lines[i],
           RECT{left, top + int(i) * lineHeight, left + textWidth + 1, top + (int(i) + 1) * lineHeight},
           SS_LEFT | SS_NOPREFIX);
  // MB_DEFBUTTON2 is 0x100 and gives index 1. An index past the last button falls back to the
  // first.
  int def = int((type & 0xF00) >> 8);
  if (def >= int(buttons.size())) def = 0;
  int x = (width - rowWidth) / 2, y = body + above;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // WS_GROUP on the first button alone makes the row one group, so the arrow keys move among the
    // buttons.
    DWORD style = WS_TABSTOP | (int(i) == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
    b.item("Button", buttons[i].id, buttons[i].text, RECT{x, y, x + bw, y + bh}, style);
    x += bw + gap;
  }

  std::string t;
  bool topmost = type & (MB_SYSTEMMODAL | 0x40000);
  // The header carries the item count, so every item must be added before this point. The position
  // is left at 0, 0 because boxProc centres the box.
  DLGTEMPLATE d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, DWORD(topmost ? WS_EX_TOPMOST : 0),
                b.count, 0, 0, b.dx(width), b.dy(height)};
  t.append(reinterpret_cast<const char*>(&d), sizeof d);
  // The order is fixed by the template format: menu, window class, title, then the point size and
  // face that DS_SETFONT announces.
  putText(t, "");
  putText(t, "");
  putText(t, caption ? caption : "Error");
  put16(t, kPoints);
  putText(t, kFace);
  // Items start on the template's 4-byte boundaries: the builder aligned
  // them against its own start, which lands on one here too.
  align4(t);
  t += b.items;
  return t;
}

struct BoxParams {
  UINT type;
};

LONG_PTR boxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The parameters are read during this message only and the pointer is not kept.
      auto* p = reinterpret_cast<BoxParams*>(lParam);
      if (int icon = iconOf(p->type)) SendDlgItemMessageA(h, kIconId, STM_SETICON, WPARAM(builtinIcon(icon)), 0);
      int def = int((p->type & 0xF00) >> 8);
      std::vector<Button> buttons = buttonsOf(p->type);
      if (def >= int(buttons.size())) def = 0;
      SendMessageA(h, DM_SETDEFID, WPARAM(buttons[size_t(def)].id), 0);
      // Centred on the owner's monitor (the primary without one).
      RECT r;
      GetWindowRect(h, &r);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      if (GetMonitorInfoA(MonitorFromWindow(GetWindow(h, GW_OWNER), MONITOR_DEFAULTTOPRIMARY), &monitor))
        area = monitor.rcWork;
      SetWindowPos(h, nullptr, area.left + (area.right - area.left - (r.right - r.left)) / 2,
                   area.top + (area.bottom - area.top - (r.bottom - r.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      SetFocus(GetDlgItem(h, buttons[size_t(def)].id));
      // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
      // focus to the first tab stop.
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (HIWORD(wParam) != BN_CLICKED && HIWORD(wParam) != 0) return FALSE;
      HWND item = GetDlgItem(h, id);
      // Escape and the close box answer only where a Cancel button is (or
      // OK alone).
      if (id == IDCANCEL && !item) {
        if (GetDlgItem(h, IDOK) && !GetDlgItem(h, IDYES) && !GetDlgItem(h, IDRETRY) && !GetDlgItem(h, IDABORT))
          id = IDOK;
        else
          return TRUE;
      }
      // A command whose id has no control in this box cannot end it; otherwise the id itself
      // becomes the result.
      if (!GetDlgItem(h, id)) return FALSE;
      EndDialog(h, id);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

namespace kivo::ui {

int runMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::string t = buildTemplate(text, caption, type);
  BoxParams p{type};
  LONG_PTR r = DialogBoxIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.data()), owner, boxProc,
                                       LPARAM(&p));
  // Button ids are positive, so zero or -1 means the dialog did not run, and the default answer
  // stands in.
  return r > 0 ? int(r) : defaultMessageBoxAnswer(type);
}

HWND createMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::string t = buildTemplate(text, caption, type);
  // Static because this call returns while the box is still open. A later box overwrites it
  // without harm, since the type is read only during creation.
  static BoxParams p;
  p.type = type;
  HWND h = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(t.data()), owner, boxProc,
                                      LPARAM(&p));
  if (h) {
    // The template has no WS_VISIBLE, so a modeless box must be shown by hand.
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
  }
  return h;
}

}  // namespace kivo::ui

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  // This comes before the check for a display, so an answer given here holds with any presenter.
  if (int answer = 0; answerMessageBox(owner, text, caption, type, &answer)) return answer;
  if (std::strcmp(presenter().name(), "headless") == 0) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    return defaultMessageBoxAnswer(type);
  }
  return runMessageBox(owner, text, caption, type);
}
