// An image list owned by an object.
#pragma once
#include "desktop/commctrl.h"
#include "ruvo/dc.h"
#include "ruvo/geometry.h"

// Wraps one common-controls image list, created in the constructor and destroyed with the object.
// The adding calls return an image's index, which then selects it for drawing or dragging. A drag
// goes BeginDrag, DragEnter, DragMove, DragLeave, EndDrag; the system keeps a single drag image,
// so the later steps need no list handle.
class TWin;

class TImageList {
 public:
  // Null when creation failed; the destructor then has nothing to free.
  HIMAGELIST hImageList;

  TImageList(int cx, int cy, UINT flags, int initial, int grow)
      : hImageList(ImageList_Create(cx, cy, flags, initial, grow)) {}
  ~TImageList() {
    if (hImageList) ImageList_Destroy(hImageList);
  }
  // A copy would destroy the same handle a second time.
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;

  int Add(HBITMAP image, HBITMAP mask) { return ImageList_Add(hImageList, image, mask); }
  // Index -1 appends the icon instead of replacing an image.
  int AddIcon(HICON icon) { return ImageList_ReplaceIcon(hImageList, -1, icon); }
  int AddIcon(int id);
  int AddMasked(HBITMAP image, COLORREF mask) { return ImageList_AddMasked(hImageList, image, mask); }
  BOOL BeginDrag(int index, TPoint hotspot) { return ImageList_BeginDrag(hImageList, index, hotspot.x, hotspot.y); }
  void EndDrag() { ImageList_EndDrag(); }
  BOOL DragEnter(TWin* win, TPoint p);
  BOOL DragLeave(TWin* win);
  BOOL DragMove(TPoint p) { return ImageList_DragMove(p.x, p.y); }
  BOOL DragShowNolock(int show) { return ImageList_DragShowNolock(show); }
  BOOL Draw(int index, TDC& dc, TPoint p, UINT style) { return ImageList_Draw(hImageList, index, dc(), p.x, p.y, style); }
  BOOL DrawEx(int index, TDC& dc, TPoint p, TPoint size, COLORREF bk, COLORREF fg, UINT style) {
    return ImageList_DrawEx(hImageList, index, dc(), p.x, p.y, size.x, size.y, bk, fg, style);
  }
  HIMAGELIST operator()() const { return hImageList; }
};
