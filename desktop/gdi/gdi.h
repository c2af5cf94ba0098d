// Drawing services of the desktop layer: 32-bit memory surfaces and 1-bit
// bitmaps, device contexts at 96 dpi, pens, brushes, regions, icons and a
// built-in font whose every character is 7 pixels wide. Coordinates are
// MM_TEXT; other mapping modes are accepted and act as MM_TEXT.
#pragma once
#include "desktop/kernel/wintypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, void* out);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL UnrealizeObject(HGDIOBJ object);
DWORD GetSysColor(int index);

HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateDCA(const char* driver, const char* device, const char* output, const DEVMODEA* init);
HDC CreateICA(const char* driver, const char* device, const char* output, const DEVMODEA* init);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
int Escape(HDC dc, int escape, int size, const char* in, void* out);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectA(const LOGFONTA* font);
// Calls proc for each font family of that name (all of them for null)
// until it answers 0; returns its last answer (1 when it was never called).
using FONTENUMPROCA = int (*)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM data);
int EnumFontFamiliesA(HDC dc, const char* family, FONTENUMPROCA proc, LPARAM data);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
HBITMAP LoadBitmapA(HINSTANCE module, const char* name);
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);
BOOL SetBitmapDimensionEx(HBITMAP bitmap, int cx, int cy, SIZE* old);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fillMode);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int x, int y);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC dc, HRGN region);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
BOOL ResizePalette(HPALETTE palette, UINT entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL UpdateColors(HDC dc);

COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* pos);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h);
BOOL Arc(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL FloodFill(HDC dc, int x, int y, COLORREF border);
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dc, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
HICON CreateIconIndirect(const ICONINFO* info);
HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);

BOOL TextOutA(HDC dc, int x, int y, const char* text, int count);
LONG TabbedTextOutA(HDC dc, int x, int y, const char* text, int count, int tabs, const int* stops, int origin);
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, UINT format);
BOOL GrayStringA(HDC dc, HBRUSH brush, void* proc, LPARAM data, int count, int x, int y, int w, int h);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
DWORD GetTabbedTextExtentA(HDC dc, const char* text, int count, int tabs, const int* stops);
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths);
int GetTextFaceA(HDC dc, int size, char* face);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL SetTextJustification(HDC dc, int extra, int count);
DWORD SetMapperFlags(HDC dc, DWORD flags);

int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int OffsetClipRgn(HDC dc, int x, int y);
int GetClipBox(HDC dc, RECT* rect);
int ExcludeUpdateRgn(HDC dc, HWND hwnd);
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipRgn(HDC dc, HRGN region);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

COLORREF GetBkColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
int GetBkMode(HDC dc);
int SetBkMode(HDC dc, int mode);
COLORREF GetTextColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
int GetROP2(HDC dc);
int SetROP2(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetMapMode(HDC dc);
int SetMapMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
UINT GetTextAlign(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
BOOL GetBrushOrgEx(HDC dc, POINT* p);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* p);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportExtEx(HDC dc, SIZE* s);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old);
BOOL GetWindowOrgEx(HDC dc, POINT* p);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowExtEx(HDC dc, SIZE* s);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old);
BOOL GetAspectRatioFilterEx(HDC dc, SIZE* s);
BOOL GetDCOrgEx(HDC dc, POINT* p);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
COLORREF GetNearestColor(HDC dc, COLORREF color);

namespace kivo::ui {
// The paint DC BeginPaint hands out: clipped to the paint rectangle.
HDC makePaintDC(HWND hwnd, const RECT& paint);
// The whole headless screen as pixels (0x00RRGGBB), for tests and dumps.
COLORREF screenPixel(int x, int y);
// Our picture for a predefined icon (IDI_APPLICATION ... IDI_ASTERISK as
// a number), shared by every caller; null for other ids.
HICON builtinIcon(int id);
// An icon from a module's picture (a bitmap without its file header) whose
// magenta pixels are transparent; null when the data does not hold it.
HICON iconFromPicture(const BYTE* data, DWORD size);
// A cursor from a module's cursor resource (CURSORHEADER, then the picture
// as for icons); null when the data does not hold it.
HICON cursorFromResource(const BYTE* data, DWORD size);
// The parts of top-level surfaces drawn since the last call (surface
// coordinates), for the presenter.
std::vector<std::pair<HWND, RECT>> takeDirtySurfaces();
// What screen DCs drew, when a screen DC was released since the last call
// (else false): the bounding box of the changed screen pixels (empty when
// none is changed any more), the screen's pixels there as 0x00RRGGBB and a
// mask of those that the drawing changed.
bool takeOverlay(RECT* box, std::vector<uint32_t>* px, std::vector<uint8_t>* mask);
// A top-level window's pixels in a rectangle (cut to the surface) as
// 0x00RRGGBB, rows top-down; false when it has no surface there.
bool surfacePixels(HWND top, RECT* area, std::vector<uint32_t>* out);
// Writes the surface behind a DC (a window's client area, a memory DC's
// bitmap) as a PNG file.
bool dumpPng(HDC dc, const std::string& path);
// The built-in test font (face "System", 7 by 16 pixels a character),
// made once, for tests that measure text by its fixed cell.
HFONT testFont();
// Pixels as 0x00RRGGBB, rows top-down, as a PNG file.
bool writePng(const std::string& path, int w, int h, const std::vector<uint32_t>& px);
}  // namespace kivo::ui
