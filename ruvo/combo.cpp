/*
 * Fills combo boxes from data source objects, carries the selection and the typed text back to the
 * application, and keeps a list of recent entries. SetList ties a source to a combo; after that
 * SetData and GetData copy between the control and the variables behind pSel and pszText. For a
 * history, GetHist turns a stored record into a checked block, which FirstItem, NextItem and
 * GetItemText walk with the shared cursor pszCur. When the dialog closes, THistCombo builds a new
 * block from the list and has the source store it.
 */
#include "ruvo/combo.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ruvo/app.h"
#include "ruvo/dc.h"
#include "ruvo/desktop.h"
#include "ruvo/itemsource.h"
#include "ruvo/proplist.h"
#include "ruvo/util.h"

namespace {

bool legacyLook() {
  TSystem* sys = TSystem::GetSystem();
  return TApp::TheApp && TApp::TheApp->b3DLook && sys && !sys->bNewShell;
}

std::string itemText(TComboBox* c, int index) {
  LRESULT n = c->SendMsg(CB_GETLBTEXTLEN, WPARAM(index), LPARAM(0));
  // CB_ERR is negative, so a bad index gives an empty string.
  if (n < 0) return "";
  std::string t(size_t(n) + 1, '\0');
  c->SendMsg(CB_GETLBTEXT, WPARAM(index), t.data());
  // The reported length may be larger than the text, so the string is cut at the real terminator.
  t.resize(std::strlen(t.c_str()));
  return t;
}

// A history block from a stored record: every text cut to the longest a
// history holds; null without an empty text before the record's end.
char* sanitizedHistory(const char* record, size_t size, int* outSize) {
  std::string block;
  size_t pos = 0;
  bool ended = false;
  while (pos < size) {
    // The search stops at the record's end, so a text without a terminator is not read past it.
    // The bytes "ab", 0, "c", 0, 0 give two texts and a block of 6 bytes; without the last 0 the
    // result is null.
    const void* nul = std::memchr(record + pos, 0, size - pos);
    if (!nul) break;
    size_t len = size_t(static_cast<const char*>(nul) - (record + pos));
    if (!len) {
      ended = true;
      break;
    }
    block.append(record + pos, len < size_t(THistData::kMaxText) ? len : size_t(THistData::kMaxText));
    block += '\0';
    // Steps over the full stored length, even when the copy was cut, so that the next text starts
    // in the right place.
    pos += len + 1;
  }
  if (!ended || block.empty()) return nullptr;
  block += '\0';
  char* out = static_cast<char*>(std::malloc(block.size()));
  if (!out) return nullptr;
  std::memcpy(out, block.data(), block.size());
  if (outSize) *outSize = int(block.size());
  return out;
}

// The size of a caller's block: up to and with its empty text.
int blockSize(const char* block) {
  if (!block) return 0;
  // For "ab", 0, "c", 0, 0 the pointer stops at offset 5 and the size is 6. The block must end
  // with an empty text, or the loop runs past it.
  const char* p = block;
  while (*p) p += std::strlen(p) + 1;
  return int(p - block) + 1;
}

}  // namespace

// --- Data sources ----------------------------------------------------------------

int TComboData::FillList(TComboBox* combo, int redraw) {
  return itemsource::FillBox(*this, combo, CB_SETITEMDATA, redraw);
}

// pSel points at this object's own iSel. A copy would still point into the original, one reason
// why copying is deleted.
THistData::THistData(char* text, int maxItems, char* history)
    : TComboData(&iSel, maxItems, text), pszCur(nullptr), iSel(0), pHist(history), cbHist(blockSize(history)),
      pDeskTop(nullptr), pPropList(nullptr), pGuid(nullptr), idDeskTop(0) {}

THistData::THistData(char* text, int maxItems, TDeskTop* desk, int key)
    : TComboData(&iSel, maxItems, text), pszCur(nullptr), iSel(0), pHist(nullptr), cbHist(0), pDeskTop(desk),
      pPropList(nullptr), pGuid(nullptr), idDeskTop(key) {
  pHist = GetHist(desk, key, &cbHist);
}

THistData::THistData(char* text, int maxItems, TPropList* props, GUID* guid)
    : TComboData(&iSel, maxItems, text), pszCur(nullptr), iSel(0), pHist(nullptr), cbHist(0), pDeskTop(nullptr),
      pPropList(props), pGuid(guid), idDeskTop(0) {
  pHist = GetHist(props, guid, &cbHist);
}

THistData::~THistData() { std::free(pHist); }

int THistData::FirstItem() {
  pszCur = pHist;
  return pszCur && *pszCur;
}

int THistData::NextItem() {
  // At the end the cursor stays on the empty text, so further calls keep returning 0.
  if (!pszCur || !*pszCur) return 0;
  pszCur += std::strlen(pszCur) + 1;
  return *pszCur != 0;
}

void THistData::GetItemText(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, size_t(size), "%s", pszCur ? pszCur : "");
}

char* THistData::GetHist(TDeskTop* desk, int key, int* size) {
  if (size) *size = 0;
  // The first call, without a buffer, asks for the size; the second reads the record, and its own
  // result limits what is parsed.
  UINT n = desk && key ? desk->Get(key, nullptr, 0) : 0;
  if (!n) return nullptr;
  std::vector<char> record(n);
  n = desk->Get(key, record.data(), n);
  return sanitizedHistory(record.data(), n, size);
}

char* THistData::GetHist(TPropList* props, GUID* guid, int* size) {
  if (size) *size = 0;
  UINT n = props && guid ? props->Get(guid, 0, nullptr, 0) : 0;
  if (!n) return nullptr;
  std::vector<char> record(n);
  n = props->Get(guid, 0, record.data(), n);
  return sanitizedHistory(record.data(), n, size);
}

void THistData::PutHist(TDeskTop* desk, int key) {
  // With no block nothing is written, so an earlier record stays as it is.
  if (!desk || !key || !pHist) return;
  desk->Put(key, pHist, UINT(cbHist));
  TakeBlock(nullptr, 0);
}

void THistData::PutHist(TPropList* props, GUID* guid) {
  if (!props || !guid || !pHist) return;
  props->Set(guid, 0, pHist, UINT(cbHist));
  TakeBlock(nullptr, 0);
}

void THistData::PutHist() {
  // A history made from a caller's block has neither store; nothing is saved and the block stays
  // in place.
  if (pDeskTop) PutHist(pDeskTop, idDeskTop);
  else if (pPropList) PutHist(pPropList, pGuid);
}

// The block is forgotten with its memory: a second store stores nothing.
void THistData::TakeBlock(char* block, int size) {
  // Frees the old block before taking the new one, so the argument must not be pHist itself.
  // pszCur is cleared because it may point into the freed memory.
  std::free(pHist);
  pHist = block;
  cbHist = block ? size : 0;
  pszCur = nullptr;
}

// --- TComboBox --------------------------------------------------------------------

void TComboBox::SetList(TComboData* data, int maxLen, int redraw) {
  pComboData = data;
  if (!data) return;
  Clear();
  if (data->FillList(this, redraw)) SetSel(data->pSel ? *data->pSel : 0);
  pszText = data->pszText;
  nMaxLen = maxLen;
  SetMaxLen(maxLen);
}

void TComboBox::SetData() {
  // The selection comes first because CB_SETCURSEL replaces the edit text; in the other order the
  // application's text would be lost.
  if (pComboData && pComboData->pSel) SetSel(*pComboData->pSel);
  if (pszText) SetText(pszText);
}

int TComboBox::GetData() {
  int changed = 0;
  if (pComboData) {
    int sel = GetSel();
    changed = pComboData->pSel && *pComboData->pSel != sel;
    // Stored before Selected is called, so the callback already finds the new index in the
    // variable.
    if (pComboData->pSel) *pComboData->pSel = sel;
    if (sel >= 0) {
      std::string text = itemText(this, sel);
      TApp* app = TApp::TheApp;
      const char* shared = "";
      if (app) {
        std::snprintf(app->szText, sizeof app->szText, "%s", text.c_str());
        shared = app->szText;
      }
      pComboData->Selected(shared, GetItemData(sel));
    }
    // Simple combos and drop-down lists report whether the index changed. A drop-down combo goes
    // on, and its result tells only whether the text differs.
    if ((Style() & 3) != CBS_DROPDOWN) return changed;
  }
  // The edit text: pszText holds nMaxLen bytes.
  if (!pszText || nMaxLen <= 0) return 0;
  std::vector<char> now(size_t(nMaxLen), '\0');
  GetText(now.data(), nMaxLen);
  int differs = !StrEqual(now.data(), pszText);
  std::memcpy(pszText, now.data(), std::strlen(now.data()) + 1);
  return differs;
}

void TComboBox::DropDown() {
  // Puts the typed text on top without doubling it: from b, a, c typing "a" gives a, b, c. With a
  // limit of 3, typing "d" into a, b, c drops c.
  if ((Style() & 3) != CBS_DROPDOWN || nMaxLen <= 1) return;
  std::vector<char> text(size_t(nMaxLen), '\0');
  GetText(text.data(), nMaxLen);
  if (!text[0]) return;
  int n = Count();
  for (int i = 0; i < n; ++i)
    if (itemText(this, i) == text.data()) {
      // Leaves the loop at once, since the deletion shifts the later indexes and makes n too
      // large.
      Delete(i);
      break;
    }
  Insert(text.data(), 0);
  if (pComboData && pComboData->nMaxItems && pComboData->nMaxItems < Count()) Delete(Count() - 1);
  // The text is set again because the list changes can disturb the edit field; 0 to -1 then
  // selects all of it.
  SetText(text.data());
  SetTextSel(0, -1);
}

// The legacy look's sunken frames, drawn in the parent: around the edit
// field of a drop-down combo and then only around its button.
void TComboBox::Paint3D() {
  TWin* parent = GetParent();
  if (!legacyLook() || !parent) return;
  TRect r;
  WindowRect(r);
  parent->Screen2Client(r);
  // The frame lies one pixel outside the combo's window, so it has to be drawn in the parent's DC.
  r.left -= 1, r.top -= 1;
  TWinDC dc(parent);
  if ((Style() & 3) == CBS_DROPDOWN) {
    if (HWND edit = GetWindow(hWnd, GW_CHILD)) {
      TRect e;
      GetWindowRect(edit, &e);
      parent->Screen2Client(e);
      e.left -= 1, e.top -= 1, e.right += 1;
      dc.PaintShadow(e, 1);
    }
    r.left = r.right - 18;
  }
  dc.PaintShadow(r, 1);
}

// --- THistCombo --------------------------------------------------------------------

int THistCombo::NotifyCtrl(int, UINT code) {
  // The notification comes before the system updates the edit field, so the chosen text is put
  // there by hand.
  if (code == CBN_SELCHANGE) {
    int sel = GetSel();
    if (sel >= 0) {
      SetText(itemText(this, sel).c_str());
      SetTextSel(0, -1);
    }
  } else if (code == CBN_DROPDOWN) {
    DropDown();
  }
  return 0;
}

void THistCombo::NotifyClose() {
  // Must run before the list is read, or a text typed without opening the list would miss the
  // history.
  DropDown();
  // The cast is unchecked: this combo must be given a THistData, not another kind of source.
  auto* data = static_cast<THistData*>(pComboData);
  if (data) {
    std::string block;
    for (int i = 0, n = Count(); i < n; ++i) {
      std::string t = itemText(this, i);
      // An empty text marks the end of a block, so storing one would hide every entry after it.
      if (t.empty()) continue;
      if (t.size() > size_t(THistData::kMaxText)) t.resize(THistData::kMaxText);
      block += t;
      block += '\0';
    }
    char* made = nullptr;
    if (!block.empty()) {
      block += '\0';
      made = static_cast<char*>(std::malloc(block.size()));
      if (made) std::memcpy(made, block.data(), block.size());
    }
    // The source takes over the malloc'd block. An empty list hands over null, and PutHist then
    // stores nothing.
    data->TakeBlock(made, made ? int(block.size()) : 0);
    data->PutHist();
  }
  TComboBox::NotifyClose();
}
