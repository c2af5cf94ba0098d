// Icons: a colour image and a 1-bit mask, drawn by ANDing the mask into the
// destination and XORing the image over it. Built on the drawing calls.
// Also the handles of icons and cursors, predefined or a module's own.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"
#include "desktop/kernel/resformat.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {
namespace {

struct Icon {
  HBITMAP color = nullptr, mask = nullptr;
  int w = 0, h = 0;
  bool icon = true;
  DWORD hotX = 0, hotY = 0;
};

std::recursive_mutex iconMutex;
std::map<uintptr_t, Icon> icons;
std::map<int, HICON> builtins;  // shared: never destroyed
uintptr_t nextIcon = 0x30000;

HBITMAP copyBitmap(HBITMAP src, int w, int h, bool mono) {
  HBITMAP dst = CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
  if (!dst) return nullptr;
  std::vector<unsigned char> bits(size_t(w) * h * 4 + size_t(h) * 2 + 16);
  LONG n = GetBitmapBits(src, LONG(bits.size()), bits.data());
  SetBitmapBits(dst, DWORD(n), bits.data());
  return dst;
}

HICON addIcon(const Icon& icon) {
  std::lock_guard<std::recursive_mutex> lock(iconMutex);
  uintptr_t id = nextIcon++;
  icons[id] = icon;
  return HICON(id);
}

// Our pictures for the predefined icons, drawn once: a shape and a sign in
// the built-in font, on a transparent ground.
Icon makeBuiltin(int id) {
  Icon icon;
  icon.w = icon.h = 32;
  icon.color = CreateBitmap(32, 32, 1, 32, nullptr);
  icon.mask = CreateBitmap(32, 32, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    bool mask = pass == 0;
    HGDIOBJ oldBitmap = SelectObject(dc, mask ? icon.mask : icon.color);
    PatBlt(dc, 0, 0, 32, 32, mask ? WHITENESS : BLACKNESS);
    COLORREF fill = RGB(255, 255, 255), ink = 0;
    const char* sign = "";
    switch (id) {
      case 32513: fill = RGB(192, 0, 0), ink = RGB(255, 255, 255), sign = "X"; break;    // hand
      case 32514: fill = RGB(0, 64, 192), ink = RGB(255, 255, 255), sign = "?"; break;   // question
      case 32515: fill = RGB(255, 208, 0), ink = 0, sign = "!"; break;                   // exclamation
      case 32516: fill = RGB(0, 64, 192), ink = RGB(255, 255, 255), sign = "i"; break;   // asterisk
    }
    if (mask) fill = ink = 0;
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, mask ? 0 : RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    if (id == 32515) {
      POINT tri[] = {{16, 1}, {31, 30}, {1, 30}};
      Polygon(dc, tri, 3);
    } else if (id >= 32513 && id <= 32516) {
      Ellipse(dc, 1, 1, 31, 31);
    } else {  // the application: a window with a title bar
      Rectangle(dc, 2, 4, 30, 28);
      RECT bar{3, 5, 29, 10};
      HBRUSH blue = CreateSolidBrush(mask ? 0 : RGB(0, 0, 128));
      FillRect(dc, &bar, blue);
      DeleteObject(blue);
    }
    if (*sign) {
      // The sign in a font of the icon's own size, centred in its shape
      // (lower in the triangle): the picture is made once and scaled whole
      // with the screen's resolution, never drawn in the screen's font.
      LOGFONTA lf{};
      lf.lfHeight = -20;
      lf.lfWeight = 700;  // bold
      std::strcpy(lf.lfFaceName, "DejaVu Sans");
      HFONT font = CreateFontIndirectA(&lf);
      HGDIOBJ oldFont = SelectObject(dc, font);
      SIZE extent{};
      GetTextExtentPoint32A(dc, sign, 1, &extent);
      const int middleY = id == 32515 ? 20 : 16;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ink);
      TextOutA(dc, (32 - int(extent.cx)) / 2, middleY - int(extent.cy) / 2, sign, 1);
      SelectObject(dc, oldFont);
      DeleteObject(font);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    SelectObject(dc, oldBitmap);
  }
  DeleteDC(dc);
  return icon;
}

}  // namespace

HICON builtinIcon(int id) {
  if (id < 32512 || id > 32517) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(iconMutex);
  auto it = builtins.find(id);
  if (it != builtins.end()) return it->second;
  HICON h = addIcon(makeBuiltin(id));
  builtins[id] = h;
  return h;
}

namespace {
HICON pictureImage(const BYTE* data, DWORD size, bool isIcon, DWORD hotX, DWORD hotY);
}

HICON iconFromPicture(const BYTE* data, DWORD size) { return pictureImage(data, size, true, 0, 0); }

HICON cursorFromResource(const BYTE* data, DWORD size) {
  if (!data || size < sizeof(CURSORHEADER)) return nullptr;
  CURSORHEADER hot;
  std::memcpy(&hot, data, sizeof hot);
  return pictureImage(data + sizeof hot, size - DWORD(sizeof hot), false, hot.xHotspot, hot.yHotspot);
}

namespace {
// The picture's size and offsets are checked against the data as the
// bitmap loader does.
HICON pictureImage(const BYTE* data, DWORD size, bool isIcon, DWORD hotX, DWORD hotY) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, data, sizeof hdr);
  int bpp = hdr.biBitCount;
  if (hdr.biSize != sizeof hdr || hdr.biWidth <= 0 || hdr.biWidth > 256 || hdr.biHeight == 0 ||
      std::abs(hdr.biHeight) > 256 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return nullptr;
  int w = hdr.biWidth, h = std::abs(hdr.biHeight);
  size_t table = bpp <= 8 ? (size_t(1) << bpp) * 4 : 0;
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  if (sizeof hdr + table + stride * h > size) return nullptr;
  HBITMAP color = CreateDIBitmap(nullptr, &hdr, CBM_INIT, data + sizeof hdr + table,
                                 reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
  if (!color) return nullptr;
  // Magenta becomes transparent: mask bit set, image black.
  std::vector<unsigned char> px(size_t(w) * h * 4);
  GetBitmapBits(color, LONG(px.size()), px.data());
  size_t monoStride = ((size_t(w) + 15) / 16) * 2;
  std::vector<unsigned char> mono(monoStride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) {
        mono[monoStride * y + x / 8] |= (unsigned char)(0x80 >> (x % 8));
        p[0] = p[1] = p[2] = 0;
      }
    }
  SetBitmapBits(color, DWORD(px.size()), px.data());
  HBITMAP mask = CreateBitmap(w, h, 1, 1, mono.data());
  ICONINFO info{isIcon ? TRUE : FALSE, hotX, hotY, mask, color};
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}
}  // namespace

}  // namespace kivo::ui

using namespace kivo::ui;

HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info || !info->hbmMask) return nullptr;
  BITMAP m{};
  if (!GetObjectA(info->hbmMask, sizeof m, &m)) return nullptr;
  Icon icon;
  icon.icon = info->fIcon != 0;
  icon.hotX = info->xHotspot, icon.hotY = info->yHotspot;
  icon.w = m.bmWidth;
  if (info->hbmColor) {
    BITMAP c{};
    if (!GetObjectA(info->hbmColor, sizeof c, &c) || c.bmWidth != m.bmWidth || c.bmHeight != m.bmHeight)
      return nullptr;
    icon.h = c.bmHeight;
    icon.color = copyBitmap(info->hbmColor, c.bmWidth, c.bmHeight, c.bmBitsPixel == 1);
    icon.mask = copyBitmap(info->hbmMask, m.bmWidth, m.bmHeight, true);
  } else {
    // A monochrome icon: the mask's upper half is the AND mask, the lower
    // the XOR image.
    icon.h = m.bmHeight / 2;
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSrc = SelectObject(src, info->hbmMask);
    icon.mask = CreateBitmap(icon.w, icon.h, 1, 1, nullptr);
    icon.color = CreateBitmap(icon.w, icon.h, 1, 32, nullptr);
    HGDIOBJ oldDst = SelectObject(dst, icon.mask);
    BitBlt(dst, 0, 0, icon.w, icon.h, src, 0, 0, SRCCOPY);
    SelectObject(dst, icon.color);
    BitBlt(dst, 0, 0, icon.w, icon.h, src, 0, icon.h, SRCCOPY);
    SelectObject(dst, oldDst);
    SelectObject(src, oldSrc);
    DeleteDC(src);
    DeleteDC(dst);
  }
  if (!icon.color || !icon.mask) {
    DeleteObject(icon.color);
    DeleteObject(icon.mask);
    return nullptr;
  }
  return addIcon(icon);
}

BOOL GetIconInfo(HICON h, ICONINFO* info) {
  if (!info) return FALSE;
  Icon icon;
  {
    std::lock_guard<std::recursive_mutex> lock(iconMutex);
    auto it = icons.find(uintptr_t(h));
    if (it == icons.end()) return FALSE;
    icon = it->second;
  }
  info->fIcon = icon.icon;
  info->xHotspot = icon.hotX, info->yHotspot = icon.hotY;
  info->hbmMask = copyBitmap(icon.mask, icon.w, icon.h, true);
  info->hbmColor = copyBitmap(icon.color, icon.w, icon.h, false);
  return info->hbmMask && info->hbmColor;
}

BOOL DestroyIcon(HICON h) {
  std::lock_guard<std::recursive_mutex> lock(iconMutex);
  auto it = icons.find(uintptr_t(h));
  if (it == icons.end()) return FALSE;
  for (auto& [id, shared] : builtins)
    if (shared == h) return TRUE;
  DeleteObject(it->second.color);
  DeleteObject(it->second.mask);
  icons.erase(it);
  return TRUE;
}

// An icon image as a module stores it: a bitmap header whose height counts
// both halves, the colour table, the XOR image and the 1-bit AND mask, each
// row padded to 4 bytes and stored bottom-up. Every size is checked against
// the data.
HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL isIcon, DWORD, int, int, UINT) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, data, sizeof hdr);
  int bpp = hdr.biBitCount;
  if (hdr.biSize != sizeof hdr || hdr.biWidth <= 0 || hdr.biWidth > 256 || hdr.biHeight <= 0 ||
      hdr.biHeight > 512 || hdr.biHeight % 2 || hdr.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return nullptr;
  int w = hdr.biWidth, h = hdr.biHeight / 2;
  size_t table = bpp <= 8 ? (size_t(1) << bpp) * 4 : 0;
  size_t xorStride = ((size_t(w) * bpp + 31) / 32) * 4, andStride = ((size_t(w) + 31) / 32) * 4;
  size_t need = sizeof hdr + table + xorStride * h + andStride * h;
  if (need > size) return nullptr;
  BITMAPINFOHEADER half = hdr;
  half.biHeight = h;
  std::vector<unsigned char> info(sizeof hdr + std::max<size_t>(table, 4));
  std::memcpy(info.data(), &half, sizeof half);
  std::memcpy(info.data() + sizeof hdr, data + sizeof hdr, table);
  const BYTE* xorBits = data + sizeof hdr + table;
  const BYTE* andBits = xorBits + xorStride * h;
  Icon icon;
  icon.icon = isIcon != 0;
  icon.w = w, icon.h = h;
  icon.color = CreateDIBitmap(nullptr, &half, CBM_INIT, xorBits, reinterpret_cast<const BITMAPINFO*>(info.data()),
                              DIB_RGB_COLORS);
  // The mask as a 1-bit bitmap: rows top-down, padded to 2 bytes.
  size_t monoStride = ((size_t(w) + 15) / 16) * 2;
  std::vector<unsigned char> mono(monoStride * h, 0);
  for (int y = 0; y < h; ++y) std::memcpy(&mono[monoStride * y], andBits + andStride * (h - 1 - y), (size_t(w) + 7) / 8);
  icon.mask = CreateBitmap(w, h, 1, 1, mono.data());
  if (!icon.color || !icon.mask) {
    DeleteObject(icon.color);
    DeleteObject(icon.mask);
    return nullptr;
  }
  return addIcon(icon);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH, UINT flags) {
  Icon icon;
  {
    std::lock_guard<std::recursive_mutex> lock(iconMutex);
    auto it = icons.find(uintptr_t(h));
    if (it == icons.end()) return FALSE;
    icon = it->second;
  }
  if (!flags) flags = DI_NORMAL;
  if (cx <= 0) cx = icon.w;
  if (cy <= 0) cy = icon.h;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return FALSE;
  // The 1-bit mask reaches the colour destination as black and white.
  COLORREF oldText = SetTextColor(dc, 0), oldBk = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, icon.mask);
  BOOL ok = TRUE;
  if (flags & DI_MASK)
    ok = StretchBlt(dc, x, y, cx, cy, mem, 0, 0, icon.w, icon.h, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
  if (ok && (flags & DI_IMAGE)) {
    SelectObject(mem, icon.color);
    ok = StretchBlt(dc, x, y, cx, cy, mem, 0, 0, icon.w, icon.h, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  return ok;
}

// At the picture's size grown with the screen's resolution, as the
// system's icons grow.
BOOL DrawIcon(HDC dc, int x, int y, HICON h) {
  int w = 0, ht = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(iconMutex);
    auto it = icons.find(uintptr_t(h));
    if (it == icons.end()) return FALSE;
    w = it->second.w, ht = it->second.h;
  }
  return DrawIconEx(dc, x, y, h, atScreenDpi(w), atScreenDpi(ht), 0, nullptr, DI_NORMAL);
}

// Predefined icons and cursors answer with fixed handles; a module's own
// are found among its resources.
namespace {

uintptr_t nextModuleIcon = 0x20000;  // a module's icon whose picture is broken
std::map<std::pair<uintptr_t, std::string>, uintptr_t> moduleIcons;

std::string nameKey(const char* name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(UINT_PTR(name));
  std::string s = name;
  for (auto& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

HICON moduleImage(HINSTANCE module, const char* name, const char* type) {
  HRSRC r = FindResourceA(module, name, type);
  if (!r) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(iconMutex);
  auto key = std::make_pair(uintptr_t(module), nameKey(name) + (type == RT_CURSOR ? "/C" : "/I"));
  auto it = moduleIcons.find(key);
  if (it == moduleIcons.end()) {
    // Icons and cursors get their pixels (a cursor its hot spot too); a
    // broken picture still gives a handle.
    auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
    HICON icon = type == RT_ICON ? iconFromPicture(data, SizeofResource(module, r))
                                 : cursorFromResource(data, SizeofResource(module, r));
    it = moduleIcons.emplace(key, icon ? uintptr_t(icon) : nextModuleIcon++).first;
  }
  return HICON(it->second);
}
}  // namespace

HICON LoadIconA(HINSTANCE module, const char* name) {
  if (!name) return nullptr;
  if (!module) return IS_INTRESOURCE(name) ? builtinIcon(int(UINT_PTR(name))) : nullptr;
  return moduleImage(module, name, RT_ICON);
}

namespace {
constexpr uintptr_t kPredefinedCursors = 0x18000;
}

HCURSOR LoadCursorA(HINSTANCE module, const char* name) {
  if (!name) return nullptr;
  if (!module) return IS_INTRESOURCE(name) ? HCURSOR(kPredefinedCursors + UINT_PTR(name)) : nullptr;
  return moduleImage(module, name, RT_CURSOR);
}

namespace kivo::ui {
int predefinedCursor(HCURSOR cursor) {
  uintptr_t v = uintptr_t(cursor);
  return v > kPredefinedCursors && v < kPredefinedCursors + 0x10000 ? int(v - kPredefinedCursors) : 0;
}
}  // namespace kivo::ui
