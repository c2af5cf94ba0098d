// Device contexts without surfaces yet: they exist, answer metrics of the
// built-in font and accept drawing calls that change nothing.
#include "platform/ui/gdi.h"

#include <map>
#include <mutex>

#include "platform/ui/kernel.h"
#include "platform/ui/user.h"

namespace kivo::ui {
namespace {

struct DeviceContext {
  HWND hwnd = nullptr;
  RECT clip{};
};

std::mutex dcMutex;
std::map<uintptr_t, DeviceContext> dcs;
uintptr_t nextDC = 0x40000;

HDC addDC(DeviceContext dc) {
  std::lock_guard<std::mutex> lock(dcMutex);
  uintptr_t id = nextDC++;
  dcs[id] = dc;
  return HDC(id);
}

bool removeDC(HDC dc) {
  std::lock_guard<std::mutex> lock(dcMutex);
  return dcs.erase(uintptr_t(dc)) != 0;
}

bool knownDC(HDC dc) {
  std::lock_guard<std::mutex> lock(dcMutex);
  return dcs.count(uintptr_t(dc)) != 0;
}

}  // namespace

HDC makePaintDC(HWND hwnd, const RECT& paint) { return addDC(DeviceContext{hwnd, paint}); }

}  // namespace kivo::ui

using namespace kivo::ui;

// Stock objects are numbers below the first made object: never deleted.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return HGDIOBJ(uintptr_t(0x100 + index));
}

BOOL DeleteObject(HGDIOBJ object) { return object != nullptr; }

HDC GetDC(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return addDC(DeviceContext{hwnd, r});
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND, HDC dc) { return removeDC(dc) ? 1 : 0; }

HDC CreateDCA(const char*, const char*, const char*, const void*) { return addDC(DeviceContext{}); }
HDC CreateICA(const char*, const char*, const char*, const void*) { return addDC(DeviceContext{}); }
BOOL DeleteDC(HDC dc) { return removeDC(dc); }

// The built-in font: 7 pixels a character, 16 high.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  if (!tm || !knownDC(dc)) return FALSE;
  *tm = TEXTMETRICA{};
  tm->tmHeight = 16;
  tm->tmAscent = 13;
  tm->tmDescent = 3;
  tm->tmAveCharWidth = 7;
  tm->tmMaxCharWidth = 7;
  tm->tmWeight = 400;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) { return knownDC(dc) && rect && brush ? 1 : 0; }

// A bitmap resource answers with a handle; its pixels come with the surfaces.
HBITMAP LoadBitmapA(HINSTANCE module, const char* name) {
  if (!FindResourceA(module, name, RT_BITMAP)) return nullptr;
  static uintptr_t next = 0x50000;
  return HBITMAP(next++);
}
