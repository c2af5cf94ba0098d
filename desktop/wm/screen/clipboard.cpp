// The clipboard of the process, its registered formats, and the global
// memory blocks that carry clipboard data. Text is shared with the other
// programs of the display through the presenter; other formats stay inside
// the process.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/input.h"
#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

struct Block {
  std::vector<unsigned char> bytes;
  int locks = 0;
};
std::set<Block*> blocks;

Block* blockOf(HGLOBAL h) {
  auto* b = static_cast<Block*>(h);
  return blocks.count(b) ? b : nullptr;
}

std::vector<std::string> formatNames;  // registered formats from 0xC000 on
constexpr UINT kFirstRegistered = 0xC000;

struct Clipboard {
  bool open = false;
  DWORD thread = 0;
  HWND opener = nullptr, owner = nullptr;
  std::vector<std::pair<UINT, HANDLE>> data;  // in the order set
  // What the clipboard holds at the end of the process goes with it.
  // Without the lock (a function's static, gone before this) and without
  // bitmaps, which the GDI's own tables hold.
  ~Clipboard() {
    for (auto& [format, h] : data) {
      auto* b = static_cast<Block*>(h);
      if (format != CF_BITMAP && blocks.erase(b)) delete b;
    }
  }
} board;

bool openHere() { return board.open && board.thread == GetCurrentThreadId(); }

void freeData(UINT format, HANDLE h) {
  if (format == CF_BITMAP) DeleteObject(h);
  else GlobalFree(h);
}

std::string blockText(HANDLE h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Block* b = blockOf(h);
  if (!b) return {};
  auto end = std::find(b->bytes.begin(), b->bytes.end(), 0);
  return std::string(b->bytes.begin(), end);
}

// Another program took the clipboard: what the process kept is gone, and
// its text, when it offers one, takes the place of CF_TEXT.
void takeForeignText() {
  Presenter& p = presenter();
  if (!p.foreignClipboard()) return;
  std::string text;
  bool got = p.clipboardText(&text);
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (auto& [format, h] : board.data) freeData(format, h);
  board.data.clear();
  board.owner = nullptr;
  if (!got) return;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  board.data.emplace_back(CF_TEXT, h);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto* b = new Block;
  b->bytes.assign(size ? size : 1, 0);  // always zeroed: nothing stale leaks
  (void)flags;
  blocks.insert(b);
  return b;
}

void* GlobalLock(HGLOBAL h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Block* b = blockOf(h);
  if (!b) return nullptr;
  ++b->locks;
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Block* b = blockOf(h);
  if (!b || !b->locks) return FALSE;
  return --b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Block* b = blockOf(h);
  if (!b) return h;
  blocks.erase(b);
  delete b;
  return nullptr;
}

size_t GlobalSize(HGLOBAL h) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  Block* b = blockOf(h);
  return b ? b->bytes.size() : 0;
}

UINT RegisterClipboardFormatA(const char* name) {
  if (!name || !*name) return 0;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (size_t i = 0; i < formatNames.size(); ++i)
    if (strcasecmp(formatNames[i].c_str(), name) == 0) return UINT(kFirstRegistered + i);
  formatNames.push_back(name);
  return UINT(kFirstRegistered + formatNames.size() - 1);
}

int GetClipboardFormatNameA(UINT format, char* buffer, int size) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!buffer || size <= 0 || format < kFirstRegistered || format - kFirstRegistered >= formatNames.size())
    return 0;
  const std::string& n = formatNames[format - kFirstRegistered];
  size_t len = std::min(n.size(), size_t(size - 1));
  std::memcpy(buffer, n.data(), len);
  buffer[len] = '\0';
  return int(len);
}

BOOL OpenClipboard(HWND owner) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (board.open) return openHere() && board.opener == owner;
  board.open = true;
  board.thread = GetCurrentThreadId();
  board.opener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!openHere()) return FALSE;
  board.open = false;
  board.opener = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!openHere()) return FALSE;
  for (auto& [format, h] : board.data) freeData(format, h);
  board.data.clear();
  board.owner = board.opener;
  return TRUE;
}

// The clipboard owns the data from now on. Text goes to the display's
// clipboard as well, for the other programs.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (!openHere() || !format) return nullptr;
    bool replaced = false;
    for (auto& [f, h] : board.data)
      if (f == format) {
        if (h != data) freeData(format, h);
        h = data;
        replaced = true;
        break;
      }
    if (!replaced) board.data.emplace_back(format, data);
  }
  if (format == CF_TEXT && data) presenter().setClipboardText(blockText(data));
  return data;
}

HANDLE GetClipboardData(UINT format) {
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (!openHere()) return nullptr;
  }
  takeForeignText();
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (auto& [f, h] : board.data)
    if (f == format) return h;
  return nullptr;
}

HWND GetClipboardOwner() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return board.owner;
}

// Another program's clipboard counts as text, without being fetched.
BOOL IsClipboardFormatAvailable(UINT format) {
  if (presenter().foreignClipboard()) return format == CF_TEXT;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return std::any_of(board.data.begin(), board.data.end(), [&](auto& d) { return d.first == format; });
}

int CountClipboardFormats() {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return int(board.data.size());
}

UINT EnumClipboardFormats(UINT format) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (!openHere()) return 0;
  if (!format) return board.data.empty() ? 0 : board.data.front().first;
  for (size_t i = 0; i + 1 < board.data.size(); ++i)
    if (board.data[i].first == format) return board.data[i + 1].first;
  return 0;
}

// 0 when the clipboard is empty, -1 when it holds none of the formats.
int GetPriorityClipboardFormat(UINT* formats, int count) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (board.data.empty()) return 0;
  for (int i = 0; formats && i < count; ++i)
    if (IsClipboardFormatAvailable(formats[i])) return int(formats[i]);
  return -1;
}
