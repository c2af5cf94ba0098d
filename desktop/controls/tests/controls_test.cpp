// The Edit, ListBox, ComboBox and ScrollBar controls and the drawn message
// box, on the headless screen with the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/dialog.h"
#include "desktop/wm/dialogmanager/dlgtemplate.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

namespace {

// Drives the controls and dialogs through injected keys, mouse and wheel turns or direct messages,
// then checks what a user or a parent window would see. The fixture opens a host window whose
// procedure writes what its children report into vectors of the running test, reached through
// global pointers. Tests act through the fixture's helpers, which inject input and pump the queue
// until it is idle, and read the result back by message, by pixel or from those vectors. Input
// injected directly has no effect to check until the queue has been pumped. Message boxes run a
// loop of their own, so a message filter hook feeds them their keys from inside it.
struct Heard {
  UINT message;
  int id, code;
  WPARAM wParam;
  LPARAM lParam;
};
// A window procedure is a plain function with no way to reach the fixture, so SetUp points this at
// the test's vector. It is null between tests, and HostProc then drops what it hears.
std::vector<Heard>* heard = nullptr;
// Owner-drawn lists: the items' values in the order the parent drew them.
std::vector<UINT_PTR>* drawn = nullptr;
// Values of deleted items in the order the parent was told. It stays set while TearDown destroys
// the windows, so items that go with their list are still recorded somewhere valid.
std::vector<UINT_PTR>* deleted = nullptr;

// Procedure of the host, and of any child made with the class CtlHost, so events from both land in
// the same vectors. It records notifications without acting on them: a scroll message, for
// instance, moves no thumb, and tests rely on positions staying put.
LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_LBUTTONDOWN:
      // The split into id and code fits WM_COMMAND. For a scroll message the low word is the SB_
      // code and the high word the thumb position, and for a button press the point is in l, so
      // the raw values are kept beside the split ones.
      if (heard) heard->push_back(Heard{m, LOWORD(w), HIWORD(w), w, l});
      return 0;
    // The height is an arbitrary one that OwnerDrawnSortedList looks for again, which shows that
    // the parent's answer is the one used.
    case WM_MEASUREITEM: reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 17; return TRUE;
    case WM_COMPAREITEM: {
      auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(l);  // by value, largest first
      // Compares instead of subtracting, because the values are unsigned and a difference would
      // wrap. For 20 against 40 the answer is 1, so 20 sorts after 40.
      return c->itemData1 > c->itemData2 ? -1 : c->itemData1 < c->itemData2 ? 1 : 0;
    }
    case WM_DRAWITEM:
      if (drawn) drawn->push_back(reinterpret_cast<DRAWITEMSTRUCT*>(l)->itemData);
      return TRUE;
    case WM_DELETEITEM:
      if (deleted) deleted->push_back(reinterpret_cast<DELETEITEMSTRUCT*>(l)->itemData);
      return TRUE;
  }
  return DefWindowProcA(h, m, w, l);
}

// Gives each test a fresh host window, a fake clock and empty records. Helpers take positions in
// client coordinates of the host or the control, while injected mouse and wheel input wants screen
// coordinates.
class Controls : public ::testing::Test {
 protected:
  // The order matters: the class must be registered before the host is created from it, and the
  // record pointers are set first so that nothing sent during creation is lost.
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(800, 600);
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "CtlHost";
    RegisterClassA(&wc);
    heard = &events;
    drawn = &drawnItems;
    deleted = &deletedItems;
    // A popup without border or caption, so its client area starts at its window corner. A child
    // at 10, 10 is therefore at 60, 60 on the screen, which the tests with fixed screen points
    // count on.
    host = CreateWindowExA(0, "CtlHost", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Windows go first, while the record pointers and the clock are still valid, since destroying an
  // owner-drawn list sends WM_DELETEITEM. The class can be unregistered once no window uses it.
  // The clock is a member of the fixture, so the pointer to it has to be withdrawn before the
  // fixture dies.
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    heard = nullptr;
    drawn = deleted = nullptr;
    UnregisterClassA("CtlHost", nullptr);
    // Text left by a copying test would make the password test see CF_TEXT on the clipboard, so it
    // is emptied here.
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    kivo::ui::setClock(nullptr);
  }
  // Makes a visible child of the host. The right and bottom of r are exclusive: {10, 10, 200, 30}
  // gives 190 by 20 pixels. For a child window the menu argument carries the control id, which
  // comes back in the low word of WM_COMMAND.
  HWND make(const char* cls, DWORD style, int id, RECT r, const char* text = "") {
    return CreateWindowExA(0, cls, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, host, HMENU(uintptr_t(id)), nullptr, nullptr);
  }
  // Text beyond 511 bytes is cut off. The log in MultiLineEditScrollsWithItsBars is longer than
  // that, and so just its beginning is compared.
  std::string text(HWND h) {
    char buf[512];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  // Counts WM_COMMAND events with this notification code. An id of 0 matches any control, so 0
  // cannot be asked for as an id.
  int count(int code, int id = 0) {
    int n = 0;
    for (auto& e : events) n += e.message == WM_COMMAND && e.code == code && (!id || e.id == id);
    return n;
  }
  // Presses and releases one key and lets the windows handle both. The key code and the text it
  // produces are given separately: with chars empty the press yields no text, as for an arrow key.
  void key(int vk, const std::string& chars = "") {
    kivo::ui::injectKey(vk, true, chars);
    kivo::ui::injectKey(vk, false);
    kivo::ui::pumpUntilIdle();
  }
  void type(const std::string& s) {
    // Key codes of letters are those of the capitals, so 'k' is sent as key 'K' with the text "k".
    // Other characters use their own code as the key, which holds for digits and capitals.
    for (char c : s) key(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c, std::string(1, c));
  }
  // The modifier goes down first and stays down while key() pumps, so the press is handled with it
  // held. For Ctrl with a letter the caller passes the control character as the text, such as \x03
  // for C.
  void withKey(int modifier, int vk, const std::string& chars = "") {
    kivo::ui::injectKey(modifier, true);
    key(vk, chars);
    kivo::ui::injectKey(modifier, false);
    kivo::ui::pumpUntilIdle();
  }
  // Takes client coordinates of h, which may lie outside its client area: the tests click at
  // c.right + 8 to reach a bar in the window's frame.
  void click(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
    kivo::ui::pumpUntilIdle();
  }
  // Start and end of the selection as byte offsets, the end exclusive; two equal values are a bare
  // caret. The pointers are used because the message's return value has just 16 bits for each.
  std::pair<DWORD, DWORD> sel(HWND h) {
    DWORD a = 0, b = 0;
    SendMessageA(h, EM_GETSEL, WPARAM(&a), LPARAM(&b));
    return {a, b};
  }

  kivo::ui::FakeClock clock;
  std::vector<Heard> events;
  std::vector<UINT_PTR> drawnItems, deletedItems;
  HWND host = nullptr;
};

// --- Edit ----------------------------------------------------------------------------

TEST_F(Controls, EditTypesWholeUtf8CharactersAndSaysChange) {
  HWND e = make("Edit", ES_AUTOHSCROLL, 11, RECT{10, 10, 200, 30});
  SetFocus(e);
  type("kvo");
  // VK_PACKET stands for text that has no key of its own. The bytes of a character arrive in one
  // press, so the field can treat them as a unit.
  key(VK_PACKET, "\xC3\xA9");      // e acute: two bytes, one character
  key(VK_PACKET, "\xE2\x82\xAC");  // the euro sign: three
  EXPECT_EQ(text(e), "kvo\xC3\xA9\xE2\x82\xAC");
  // Three letters and two packets make five changes, although the text is 3 + 2 + 3 = 8 bytes
  // long.
  EXPECT_EQ(count(EN_CHANGE, 11), 5) << "one EN_CHANGE (768) per character";
  key(VK_LEFT);
  // The caret was at the end, offset 8, and the euro sign takes three bytes, so one step left is
  // 5.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{5, 5})) << "the caret steps over the whole euro sign";
  key(VK_BACK, "\b");
  // Backspace at offset 5 removes bytes 3 and 4 and leaves the caret at 3, right before the euro
  // sign, which Delete then takes whole.
  EXPECT_EQ(text(e), "kvo\xE2\x82\xAC") << "Backspace takes the whole e acute";
  key(VK_DELETE);
  EXPECT_EQ(text(e), "kvo");
}

TEST_F(Controls, EditSelectionClipboardAndUndo) {
  HWND e = make("Edit", ES_AUTOHSCROLL, 12, RECT{10, 10, 200, 30}, "ABC-100 KVO");
  SetFocus(e);
  key(VK_END);
  withKey(VK_SHIFT, VK_LEFT);
  withKey(VK_SHIFT, VK_LEFT);
  withKey(VK_SHIFT, VK_LEFT);
  // The text is 11 bytes long, and three steps left from its end reach 8, the start of "KVO".
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{8, 11}));
  withKey(VK_CONTROL, 'C', "\x03");
  // The clipboard has to be closed again before the paste below, since the field must be able to
  // open it. The data handle belongs to the clipboard, so it is locked and unlocked but not freed.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "KVO");
  GlobalUnlock(data);
  CloseClipboard();
  // Home also drops the selection, so the paste inserts at offset 0 and replaces nothing.
  key(VK_HOME);
  withKey(VK_CONTROL, 'V', "\x16");
  EXPECT_EQ(text(e), "KVOABC-100 KVO");
  withKey(VK_CONTROL, 'Z', "\x1A");
  EXPECT_EQ(text(e), "ABC-100 KVO") << "undo";
  withKey(VK_CONTROL, 'Z', "\x1A");
  EXPECT_EQ(text(e), "KVOABC-100 KVO") << "undoing the undo";
  // Ctrl+Right to the next word, Shift+End selects the rest, typing replaces it.
  key(VK_HOME);
  // Words end at spaces here, not at the hyphen: from 0 the caret goes to 11, past "KVOABC-100 ".
  // Shift+End then selects 11 to 14, which the typed x replaces.
  withKey(VK_CONTROL, VK_RIGHT);
  kivo::ui::injectKey(VK_SHIFT, true);
  key(VK_END);
  kivo::ui::injectKey(VK_SHIFT, false);
  type("x");
  EXPECT_EQ(text(e), "KVOABC-100 x");
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), 1);
}

TEST_F(Controls, EditLimitReadOnlyAndPassword) {
  // A limit of 0 in this table means that no limit is set. Such a field starts with "KVX", while a
  // limited one starts empty so that the limit counts typed text alone.
  struct {
    const char* what;
    DWORD style;
    size_t limit;
    std::string typed, expect;
    bool maxText;
  } cases[] = {
      {"limit cuts whole characters", ES_AUTOHSCROLL, 4, "abc\xC3\xA9z", "abcz", true},
      {"read-only takes nothing", ES_READONLY, 0, "abc", "KVX", false},
      {"password keeps the real text", ES_PASSWORD, 0, "pw", "KVXpw", false},
      {"upper case", ES_UPPERCASE, 0, "ab", "KVXAB", false},
  };
  int id = 20;
  for (auto& c : cases) {
    // Clears what the previous case recorded; the ids also differ, running from 21 to 24.
    events.clear();
    HWND e = make("Edit", c.style, ++id, RECT{10, 10, 200, 30}, c.limit ? "" : "KVX");
    if (c.limit) SendMessageA(e, EM_LIMITTEXT, c.limit, 0);
    SetFocus(e);
    key(VK_END);
    // Sends the text one character at a time. In the first case "abc" uses 3 of the 4 bytes, the
    // two-byte e acute would make 5 and is refused whole with EN_MAXTEXT, and z still fits, which
    // gives "abcz".
    for (size_t i = 0; i < c.typed.size();) {
      // A lead byte of the form 110xxxxx starts a two-byte character: 0xC3 & 0xE0 is 0xC0.
      // Anything else counts as one byte, so a case with a three-byte character would need another
      // branch.
      size_t n = (static_cast<unsigned char>(c.typed[i]) & 0xE0) == 0xC0 ? 2 : 1;
      key(VK_PACKET, c.typed.substr(i, n));
      i += n;
    }
    EXPECT_EQ(text(e), c.expect) << c.what;
    EXPECT_EQ(count(EN_MAXTEXT, id) > 0, c.maxText) << c.what;
    DestroyWindow(e);
  }
  HWND pw = make("Edit", ES_PASSWORD, 30, RECT{10, 10, 200, 30}, "secret");
  EXPECT_EQ(SendMessageA(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
  // From 0 to -1 selects the whole text. Without a selection the copy would have nothing to take,
  // and the check below would pass for the wrong reason.
  SendMessageA(pw, EM_SETSEL, 0, -1);
  SendMessageA(pw, WM_COPY, 0, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT)) << "a password is never copied";
}

// A tab in a field's text moves the rest to the next stop (eight average
// characters) and shows no mark of its own.
TEST_F(Controls, TabsInAFieldReachTheNextStop) {
  // Measures the same font the fields are given below, since the tab stop depends on its average
  // character width. The old font goes back into the device context before that is deleted.
  HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  int stop = 8 * int(tm.tmAveCharWidth);
  // Draws one text in a field and returns the field's pixels and width. The field is three stops
  // wide, so a second W after the first stop has room. Each field is destroyed before the next
  // takes its place.
  auto shown = [&](const char* text) {
    HWND e = make("Edit", ES_MULTILINE | ES_READONLY, 40, RECT{10, 10, 10 + 3 * stop, 40}, text);
    SendMessageA(e, WM_SETFONT, WPARAM(font), TRUE);
    kivo::ui::pumpUntilIdle();
    RECT r, top;
    GetWindowRect(e, &r);
    GetWindowRect(host, &top);
    // surfacePixels reads from the host's surface, so the field's screen rectangle is made
    // relative to the host's corner.
    OffsetRect(&r, -top.left, -top.top);
    std::vector<uint32_t> px;
    EXPECT_TRUE(kivo::ui::surfacePixels(host, &r, &px));
    DestroyWindow(e);
    return std::pair<std::vector<uint32_t>, int>{px, int(r.right - r.left)};
  };
  auto [one, width] = shown("W");
  auto [two, width2] = shown("W\tW");
  ASSERT_EQ(one.size(), two.size());
  std::vector<int> differ;
  // Both fields cover the same rectangle, so equal indexes are the same spot, and the index modulo
  // the width is the column. The first W is alike in both, which leaves the tab and the second W
  // as the sources of a difference.
  for (size_t i = 0; i < one.size(); ++i)
    if (one[i] != two[i]) differ.push_back(int(i % size_t(width)));
  ASSERT_FALSE(differ.empty()) << "the second W is not drawn";
  // The leftmost differing column must not come before the stop. A mark drawn for the tab itself
  // would show up as a smaller column.
  EXPECT_GE(*std::min_element(differ.begin(), differ.end()), stop) << "something is drawn before the tab stop";
}

// Tab, a mnemonic or the dialog's own move into a field selects its text.
TEST_F(Controls, TabOrMnemonicIntoAFieldSelectsIt) {
  HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, host, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 20, d, HMENU(1), nullptr,
                           nullptr);
  // The label must come directly before the field: a static control takes no focus, so its
  // mnemonic moves on to the next control in creation order.
  CreateWindowExA(0, "Static", "&Name:", WS_CHILD | WS_VISIBLE, 5, 30, 100, 10, d, HMENU(3), nullptr, nullptr);
  HWND e = CreateWindowExA(0, "Edit", "KVO-42", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 40, 100, 20, d, HMENU(2),
                           nullptr, nullptr);
  // The first letter of the name picks the way in: W sends the dialog's own message, T a Tab key,
  // and the remaining one Alt+N as WM_SYSCHAR.
  for (const char* by : {"Tab", "mnemonic", "WM_NEXTDLGCTL"}) {
    SetFocus(b);
    if (by[0] == 'W') {
      // With TRUE as the last argument, the first one is the handle of the control to focus, not a
      // direction.
      SendMessageA(d, WM_NEXTDLGCTL, WPARAM(e), TRUE);
    } else {
      MSG m = by[0] == 'T' ? MSG{b, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}} : MSG{b, WM_SYSCHAR, 'n', 0, 0, {0, 0}};
      EXPECT_TRUE(IsDialogMessageA(d, &m));
    }
    EXPECT_EQ(GetFocus(), e) << by;
    EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 6})) << by;
    // Collapses the selection to a caret, so the next round has to select the text anew to pass.
    SendMessageA(e, EM_SETSEL, 2, 2);
  }
}

// Only a character message of one byte names a mnemonic: a larger value is
// no key of an item (cut to a char it would be 'N', or 0, the "mnemonic" of
// the OK button that has none).
TEST_F(Controls, OnlyOneByteCharactersNameAMnemonic) {
  HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, host, nullptr, nullptr, nullptr);
  CreateWindowExA(0, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 20, d, HMENU(1), nullptr, nullptr);
  HWND c = CreateWindowExA(0, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 70, 5, 60, 20, d, HMENU(2),
                           nullptr, nullptr);
  CreateWindowExA(0, "Static", "&Name:", WS_CHILD | WS_VISIBLE, 5, 30, 100, 10, d, HMENU(3), nullptr, nullptr);
  HWND e = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 40, 100, 20, d, HMENU(4), nullptr,
                           nullptr);
  // The last column is where the focus must end up: at the field when the character matches the
  // label's mnemonic, or still at Cancel, where each case starts.
  const struct {
    UINT message;
    WPARAM value;
    HWND focus;
  } cases[] = {
      {WM_SYSCHAR, 'n', e},          {WM_CHAR, 'N', e},      {WM_SYSCHAR, 0x100 + 'N', c},
      {WM_CHAR, 0x100 + 'N', c},     {WM_SYSCHAR, 0x100, c}, {WM_CHAR, 0x200, c},
      {WM_SYSCHAR, WPARAM(-1), c},
  };
  for (const auto& t : cases) {
    // The focus starts on a button, which wants no characters for itself. That is why a plain N
    // without Alt counts as a mnemonic too. OK, the button at risk from a value cut to 0, is a
    // different one, so a wrong match would show.
    SetFocus(c);
    MSG m{c, t.message, t.value, 0, 0, {0, 0}};
    IsDialogMessageA(d, &m);
    EXPECT_EQ(GetFocus(), t.focus) << (t.message == WM_CHAR ? "WM_CHAR " : "WM_SYSCHAR ") << std::hex << t.value;
  }
}

// A focused check box or radio button shows it, as a push button does: a
// keyboard user sees where the focus is.
TEST_F(Controls, FocusedBoxesShowTheFocus) {
  // Holds the focus while a box is drawn without it; it lies apart from the rectangle being
  // compared.
  HWND other = make("Button", BS_PUSHBUTTON, 9, RECT{10, 200, 100, 230}, "OK");
  for (DWORD type : {DWORD(BS_AUTOCHECKBOX), DWORD(BS_AUTORADIOBUTTON), DWORD(BS_PUSHBUTTON)}) {
    HWND b = make("Button", type | WS_TABSTOP, 10, RECT{10, 10, 200, 30}, "&Use KVO");
    // Pumps first so that pending painting is done, then copies the button's part of the host's
    // surface.
    auto pixels = [&] {
      kivo::ui::pumpUntilIdle();
      RECT r, top;
      GetWindowRect(b, &r);
      GetWindowRect(host, &top);
      OffsetRect(&r, -top.left, -top.top);
      std::vector<uint32_t> px;
      EXPECT_TRUE(kivo::ui::surfacePixels(host, &r, &px));
      return px;
    };
    SetFocus(other);
    std::vector<uint32_t> plain = pixels();
    SetFocus(b);
    EXPECT_NE(pixels(), plain) << type;
    SetFocus(other);
    // Once the focus leaves, the picture must equal the first one exactly, so a focus mark that is
    // not erased fails here.
    EXPECT_EQ(pixels(), plain) << type;
    DestroyWindow(b);
  }
}

// Tab into a group of radio buttons lands on the chosen one, whichever
// carried the tab stop at first.
TEST_F(Controls, TabReachesTheChosenRadioButton) {
  HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, host, nullptr, nullptr, nullptr);
  // WS_GROUP divides the dialog into OK, the two radio buttons and Cancel. Of the radio buttons
  // just the first has WS_TABSTOP, so without the rule under test Tab would stop there whichever
  // is chosen.
  HWND ok = CreateWindowExA(0, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 5, 5, 60, 20, d,
                            HMENU(1), nullptr, nullptr);
  HWND a = CreateWindowExA(0, "Button", "ABC", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5,
                           30, 100, 20, d, HMENU(2), nullptr, nullptr);
  HWND b = CreateWindowExA(0, "Button", "KVO", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 5, 50, 100, 20, d,
                           HMENU(3), nullptr, nullptr);
  CreateWindowExA(0, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 5, 80, 60, 20, d, HMENU(4),
                  nullptr, nullptr);
  // Starts from OK each time and returns the window that has the focus after one Tab.
  auto tabFromOk = [&] {
    SetFocus(ok);
    MSG m{ok, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    IsDialogMessageA(d, &m);
    return GetFocus();
  };
  // Checks id 3 and clears the rest of the range 2 to 3.
  CheckRadioButton(d, 2, 3, 3);
  EXPECT_EQ(tabFromOk(), b) << "chosen by the program";
  SendMessageA(a, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(tabFromOk(), a) << "chosen by a click";
}

// A dialog starts with its first tab stop proposed to its procedure and
// focused, a field with its text selected: the dialog is still hidden then.
TEST_F(Controls, ADialogStartsAtItsFirstTabStop) {
  // Static because the dialog procedure must convert to a plain function pointer and so can
  // capture nothing. It is reset below before the dialog is created.
  static HWND proposed;
  // WS_VISIBLE is left out, so the dialog stays hidden until ShowWindow. The static comes first
  // but is no tab stop, which makes the edit the first one.
  kivo::ui::DialogTemplate t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 100);
  t.caption("KVO log");
  t.item("Static", 100, "", 6, 6, 100, 10, WS_CHILD | WS_VISIBLE);
  t.item("Edit", 101, "", 6, 20, 180, 50, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY);
  t.item("Button", IDOK, "Close", 70, 80, 60, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  std::string bytes = t.bytes();
  proposed = nullptr;
  DLGPROC proc = [](HWND h, UINT m, WPARAM w, LPARAM) -> LONG_PTR {
    if (m != WM_INITDIALOG) return FALSE;
    // WM_INITDIALOG passes the control proposed for the focus in its first parameter. Returning
    // TRUE accepts it.
    proposed = HWND(w);
    SetDlgItemTextA(h, 101, "ABC 1\r\nABC 2");
    return TRUE;
  };
  HWND d = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), host, proc, 0);
  ASSERT_TRUE(d);
  HWND e = GetDlgItem(d, 101);
  EXPECT_EQ(proposed, e);
  ShowWindow(d, SW_SHOW);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(GetFocus(), e);
  // Five characters, two for the line break and five more make 12. The text was set during
  // WM_INITDIALOG, so the selection has to cover text that was not in the template.
  EXPECT_EQ(sel(e), (std::pair<DWORD, DWORD>{0, 12}));
}

// Enter on a focused push button of a page inside a dialog (a sheet's
// page) clicks that button: its own dialog hears it; elsewhere Enter is the
// outer dialog's default button.
TEST_F(Controls, EnterOnAPagesButtonClicksIt) {
  // Pairs of the dialog that heard a click and the button's id. Static for the sake of the
  // captureless procedure, hence cleared at the start.
  static std::vector<std::pair<HWND, int>> commands;
  commands.clear();
  DLGPROC proc = [](HWND h, UINT m, WPARAM w, LPARAM) -> LONG_PTR {
    if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) commands.push_back({h, LOWORD(w)});
    return m == WM_INITDIALOG || m == WM_COMMAND;
  };
  kivo::ui::DialogTemplate outer(WS_POPUP | WS_VISIBLE, 0, 0, 200, 120);
  outer.item("Button", IDOK, "OK", 10, 100, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  kivo::ui::DialogTemplate page(WS_CHILD | WS_VISIBLE, 0, 0, 200, 90);
  page.item("Edit", 644, "", 10, 10, 100, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER);
  page.item("Button", 647, "Browse...", 120, 10, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  std::string o = outer.bytes(), p = page.bytes();
  // One procedure serves both dialogs, and the recorded handle tells them apart. The page is
  // created as a child of the sheet, so the sheet must exist first.
  HWND sheet = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(o.data()), host, proc, 0);
  HWND pg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(p.data()), sheet, proc, 0);
  ASSERT_TRUE(sheet && pg);
  kivo::ui::pumpUntilIdle();
  // Drops anything heard while the dialogs were being set up, so the two Enter presses below
  // account for the whole list.
  commands.clear();
  for (int id : {647, 644}) {
    HWND focus = GetDlgItem(pg, id);
    SetFocus(focus);
    // The key goes through the sheet, as in a message loop that knows just the outer dialog. From
    // the button 647 the page must hear the click; from the edit 644 the sheet's default button
    // gets it.
    MSG m{focus, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageA(sheet, &m));
  }
  using Heard = std::vector<std::pair<HWND, int>>;
  EXPECT_EQ(commands, (Heard{{pg, 647}, {sheet, IDOK}}));
}

// The size a dialog offers the window manager: fixed without a sizing
// frame, free with one.
TEST_F(Controls, OnlyDialogsWithASizingFrameResize) {
  for (DWORD frame : {DWORD(0), DWORD(WS_THICKFRAME)}) {
    HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_CAPTION | frame, 10, 10, 300, 200, host, nullptr, nullptr,
                             nullptr);
    // Starts at zero, so zeros afterwards mean that a dialog with a sizing frame left the limits
    // alone.
    MINMAXINFO mmi{};
    SendMessageA(d, WM_GETMINMAXINFO, 0, LPARAM(&mmi));
    // Equal minimum and maximum sizes of 300 by 200 are what fixes a dialog without the frame.
    POINT fixed{frame ? 0 : 300, frame ? 0 : 200};
    EXPECT_EQ(mmi.ptMinTrackSize.x, fixed.x) << frame;
    EXPECT_EQ(mmi.ptMinTrackSize.y, fixed.y) << frame;
    EXPECT_EQ(mmi.ptMaxTrackSize.x, fixed.x) << frame;
    EXPECT_EQ(mmi.ptMaxTrackSize.y, fixed.y) << frame;
    DestroyWindow(d);
  }
}

// The pointer takes the shape of the class under it: the I-beam over a
// field, the arrow over a button of the same dialog.
TEST_F(Controls, ClassCursorsFollowThePointer) {
  HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, host, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "Button", "OK", WS_CHILD | WS_VISIBLE, 5, 5, 60, 20, d, HMENU(1), nullptr, nullptr);
  HWND e = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 5, 40, 100, 20, d, HMENU(2), nullptr, nullptr);
  // The field is visited twice, so the change is checked in both directions: I-beam to arrow and
  // back.
  struct {
    HWND over;
    const char* cursor;
  } cases[] = {{e, IDC_IBEAM}, {b, IDC_ARROW}, {e, IDC_IBEAM}};
  for (auto& c : cases) {
    POINT p{10, 10};
    ClientToScreen(c.over, &p);
    kivo::ui::injectMouse(WM_MOUSEMOVE, p);
    kivo::ui::pumpUntilIdle();
    // Comparing handles works because loading a system cursor gives a shared handle, the same one
    // for each call.
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, c.cursor));
  }
}

TEST_F(Controls, MultiLineEditLines) {
  // The first line takes offsets 0 to 4 and its break 5 and 6, so the second starts at 7 with 6
  // characters. Its break is 13 and 14, and the third line starts at 15.
  HWND e = make("Edit", ES_MULTILINE | ES_WANTRETURN, 40, RECT{10, 10, 200, 80}, "ABC-1\r\nKVO-22\r\nend");
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 1, 0), 7);
  EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, 7, 0), 6);
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, 15, 0), 2);
  char line[16];
  WORD size = sizeof line;
  // EM_GETLINE reads the buffer's size from its first two bytes. It writes no terminator, hence
  // the explicit length when the string is built.
  std::memcpy(line, &size, sizeof size);
  EXPECT_EQ(SendMessageA(e, EM_GETLINE, 1, LPARAM(line)), 6);
  EXPECT_EQ(std::string(line, 6), "KVO-22");
  SetFocus(e);
  SendMessageA(e, EM_SETSEL, 3, 3);
  key(VK_DOWN);
  // A position of -1 asks for the line of the caret.
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, WPARAM(-1), 0), 1);
  key(VK_HOME);
  // The caret is at the start of the second line, so the new break leaves an empty line before
  // "KVO-22".
  key(VK_RETURN, "\r");
  EXPECT_EQ(text(e), "ABC-1\r\n\r\nKVO-22\r\nend");
}

// A read-only viewer of a log: lines split at bare line feeds, and its
// own bars move through them, with the wheel too.
TEST_F(Controls, MultiLineEditScrollsWithItsBars) {
  std::string log;
  // The eighth line gets 300 extra characters to give the horizontal bar something to scroll. The
  // feed after the last line opens an empty one, so 40 written lines count as 41.
  for (int i = 0; i < 40; ++i) log += "[KVO] line " + std::to_string(i) + (i == 7 ? std::string(300, '=') : "") + "\n";
  HWND e = make("Edit", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 41,
                RECT{10, 10, 210, 110}, log.c_str());
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 41);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 40);
  EXPECT_GT(int(si.nPage), 2);
  EXPECT_LT(int(si.nPage), 10);
  int page = int(si.nPage);
  SetFocus(e);
  // A negative turn scrolls down, three lines to the notch. The screen point 100, 100 is 50, 50 in
  // the host, inside the field.
  kivo::ui::injectWheel(-WHEEL_DELTA, false, POINT{100, 100});
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  RECT c;
  GetClientRect(e, &c);
  // The bar lies right of the client area and is 16 pixels wide, so 8 pixels past the edge is its
  // middle.
  click(e, c.right + 8, c.bottom - 4);  // the lower arrow
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
  SendMessageA(e, WM_VSCROLL, SB_BOTTOM, 0);
  // With 41 lines the highest first line is 41 less the page, so the view ends at the last line
  // and not in empty space.
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 41 - page) << "the last page stays full";
  // Sideways through the long line, never past its end.
  SendMessageA(e, WM_HSCROLL, SB_RIGHT, 0);
  kivo::ui::pumpUntilIdle();
  ASSERT_TRUE(GetScrollInfo(e, SB_HORZ, &si));
  EXPECT_GT(si.nMax, 300);
  // The same rule sideways: the last position shows the columns that end at nMax.
  EXPECT_EQ(si.nPos, si.nMax + 1 - int(si.nPage));
  EXPECT_EQ(text(e).substr(0, 12), "[KVO] line 0") << "scrolling changes nothing";
}

// --- ListBox ---------------------------------------------------------------------------

TEST_F(Controls, SortedStringsAndSelection) {
  // A height of 50 pixels is too little for the four rows, so that End must scroll the list.
  HWND l = make("ListBox", LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS | WS_VSCROLL, 50, RECT{10, 10, 200, 60});
  for (const char* s : {"kvo-3", "ABC-2", "KVO-1", "abc-10"}) SendMessageA(l, LB_ADDSTRING, 0, LPARAM(s));
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    char buf[32];
    SendMessageA(l, LB_GETTEXT, i, LPARAM(buf));
    order.push_back(buf);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"abc-10", "ABC-2", "KVO-1", "kvo-3"})) << "sorted without case";
  // A start of -1 searches from the top. The match ignores case but not the rest, so "kvo-1" finds
  // "KVO-1" at index 2.
  EXPECT_EQ(SendMessageA(l, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("kvo-1")), 2);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), LB_ERR);
  int ih = int(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0));
  // Two pixels into the second row, whose index is 1.
  click(l, 5, ih + 2);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(count(LBN_SELCHANGE, 50), 1);
  // Keys move the selection and scroll it into view.
  SetFocus(l);
  key(VK_END);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), 3);
  EXPECT_GT(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(count(LBN_SELCHANGE, 50), 2);
}

TEST_F(Controls, OwnerDrawnSortedList) {
  // Without LBS_HASSTRINGS the list keeps the last argument of LB_ADDSTRING as the item's value
  // and asks the parent how to order it.
  HWND l = make("ListBox", LBS_SORT | LBS_OWNERDRAWFIXED, 51, RECT{10, 10, 200, 120});
  for (UINT_PTR v : {20, 40, 10, 30}) SendMessageA(l, LB_ADDSTRING, 0, LPARAM(v));
  EXPECT_EQ(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0), 17) << "WM_MEASUREITEM";
  std::vector<UINT_PTR> values;
  for (int i = 0; i < 4; ++i) values.push_back(UINT_PTR(SendMessageA(l, LB_GETITEMDATA, i, 0)));
  EXPECT_EQ(values, (std::vector<UINT_PTR>{40, 30, 20, 10})) << "WM_COMPAREITEM decides";
  InvalidateRect(l, nullptr, TRUE);
  kivo::ui::pumpUntilIdle();
  // Nothing is pumped before this, so the record holds a single paint of the whole list. Four rows
  // of 17 pixels need 68 of the 110 available, so no item is out of view.
  EXPECT_EQ(drawnItems, values) << "WM_DRAWITEM per item, in order";
  // Index 1 in the descending order is the value 30.
  SendMessageA(l, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(deletedItems, (std::vector<UINT_PTR>{30}));
  DestroyWindow(l);
  EXPECT_EQ(deletedItems.size(), 4u) << "the rest go with the window";
}

TEST_F(Controls, MultipleSelectionAndTopIndex) {
  HWND l = make("ListBox", LBS_NOTIFY | LBS_MULTIPLESEL | LBS_HASSTRINGS, 52, RECT{10, 10, 200, 60});
  for (int i = 0; i < 10; ++i) SendMessageA(l, LB_ADDSTRING, 0, LPARAM(("KVO-" + std::to_string(i)).c_str()));
  int ih = int(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0));
  // A click toggles its row and leaves the others: row 0 on, row 1 on, row 0 off again, which
  // leaves row 1 alone.
  click(l, 5, 2);
  click(l, 5, ih + 2);
  click(l, 5, 2);  // again: off
  EXPECT_EQ(SendMessageA(l, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(l, LB_SETCURSEL, 0, 0), LB_ERR) << "single selection only";
  // The low word is the first item and the high word the last, both included: 5, 6 and 7 join row
  // 1 to make four.
  SendMessageA(l, LB_SELITEMRANGE, TRUE, MAKELPARAM(5, 7));
  int items[10];
  EXPECT_EQ(SendMessageA(l, LB_GETSELITEMS, 10, LPARAM(items)), 4);
  EXPECT_EQ(std::vector<int>(items, items + 4), (std::vector<int>{1, 5, 6, 7}));
  SendMessageA(l, LB_SETTOPINDEX, 9, 0);
  // Whole rows that fit into the 50-pixel list. The request for row 9 is held back to the highest
  // top row that still fills the list.
  int visible = 50 / ih;
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 10 - visible) << "the last page stays full";
}

// --- ComboBox ------------------------------------------------------------------------------

TEST_F(Controls, DropDownListOpensAsAPopup) {
  // The rectangle's height covers the face and the dropped list together, so the window itself
  // must come out much lower than the 140 pixels asked for.
  HWND c = make("ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 60, RECT{10, 10, 160, 150});
  for (const char* s : {"ABC-1", "ABC-2", "KVO-3"}) SendMessageA(c, CB_ADDSTRING, 0, LPARAM(s));
  RECT face;
  GetWindowRect(c, &face);
  EXPECT_LT(face.bottom - face.top, 40) << "only the face shows";
  RECT inside;
  GetClientRect(c, &inside);
  EXPECT_EQ(inside.right, 150) << "the bar style is the list's: the face has no bar";
  click(c, 10, 5);
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 1);
  RECT dropped;
  SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
  // The list's handle is found by a point just inside its top left corner, taken from the
  // rectangle the combo box reports.
  HWND list = WindowFromPoint(POINT{dropped.left + 5, dropped.top + 3});
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_CHILD) << "a popup window of its own";
  EXPECT_EQ(dropped.top, face.bottom);
  int ih = int(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0));
  // Two pixels into the third row, which is index 2.
  click(list, 5, 2 * ih + 2);
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(text(c), "KVO-3");
  std::vector<int> codes;
  for (auto& e : events)
    if (e.message == WM_COMMAND && e.id == 60 && (e.code == CBN_DROPDOWN || e.code == CBN_SELCHANGE))
      codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE})) << "7, then 1";
  // Keys: Up changes the selection of the closed list; F4 opens, Escape
  // closes without choosing.
  SetFocus(c);
  key(VK_UP);
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
  // The function keys have consecutive codes, so this is F4.
  key(VK_F1 + 3);
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 1);
  // Moves the highlight in the open list, so that Escape has a pending change to discard; the
  // choice made with Up, index 1, must survive.
  key(VK_DOWN);
  key(VK_ESCAPE, "\x1B");
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1) << "Escape keeps the old choice";
}

// The chosen item's text sits in the middle of the box, whatever the box's
// height and font.
TEST_F(Controls, ADroppedListsBoxCentresItsText) {
  HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
  for (int height : {24, 40}) {
    HWND c = make("ComboBox", CBS_DROPDOWNLIST, 63, RECT{10, 10, 160, 110});
    SendMessageA(c, WM_SETFONT, WPARAM(font), FALSE);
    // An index of -1 sets the height of the face instead of the list's rows.
    SendMessageA(c, CB_SETITEMHEIGHT, WPARAM(-1), height);
    SendMessageA(c, CB_ADDSTRING, 0, LPARAM("ABC 1"));
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    kivo::ui::pumpUntilIdle();
    RECT r, top, client;
    GetWindowRect(c, &r);
    GetClientRect(c, &client);
    GetWindowRect(host, &top);
    OffsetRect(&r, -top.left, -top.top);
    std::vector<uint32_t> px;
    ASSERT_TRUE(kivo::ui::surfacePixels(host, &r, &px));
    int w = r.right - r.left, inkTop = -1, inkBottom = -1;
    uint32_t ink = GetSysColor(COLOR_WINDOWTEXT) & 0xFFFFFF;
    // Finds the first and last rows that hold a pixel in the exact text colour. The mask drops the
    // top byte, which is no part of the colour. Scanning the left half alone keeps the arrow out
    // of the measurement.
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < w / 2; ++x)  // the text, left of the arrow
        if ((px[size_t(y) * w + x] & 0xFFFFFF) == ink) inkBottom = y, inkTop = inkTop < 0 ? y : inkTop;
    ASSERT_GE(inkTop, 0) << height;
    // Compares the empty rows above the ink with those below. For ink from row 7 to 15 in a client
    // height of 24 that is 7 against 8. A few pixels are allowed because letters do not fill the
    // font's full height evenly.
    EXPECT_LE(std::abs(inkTop - (client.bottom - 1 - inkBottom)), 4) << height << ": ink from " << inkTop << " to "
                                                                    << inkBottom << " of " << client.bottom;
    DestroyWindow(c);
  }
}

// The dropped list's own bar scrolls it and leaves it open.
TEST_F(Controls, DroppedListScrollsByItsBar) {
  HWND c = make("ComboBox", CBS_DROPDOWNLIST, 62, RECT{10, 10, 160, 110});
  for (int i = 0; i < 30; ++i) SendMessageA(c, CB_ADDSTRING, 0, LPARAM(("KVO-" + std::to_string(i)).c_str()));
  click(c, 10, 5);
  ASSERT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 1);
  RECT dropped;
  SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
  HWND list = WindowFromPoint(POINT{dropped.left + 5, dropped.top + 3});
  ASSERT_NE(list, nullptr);
  RECT inside;
  GetClientRect(list, &inside);
  // The bar is in the popup's frame, outside its client area. The press must not count as a click
  // away from the list, which would close it.
  click(list, inside.right + 8, inside.bottom - 4);  // the lower arrow
  EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 1);
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0), 1) << "still open";
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing chosen";
}

TEST_F(Controls, DropDownComboEditsItsText) {
  HWND c = make("ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL, 61, RECT{10, 10, 160, 150});
  SendMessageA(c, CB_ADDSTRING, 0, LPARAM("KVO-7"));
  SendMessageA(c, CB_LIMITTEXT, 5, 0);
  SetFocus(c);
  // Seven letters against a limit of five: the last two are refused.
  type("abcdefg");
  EXPECT_EQ(text(c), "abcde") << "the limit";
  EXPECT_GE(count(CBN_EDITCHANGE, 61), 5);
  SendMessageA(c, CB_SETCURSEL, 0, 0);
  // Choosing an item replaces the typed text with the item's, and the selection then ends at its
  // fifth byte.
  EXPECT_EQ(text(c), "KVO-7");
  DWORD a = 0, b = 0;
  SendMessageA(c, CB_GETEDITSEL, WPARAM(&a), LPARAM(&b));
  EXPECT_EQ(b, 5u) << "the chosen text is selected";
}

// --- ScrollBar -------------------------------------------------------------------------------

TEST_F(Controls, ScrollBarInfoAndClicks) {
  HWND s = make("ScrollBar", SBS_VERT, 70, RECT{300, 10, 316, 210});
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 200, 0};
  // Position 200 is beyond the range and is held to 99 - 10 + 1 = 90, where the thumb's page ends
  // at the maximum.
  EXPECT_EQ(SetScrollInfo(s, SB_CTL, &si, TRUE), 90) << "the last page is the highest position";
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 90);
  // SetScrollPos returns the previous position, so 90 comes back while the thumb goes to 5, near
  // the top. That leaves the point at 150 on the track below it.
  EXPECT_EQ(SetScrollPos(s, SB_CTL, 5, TRUE), 90);
  click(s, 8, 200 - 4);  // the lower arrow
  click(s, 8, 4);        // the upper arrow
  click(s, 8, 150);      // the track below the thumb
  std::vector<int> codes;
  // A press sends its action and the release SB_ENDSCROLL, so three clicks make six codes. The
  // last parameter names the bar, by which a parent tells several apart.
  for (auto& e : events)
    if (e.message == WM_VSCROLL) {
      codes.push_back(LOWORD(e.wParam));
      EXPECT_EQ(HWND(e.lParam), s);
    }
  EXPECT_EQ(codes, (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 5) << "the parent moves the thumb, not the bar";
}

// A window's own bar: drawn in the frame beside its client area, working
// like the control's but telling the window itself (no bar handle).
TEST_F(Controls, OwnBarIsDrawnAndTellsItsWindow) {
  // The window is of the host's class, so its own procedure records the scroll messages it is
  // sent.
  HWND w = make("CtlHost", WS_VSCROLL, 72, RECT{20, 20, 220, 220});
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 20, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  kivo::ui::pumpUntilIdle();
  RECT c;
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, 200 - 16) << "the bar's room";
  POINT o{0, 0};
  ClientToScreen(w, &o);
  using kivo::ui::screenPixel;
  // The middle of the 16-pixel bar in screen coordinates. The thumb starts 16 pixels down, below
  // the arrow button, and is 33 long, so 20 pixels into the track is still on it and 150 from the
  // top is past it.
  int x = o.x + c.right + 8;
  EXPECT_EQ(screenPixel(x, o.y + 3), GetSysColor(COLOR_BTNFACE)) << "the upper arrow button";
  EXPECT_EQ(screenPixel(x, o.y + 16 + 20), GetSysColor(COLOR_BTNFACE)) << "the thumb at the top";
  EXPECT_EQ(screenPixel(x, o.y + 150), GetSysColor(COLOR_SCROLLBAR)) << "the track below it";

  // HostProc does not answer the scroll codes by moving the thumb, so it stays at 0 for the clicks
  // and the drag that follow.
  click(w, c.right + 8, c.bottom - 4);  // the lower arrow
  click(w, c.right + 8, 150);           // the track below the thumb
  // The thumb dragged down: the pointer stays with the bar outside it too.
  POINT from{c.right + 8, 16 + 10}, to{c.right + 8 + 40, 16 + 10 + 84};
  // The press is 10 pixels into the thumb. The drag goes 84 down and 40 to the right, well off the
  // bar, so the bar must hold the pointer to go on hearing it.
  ClientToScreen(w, &from);
  ClientToScreen(w, &to);
  for (auto [message, at] : {std::pair{WM_LBUTTONDOWN, from}, {WM_MOUSEMOVE, to}, {WM_LBUTTONUP, to}}) {
    kivo::ui::injectMouse(message, at);
    kivo::ui::pumpUntilIdle();
  }
  // In the sum below, 135 is the free track, 168 - 33, and 80 the highest position, 99 - 20 + 1.
  // The quotient 49.8 is cut to 49.
  std::vector<std::pair<int, int>> got;
  for (auto& e : events)
    if (e.message == WM_VSCROLL) {
      got.push_back({LOWORD(e.wParam), short(HIWORD(e.wParam))});
      EXPECT_EQ(e.lParam, 0) << "a window's own bar has no handle";
    }
  // The track is 200 - 2 * 16 = 168 pixels, the thumb 168 * 20 / 100 = 33,
  // so 84 pixels of 135 are 84 * 80 / 135 = 49 positions.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}, {SB_PAGEDOWN, 0},
                                                   {SB_ENDSCROLL, 0}, {SB_THUMBTRACK, 49}, {SB_THUMBPOSITION, 49},
                                                   {SB_ENDSCROLL, 0}}));
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Heard& e) { return e.message == WM_COMMAND; }));
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Heard& e) { return e.message == WM_LBUTTONDOWN; }))
      << "presses on the bar are the bar's";

  // A press cut short (something else took the pointer) holds nothing:
  // the next click is the window's own.
  kivo::ui::injectMouse(WM_LBUTTONDOWN, from);
  kivo::ui::pumpUntilIdle();
  // Ends the thumb's drag without a button release. If the bar still believed it was dragging, it
  // would swallow the click that follows.
  ReleaseCapture();
  click(w, 10, 10);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [&](const Heard& e) { return e.message == WM_LBUTTONDOWN && e.lParam == MAKELPARAM(10, 10); }));
}

// The wheel goes to the window under the pointer, focused or not: scrolled
// through its own bar, or by its parent when it has none; with nothing
// under the pointer, to the focus window.
TEST_F(Controls, WheelScrollsTheWindowUnderThePointerOrItsParent) {
  HWND l = make("ListBox", LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL, 53, RECT{10, 10, 200, 110});
  for (int i = 0; i < 40; ++i) SendMessageA(l, LB_ADDSTRING, 0, LPARAM(("KVO-" + std::to_string(i)).c_str()));
  HWND e = make("Edit", 0, 54, RECT{10, 120, 200, 140});
  // Screen points: less the host's corner at 50, 50 the first is in the list and the second in the
  // edit. The third is beyond the host, which ends at 450, 350.
  POINT overList{100, 100}, overEdit{100, 180}, outside{700, 500};
  SetFocus(e);  // the keys stay with the edit throughout
  kivo::ui::injectWheel(-2 * WHEEL_DELTA, false, overList);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 6) << "two notches of three lines, on the unfocused list";
  kivo::ui::injectWheel(WHEEL_DELTA, false, overList);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(GetFocus(), e) << "the wheel moves no focus";
  // A click on the list's own bar scrolls it too.
  RECT c;
  GetClientRect(l, &c);
  // The line arrow moves the top from 3 to 4. The press must not reach the rows, which would
  // select one.
  click(l, c.right + 8, c.bottom - 4);
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 4);
  EXPECT_EQ(SendMessageA(l, LB_GETCURSEL, 0, 0), LB_ERR) << "a bar click chooses nothing";

  // The edit has no bar: its parent, the host, hears the turn.
  SetWindowLongA(host, GWL_STYLE, GetWindowLongA(host, GWL_STYLE) | WS_VSCROLL);
  // Counts the line-down steps the host has heard so far; one notch arrives as three of them.
  auto hostLines = [&] {
    int lines = 0;
    for (auto& ev : events) lines += ev.message == WM_VSCROLL && LOWORD(ev.wParam) == SB_LINEDOWN;
    return lines;
  };
  kivo::ui::injectWheel(-WHEEL_DELTA, false, overEdit);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(hostLines(), 3);
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 4) << "the list not under the pointer stays";

  // Off every window of ours the turn goes to the focus, here the list.
  SetFocus(l);
  // The list now has the focus and scrolls from 4 to 7.
  kivo::ui::injectWheel(-WHEEL_DELTA, false, outside);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 7);

  // A disabled window under the pointer takes no turn, and passes none on.
  EnableWindow(l, FALSE);
  // The host has a bar by now and would record a turn handed on to it, so its unchanged count
  // shows that the disabled list ended the matter.
  kivo::ui::injectWheel(-WHEEL_DELTA, false, overList);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(SendMessageA(l, LB_GETTOPINDEX, 0, 0), 7);
  EXPECT_EQ(hostLines(), 3);
}

// Radio buttons are round, check boxes square.
TEST_F(Controls, RadioButtonsAreRound) {
  HWND r = make("Button", BS_AUTORADIOBUTTON, 80, RECT{10, 10, 150, 30}, "ABC");
  HWND k = make("Button", BS_AUTOCHECKBOX, 81, RECT{10, 40, 150, 60}, "KVO");
  SendMessageA(r, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(k, BM_SETCHECK, BST_CHECKED, 0);
  kivo::ui::pumpUntilIdle();
  using kivo::ui::screenPixel;
  // Reads one screen pixel at client coordinates of h. The caller must have pumped since the last
  // change, or it sees the old picture.
  auto at = [](HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return screenPixel(p.x, p.y);
  };
  // Both marks are 12 or 13 pixels tall, centred on the 20-pixel line.
  EXPECT_EQ(at(r, 1, 5), GetSysColor(COLOR_BTNFACE)) << "a radio mark's corner is outside its circle";
  EXPECT_NE(at(k, 1, 5), GetSysColor(COLOR_BTNFACE)) << "a check box's corner is its edge";
  // The middle of the mark: about 6 pixels from its left edge, on the middle of the line.
  EXPECT_EQ(at(r, 6, 10), GetSysColor(COLOR_BTNTEXT)) << "the dot of the chosen one";
  SendMessageA(r, BM_SETCHECK, BST_UNCHECKED, 0);
  kivo::ui::pumpUntilIdle();
  EXPECT_EQ(at(r, 6, 10), GetSysColor(COLOR_WINDOW));
}

// --- Message boxes ---------------------------------------------------------------------------

// Answers a modal box with keys once its loop runs.
class BoxKeys {
 public:
  // Must be built before the box is opened, since runMessageBox returns only when the box is
  // answered. The posted message waits in the thread's queue until the box's loop fetches it and
  // offers it to the hook, which then injects the keys.
  explicit BoxKeys(std::vector<std::pair<int, std::string>> keys) : keys_(std::move(keys)) {
    current = this;
    hook_ = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
  }
  // Removes the hook before clearing the pointer it uses. One object at a time: a second would
  // take over the shared pointer.
  ~BoxKeys() {
    UnhookWindowsHookEx(hook_);
    current = nullptr;
  }
  HWND box = nullptr;

 private:
  // Acts on the message posted by the constructor, known by WM_NULL without a window in a dialog's
  // loop. Returning 0 lets other messages through, and 1 marks this one as handled.
  static LRESULT Filter(int code, WPARAM, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code != MSGF_DIALOGBOX || !current || msg->message != WM_NULL || msg->hwnd) return 0;
    current->box = GetActiveWindow();
    for (auto& [vk, chars] : current->keys_) {
      kivo::ui::injectKey(vk, true, chars);
      kivo::ui::injectKey(vk, false);
    }
    // Keeps the keys from being sent again should another such message arrive.
    current->keys_.clear();
    return 1;
  }
  static inline BoxKeys* current = nullptr;
  std::vector<std::pair<int, std::string>> keys_;
  HHOOK hook_;
};

TEST_F(Controls, MessageBoxButtonsAndKeys) {
  // In the third case Escape must leave the box open, or the N after it would have nothing to
  // answer.
  struct {
    const char* what;
    UINT type;
    std::vector<std::pair<int, std::string>> keys;
    int answer;
  } cases[] = {
      {"Enter: the first button", MB_YESNO, {{VK_RETURN, ""}}, IDYES},
      {"Enter: the second as default", MB_YESNO | MB_DEFBUTTON2, {{VK_RETURN, ""}}, IDNO},
      {"Escape without Cancel does nothing; then N", MB_YESNO, {{VK_ESCAPE, ""}, {'N', "n"}}, IDNO},
      {"Escape is Cancel", MB_YESNOCANCEL, {{VK_ESCAPE, ""}}, IDCANCEL},
      {"Escape on OK alone", MB_OK, {{VK_ESCAPE, ""}}, IDOK},
      {"R for Retry", MB_ABORTRETRYIGNORE, {{'R', "r"}}, IDRETRY},
  };
  for (auto& c : cases) {
    // Lives for one round, so the hook is gone before the next case sets its own.
    BoxKeys keys(c.keys);
    EXPECT_EQ(kivo::ui::runMessageBox(host, "Library KVO-1 has changed.", "Kivo", c.type), c.answer) << c.what;
    // The box disables its owner while it runs, so the owner must be usable again once it has
    // returned.
    EXPECT_TRUE(IsWindowEnabled(host)) << c.what;
  }
}

TEST_F(Controls, MessageBoxWrapsLongText) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += (i ? " ABC-" : "ABC-") + std::to_string(i);
  text += "\nSecond paragraph.";
  // Creates the box without running its loop, so its controls can be inspected at once; TearDown
  // destroys it.
  HWND box = kivo::ui::createMessageBox(host, text.c_str(), "Kivo", MB_OKCANCEL | MB_ICONQUESTION);
  ASSERT_NE(box, nullptr);
  char caption[32];
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "Kivo");
  EXPECT_NE(SendDlgItemMessageA(box, 20, STM_GETICON, 0, 0), 0) << "the question icon";
  std::vector<std::string> lines;
  RECT boxRect;
  GetClientRect(box, &boxRect);
  // The lines of text are separate controls numbered upwards from 100, and the loop ends at the
  // first id that does not exist.
  for (int id = 100; HWND line = GetDlgItem(box, id); ++id) {
    char buf[512];
    GetWindowTextA(line, buf, sizeof buf);
    lines.push_back(buf);
    RECT r;
    GetWindowRect(line, &r);
    EXPECT_LE(r.right - r.left, 800) << "within the screen";
  }
  // Two lines at least for the long paragraph and one for the second.
  ASSERT_GE(lines.size(), 3u) << "wrapped";
  EXPECT_EQ(lines.back(), "Second paragraph.");
  std::string joined;
  // Wrapping takes out the space where a line breaks, so joining with single spaces restores the
  // first paragraph. The last line is left out because it is the second one.
  for (size_t i = 0; i + 1 < lines.size(); ++i) joined += (i ? " " : "") + lines[i];
  EXPECT_EQ(joined, text.substr(0, text.find('\n'))) << "no word lost";
  EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
  EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
}

}  // namespace
