// Drawing services of the desktop layer: device contexts and the objects
// selected into them.
#pragma once
#include "platform/ui/wintypes.h"

HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* init);
HDC CreateICA(const char* driver, const char* device, const char* output, const void* init);
BOOL DeleteDC(HDC dc);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HBITMAP LoadBitmapA(HINSTANCE module, const char* name);

namespace kivo::ui {
// The paint DC BeginPaint hands out: clipped to the paint rectangle.
HDC makePaintDC(HWND hwnd, const RECT& paint);
}  // namespace kivo::ui
