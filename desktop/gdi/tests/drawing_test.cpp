#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A white 32-bit memory DC of the given size.
struct Mem {
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  Mem(int w, int h) : dc(CreateCompatibleDC(nullptr)), bm(CreateBitmap(w, h, 1, 32, nullptr)) {
    old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~Mem() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

void fill(HDC dc, int l, int t, int r, int b, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

TEST(Regions, CombineAndQuery) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
  struct {
    int mode;
    int kind;
    POINT in[2];
    POINT outside[2];
  } cases[] = {
      {RGN_OR, COMPLEXREGION, {{1, 1}, {14, 14}}, {{12, 2}, {2, 12}}},
      {RGN_AND, SIMPLEREGION, {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}}},
      {RGN_DIFF, COMPLEXREGION, {{1, 1}, {9, 4}}, {{5, 5}, {12, 12}}},
      {RGN_XOR, COMPLEXREGION, {{1, 1}, {14, 14}}, {{7, 7}, {20, 20}}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.kind) << k.mode;
    for (POINT p : k.in) EXPECT_TRUE(PtInRegion(out, p.x, p.y)) << k.mode << " " << p.x << "," << p.y;
    for (POINT p : k.outside) EXPECT_FALSE(PtInRegion(out, p.x, p.y)) << k.mode << " " << p.x << "," << p.y;
  }
  // A rectangle less a band through it, then the band added back: the
  // pieces merge into the rectangle again.
  HRGN band = CreateRectRgn(0, 4, 10, 6), back = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(out, a, band, RGN_DIFF);
  EXPECT_EQ(CombineRgn(back, out, band, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(back, a));
  RECT box;
  EXPECT_EQ(OffsetRgn(back, 3, 4), SIMPLEREGION);
  EXPECT_EQ(GetRgnBox(back, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.bottom, 14);
  RECT probe{12, 0, 20, 3};
  EXPECT_FALSE(RectInRegion(a, &probe));
  probe.left = 9;
  EXPECT_TRUE(RectInRegion(a, &probe));
  EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
  for (HRGN r : {a, b, out, band, back}) DeleteObject(r);
}

TEST(Regions, Shapes) {
  HRGN ellipse = CreateEllipticRgn(0, 0, 20, 10);
  EXPECT_TRUE(PtInRegion(ellipse, 10, 5));
  EXPECT_TRUE(PtInRegion(ellipse, 0, 5));
  EXPECT_FALSE(PtInRegion(ellipse, 0, 0));
  EXPECT_FALSE(PtInRegion(ellipse, 19, 9));
  HRGN round = CreateRoundRectRgn(0, 0, 20, 20, 8, 8);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_TRUE(PtInRegion(round, 4, 0));
  EXPECT_TRUE(PtInRegion(round, 0, 10));
  // A five-pointed star drawn in one stroke: its centre is inside by the
  // winding rule only.
  POINT star[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
  HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE), winding = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alternate, 10, 10));
  EXPECT_TRUE(PtInRegion(winding, 10, 10));
  EXPECT_TRUE(PtInRegion(alternate, 10, 3));
  EXPECT_FALSE(PtInRegion(winding, 1, 18));
  POINT triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  HRGN tri = CreatePolygonRgn(triangle, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(tri, 1, 1));
  EXPECT_FALSE(PtInRegion(tri, 8, 8));
  for (HRGN r : {ellipse, round, alternate, winding, tri}) DeleteObject(r);
}

TEST(Regions, ClipTheDrawing) {
  Mem m(20, 20);
  HRGN circle = CreateEllipticRgn(0, 0, 20, 20);
  EXPECT_EQ(SelectClipRgn(m.dc, circle), COMPLEXREGION);
  int saved = SaveDC(m.dc);
  EXPECT_EQ(ExcludeClipRect(m.dc, 8, 8, 12, 12), COMPLEXREGION);
  fill(m.dc, 0, 0, 20, 20, kRed);
  EXPECT_FALSE(PtVisible(m.dc, 10, 10));
  EXPECT_EQ(m.at(10, 10), CLR_INVALID);  // nothing is read outside the clip
  RestoreDC(m.dc, saved);
  EXPECT_TRUE(PtVisible(m.dc, 10, 10));
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(m.dc, got), 1);
  EXPECT_TRUE(EqualRgn(got, circle));
  SelectClipRgn(m.dc, nullptr);
  EXPECT_EQ(GetClipRgn(m.dc, got), 0);
  EXPECT_EQ(m.at(10, 2), kRed);
  EXPECT_EQ(m.at(0, 0), kWhite);    // outside the circle
  EXPECT_EQ(m.at(10, 10), kWhite);  // the hole
  fill(m.dc, 0, 0, 20, 20, kBlue);
  EXPECT_EQ(m.at(0, 0), kBlue);
  // Drawing through a region: fill, frame and invert.
  PatBlt(m.dc, 0, 0, 20, 20, WHITENESS);
  HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
  HRGN box = CreateRectRgn(2, 2, 12, 12);
  EXPECT_TRUE(FrameRgn(m.dc, box, black, 1, 1));
  EXPECT_EQ(m.at(2, 5), kBlack);
  EXPECT_EQ(m.at(3, 5), kWhite);
  EXPECT_TRUE(InvertRgn(m.dc, box));
  EXPECT_EQ(m.at(2, 5), kWhite);
  EXPECT_EQ(m.at(3, 5), kBlack);
  for (HRGN r : {circle, got, box}) DeleteObject(r);
}

TEST(Shapes, ArcsPiesChordsAndRoundCorners) {
  Mem m(40, 40);
  HBRUSH blue = CreateSolidBrush(kBlue);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ oldBrush = SelectObject(m.dc, blue), oldPen = SelectObject(m.dc, red);
  RoundRect(m.dc, 0, 0, 40, 40, 16, 16);
  EXPECT_EQ(m.at(0, 0), kWhite);   // the corner is cut off
  EXPECT_EQ(m.at(20, 0), kRed);    // the edge
  EXPECT_EQ(m.at(20, 20), kBlue);  // the inside
  EXPECT_EQ(m.at(1, 1), kWhite);

  // A quarter pie from the right (3 o'clock) to the top, counter-clockwise.
  PatBlt(m.dc, 0, 0, 40, 40, WHITENESS);
  Pie(m.dc, 0, 0, 40, 40, 40, 20, 20, 0);
  EXPECT_EQ(m.at(28, 12), kBlue);
  EXPECT_EQ(m.at(12, 28), kWhite);
  EXPECT_EQ(m.at(12, 12), kWhite);
  EXPECT_EQ(m.at(30, 20), kRed);  // the radius to the start point

  // The arc is only the outline of the same quarter.
  PatBlt(m.dc, 0, 0, 40, 40, WHITENESS);
  Arc(m.dc, 0, 0, 40, 40, 40, 20, 20, 0);
  EXPECT_EQ(m.at(28, 12), kWhite);
  int redTopRight = 0, redElsewhere = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (m.at(x, y) == kRed) (x >= 20 && y < 20 ? redTopRight : redElsewhere)++;
  EXPECT_GT(redTopRight, 20);
  EXPECT_EQ(redElsewhere, 0);

  // A chord cuts along the line between the ends: the centre stays out.
  PatBlt(m.dc, 0, 0, 40, 40, WHITENESS);
  Chord(m.dc, 0, 0, 40, 40, 40, 20, 20, 0);
  EXPECT_EQ(m.at(30, 8), kBlue);
  EXPECT_EQ(m.at(22, 18), kWhite);
  SelectObject(m.dc, oldBrush);
  SelectObject(m.dc, oldPen);
  DeleteObject(blue);
  DeleteObject(red);
}

// Text in the built-in font: 7 pixels a character, ascent 13.
TEST(Text, PrefixesAndEllipses) {
  Mem m(120, 20);
  RECT r{0, 0, 120, 20};
  DrawTextA(m.dc, "&File", -1, &r, DT_SINGLELINE);
  for (int x = 0; x < 7; ++x) EXPECT_EQ(m.at(x, 14), kBlack) << x;  // under the F
  EXPECT_EQ(m.at(8, 14), kWhite);
  PatBlt(m.dc, 0, 0, 120, 20, WHITENESS);
  DrawTextA(m.dc, "&File", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
  EXPECT_EQ(m.at(3, 14), kWhite);

  // The text each format shows, compared pixel by pixel with the plain
  // drawing of the expected text.
  struct {
    const char* text;
    UINT format;
    int width;
    const char* shown;
  } cases[] = {
      {"a&&b", 0, 120, "a&b"},
      {"a&b", DT_NOPREFIX, 120, "a&b"},
      {"abcdefghij", DT_END_ELLIPSIS, 49, "abcd..."},
      {"abcdefghij", DT_END_ELLIPSIS, 70, "abcdefghij"},
      {"ab cdefgh", DT_WORD_ELLIPSIS, 56, "ab..."},
      {"C:\\dir\\sub\\file.txt", DT_PATH_ELLIPSIS, 112, "C:\\d...\\file.txt"},
  };
  for (const auto& k : cases) {
    Mem got(120, 20), want(120, 20);
    SelectObject(got.dc, kivo::ui::testFont());
    SelectObject(want.dc, kivo::ui::testFont());
    RECT box{0, 0, k.width, 20};
    DrawTextA(got.dc, k.text, -1, &box, DT_SINGLELINE | k.format);
    TextOutA(want.dc, 0, 0, k.shown, int(std::strlen(k.shown)));
    int differ = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 120; ++x) differ += got.at(x, y) != want.at(x, y);
    EXPECT_EQ(differ, 0) << k.text;
    RECT calc{0, 0, k.width, 20};
    DrawTextA(got.dc, k.text, -1, &calc, DT_SINGLELINE | DT_CALCRECT | k.format);
    EXPECT_EQ(calc.right, 7 * int(std::strlen(k.shown))) << k.text;
  }
}

// A 2 by 2 icon image at 24 bits: colour rows and mask rows bottom-up.
std::string iconImage() {
  BITMAPINFOHEADER h{40, 2, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  // Bottom row: blue, black; top row: red, black (each padded to 8 bytes).
  out += std::string("\xff\x00\x00\x00\x00\x00\x00\x00", 8);
  out += std::string("\x00\x00\xff\x00\x00\x00\x00\x00", 8);
  // Mask: the right column (bit 0x40) keeps the destination.
  out += std::string("\x40\x00\x00\x00", 4);
  out += std::string("\x40\x00\x00\x00", 4);
  return out;
}

TEST(Icons, MaskAndImage) {
  std::string data = iconImage();
  HICON icon = CreateIconFromResourceEx(reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()), TRUE,
                                        0x30000, 0, 0, 0);
  ASSERT_NE(icon, nullptr);
  Mem m(8, 8);
  fill(m.dc, 0, 0, 8, 8, RGB(0, 255, 0));
  EXPECT_TRUE(DrawIcon(m.dc, 1, 1, icon));
  EXPECT_EQ(m.at(1, 1), kRed);
  EXPECT_EQ(m.at(1, 2), kBlue);
  EXPECT_EQ(m.at(2, 1), RGB(0, 255, 0));  // transparent
  EXPECT_EQ(m.at(0, 0), RGB(0, 255, 0));
  EXPECT_TRUE(DrawIconEx(m.dc, 4, 4, icon, 4, 4, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(m.at(5, 5), kRed);
  EXPECT_EQ(m.at(5, 6), kBlue);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  HICON copy = CreateIconIndirect(&info);
  EXPECT_NE(copy, nullptr);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  EXPECT_TRUE(DestroyIcon(copy));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIcon(m.dc, 0, 0, icon));
  // Data shorter than its header says gives no icon.
  EXPECT_EQ(CreateIconFromResourceEx(reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size() - 1), TRUE,
                                     0x30000, 0, 0, 0),
            nullptr);

  // A module's picture: magenta is transparent.
  BITMAPINFOHEADER ph{40, 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::string picture(reinterpret_cast<const char*>(&ph), sizeof ph);
  picture += std::string("\xff\x00\xff\x00\x00\xff\x00\x00", 8);  // magenta, red
  HICON pic = kivo::ui::iconFromPicture(reinterpret_cast<const BYTE*>(picture.data()), DWORD(picture.size()));
  ASSERT_NE(pic, nullptr);
  Mem p(4, 2);
  fill(p.dc, 0, 0, 4, 2, RGB(0, 255, 0));
  EXPECT_TRUE(DrawIcon(p.dc, 1, 0, pic));
  EXPECT_EQ(p.at(1, 0), RGB(0, 255, 0));
  EXPECT_EQ(p.at(2, 0), kRed);
  EXPECT_EQ(kivo::ui::iconFromPicture(reinterpret_cast<const BYTE*>(picture.data()), DWORD(picture.size() - 1)),
            nullptr);
  DestroyIcon(pic);

  // The predefined icons have pictures of ours, on a transparent ground.
  HICON hand = LoadIconA(nullptr, IDI_HAND);
  EXPECT_EQ(hand, LoadIconA(nullptr, IDI_HAND));
  Mem s(40, 40);
  fill(s.dc, 0, 0, 40, 40, RGB(0, 255, 0));
  EXPECT_TRUE(DrawIcon(s.dc, 4, 4, hand));
  EXPECT_EQ(s.at(4 + 6, 4 + 16), RGB(192, 0, 0));
  EXPECT_EQ(s.at(4, 4), RGB(0, 255, 0));
  EXPECT_TRUE(DestroyIcon(hand));  // shared: it stays
  EXPECT_TRUE(DrawIcon(s.dc, 4, 4, hand));
}

// On a screen of twice the resolution the error icon is the same picture
// twice as large: its white sign sits in the middle of its red disc, made
// first at that resolution (the pictures are made once).
TEST(Icons, ThePredefinedIconsScaleWholeWithTheScreen) {
  kivo::ui::setScreenDpi(192);
  HICON hand = LoadIconA(nullptr, IDI_HAND);
  Mem s(64, 64);
  fill(s.dc, 0, 0, 64, 64, RGB(0, 255, 0));
  EXPECT_TRUE(DrawIconEx(s.dc, 0, 0, hand, 64, 64, 0, nullptr, DI_NORMAL));
  long sumX = 0, sumY = 0, n = 0;
  int outside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (s.at(x, y) != kWhite) continue;
      sumX += x, sumY += y, ++n;
      // Inside the disc (radius 30 about the middle), never past it.
      if ((2 * x + 1 - 64) * (2 * x + 1 - 64) + (2 * y + 1 - 64) * (2 * y + 1 - 64) > 4 * 26 * 26) ++outside;
    }
  kivo::ui::setScreenDpi(96);
  ASSERT_GT(n, 40) << "no sign drawn";
  EXPECT_EQ(outside, 0);
  EXPECT_NEAR(double(sumX) / n, 31.5, 3.0);
  EXPECT_NEAR(double(sumY) / n, 31.5, 3.0);
}

LRESULT FillProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, HBRUSH(GetWindowLongA(h, GWL_USERDATA)));
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::ui::setClock(&clock);
    kivo::ui::setScreenSize(400, 300);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FillProc;
    wc.lpszClassName = "Filler";
    RegisterClassA(&wc);
  }
  void TearDown() override {
    kivo::ui::destroyThreadWindows();
    UnregisterClassA("Filler", nullptr);
    for (HGDIOBJ b : brushes) DeleteObject(b);
    kivo::ui::setClock(nullptr);
  }
  HWND make(DWORD style, HWND parent, RECT r, COLORREF color) {
    HWND h = CreateWindowExA(0, "Filler", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                             nullptr, nullptr, nullptr);
    HBRUSH brush = CreateSolidBrush(color);
    brushes.push_back(brush);
    SetWindowLongA(h, GWL_USERDATA, LONG_PTR(brush));
    return h;
  }
  // Paints the windows in the order given, the way a late WM_PAINT would.
  void paint(std::initializer_list<HWND> order) {
    for (HWND h : order) {
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
    }
  }
  kivo::ui::FakeClock clock;
  std::vector<HGDIOBJ> brushes;
};

TEST_F(Windows, ChildrenAndSiblingsClipByStyle) {
  using kivo::ui::screenPixel;
  struct {
    const char* name;
    DWORD parentStyle, childStyle;
    COLORREF overlap;
  } cases[] = {
      // The parent paints last; the lower child (b) paints after the upper (a).
      {"no clipping", 0, 0, kBlack},
      {"parent clips children", WS_CLIPCHILDREN, 0, RGB(0, 255, 0)},
      {"siblings clip", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, kRed},
  };
  for (const auto& k : cases) {
    HWND top = make(WS_POPUP | WS_VISIBLE | k.parentStyle, nullptr, RECT{10, 10, 110, 110}, kBlack);
    HWND b = make(WS_CHILD | WS_VISIBLE | k.childStyle, top, RECT{30, 0, 60, 40}, RGB(0, 255, 0));
    HWND a = make(WS_CHILD | WS_VISIBLE | k.childStyle, top, RECT{0, 0, 40, 40}, kRed);  // above b
    paint({a, b, top});
    if (!(k.parentStyle & WS_CLIPCHILDREN)) {
      EXPECT_EQ(screenPixel(15, 15), kBlack) << k.name;
    } else {
      EXPECT_EQ(screenPixel(15, 15), kRed) << k.name;
      EXPECT_EQ(screenPixel(10 + 35, 15), k.overlap) << k.name;
      EXPECT_EQ(screenPixel(10 + 55, 15), RGB(0, 255, 0)) << k.name;
    }
    EXPECT_EQ(screenPixel(10 + 80, 80), kBlack) << k.name;
    DestroyWindow(top);
  }
}

TEST_F(Windows, TopLevelWindowsKeepTheirOwnPixels) {
  using kivo::ui::screenPixel;
  HWND lower = make(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100}, kRed);
  HWND upper = make(WS_POPUP | WS_VISIBLE, nullptr, RECT{50, 50, 150, 150}, kBlue);
  paint({upper, lower});  // the lower one paints last and still stays below
  EXPECT_EQ(screenPixel(75, 75), kBlue);
  EXPECT_EQ(screenPixel(25, 25), kRed);
  ShowWindow(upper, SW_HIDE);
  EXPECT_EQ(screenPixel(75, 75), kRed);
  ShowWindow(upper, SW_SHOWNA);

  // The screen DC draws over the windows; inverting twice restores them.
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(PatBlt(screen, 40, 40, 20, 20, DSTINVERT));
  EXPECT_EQ(screenPixel(45, 45), RGB(0, 255, 255));
  EXPECT_EQ(screenPixel(55, 55), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(screen, 55, 55), RGB(255, 255, 0));
  EXPECT_TRUE(PatBlt(screen, 40, 40, 20, 20, DSTINVERT));
  EXPECT_EQ(screenPixel(45, 45), kRed);
  EXPECT_EQ(screenPixel(55, 55), kBlue);
  ReleaseDC(nullptr, screen);
}

}  // namespace
