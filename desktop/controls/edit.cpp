// The "Edit" system control: a single-line field (caret, selection, the
// clipboard, one step of undo, a text limit, read-only and password forms)
// and a plain multi-line form (lines split at line ends, no wrapping).
// Texts are UTF-8: the caret and the selection step over whole characters,
// and WM_CHAR bytes of one character are gathered before they are typed.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/wm/scrollbars/ctldraw.h"
#include "desktop/dialog.h"
#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Keeps one EditState per window in a shared map and runs the field from editProc, which looks the
// state up for a message and hands it to the helpers. Typing, pasting, cutting and deleting all
// end in replaceSelection, which applies the limit, records undo, changes the text and then
// stores, redraws and notifies. Positions are byte offsets; linesOf, widthOf, pointOf and offsetAt
// work out lines and pixels afresh from the text on each call, so no layout is cached. Changes
// that should keep the caret in view go through refresh, while scrolling skips it. Painting also
// brings the scroll bars up to date.
constexpr size_t kDefaultLimit = 30000;
constexpr int kMargin = 2;

// The selection is the range between caret and anchor, in either order, and is empty when they are
// equal. Both must stay within the text and on character starts, because the drawing and editing
// code cuts the string at them without checking again.
struct EditState {
  std::string text;
  size_t caret = 0, anchor = 0;  // byte offsets on character starts
  int scrollX = 0;               // pixels scrolled to the left
  int firstLine = 0;             // multi-line: the top line shown
  // Counted in bytes, not characters, and checked when text is inserted by replaceSelection. Text
  // set by WM_SETTEXT or at creation is not cut to it.
  size_t limit = kDefaultLimit;
  // Zero means the text shows as it is; any other value is drawn once per character and also stops
  // copySelection.
  char password = 0;
  bool modified = false, focused = false, selecting = false;
  bool ownRect = false;  // EM_SETRECT gave the formatting rectangle
  RECT rect{0, 0, 0, 0};
  HFONT font = nullptr;
  std::string pending;  // the first bytes of a character still coming
  // A whole copy of the text and selection from before the last recorded change. undo swaps it
  // with the live state, so it stays valid afterwards.
  struct {
    bool valid = false;
    std::string text;
    size_t caret = 0, anchor = 0;
  } undo;
};

// The nodes of a std::map do not move when others are added or erased, so a reference from stateOf
// stays good until WM_NCDESTROY erases that window's entry.
std::map<HWND, EditState> edits;

// Creates a default state on the first call for a window, which is how WM_NCCREATE sets one up.
// The lock covers the lookup alone; callers use the returned reference after it is released.
EditState& stateOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return edits[h];
}

LONG_PTR styleOf(HWND h) { return GetWindowLongA(h, GWL_STYLE); }
bool multiLine(HWND h) { return styleOf(h) & ES_MULTILINE; }
bool readOnly(HWND h) { return styleOf(h) & ES_READONLY; }

// SendMessage returns only once the parent has handled the code, so the parent may read or change
// the field before the caller goes on. This is why replaceSelection and undo notify of a change
// after text, caret and stored copy agree.
void notify(HWND h, UINT code) {
  if (HWND parent = GetParent(h)) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), LPARAM(h));
}

size_t selStart(const EditState& st) { return std::min(st.caret, st.anchor); }
size_t selEnd(const EditState& st) { return std::max(st.caret, st.anchor); }

// A byte offset moved back onto the start of its character.
size_t onChar(const std::string& s, size_t i) {
  // An offset past the end becomes the end, which counts as a boundary. Inside the text, bytes of
  // the form 10xxxxxx continue a character, so for the two bytes C3 A9 offset 1 moves back to 0.
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t characters(const std::string& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; i = utf8Next(s, i)) ++n;
  return n;
}

// Lines as byte ranges without their line ends ("\r\n" or "\n").
struct Line {
  size_t start, end;
};

// The result has at least one line, even for an empty text, and callers index it on that promise.
// In a multi-line field "ab\r\ncd" gives {0,2} and {4,6}, and "ab\n" gives {0,2} and the empty
// {3,3}. A single-line field is one line whatever the text holds.
std::vector<Line> linesOf(HWND h, const std::string& s) {
  std::vector<Line> out;
  if (!multiLine(h)) return {Line{0, s.size()}};
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') {
      // The test i > start keeps s[i - 1] from being read before the string when the text begins
      // with a line feed.
      out.push_back(Line{start, i > start && s[i - 1] == '\r' ? i - 1 : i});
      start = i + 1;
    }
  out.push_back(Line{start, s.size()});
  return out;
}

size_t lineOf(const std::vector<Line>& lines, size_t pos) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (pos <= lines[i].end) return i;
  return lines.size() - 1;
}

// A DC of the control with its font, released with the object.
class FontDC {
 public:
  FontDC(HWND h, HFONT font) : h_(h), dc_(GetDC(h)) { old_ = font ? SelectObject(dc_, font) : nullptr; }
  // The old font goes back before the DC is released, so the DC is not handed back with the
  // control's font still selected.
  ~FontDC() {
    if (old_) SelectObject(dc_, old_);
    ReleaseDC(h_, dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HWND h_;
  HDC dc_;
  HGDIOBJ old_;
};

// Never less than 1, since offsetAt and visibleLines divide by it.
int lineHeight(HWND h, const EditState& st) {
  FontDC f(h, st.font);
  TEXTMETRICA tm{};
  GetTextMetricsA(f.dc(), &tm);
  return std::max(1, int(tm.tmHeight));
}

// What a stretch of the text shows: itself, or a password character for
// each of its characters.
std::string shownText(const EditState& st, size_t from, size_t to) {
  if (!st.password) return st.text.substr(from, to - from);
  // One mark per character rather than per byte, so a two-byte character shows, and is measured,
  // as a single mark.
  return std::string(characters(st.text, from, to), st.password);
}

// The width of a line's text from its start: a tab reaches the next stop,
// one every eight average characters.
int widthOf(HDC dc, const std::string& s) {
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // Never zero, because the tab step below divides by it.
  int stop = 8 * std::max(1, int(tm.tmAveCharWidth)), x = 0;
  for (size_t from = 0;;) {
    size_t tab = s.find('\t', from);
    std::string part = s.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, part.c_str(), int(part.size()), &size);
    x += size.cx;
    if (tab == std::string::npos) return x;
    // Moves to the next stop strictly to the right. With an average width of 7 the stops are 56
    // apart: x = 60 gives (60 / 56 + 1) * 56 = 112, and x = 56, already on a stop, also goes on to
    // 112.
    x = (x / stop + 1) * stop;
    from = tab + 1;
  }
}

// The client position of a byte offset (the top of its line).
POINT pointOf(HWND h, const EditState& st, size_t pos) {
  auto lines = linesOf(h, st.text);
  size_t li = lineOf(lines, pos);
  FontDC f(h, st.font);
  // The line is measured from its start up to pos in one piece, since a tab's width depends on
  // everything before it on the line.
  int x = widthOf(f.dc(), shownText(st, lines[li].start, pos));
  int y = (int(li) - st.firstLine) * lineHeight(h, st);
  return POINT{kMargin + x - st.scrollX, multiLine(h) ? y + 1 : y + 1};
}

// The character boundary nearest to a client point.
size_t offsetAt(HWND h, const EditState& st, POINT p) {
  auto lines = linesOf(h, st.text);
  int lh = lineHeight(h, st);
  // The 1 taken off matches the pixel pointOf adds above the first line. Points above the text
  // count as the top line shown, and the clamp below brings points under the last line back to it.
  int li = multiLine(h) ? st.firstLine + std::max(0, (p.y - 1)) / lh : 0;
  li = std::clamp(li, 0, int(lines.size()) - 1);
  const Line& line = lines[size_t(li)];
  FontDC f(h, st.font);
  int x = p.x - kMargin + st.scrollX;
  size_t best = line.start;
  int prev = 0;
  for (size_t i = line.start; i < line.end;) {
    size_t next = utf8Next(st.text, i);
    int w = widthOf(f.dc(), shownText(st, line.start, next));
    // A point left of the middle of a character gives the place before it. With characters 10
    // pixels wide, x = 4 is under (0 + 10) / 2 and returns the first offset, while x = 5 passes on
    // and is under (10 + 20) / 2, so it returns the second. Past the last middle the loop ends
    // with the line's end.
    if (x < (prev + w) / 2) return i;
    prev = w;
    best = next;
    i = next;
  }
  return best;
}

void placeCaret(HWND h, EditState& st) {
  // The system caret is shared by the windows of a thread, so a field without the focus must not
  // move it.
  if (!st.focused) return;
  POINT p = pointOf(h, st, st.caret);
  SetCaretPos(p.x, p.y);
}

// Scrolls so that the caret shows.
void showCaret(HWND h, EditState& st) {
  RECT r;
  GetClientRect(h, &r);
  auto lines = linesOf(h, st.text);
  size_t li = lineOf(lines, st.caret);
  if (multiLine(h)) {
    int visible = std::max(1, (r.bottom - 2) / lineHeight(h, st));
    if (int(li) < st.firstLine) st.firstLine = int(li);
    if (int(li) >= st.firstLine + visible) st.firstLine = int(li) - visible + 1;
  }
  FontDC f(h, st.font);
  int x = widthOf(f.dc(), shownText(st, lines[li].start, st.caret));
  int room = std::max(1, int(r.right) - 2 * kMargin);
  // Jumps a quarter of the width beyond the caret, so that typing on does not scroll at every
  // character. With room = 100, a caret at x = 130 sets scrollX to 130 - 100 + 25 = 55; going back
  // to x = 40 then sets it to 40 - 25 = 15.
  if (x < st.scrollX) st.scrollX = std::max(0, x - room / 4);
  else if (x > st.scrollX + room) st.scrollX = x - room + room / 4;
}

// showCaret has to come first, because placeCaret computes the caret's pixel position from the
// scroll offsets it may change.
void refresh(HWND h, EditState& st) {
  showCaret(h, st);
  InvalidateRect(h, nullptr, TRUE);
  placeCaret(h, st);
}

// The record's text follows, so that GetWindowText reads it.
void storeText(HWND h, const EditState& st) { DefWindowProcA(h, WM_SETTEXT, 0, LPARAM(st.text.c_str())); }

std::string adjustCase(HWND h, std::string s) {
  LONG_PTR style = styleOf(h);
  // Only ASCII letters change. The bytes of longer characters are left alone and the length stays
  // the same, so the limit can be worked out after this step.
  for (auto& c : s) {
    if ((style & ES_UPPERCASE) && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if ((style & ES_LOWERCASE) && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

// Replaces the selection; what the limit does not admit is left out
// (whole characters), and a full field says EN_MAXTEXT.
bool replaceSelection(HWND h, EditState& st, std::string insert, bool keepUndo) {
  size_t a = selStart(st), b = selEnd(st);
  insert = adjustCase(h, insert);
  // The selected bytes are about to go, so they count as free: with limit 10, 8 bytes of text and
  // 3 selected, 10 - 5 = 5 bytes fit. The comparison comes first because the unsigned subtraction
  // would wrap if the text left over were already at or above the limit.
  size_t room = st.limit > st.text.size() - (b - a) ? st.limit - (st.text.size() - (b - a)) : 0;
  if (insert.size() > room) {
    // Cutting at room alone could split a character. With room 4 and two three-byte characters,
    // onChar moves back to 3 and one whole character is kept.
    insert.resize(onChar(insert, room));
    notify(h, EN_MAXTEXT);
    // Nothing fits and nothing is selected, so the text, the undo record and the modified flag
    // stay as they were. With a selection the code goes on and still removes it.
    if (insert.empty() && a == b) return false;
  }
  // When the caller asks for no undo, an earlier record is left in place rather than cleared.
  if (keepUndo) {
    st.undo.valid = true;
    st.undo.text = st.text;
    st.undo.caret = st.caret;
    st.undo.anchor = st.anchor;
  }
  st.text.replace(a, b - a, insert);
  st.caret = st.anchor = a + insert.size();
  st.modified = true;
  // storeText calls DefWindowProcA directly. Sending WM_SETTEXT to the window instead would come
  // back through editProc, which resets the caret and drops the undo record.
  storeText(h, st);
  refresh(h, st);
  notify(h, EN_UPDATE);
  notify(h, EN_CHANGE);
  return true;
}

void copySelection(HWND h, const EditState& st) {
  // A password field refuses to copy, so its text does not reach the clipboard this way; an empty
  // selection leaves the clipboard's contents alone.
  if (st.password || selStart(st) == selEnd(st)) return;
  std::string s = st.text.substr(selStart(st), selEnd(st) - selStart(st));
  if (!OpenClipboard(h)) return;
  EmptyClipboard();
  // The extra byte holds the terminating NUL that CF_TEXT data needs.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
  std::memcpy(GlobalLock(block), s.c_str(), s.size() + 1);
  GlobalUnlock(block);
  // The clipboard owns the block once it has accepted it, which is why it is not freed here.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

void paste(HWND h, EditState& st) {
  if (readOnly(h) || !OpenClipboard(h)) return;
  std::string s;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    // GlobalSize bounds the search for the NUL, so data without one is not read past its block.
    if (const char* p = static_cast<const char*>(GlobalLock(data))) s.assign(p, strnlen(p, GlobalSize(data)));
    GlobalUnlock(data);
  }
  // Closed before the text goes in, because replaceSelection notifies the parent, which should not
  // run while this field holds the clipboard open.
  CloseClipboard();
  // A single-line field takes the first line only: "one\r\ntwo" pastes as "one". Without a line
  // end, find_first_of gives npos and the whole text stays.
  if (!multiLine(h)) s = s.substr(0, s.find_first_of("\r\n"));
  if (!s.empty()) replaceSelection(h, st, s, true);
}

void undo(HWND h, EditState& st) {
  if (!st.undo.valid) return;
  // Undo twice gives the text back: the two states swap.
  std::swap(st.text, st.undo.text);
  std::swap(st.caret, st.undo.caret);
  std::swap(st.anchor, st.undo.anchor);
  st.caret = std::min(st.caret, st.text.size());
  st.anchor = std::min(st.anchor, st.text.size());
  st.modified = true;
  storeText(h, st);
  refresh(h, st);
  notify(h, EN_UPDATE);
  notify(h, EN_CHANGE);
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Passes the rest of the word and then the separators after it, so in "ab  cd" offset 0 goes to 4.
// Separators are single ASCII bytes and can be stepped over with ++i; other characters need
// utf8Next.
size_t nextWord(const std::string& s, size_t i) {
  while (i < s.size() && !isSeparator(s[i])) i = utf8Next(s, i);
  while (i < s.size() && isSeparator(s[i])) ++i;
  return i;
}

// The mirror of nextWord: separators before the offset are passed first, then the word. In "ab
// cd" offset 6 goes to 4, and offset 4 goes to 0.
size_t prevWord(const std::string& s, size_t i) {
  while (i > 0 && isSeparator(s[i - 1])) --i;
  while (i > 0 && !isSeparator(s[i - 1])) i = utf8Prev(s, i);
  return i;
}

void moveCaret(HWND h, EditState& st, size_t to, bool extend) {
  st.caret = to;
  if (!extend) st.anchor = to;
  refresh(h, st);
}

// Returns true when the key is used up, even if nothing changed, as with Delete in a read-only
// field. False lets editProc pass the key to the default handling.
bool key(HWND h, EditState& st, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  auto lines = linesOf(h, st.text);
  size_t li = lineOf(lines, st.caret);
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to its edge on that side instead
      // of moving one character.
      if (!shift && st.caret != st.anchor) moveCaret(h, st, selStart(st), false);
      else moveCaret(h, st, ctrl ? prevWord(st.text, st.caret) : utf8Prev(st.text, st.caret), shift);
      return true;
    case VK_RIGHT:
      if (!shift && st.caret != st.anchor) moveCaret(h, st, selEnd(st), false);
      else moveCaret(h, st, ctrl ? nextWord(st.text, st.caret) : utf8Next(st.text, st.caret), shift);
      return true;
    case VK_HOME: moveCaret(h, st, ctrl ? 0 : lines[li].start, shift); return true;
    case VK_END: moveCaret(h, st, ctrl ? st.text.size() : lines[li].end, shift); return true;
    case VK_UP:
    case VK_DOWN: {
      if (!multiLine(h)) {
        moveCaret(h, st, vk == VK_UP ? utf8Prev(st.text, st.caret) : utf8Next(st.text, st.caret), shift);
        return true;
      }
      size_t target = vk == VK_UP ? (li ? li - 1 : 0) : std::min(li + 1, lines.size() - 1);
      if (target == li) return true;
      // Up and Down keep the pixel position rather than the character count: the caret's point is
      // shifted by whole line heights and offsetAt finds the nearest boundary there.
      POINT p = pointOf(h, st, st.caret);
      p.y += (int(target) - int(li)) * lineHeight(h, st);
      moveCaret(h, st, offsetAt(h, st, p), shift);
      return true;
    }
    case VK_DELETE:
      if (readOnly(h)) return true;
      if (shift) {
        copySelection(h, st);
        if (!st.password) replaceSelection(h, st, "", true);
        return true;
      }
      if (st.caret == st.anchor) {
        if (st.caret >= st.text.size()) return true;
        st.anchor = st.caret;
        // Selects what follows the caret so that replaceSelection can remove it. A "\r\n" pair is
        // taken as one step, since removing half of it would leave a stray byte in the text.
        st.caret = st.text[st.caret] == '\r' && st.caret + 1 < st.text.size() && st.text[st.caret + 1] == '\n'
                       ? st.caret + 2
                       : utf8Next(st.text, st.caret);
      }
      replaceSelection(h, st, "", true);
      return true;
    case VK_INSERT:
      if (shift) paste(h, st);
      else if (ctrl) copySelection(h, st);
      return true;
  }
  return false;
}

// Control codes are handled before any text is gathered. Those without a case here, such as tab,
// are dropped by the test below 0x20.
void typed(HWND h, EditState& st, unsigned char c) {
  switch (c) {
    case 1: st.anchor = 0, st.caret = st.text.size(), refresh(h, st); return;  // Ctrl+A
    case 3: copySelection(h, st); return;                                       // Ctrl+C
    case 22: paste(h, st); return;                                              // Ctrl+V
    case 24:                                                                    // Ctrl+X
      if (!readOnly(h) && !st.password) {
        copySelection(h, st);
        replaceSelection(h, st, "", true);
      }
      return;
    case 26: if (!readOnly(h)) undo(h, st); return;  // Ctrl+Z
    case 8:                                          // Backspace
      if (readOnly(h)) return;
      if (st.caret == st.anchor) {
        if (!st.caret) return;
        st.anchor = st.caret;
        // As with Delete, a "\r\n" pair before the caret goes in one step.
        st.caret = st.caret >= 2 && st.text[st.caret - 1] == '\n' && st.text[st.caret - 2] == '\r'
                       ? st.caret - 2
                       : utf8Prev(st.text, st.caret);
      }
      replaceSelection(h, st, "", true);
      return;
    case '\r':
      if (multiLine(h) && !readOnly(h)) replaceSelection(h, st, "\r\n", true);
      return;
  }
  if (c < 0x20 || c == 0x7F || readOnly(h)) return;
  // Gather the bytes of one character.
  if (c >= 0xC0) {
    st.pending.assign(1, char(c));
    return;
  }
  if (c >= 0x80) {
    if (st.pending.empty()) return;  // a stray continuation byte
    st.pending += char(c);
    unsigned char lead = static_cast<unsigned char>(st.pending[0]);
    // The lead byte tells the length. For E2 82 AC the lead asks for 3 bytes, so the first two
    // calls only store and the third inserts the character.
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (st.pending.size() < need) return;
  } else {
    // A plain character replaces any unfinished sequence instead of being added to it.
    st.pending.assign(1, char(c));
  }
  std::string ch;
  ch.swap(st.pending);
  // Applies to typed characters alone; pasted text does not pass through here. The first byte is
  // enough, since the lead byte of a longer character is never a digit.
  if ((styleOf(h) & ES_NUMBER) && !(ch[0] >= '0' && ch[0] <= '9')) {
    MessageBeep(0);
    return;
  }
  replaceSelection(h, st, ch, true);
}

void paint(HWND h, HDC dc, EditState& st) {
  RECT r;
  GetClientRect(h, &r);
  bool plain = readOnly(h) || !IsWindowEnabled(h);
  FillRect(dc, &r, ctlColor(h, dc, plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, plain ? COLOR_BTNFACE : COLOR_WINDOW));
  HGDIOBJ oldFont = st.font ? SelectObject(dc, st.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  auto lines = linesOf(h, st.text);
  int lh = lineHeight(h, st);
  bool showSel = st.focused || (styleOf(h) & ES_NOHIDESEL);
  size_t a = selStart(st), b = selEnd(st);
  COLORREF ink = GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  for (size_t li = size_t(std::max(0, st.firstLine)); li < lines.size(); ++li) {
    int y = (int(li) - st.firstLine) * lh + 1;
    if (y > r.bottom) break;
    const Line& line = lines[li];
    // Places are measured from the line's start, where the tab stops count.
    auto xOf = [&](size_t pos) { return kMargin - st.scrollX + widthOf(dc, shownText(st, line.start, pos)); };
    // Three runs: before, inside and after the selection.
    size_t cuts[4] = {line.start, std::clamp(a, line.start, line.end), std::clamp(b, line.start, line.end), line.end};
    for (int run = 0; run < 3; ++run) {
      if (cuts[run] >= cuts[run + 1]) continue;
      std::string s = shownText(st, cuts[run], cuts[run + 1]);
      int x = xOf(cuts[run]);
      bool selected = run == 1 && showSel;
      if (selected) ctlFill(dc, RECT{x, y, xOf(cuts[run + 1]), y + lh}, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
      // Each piece between tabs goes where the tabs before it end.
      for (size_t from = 0; from <= s.size();) {
        // A missing tab becomes the end of the string, so the last piece is drawn and from = size
        // + 1 then ends the loop.
        size_t tab = std::min(s.find('\t', from), s.size());
        if (tab > from) TextOutA(dc, from ? xOf(cuts[run] + from) : x, y, s.c_str() + from, int(tab - from));
        from = tab + 1;
      }
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
}

// The lines a multi-line field shows at once.
int visibleLines(HWND h, EditState& st) {
  RECT r;
  GetClientRect(h, &r);
  // Only whole lines count: a height of 100 with lines of 16 gives 98 / 16 = 6. A field lower than
  // one line still counts as 1, so paging always moves.
  return std::max(1, int(r.bottom - 2) / lineHeight(h, st));
}

// The field's own bars show the lines and the width in view.
void syncBars(HWND h, EditState& st) {
  LONG_PTR style = styleOf(h);
  if (!multiLine(h) || !(style & (WS_VSCROLL | WS_HSCROLL))) return;
  auto lines = linesOf(h, st.text);
  if (style & WS_VSCROLL) {
    // The range ends at lines - 1 because a bar's last position is nMax - nPage + 1. For 20 lines
    // and a page of 5 that is 15, the same top line scrollBy allows.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, int(lines.size()) - 1, UINT(visibleLines(h, st)),
                  st.firstLine, 0};
    SetScrollInfo(h, SB_VERT, &si, FALSE);
  }
  if (style & WS_HSCROLL) {
    int widest = 0;
    FontDC f(h, st.font);
    for (const Line& l : lines) widest = std::max(widest, widthOf(f.dc(), shownText(st, l.start, l.end)));
    RECT r;
    GetClientRect(h, &r);
    // For a widest line of 300 in a client width of 200, nMax is 303 and the last position 303 -
    // 200 + 1 = 104, which leaves the right margin free after the text.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, widest + 2 * kMargin - 1, UINT(std::max(0, int(r.right))),
                  st.scrollX, 0};
    SetScrollInfo(h, SB_HORZ, &si, FALSE);
  }
}

// WM_VSCROLL and WM_HSCROLL from the field's own bars (or the wheel).
void scrollBy(HWND h, EditState& st, UINT message, WPARAM wParam) {
  if (!multiLine(h)) return;
  int code = LOWORD(wParam), thumb = short(HIWORD(wParam));
  if (message == WM_VSCROLL) {
    int lines = int(linesOf(h, st.text).size()), page = visibleLines(h, st), top = st.firstLine;
    switch (code) {
      case SB_LINEUP: --top; break;
      case SB_LINEDOWN: ++top; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: top = thumb; break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = lines; break;
      default: return;
    }
    st.firstLine = std::clamp(top, 0, std::max(0, lines - page));
  } else {
    // The range and page are those syncBars set at the last paint, which saves measuring every
    // line again.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    GetScrollInfo(h, SB_HORZ, &si);
    int page = std::max(1, int(si.nPage)), step = std::max(1, page / 10), x = st.scrollX;
    switch (code) {
      case SB_LINELEFT: x -= step; break;
      case SB_LINERIGHT: x += step; break;
      case SB_PAGELEFT: x -= page; break;
      case SB_PAGERIGHT: x += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: x = thumb; break;
      case SB_LEFT: x = 0; break;
      case SB_RIGHT: x = si.nMax; break;
      default: return;
    }
    st.scrollX = std::clamp(x, 0, std::max(0, si.nMax + 1 - page));
  }
  // refresh is not used here, as its showCaret would scroll straight back to the caret's line.
  InvalidateRect(h, nullptr, TRUE);
  placeCaret(h, st);
}

LRESULT editProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      EditState& st = stateOf(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      st.text = cs && cs->lpszName ? cs->lpszName : "";
      if (cs && (cs->style & ES_PASSWORD)) st.password = '*';
      // Leaves the switch so that DefWindowProcA also sees the message and creation goes on.
      break;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* msg = reinterpret_cast<MSG*>(lParam);
      // Enter is claimed only for a field with ES_WANTRETURN; otherwise the dialog keeps it for
      // its default button.
      if (multiLine(h) && (styleOf(h) & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN &&
          msg->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      EditState& st = stateOf(h);
      st.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      st.caret = st.anchor = 0;
      st.scrollX = st.firstLine = 0;
      st.modified = false;
      // The record describes the text just replaced, so undoing after this would bring back
      // unrelated text.
      st.undo.valid = false;
      storeText(h, st);
      refresh(h, st);
      if (!multiLine(h)) notify(h, EN_CHANGE);
      return TRUE;
    }
    case WM_SETFONT: {
      stateOf(h).font = HFONT(wParam);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: return LRESULT(stateOf(h).font);
    case WM_SETFOCUS: {
      EditState& st = stateOf(h);
      // Has to be set before refresh, because placeCaret does nothing for a field without the
      // focus. The caret must likewise exist before it is placed, and it starts hidden until
      // ShowCaret.
      st.focused = true;
      CreateCaret(h, nullptr, 1, lineHeight(h, st));
      refresh(h, st);
      ShowCaret(h);
      notify(h, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      EditState& st = stateOf(h);
      st.focused = false;
      DestroyCaret();
      // The selection stops showing without the focus, unless the style has ES_NOHIDESEL.
      InvalidateRect(h, nullptr, TRUE);
      notify(h, EN_KILLFOCUS);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      EditState& st = stateOf(h);
      // Taking the focus runs WM_SETFOCUS, which may scroll to the old caret, so the click is
      // turned into an offset after it.
      if (GetFocus() != h) SetFocus(h);
      size_t at = offsetAt(h, st, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
      moveCaret(h, st, at, (wParam & MK_SHIFT) != 0);
      st.selecting = true;
      SetCapture(h);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      EditState& st = stateOf(h);
      size_t at = offsetAt(h, st, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
      // prevWord looks at the character before its offset, so it starts one character into the
      // word. In "ab cd" a double click on "c" (offset 3) starts from 4 and finds 3; starting from
      // 3 it would find 0.
      st.anchor = prevWord(st.text, at < st.text.size() && !isSeparator(st.text[at]) ? utf8Next(st.text, at) : at);
      // nextWord also passes the separators, so a double click on "ab" in "ab cd" selects "ab" and
      // the space, 0 to 3.
      st.caret = nextWord(st.text, at);
      refresh(h, st);
      return 0;
    }
    case WM_MOUSEMOVE: {
      EditState& st = stateOf(h);
      // The cast to short keeps coordinates left of or above the field negative, which occur while
      // the mouse is captured.
      if (st.selecting) moveCaret(h, st, offsetAt(h, st, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))}), true);
      return 0;
    }
    case WM_LBUTTONUP:
      stateOf(h).selecting = false;
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_KEYDOWN:
      if (key(h, stateOf(h), wParam)) return 0;
      break;
    case WM_CHAR: typed(h, stateOf(h), static_cast<unsigned char>(wParam)); return 0;
    case EM_GETSEL: {
      EditState& st = stateOf(h);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(selStart(st));
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(selEnd(st));
      // The packed result has 16 bits for each end, so larger offsets are capped there; the
      // pointers receive them in 32 bits.
      return MAKELONG(std::min<size_t>(selStart(st), 0xFFFF), std::min<size_t>(selEnd(st), 0xFFFF));
    }
    case EM_SETSEL: {
      EditState& st = stateOf(h);
      long from = long(int(wParam)), to = long(int(lParam));
      // A negative start drops the selection at the caret, and a negative end means the end of the
      // text, so 0 and -1 select everything.
      if (from < 0) {
        st.anchor = st.caret;
      } else {
        size_t n = st.text.size();
        st.anchor = onChar(st.text, size_t(from));
        st.caret = onChar(st.text, to < 0 ? n : std::min<size_t>(size_t(to), n));
      }
      refresh(h, st);
      return 0;
    }
    case EM_REPLACESEL:
      replaceSelection(h, stateOf(h), lParam ? reinterpret_cast<const char*>(lParam) : "", wParam != 0);
      return 0;
    case EM_GETMODIFY: return stateOf(h).modified;
    case EM_SETMODIFY: stateOf(h).modified = wParam != 0; return 0;
    // Zero asks for the largest limit. A limit below the present length cuts nothing; it only
    // keeps more from being added.
    case EM_LIMITTEXT: stateOf(h).limit = wParam ? size_t(wParam) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return LRESULT(stateOf(h).limit);
    case EM_CANUNDO: return stateOf(h).undo.valid;
    case EM_UNDO:
    case WM_UNDO: undo(h, stateOf(h)); return TRUE;
    case EM_EMPTYUNDOBUFFER: stateOf(h).undo.valid = false; return 0;
    case EM_SETPASSWORDCHAR: {
      EditState& st = stateOf(h);
      st.password = char(wParam);
      LONG_PTR style = styleOf(h);
      SetWindowLongA(h, GWL_STYLE, wParam ? (style | ES_PASSWORD) : (style & ~LONG_PTR(ES_PASSWORD)));
      refresh(h, st);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(stateOf(h).password);
    case EM_SETREADONLY: {
      LONG_PTR style = styleOf(h);
      SetWindowLongA(h, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~LONG_PTR(ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETLINECOUNT: return LRESULT(linesOf(h, stateOf(h).text).size());
    case EM_LINEINDEX: {
      EditState& st = stateOf(h);
      auto lines = linesOf(h, st.text);
      long li = long(int(wParam));
      if (li < 0) li = long(lineOf(lines, st.caret));
      return size_t(li) < lines.size() ? LRESULT(lines[size_t(li)].start) : -1;
    }
    case EM_LINEFROMCHAR: {
      EditState& st = stateOf(h);
      long at = long(int(wParam));
      return LRESULT(lineOf(linesOf(h, st.text), at < 0 ? st.caret : size_t(at)));
    }
    case EM_LINELENGTH: {
      EditState& st = stateOf(h);
      auto lines = linesOf(h, st.text);
      long at = long(int(wParam));
      // The parameter is a character offset somewhere in the line, not a line number, and a
      // negative one stands for the caret.
      const Line& l = lines[lineOf(lines, at < 0 ? st.caret : size_t(at))];
      return LRESULT(l.end - l.start);
    }
    case EM_GETLINE: {
      EditState& st = stateOf(h);
      auto lines = linesOf(h, st.text);
      auto* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam >= lines.size()) return 0;
      WORD size;
      // The caller puts the buffer's size in its first two bytes, so it must be read before the
      // text overwrites it. memcpy is used because the buffer may not be aligned for a WORD.
      std::memcpy(&size, buf, sizeof size);
      const Line& l = lines[wParam];
      size_t n = std::min<size_t>(size, l.end - l.start);
      std::memcpy(buf, st.text.data() + l.start, n);  // no terminating NUL, as callers expect
      return LRESULT(n);
    }
    case EM_GETFIRSTVISIBLELINE: return stateOf(h).firstLine;
    case EM_SCROLLCARET: refresh(h, stateOf(h)); return TRUE;
    case EM_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r && stateOf(h).ownRect) {
        *r = stateOf(h).rect;
      } else if (r) {
        GetClientRect(h, r);
        InflateRect(r, -kMargin, 0);
      }
      return 0;
    }
    // The rectangle is kept for EM_GETRECT; the text is laid out in the
    // client area all the same.
    case EM_SETRECT:
    case EM_SETRECTNP: {
      EditState& st = stateOf(h);
      st.ownRect = lParam != 0;
      if (lParam) st.rect = *reinterpret_cast<const RECT*>(lParam);
      if (message == EM_SETRECT) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: scrollBy(h, stateOf(h), message, wParam); return 0;
    case EM_LINESCROLL: {
      if (!multiLine(h)) return FALSE;
      EditState& st = stateOf(h);
      int lines = int(linesOf(h, st.text).size());
      // Unlike scrollBy, this lets the last line come up to the top of the field.
      st.firstLine = std::clamp(st.firstLine + int(lParam), 0, std::max(0, lines - 1));
      TEXTMETRICA tm{};
      {
        FontDC f(h, st.font);
        GetTextMetricsA(f.dc(), &tm);
      }
      st.scrollX = std::max(0, st.scrollX + int(wParam) * std::max(1, int(tm.tmAveCharWidth)));
      InvalidateRect(h, nullptr, TRUE);
      placeCaret(h, st);
      return TRUE;
    }
    // Soft line breaks never exist here (no wrapping) and tabs show as
    // they are: both requests are accepted.
    case EM_FMTLINES: return wParam != 0;
    case EM_SETTABSTOPS: return multiLine(h);
    case WM_COPY: copySelection(h, stateOf(h)); return 0;
    case WM_CUT:
      if (!readOnly(h)) {
        copySelection(h, stateOf(h));
        replaceSelection(h, stateOf(h), "", true);
      }
      return 0;
    case WM_PASTE: paste(h, stateOf(h)); return 0;
    case WM_CLEAR:
      if (!readOnly(h)) replaceSelection(h, stateOf(h), "", true);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, dc, stateOf(h));
      // Runs with every paint, so whatever invalidates the field also brings its bars up to date.
      syncBars(h, stateOf(h));
      EndPaint(h, &ps);
      ctlFrame(h);
      return 0;
    }
    // paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCDESTROY: {
      std::lock_guard<std::recursive_mutex> lock(wmLock());
      edits.erase(h);
      break;
    }
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

}  // namespace

namespace kivo::ui {
WNDPROC editClassProc() { return editProc; }
}  // namespace kivo::ui
