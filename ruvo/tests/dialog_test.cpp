/*
 * Opens modal and modeless dialogs and checks their results, data exchange, focus, help calls and
 * position. Run does not return while a modal dialog is up, so the script's onOpen is set
 * beforehand and acts from within, with injected keys and mouse clicks or with commands. It must
 * finish with something that closes the dialog, or Run would never return. Values travel through a
 * TControlMap, which ties control ids to variables: they go into the controls on opening and come
 * back only on the endings that read data.
 */
#include "ruvo/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/control.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::Script;

class Owner : public ruvotest::OwnerWin {
 public:
  Owner() : OwnerWin("RuvoDialogOwner", 100, 100, 400, 300) {}
};

// The group dialog: a radio group 20 (21-23), a check-box group 30 (31, 32).
struct Data {
  // The index of the checked button, counted from 0: 1 stands for button 22, and -1 for none.
  int colour = 1;
  int options[2] = {1, 0};
};

class GroupDlg : public TModalDlg {
 public:
  GroupDlg(TWin* owner, Data& d)
      : TModalDlg("GROUPDLG", owner, map, CW_USEDEFAULT, CW_USEDEFAULT),
        map{{20, &d.colour, 3, TRBGroup::New, nullptr},
            {30, d.options, 2, TCBGroup::New, nullptr},
            {0, nullptr, 0, nullptr, nullptr}} {}
  // The returned id decides where the focus starts. A wantFocus of 0 keeps the control that was
  // proposed.
  int InitDlg(int focusId, int) override {
    ++inits;
    return wantFocus ? wantFocus : focusId;
  }
  using TDialog::SetDlgPos;
  // Public, because tests change a row before the run and look at its control slot afterwards.
  TControlMap map[3];
  int inits = 0;
  int wantFocus = 0;
};

void key(int vk) {
  kivo::ui::injectKey(vk, true);
  kivo::ui::injectKey(vk, false);
}

class DialogTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(owner.Create());
    // Painted now: a later paint of the owner would cover its dialogs.
    kivo::ui::pumpUntilIdle();
    // No box appears; the text is recorded and the caller is told OK, so a test never waits for a
    // user.
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char*, UINT) {
      boxes.push_back(text);
      return IDOK;
    });
  }
  Owner owner;
  std::vector<std::string> boxes;
};

TEST_F(DialogTest, EndingKeysAndCommands) {
  struct {
    const char* what;
    std::function<void(GroupDlg&)> act;
    int result;
    bool dataRead;
  } cases[] = {
      {"Enter on the default button", [](GroupDlg&) { key(VK_RETURN); }, 1, true},
      {"Escape", [](GroupDlg&) { key(VK_ESCAPE); }, 2, false},
      {"the close box", [](GroupDlg& d) { d.PostMsg(WM_CLOSE, 0, 0); }, 2, false},
      {"Yes", [](GroupDlg& d) { d.PostCmd(IDYES, 0); }, 6, false},
      {"No", [](GroupDlg& d) { d.PostCmd(IDNO, 0); }, 7, false},
      {"command 8", [](GroupDlg& d) { d.PostCmd(8, 0); }, 1, true},
  };
  for (auto& c : cases) {
    Data data;
    data.colour = 2;
    GroupDlg dlg(&owner, data);
    Script script;
    script.onOpen = [&] {
      // This changes the buttons but not the variable. Whether colour is then 0 or still 2 tells
      // if the ending read the data back.
      CheckRadioButton(dlg.hWnd, 21, 23, 21);  // the user picks Red
      c.act(dlg);
    };
    EXPECT_EQ(dlg.Run(0, 0), c.result) << c.what;
    EXPECT_EQ(data.colour, c.dataRead ? 0 : 2) << c.what;
    EXPECT_EQ(dlg.Modified(), c.dataRead ? 1 : 0) << c.what;
    EXPECT_TRUE(owner.IsEnabled()) << "the owner is enabled again";
  }
}

TEST_F(DialogTest, DataGoesInAndComesBack) {
  Data data;
  data.colour = 2;
  data.options[0] = 0, data.options[1] = 1;
  GroupDlg dlg(&owner, data);
  Script script;
  script.onOpen = [&] {
    EXPECT_EQ(dlg.DlgButtonChecked(23), 1u);
    EXPECT_EQ(dlg.DlgButtonChecked(21), 0u);
    EXPECT_EQ(dlg.DlgButtonChecked(32), 1u);
    auto* group = static_cast<TCBGroup*>(dlg.GetControl(30));
    ASSERT_NE(group, nullptr);
    // GetData compares the buttons with the variable and gives 0 as long as they agree. After box
    // 31 is checked it gives 1 and has already written options[0], before any OK.
    EXPECT_EQ(group->GetData(), 0) << "nothing changed";
    dlg.CheckDlgButton(31, 1);
    EXPECT_EQ(group->GetData(), 1) << "one member changed";
    EXPECT_EQ(data.options[0], 1);
    EXPECT_EQ(data.options[1], 1);
    group->SetAll(0);
    auto* radios = static_cast<TRBGroup*>(dlg.GetControl(20));
    radios->SetSel(-1);
    EXPECT_EQ(radios->GetSel(), -1);
    dlg.PostCmd(IDOK, 0);
  };
  EXPECT_EQ(dlg.Run(0, 0), 1);
  EXPECT_EQ(data.colour, -1) << "no member checked";
  EXPECT_EQ(data.options[0], 0);
  EXPECT_EQ(data.options[1], 0);
}

TEST_F(DialogTest, PlainRadioButtonsAreCheckedThroughTheirGroup) {
  Data data;
  GroupDlg dlg(&owner, data);
  Script script;
  script.onOpen = [&] {
    EXPECT_EQ(dlg.DlgButtonChecked(22), 1u);
    RECT r;
    GetWindowRect(GetDlgItem(dlg.hWnd, 23), &r);
    // Three pixels in from the left edge and halfway down is on the round button itself.
    POINT p{r.left + 3, (r.top + r.bottom) / 2};
    kivo::ui::injectMouse(WM_LBUTTONDOWN, p);
    kivo::ui::injectMouse(WM_LBUTTONUP, p);
    PostMessageA(dlg.hWnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  };
  EXPECT_EQ(dlg.Run(0, 0), 1);
  EXPECT_EQ(data.colour, 2);
}

TEST_F(DialogTest, RowWithDataButNoLengthLinksNothing) {
  Data data;
  data.colour = 2;
  GroupDlg dlg(&owner, data);
  // A length of 0 switches the data link off although the variable is set: colour 2 is neither
  // shown nor overwritten. The control object is still made.
  dlg.map[0].length = 0;
  Script script;
  script.onOpen = [&] {
    EXPECT_EQ(dlg.DlgButtonChecked(23), 0u) << "nothing shown";
    dlg.PostCmd(IDOK, 0);
  };
  EXPECT_EQ(dlg.Run(0, 0), 1);
  EXPECT_EQ(data.colour, 2) << "nothing filled";
  EXPECT_NE(dlg.map[0].control, nullptr);
}

TEST_F(DialogTest, RunningTwiceBindsAgain) {
  Data data;
  GroupDlg dlg(&owner, data);
  for (int run = 0; run < 2; ++run) {
    Script script;
    script.onOpen = [&] {
      // Modified must start at 0 again, although the first run left it at 1.
      EXPECT_EQ(dlg.Modified(), 0);
      EXPECT_NE(dlg.map[0].control, nullptr);
      EXPECT_EQ(dlg.DlgButtonChecked(22), 1u);
      // CheckDlgButton touches one button only, so the old choice is cleared by hand to leave one
      // checked.
      dlg.CheckDlgButton(22, 0);
      dlg.CheckDlgButton(21, 1);
      key(VK_RETURN);
    };
    EXPECT_EQ(dlg.Run(0, 0), 1);
    EXPECT_EQ(dlg.Modified(), 1);
    // The first run stored 0; setting 1 again lets the second start with button 22 and count as a
    // change.
    data.colour = 1;
  }
  EXPECT_EQ(dlg.inits, 2);
}

TEST_F(DialogTest, InitDlgMovesTheDefaultButton) {
  Data data;
  GroupDlg dlg(&owner, data);
  dlg.wantFocus = IDCANCEL;
  Script script;
  script.onOpen = [&] {
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg.hWnd, IDCANCEL));
    // The low four bits of the style hold the button type. The default look must move with the
    // focus, so that one button at a time shows what Enter will do.
    EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg.hWnd, IDCANCEL), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg.hWnd, IDOK), GWL_STYLE) & 0xF, BS_PUSHBUTTON);
    key(VK_RETURN);  // the focused push button answers Enter
  };
  EXPECT_EQ(dlg.Run(0, 0), 2);
}

TEST_F(DialogTest, TabMovesOverTabStops) {
  Data data;
  GroupDlg dlg(&owner, data);
  std::vector<int> seen;
  Script script;
  // Each step notes the focus, presses Tab and wakes the loop for the next.
  std::function<void()> step = [&] {
    seen.push_back(GetDlgCtrlID(GetFocus()));
    if (seen.size() == 5) {
      key(VK_ESCAPE);
      return;
    }
    key(VK_TAB);
    // The script is armed again from inside itself. The function refers to itself by reference,
    // which holds because step outlives Run.
    script.onOpen = step;
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
  };
  script.onOpen = step;
  EXPECT_EQ(dlg.Run(0, 0), 2);
  // The colour group is entered at its chosen button, the second.
  EXPECT_EQ(seen, (std::vector<int>{22, 31, 32, 1, 2}));
}

TEST_F(DialogTest, HelpKeyWithAndWithoutContextHelp) {
  std::vector<std::pair<UINT, UINT_PTR>> calls;
  kivo::ui::setWinHelpHandler([&](HWND, const char*, UINT command, UINT_PTR data) {
    calls.push_back({command, data});
    return TRUE;
  });
  // The help file pointer refers to this local array, so it is set back to null before the test
  // ends.
  char file[] = "kivo.hlp";
  app->pszHelpFile = file;
  {
    Data data;
    GroupDlg dlg(&owner, data);
    Script script;
    script.onOpen = [&] {
      HELPINFO info{sizeof(HELPINFO), 1, 1, GetDlgItem(dlg.hWnd, 1), 0, {0, 0}};
      dlg.SendMsg(WM_HELP, 0, &info);
      // Without a help base the key goes by way of a posted command, so it must be handled before
      // Cancel closes the dialog. The context is then the 4711 given to Run.
      kivo::ui::pumpUntilIdle();  // the posted command 9
      dlg.PostCmd(IDCANCEL, 0);
    };
    dlg.Run(4711, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<UINT, UINT_PTR>{HELP_CONTEXT, 4711}));
  }
  calls.clear();
  {
    TModalDlg dlg("HELPDLG", &owner, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
    // With a help base the context belongs to the control: 500 plus id 1 is 501, shown as a popup.
    dlg.idHelpBase = 500;
    Script script;
    script.onOpen = [&] {
      HELPINFO info{sizeof(HELPINFO), 1, 1, GetDlgItem(dlg.hWnd, 1), 0, {0, 0}};
      dlg.SendMsg(WM_HELP, 0, &info);
      dlg.PostCmd(IDOK, 0);
    };
    dlg.Run(0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<UINT, UINT_PTR>{HELP_CONTEXTPOPUP, 501}));
  }
  app->pszHelpFile = nullptr;
}

TEST_F(DialogTest, MissingTemplate) {
  // A numeric id is a small integer in a pointer's clothing, so the message has to print it as a
  // number and not read it as text. The modal dialog reports failure as -1, the modeless one as 0.
  TModalDlg byId(MAKEINTRESOURCEA(4321), &owner, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
  EXPECT_EQ(byId.Run(0, 0), -1);
  TModelessDlg byName("NODLG", &owner, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
  EXPECT_EQ(byName.Create(), 0);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot load dialog box from resource: 4321",
                                             "Cannot load dialog box from resource: NODLG"}));
}

TEST_F(DialogTest, ModelessDialogTakesItsKeysThroughTheLoop) {
  Data data;
  TControlMap map[] = {{20, &data.colour, 3, TRBGroup::New, nullptr}, {0, nullptr, 0, nullptr, nullptr}};
  TModelessDlg dlg("GROUPDLG", &owner, map, CW_USEDEFAULT, CW_USEDEFAULT);
  ASSERT_EQ(dlg.Create(), 1);
  ASSERT_NE(dlg.hWnd, nullptr);
  // A modeless dialog has no loop of its own; it joins the thread's list, by which the loop can
  // offer it messages.
  EXPECT_EQ(app->winThread.pModelessDlgs, &dlg);
  EXPECT_EQ(dlg.DlgButtonChecked(22), 1u);
  // The key is addressed to a child control, not to the dialog, as it would be with the focus on a
  // button.
  MSG msg{GetDlgItem(dlg.hWnd, 21), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_TRUE(dlg.DialogMessage(msg, 0));
  EXPECT_EQ(dlg.ReturnCode(), 2);
  EXPECT_FALSE(IsWindow(dlg.hWnd));
}

class PosDlg : public TModalDlg {
 public:
  PosDlg() : TModalDlg("HELPDLG", nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT) {}
  using TDialog::SetDlgPos;
};

TEST_F(DialogTest, PositionRules) {
  HWND d = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  Owner& small = owner;
  kivo::ui::setWorkArea(RECT{0, 0, 1024, 740});
  struct {
    const char* what;
    bool withOwner, minimised;
    // CW_USEDEFAULT + 1 asks for the centre: on the owner, 100 + (400 - 200) / 2 is 200. Without a
    // usable owner y is 334, not the work area's (740 - 100) / 2 = 320. With an owner 950 is
    // clamped to 1024 - 200 = 824. The last case keeps the x of 950 left by the one before, so the
    // order of the rows matters.
    TPoint asked, got;
  } cases[] = {
      {"centre on the owner", true, false, {CW_USEDEFAULT + 1, CW_USEDEFAULT + 1}, {100 + 100, 100 + 100}},
      {"minimised owner: the screen", true, true, {CW_USEDEFAULT + 1, CW_USEDEFAULT + 1}, {412, 334}},
      {"clamped with an owner", true, false, {950, -20}, {824, 0}},
      {"kept without one", false, false, {950, -20}, {950, -20}},
      {"current x kept", false, false, {CW_USEDEFAULT, 5}, {950, 5}},
  };
  for (auto& c : cases) {
    if (c.minimised) small.Minimize();
    else small.Restore();
    PosDlg::SetDlgPos(d, c.withOwner ? small.hWnd : nullptr, c.asked);
    RECT r;
    GetWindowRect(d, &r);
    EXPECT_EQ(TPoint(r.left, r.top), c.got) << c.what;
  }
  DestroyWindow(d);
}

TEST_F(DialogTest, GroupBoxFrameStartsSevenPixelsDown) {
  Data data;
  GroupDlg dlg(&owner, data);
  Script script;
  COLORREF top = 0, above = 0;
  script.onOpen = [&] {
    // The dialog must have painted before its pixels are read.
    kivo::ui::pumpUntilIdle();
    HWND box = GetDlgItem(dlg.hWnd, 30);  // no caption
    RECT r;
    GetWindowRect(box, &r);
    top = kivo::ui::screenPixel((r.left + r.right) / 2, r.top + 7);
    above = kivo::ui::screenPixel((r.left + r.right) / 2, r.top + 6);
    dlg.PostCmd(IDCANCEL, 0);
  };
  dlg.Run(0, 0);
  EXPECT_EQ(top, GetSysColor(COLOR_BTNSHADOW));
  EXPECT_NE(above, GetSysColor(COLOR_BTNSHADOW));
}

}  // namespace
