/*
 * Pins the arithmetic of TRect, TPoint and their packed forms to literal results, so that a change
 * in rounding, sign or edge handling shows up as a wrong number. The plain tests work on values
 * alone and need no running application. The two on GeometryOnScreen read windows and the screen,
 * so they run on AppFixture.
 */
#include "ruvo/geometry.h"

#include <gtest/gtest.h>

#include <functional>

#include "ruvo/tests/testapp.h"

namespace {

// change edits a copy of start in place, so the table judges what an operator does to its operand
// and not what it returns.
struct RectCase {
  const char* name;
  TRect start;
  std::function<void(TRect&)> change;
  TRect want;
};

TEST(Geometry, RectOperationsTable) {
  // Two rows capture this point by reference, so it must outlive the loop over the table.
  TPoint p23(2, 3);
  // Prefix steps push the edges apart or together, while postfix steps shift the whole rectangle.
  // In the scaling row {-7, 3, 9, 12} doubles to {-14, 6, 18, 24}, and dividing by 4 drops
  // fractions toward zero: -14 / 4 gives -3, not -4.
  const RectCase cases[] = {
      {"prefix ++ grows", {10, 10, 20, 20}, [](TRect& r) { ++r; }, {9, 9, 21, 21}},
      {"postfix ++ moves", {10, 10, 20, 20}, [](TRect& r) { r++; }, {11, 11, 21, 21}},
      {"prefix -- shrinks", {10, 10, 20, 20}, [](TRect& r) { --r; }, {11, 11, 19, 19}},
      {"postfix -- moves", {10, 10, 20, 20}, [](TRect& r) { r--; }, {9, 9, 19, 19}},
      {"+= 2 grows", {0, 0, 10, 10}, [](TRect& r) { r += 2; }, {-2, -2, 12, 12}},
      {"-= 2 shrinks", {0, 0, 10, 10}, [](TRect& r) { r -= 2; }, {2, 2, 8, 8}},
      {"+= point moves", {0, 0, 10, 10}, [&](TRect& r) { r += p23; }, {2, 3, 12, 13}},
      {"-= point moves", {0, 0, 10, 10}, [&](TRect& r) { r -= p23; }, {-2, -3, 8, 7}},
      {"Org keeps the far corner", {0, 0, 10, 10}, [](TRect& r) { r.Org(5, 5); }, {5, 5, 10, 10}},
      {"Org then Extent", {0, 0, 10, 10}, [](TRect& r) { r.Org(5, 5); r.Extent(10, 10); }, {5, 5, 15, 15}},
      {"Normalize", {10, 20, 0, 5}, [](TRect& r) { r.Normalize(); }, {0, 5, 10, 20}},
      {"*= and /= truncate", {-7, 3, 9, 12}, [](TRect& r) { r *= 2; r /= 4; }, {-3, 1, 4, 6}},
      {"Width and Height set the far side", {4, 4, 5, 5}, [](TRect& r) { r.Width(6); r.Height(2); }, {4, 4, 10, 6}},
      {"&= intersects", {0, 0, 10, 10}, [](TRect& r) { r &= TRect(5, 5, 20, 20); }, {5, 5, 10, 10}},
      {"|= unites", {0, 0, 10, 10}, [](TRect& r) { r |= TRect(5, 5, 20, 20); }, {0, 0, 20, 20}},
      {"Inflate", {0, 0, 10, 10}, [](TRect& r) { r.Inflate(1, -2); }, {-1, 2, 11, 8}},
      {"TRects sign-extends", {0, 0, 0, 0}, [](TRect& r) { r = TRect(TRects{-1, 2, short(0x8000), 4}); },
       {-1, 2, -32768, 4}},
  };
  for (const auto& c : cases) {
    TRect r = c.start;
    c.change(r);
    EXPECT_EQ(r.left, c.want.left) << c.name;
    EXPECT_EQ(r.top, c.want.top) << c.name;
    EXPECT_EQ(r.right, c.want.right) << c.name;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.name;
  }
}

TEST(Geometry, PointOperators) {
  TPoint a(1, 2);
  TPoint& after = a++;
  EXPECT_EQ(&after, &a);  // postfix answers the changed point
  EXPECT_TRUE(a == TPoint(2, 3));
  ++a;
  a += 2;
  EXPECT_TRUE(a == TPoint(5, 6));
  a += TPoint(1, -1);
  EXPECT_TRUE(a == TPoint(6, 5));
  a -= TPoint(6, 5);
  EXPECT_TRUE(a == TPoint(0, 0));
  TPoint b(-7, 7);
  b /= 2;
  EXPECT_TRUE(b == TPoint(-3, 3));
  TEXTMETRICA tm{};
  tm.tmAveCharWidth = 7;
  tm.tmHeight = 16;
  TPoint cells(3, 2);
  // x scales by the average character width and y by the height: 3 * 7 = 21 and 2 * 16 = 32.
  cells *= tm;
  EXPECT_TRUE(cells == TPoint(21, 32));
  EXPECT_TRUE(TPoint(1, 2) + TPoint(3, 4) == TPoint(4, 6));
  EXPECT_TRUE(TPoint(1, 2) != TPoint(1, 3));
}

TEST(Geometry, PackedPoints) {
  TPoint p(TPoints(short(0xFFFF), short(5)));
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, 5);
  // Packing keeps the low 16 bits, so 0x12345 becomes 0x2345, while -2 fits and keeps its sign.
  TPoints s(TPoint(0x12345, -2));
  EXPECT_EQ(s.x, 0x2345);
  EXPECT_EQ(s.y, -2);
  static_assert(sizeof(TPoint) == sizeof(POINT) && sizeof(TPoints) == sizeof(POINTS) && sizeof(TRect) == sizeof(RECT));
}

TEST(Geometry, CaptureClampsLowerBoundFirst) {
  TRect r(0, 0, 10, 10);
  TPoint p(-3, 50);
  r.Capture(p);
  EXPECT_TRUE(p == TPoint(0, 9));
  TPoint inside(4, 4);
  r.Capture(inside);
  EXPECT_TRUE(inside == TPoint(4, 4));
  // An empty rectangle has its last inside column at 4, below its left edge at 5. x = 0 is first
  // raised to 5, then lowered to 4; the other order would end at 5.
  TRect narrow(5, 5, 5, 5);
  TPoint q(0, 100);
  narrow.Capture(q);
  EXPECT_TRUE(q == TPoint(4, 4));
}

TEST(Geometry, CenterAndMiddleHalveWithSign) {
  TRect r(-3, 0, 0, 3);
  // Center is half the size, 3 / 2 = 1 on both axes, wherever the rectangle lies. Middle is a
  // position: -3 + 1 = -2, where truncating (-3 + 0) / 2 would give -1.
  EXPECT_TRUE(r.Center() == TPoint(1, 1));
  EXPECT_TRUE(r.Middle() == TPoint(-2, 1));
  EXPECT_TRUE(r.TopRight() == TPoint(0, 0));
  EXPECT_TRUE(r.BottomLeft() == TPoint(-3, 3));
  EXPECT_TRUE(r.Contains(TPoint(-3, 0)));
  // The right edge is outside: x = 0 equals right, though y = 0 is on the included top edge.
  EXPECT_FALSE(r.Contains(TPoint(0, 0)));
}

// right is the longest line in characters and bottom the number of lines. A closing newline opens
// one more, empty line, but an empty or null text has none.
TEST(Geometry, TextExtents) {
  struct {
    const char* text;
    TRect want;
  } cases[] = {
      {"ab\nabcd\na", {0, 0, 4, 3}},
      {"ab\n", {0, 0, 2, 2}},
      {"a\r\nbc", {0, 0, 2, 2}},
      {"", {0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TRect r(c.text);
    EXPECT_TRUE(r == c.want) << (c.text ? c.text : "(null)") << ": " << r.right << "," << r.bottom;
  }
}

TEST(Geometry, OrgAndEndAreViewsIntoTheRect) {
  TRect r(1, 2, 3, 4);
  r.Org().x = 0;
  r.End().y = 9;
  EXPECT_TRUE(r == TRect(0, 2, 3, 9));
  EXPECT_TRUE(r.Extent() == TPoint(3, 7));
}

class GeometryOnScreen : public ruvotest::AppFixture {};

TEST_F(GeometryOnScreen, NullWindowGivesTheScreen) {
  kivo::ui::setScreenSize(800, 600);
  // The casts pick the constructor, since a bare nullptr would fit several of them.
  EXPECT_TRUE(TRect(HWND(nullptr)) == TRect(0, 0, 800, 600));
  EXPECT_TRUE(TRect(static_cast<TWin*>(nullptr)) == TRect(0, 0, 800, 600));
}

TEST_F(GeometryOnScreen, RectOfOneWindowInAnother) {
  HWND top = CreateWindowExA(0, "STATIC", "top", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 10, 20, 50, 40, top, nullptr, nullptr, nullptr);
  EXPECT_TRUE(TRect(child) == TRect(0, 0, 50, 40));
  // With a second window the origin is kept: 10 + 50 = 60 and 20 + 40 = 60.
  EXPECT_TRUE(TRect(child, top) == TRect(10, 20, 60, 60));
  TRect adjusted(0, 0, 100, 100);
  adjusted.AdjustWinRect(WS_POPUP | WS_BORDER, 0, 0);
  EXPECT_TRUE(adjusted == TRect(-1, -1, 101, 101));
}

}  // namespace
