// Image lists: pictures of one size kept as pixels with a mask, drawn
// through the device context so that clipping and origins apply.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/gdi/gdi.h"
#include "desktop/user.h"

namespace {

// Both vectors hold cx * cy entries of the owning list, row by row from the top, so one index
// serves both.
struct Image {
  std::vector<COLORREF> px;   // 0x00BBGGRR
  // Filled in from a mask or a key colour; drawing looks at it only when the list is masked.
  std::vector<bool> clear;    // transparent pixels
};

// Every image has the size cx by cy. Callers name an image by its position, so taking one out
// renumbers those behind it.
struct List {
  int cx = 16, cy = 16;
  bool masked = false;
  COLORREF bk = CLR_NONE;
  std::vector<Image> images;
};

// Guards lists, nextList and drag. It is not recursive, so a function holding it must not call
// another ImageList_ function that takes it.
std::mutex listLock;
std::map<uintptr_t, List> lists;
// Counts up with each list created, so the handle of a destroyed list finds nothing instead of a
// newer list.
uintptr_t nextList = 0x5000;

// There is one drag for all lists; a null list means that none is under way.
struct Drag {
  HIMAGELIST list = nullptr;
  int index = -1;
  bool shown = false;
  POINT at{0, 0};
} drag;

// Call with listLock held, and use the pointer no longer than the lock: ImageList_Destroy erases
// the entry it points to.
List* listOf(HIMAGELIST h) {
  auto it = lists.find(uintptr_t(h));
  return it == lists.end() ? nullptr : &it->second;
}

// A bitmap's pixels at the list's size: the part that is there, white
// beyond it. Mono bitmaps read as black and white.
bool readBitmap(HBITMAP bm, int cx, int cy, std::vector<COLORREF>& out, int& width) {
  // The pixels come back at the bitmap's own size. Callers get the height by dividing out.size()
  // by width, and must check for a width of 0 first.
  BITMAP info{};
  if (!bm || !GetObjectA(bm, sizeof info, &info)) return false;
  width = info.bmWidth;
  int h = info.bmHeight;
  out.assign(size_t(std::max(width, 0)) * std::max(h, 0), RGB(255, 255, 255));
  if (info.bmBitsPixel == 1) {
    // Mono rows are padded to 16 bits: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes a row.
    int stride = ((width + 15) / 16) * 2;
    std::vector<unsigned char> bits(size_t(stride) * h);
    GetBitmapBits(bm, LONG(bits.size()), bits.data());
    // The highest bit of a byte is its leftmost pixel: x = 10 tests byte 1 with 0x80 >> 2 = 0x20.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x)
        out[size_t(y) * width + x] = bits[size_t(y) * stride + x / 8] & (0x80 >> (x % 8)) ? RGB(255, 255, 255) : 0;
  } else {
    std::vector<unsigned char> bits(size_t(width) * h * 4);
    GetBitmapBits(bm, LONG(bits.size()), bits.data());
    // The bytes lie blue, green, red, unused, while a COLORREF has red lowest, hence the reversed
    // indexes.
    for (size_t i = 0; i < out.size(); ++i) out[i] = RGB(bits[i * 4 + 2], bits[i * 4 + 1], bits[i * 4]);
  }
  (void)cx, (void)cy;
  return true;
}

// Cuts a strip of pictures (as wide as several images) into images.
int addStrip(List& l, const std::vector<COLORREF>& px, int width, int height, const std::vector<COLORREF>* mask,
             COLORREF maskColor, bool byColor) {
  int first = int(l.images.size());
  // A strip 50 wide with cx 16 gives 3 images and drops the last 2 columns; one narrower than cx
  // still gives one image.
  int count = std::max(1, width / l.cx);
  for (int n = 0; n < count; ++n) {
    Image im;
    // Starting white and opaque settles what the image shows where the bitmap is smaller than the
    // list's size.
    im.px.assign(size_t(l.cx) * l.cy, RGB(255, 255, 255));
    im.clear.assign(im.px.size(), false);
    for (int y = 0; y < l.cy && y < height; ++y)
      for (int x = 0; x < l.cx && n * l.cx + x < width; ++x) {
        // With cx 16, width 48, n 2, y 1 and x 3, pixel 48 + 32 + 3 = 83 of the strip goes to 16 +
        // 3 = 19 of the image.
        size_t from = size_t(y) * width + n * l.cx + x, to = size_t(y) * l.cx + x;
        im.px[to] = px[from];
        if (!l.masked) continue;
        if (byColor) im.clear[to] = px[from] == maskColor;
        else if (mask) im.clear[to] = (*mask)[from] != 0;
      }
    l.images.push_back(std::move(im));
  }
  return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  // Refusing sizes below 1 keeps the divisions by cx and cy elsewhere from meeting a zero.
  if (cx <= 0 || cy <= 0) return nullptr;
  std::lock_guard<std::mutex> lock(listLock);
  List l;
  l.cx = cx, l.cy = cy, l.masked = flags & ILC_MASK;
  uintptr_t id = nextList++;
  lists[id] = l;
  return HIMAGELIST(id);
}

BOOL ImageList_Destroy(HIMAGELIST h) {
  std::lock_guard<std::mutex> lock(listLock);
  // A drag must not outlive its list, or drag would keep a handle that finds nothing and block the
  // next ImageList_BeginDrag.
  if (drag.list == h) drag = Drag{};
  return lists.erase(uintptr_t(h)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask) {
  std::vector<COLORREF> px, mk;
  int w = 0, mw = 0;
  if (!readBitmap(image, 0, 0, px, w)) return -1;
  // A mask of another size is ignored and the pictures go in opaque, because addStrip reads it
  // with the image's own offsets.
  bool hasMask = mask && readBitmap(mask, 0, 0, mk, mw) && mw == w && mk.size() == px.size();
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  if (!l) return -1;
  int height = w ? int(px.size() / size_t(w)) : 0;
  return addStrip(*l, px, w, height, hasMask ? &mk : nullptr, 0, false);
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF maskColor) {
  std::vector<COLORREF> px;
  int w = 0;
  if (!readBitmap(image, 0, 0, px, w)) return -1;
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  if (!l) return -1;
  int height = w ? int(px.size() / size_t(w)) : 0;
  // The top byte is cut off because stored pixels have 0 there, and addStrip compares for exact
  // equality.
  return addStrip(*l, px, w, height, nullptr, maskColor & 0xFFFFFF, true);
}

int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  std::vector<COLORREF> px, mk;
  int w = 0, mw = 0;
  bool ok = readBitmap(info.hbmColor, 0, 0, px, w) && readBitmap(info.hbmMask, 0, 0, mk, mw) && w == mw;
  // GetIconInfo hands over bitmaps that the caller owns, so they are deleted before the test of
  // ok, on success and failure alike.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (!ok) return -1;
  int height = w ? int(px.size() / size_t(w)) : 0;
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  // Index -1 appends; other values must name an existing image, which is then replaced in place.
  if (!l || index < -1 || index >= int(l->images.size())) return -1;
  // An icon is one picture, scaled to the list's size by nearest pixel.
  Image im;
  im.px.assign(size_t(l->cx) * l->cy, RGB(255, 255, 255));
  im.clear.assign(im.px.size(), false);
  for (int y = 0; y < l->cy && height; ++y)
    for (int x = 0; x < l->cx && w; ++x) {
      // Going from 32 to 16 wide, x = 5 reads column 5 * 32 / 16 = 10.
      size_t from = size_t(y * height / l->cy) * w + size_t(x * w / l->cx), to = size_t(y) * l->cx + x;
      im.px[to] = px[from];
      im.clear[to] = mk[from] != 0;
    }
  if (index == -1) {
    l->images.push_back(std::move(im));
    return int(l->images.size()) - 1;
  }
  l->images[size_t(index)] = std::move(im);
  return index;
}

BOOL ImageList_Remove(HIMAGELIST h, int index) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  if (!l || index < -1 || index >= int(l->images.size())) return FALSE;
  // Index -1 empties the list but keeps its handle, size and background.
  if (index == -1) l->images.clear();
  else l->images.erase(l->images.begin() + index);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  return l ? int(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx, *cy = l->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF color) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST h) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  return l ? l->bk : CLR_NONE;
}

BOOL ImageList_DrawEx(HIMAGELIST h, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF,
                      UINT style) {
  Image im;
  int cx, cy;
  COLORREF listBk;
  bool masked;
  {
    // The picture and settings are copied under the lock, so the pixel loop runs without it and
    // another thread may change the list meanwhile.
    std::lock_guard<std::mutex> lock(listLock);
    List* l = listOf(h);
    if (!l || index < 0 || index >= int(l->images.size())) return FALSE;
    im = l->images[size_t(index)];
    cx = l->cx, cy = l->cy, listBk = l->bk, masked = l->masked;
  }
  if (bk == CLR_DEFAULT) bk = listBk;
  // Zero or less means the full size; larger values are cut to it, since the loops index the
  // stored pixels directly.
  int w = dx > 0 ? std::min(dx, cx) : cx, hgt = dy > 0 ? std::min(dy, cy) : cy;
  bool transparent = (style & ILD_TRANSPARENT) || bk == CLR_NONE;
  for (int j = 0; j < hgt; ++j)
    for (int i = 0; i < w; ++i) {
      size_t k = size_t(j) * cx + i;
      bool clear = masked && im.clear[k];
      // Mask drawing paints transparent pixels white and the others black, whatever the
      // background.
      if (style & ILD_MASK) {
        SetPixel(dc, x + i, y + j, clear ? RGB(255, 255, 255) : 0);
        continue;
      }
      if (clear) {
        if (!transparent) SetPixel(dc, x + i, y + j, bk);
        continue;
      }
      COLORREF c = im.px[k];
      // A selected picture is blended half way to the highlight colour.
      if (style & ILD_SELECTED) {
        COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
        c = RGB((GetRValue(c) + GetRValue(hi)) / 2, (GetGValue(c) + GetGValue(hi)) / 2,
                (GetBValue(c) + GetBValue(hi)) / 2);
      }
      SetPixel(dc, x + i, y + j, c);
    }
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style) {
  // CLR_DEFAULT makes ImageList_DrawEx take the list's own background, and the zero extents mean
  // full size.
  return ImageList_DrawEx(h, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_BeginDrag(HIMAGELIST h, int index, int, int) {
  std::lock_guard<std::mutex> lock(listLock);
  List* l = listOf(h);
  // A second drag is refused until ImageList_EndDrag, or the destruction of the dragged list,
  // resets the state.
  if (!l || index < 0 || index >= int(l->images.size()) || drag.list) return FALSE;
  drag.list = h, drag.index = index;
  return TRUE;
}

void ImageList_EndDrag() {
  std::lock_guard<std::mutex> lock(listLock);
  drag = Drag{};
}

BOOL ImageList_DragEnter(HWND, int x, int y) {
  std::lock_guard<std::mutex> lock(listLock);
  if (!drag.list) return FALSE;
  drag.shown = true, drag.at = POINT{x, y};
  return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
  std::lock_guard<std::mutex> lock(listLock);
  // List and index stay set, so ImageList_DragEnter can show the same drag again.
  drag.shown = false;
  return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
  std::lock_guard<std::mutex> lock(listLock);
  if (!drag.list) return FALSE;
  drag.at = POINT{x, y};
  return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
  std::lock_guard<std::mutex> lock(listLock);
  if (!drag.list) return FALSE;
  drag.shown = show;
  return TRUE;
}
