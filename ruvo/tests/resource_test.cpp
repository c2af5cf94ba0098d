// The test program's own resources, compiled from tests/res/fixture.kres.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/resformat.h"
#include "desktop/menu.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;

TEST_F(AppFixture, ModuleLoadersReadTheCompiledTables) {
  TModule self(app->hInst);
  char text[32];
  // The result counts characters without the closing NUL: 15 here, and 13 for string 300, whose
  // tab counts as one.
  EXPECT_EQ(self.LoadStringA(101, text, sizeof text), 15);
  EXPECT_STREQ(text, "Open a document");
  EXPECT_EQ(self.LoadStringA(300, text, sizeof text), 13);
  EXPECT_STREQ(text, "Tab\tseparated");
  EXPECT_EQ(self.LoadStringA(999, text, sizeof text), 0);

  HBITMAP mask = self.LoadBitMap(200);
  ASSERT_NE(mask, nullptr);
  BITMAP bm{};
  GetObjectA(mask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 12);
  DeleteObject(mask);

  EXPECT_NE(self.LoadIconA(512), nullptr);
  EXPECT_EQ(self.LoadIconA("HAND"), nullptr);  // a cursor, not an icon
  EXPECT_NE(self.LoadCursorA("hand"), nullptr);  // names compare without case
  EXPECT_NE(self.LoadCursorA(210), nullptr);
  // Without a buffer the call only reports the size. The second call copies just the header, yet
  // still returns the full size of the resource.
  DWORD size = self.LoadResource(210, RT_CURSOR, nullptr, 0);
  CURSORHEADER hot{};
  EXPECT_EQ(self.LoadResource(210, RT_CURSOR, reinterpret_cast<char*>(&hot), sizeof hot), size);
  EXPECT_EQ(hot.xHotspot, 3);
  EXPECT_EQ(hot.yHotspot, 4);

  HMENU menu = self.LoadMenuA("TestMenu");
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  DestroyMenu(menu);
  EXPECT_NE(app->LoadAccel("TestAccel"), nullptr);
  // A resource is found by name and type together, so the same name under another type gives
  // nothing.
  EXPECT_NE(self.FindResourceA("TESTDLG", RT_DIALOG), nullptr);
  EXPECT_EQ(self.FindResourceA("TESTDLG", RT_MENU), nullptr);
}

TEST_F(AppFixture, AcceleratorTableFromItsDescription) {
  HRSRC r = FindResourceA(app->hInst, "TestAccel", RT_ACCELERATOR);
  // The resource is a bare array of entries with no header, so its size alone gives the count of
  // two.
  ASSERT_EQ(SizeofResource(app->hInst, r), 2 * sizeof(ACCEL));
  const auto* keys = static_cast<const ACCEL*>(LockResource(LoadResource(app->hInst, r)));
  // The first entry is a virtual key with Ctrl held. The second has no flags, so its key is a
  // plain character code, lower case q.
  EXPECT_EQ(keys[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(keys[0].key, 'O');
  EXPECT_EQ(keys[0].cmd, 101);
  EXPECT_EQ(keys[1].fVirt, 0);
  EXPECT_EQ(keys[1].key, 'q');
}

// Reads a NUL-terminated string of the template and steps over it.
std::string text(const char*& p) {
  // The pointer is taken by reference so that calls in a row walk the template. An empty string
  // still takes one byte.
  std::string s = p;
  p += s.size() + 1;
  return s;
}

TEST_F(AppFixture, DialogTemplateLayout) {
  HRSRC r = FindResourceA(app->hInst, "TESTDLG", RT_DIALOG);
  ASSERT_NE(r, nullptr);
  const char* base = static_cast<const char*>(LockResource(LoadResource(app->hInst, r)));
  DLGTEMPLATE t;
  // Structures are copied out of the raw bytes, so reading them does not depend on how the data is
  // aligned.
  std::memcpy(&t, base, sizeof t);
  EXPECT_EQ(t.cdit, 4);
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.cy, 90);
  EXPECT_TRUE(t.style & DS_SETFONT);
  EXPECT_TRUE(t.style & WS_CAPTION);
  const char* p = base + sizeof t;
  EXPECT_EQ(text(p), "");  // menu
  EXPECT_EQ(text(p), "");  // class
  EXPECT_EQ(text(p), "A test dialog");
  // The point size and the face name are there only because the style has DS_SETFONT.
  WORD points;
  std::memcpy(&points, p, 2);
  p += 2;
  EXPECT_EQ(points, 8);
  EXPECT_EQ(text(p), "DejaVu Sans");
  struct {
    const char* cls;
    WORD id;
    DWORD style;
  } items[] = {{"Static", 10, 0},
               {"Edit", 11, WS_TABSTOP | WS_BORDER},
               {"Button", 1, WS_TABSTOP | 1},
               {"Button", 2, WS_TABSTOP}};
  // Each item starts at a multiple of 4 counted from the template's start: after a string that
  // ends at offset 61, the next item is at 64.
  for (auto& want : items) {
    while ((p - base) % 4) ++p;
    DLGITEMTEMPLATE it;
    std::memcpy(&it, p, sizeof it);
    p += sizeof it;
    EXPECT_EQ(text(p), want.cls);
    text(p);
    // Each item closes with a two-byte count and that many bytes of creation data, which are
    // stepped over.
    WORD extra;
    std::memcpy(&extra, p, 2);
    p += 2 + extra;
    EXPECT_EQ(it.id, want.id);
    EXPECT_EQ(it.style, DWORD(WS_CHILD | WS_VISIBLE | want.style)) << want.cls;
  }
  // Ending exactly at the resource's size shows that no byte was missed or left over.
  EXPECT_EQ(size_t(p - base), size_t(SizeofResource(app->hInst, r)));
}

}  // namespace
