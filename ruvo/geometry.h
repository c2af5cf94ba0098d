// Points and rectangles with the layout of the system's POINT, POINTS and
// RECT, so a pointer to one goes wherever the system expects the other.
#pragma once
#include "desktop/kernel/wintypes.h"

class TWin;

struct TPoints;

// Adds no data and no virtual functions to POINT; either would break the shared layout.
struct TPoint : POINT {
  // Leaves x and y unset.
  TPoint() {}
  TPoint(int x_, int y_) { x = x_, y = y_; }
  TPoint(POINT p) { x = p.x, y = p.y; }
  TPoint(TPoints p);
  TPoint& operator=(POINT p) { x = p.x, y = p.y; return *this; }
  TPoint& operator=(const TPoint& p) = default;
  TPoint(const TPoint& p) = default;
  void Set(int x_, int y_) { x = x_, y = y_; }
  void Set(POINT p) { x = p.x, y = p.y; }

  int operator==(TPoint p) const { return x == p.x && y == p.y; }
  int operator!=(TPoint p) const { return !(*this == p); }
  TPoint operator+(TPoint p) const { return TPoint(x + p.x, y + p.y); }
  TPoint operator-(TPoint p) const { return TPoint(x - p.x, y - p.y); }
  // A plain number moves both coordinates; the overload taking a point moves each by its own
  // amount.
  TPoint& operator+=(int n) { x += n, y += n; return *this; }
  TPoint& operator-=(int n) { x -= n, y -= n; return *this; }
  TPoint& operator+=(TPoint p) { x += p.x, y += p.y; return *this; }
  TPoint& operator-=(TPoint p) { x -= p.x, y -= p.y; return *this; }
  TPoint& operator*=(int n) { x *= n, y *= n; return *this; }
  // Rounds toward zero, so -3 / 2 gives -1; n must not be 0.
  TPoint& operator/=(int n) { x /= n, y /= n; return *this; }
  // Character cells into pixels.
  TPoint& operator*=(const TEXTMETRICA& tm) { x *= tm.tmAveCharWidth, y *= tm.tmHeight; return *this; }
  TPoint& operator++() { ++x, ++y; return *this; }
  TPoint& operator--() { --x, --y; return *this; }
  // The postfix forms answer the changed point, not the old one.
  TPoint& operator++(int) { return ++*this; }
  TPoint& operator--(int) { return --*this; }
};

// The packed coordinates of mouse messages: the low 16 bits of each value.
struct TPoints : POINTS {
  TPoints() {}
  TPoints(short x_, short y_) { x = x_, y = y_; }
  // Values outside the 16-bit range wrap: 40000 becomes -25536.
  TPoints(int x_, int y_) { x = short(x_), y = short(y_); }
  TPoints(TPoint p) { x = short(p.x), y = short(p.y); }
  TPoints(POINTS p) { x = p.x, y = p.y; }
  void Set(short x_, short y_) { x = x_, y = y_; }
  void Set(int x_, int y_) { x = short(x_), y = short(y_); }
  void Set(POINTS p) { x = p.x, y = p.y; }
  TPoints& operator=(POINTS p) { x = p.x, y = p.y; return *this; }
};

// Defined down here because TPoints has to be complete. Widening keeps the sign, so coordinates
// left of or above the origin stay negative.
inline TPoint::TPoint(TPoints p) { x = p.x, y = p.y; }

// Four 16-bit values as a message packs them.
struct TRects {
  short left, top, right, bottom;
};

class TPaintDC;

// As in RECT, right and bottom lie just outside the area, which is why Width is a plain difference
// and Capture stops at right - 1. It must stay free of added data and virtual functions to keep
// that layout.
struct TRect : RECT {
  // Leaves all four edges unset.
  TRect() {}
  TRect(int l, int t, int r, int b) { Set(l, t, r, b); }
  TRect(TPoint topLeft, TPoint bottomRight) { Set(topLeft, bottomRight); }
  TRect(const RECT& r) { *static_cast<RECT*>(this) = r; }
  TRect(const TRect& r) = default;
  TRect(TRects r) { Set(r.left, r.top, r.right, r.bottom); }
  TRect(HWND window) { *this = window; }
  TRect(TWin* win) { *this = win; }
  TRect(const char* text) { *this = text; }
  TRect(TPaintDC& dc) { *this = dc; }
  TRect(HWND window, HWND other);
  void Set(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void Set(TPoint tl, TPoint br) { Set(tl.x, tl.y, br.x, br.y); }
  TRect& operator=(const RECT& r) { *static_cast<RECT*>(this) = r; return *this; }
  TRect& operator=(const TRect& r) = default;
  TRect& operator=(HWND window);
  TRect& operator=(TWin* win);
  TRect& operator=(const char* text);
  TRect& operator=(TPaintDC& dc);

  int Left() const { return left; }
  int Top() const { return top; }
  int Right() const { return right; }
  int Bottom() const { return bottom; }
  // The edge setters move one edge and leave the other three, so the size changes; they return the
  // new value.
  int Left(int v) { return left = v; }
  int Top(int v) { return top = v; }
  int Right(int v) { return right = v; }
  int Bottom(int v) { return bottom = v; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // Moves the right edge and keeps left, so set left first.
  int Width(int w) { right = left + w; return w; }
  int Height(int h) { bottom = top + h; return h; }
  // Refers to left and top in place as a point, relying on their being adjacent like x and y.
  // Writing through it moves only this corner; use += with a point to move the whole rectangle.
  TPoint& Org() { return *reinterpret_cast<TPoint*>(&left); }
  void Org(int x, int y) { left = x, top = y; }
  void Org(TPoint p) { Org(p.x, p.y); }
  TPoint& End() { return *reinterpret_cast<TPoint*>(&right); }
  void End(int x, int y) { right = x, bottom = y; }
  void End(TPoint p) { End(p.x, p.y); }
  TPoint Extent() const { return TPoint(Width(), Height()); }
  // Measured from the current left and top, so a later change of Org alters the size.
  void Extent(int cx, int cy) { right = left + cx, bottom = top + cy; }
  void Extent(TPoint p) { Extent(p.x, p.y); }
  TPoint TopRight() const { return TPoint(right, top); }
  TPoint BottomLeft() const { return TPoint(left, bottom); }
  // Halving shifts with sign: an odd negative value goes down.
  TPoint Center() const { return TPoint(Width() >> 1, Height() >> 1); }
  // A position in the rectangle's own coordinates, whereas Center is half the size: (10, 20, 30,
  // 60) has Middle (20, 40) and Center (10, 20).
  TPoint Middle() const { return TPoint((left + right) >> 1, (top + bottom) >> 1); }
  void Clear() { Set(0, 0, 0, 0); }

  int IsEmpty() const;
  int Contains(TPoint p) const;
  int operator==(const TRect& r) const;
  int operator!=(const TRect& r) const { return !(*this == r); }
  TRect& Inflate(int dx, int dy);
  TRect& AdjustWinRect(DWORD style, int hasMenu, DWORD exStyle);
  TRect& Normalize();
  // Changes the caller's point and returns that same point.
  TPoint& Capture(TPoint& p) const;

  // A point moves the rectangle and keeps its size; the int overload below grows it instead.
  TRect& operator+=(TPoint p) { left += p.x, right += p.x, top += p.y, bottom += p.y; return *this; }
  TRect& operator-=(TPoint p) { left -= p.x, right -= p.x, top -= p.y, bottom -= p.y; return *this; }
  // Each side moves out by n: (10, 10, 20, 20) += 2 gives (8, 8, 22, 22), 14 wide instead of 10.
  TRect& operator+=(int n) { left -= n, top -= n, right += n, bottom += n; return *this; }
  // Too large an n makes the edges cross: (0, 0, 4, 4) -= 3 gives (3, 3, 1, 1).
  TRect& operator-=(int n) { return *this += -n; }
  // Prefix grows or shrinks; postfix moves one unit.
  TRect& operator++() { return *this += 1; }
  TRect& operator--() { return *this -= 1; }
  TRect& operator++(int) { ++left, ++top, ++right, ++bottom; return *this; }
  TRect& operator--(int) { --left, --top, --right, --bottom; return *this; }
  // Scales the position as well as the size, since all edges are multiplied from the origin.
  TRect& operator*=(int n) { left *= n, top *= n, right *= n, bottom *= n; return *this; }
  // Rounds toward zero, unlike the shifts in Center and Middle; n must not be 0.
  TRect& operator/=(int n) { left /= n, top /= n, right /= n, bottom /= n; return *this; }
  // Turns character cells into pixels, such as the extent taken from a text.
  TRect& operator*=(const TEXTMETRICA& tm);
  TRect& operator&=(const TRect& r);
  TRect& operator|=(const TRect& r);
};
