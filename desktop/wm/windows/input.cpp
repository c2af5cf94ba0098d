// Hooks, accelerators and keyboard translation; the message box handler of
// tests and the help stand-in.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "desktop/headless.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

// Keeps the hooks and accelerator tables of the window layer and turns key messages into commands
// or characters. A hook chain starts at its newest entry, and each procedure carries it on by
// giving its own handle to CallNextHookEx, which resumes just behind that entry. Hooks and tables
// are shared between threads under wmLock, and the functions here let go of it before they call a
// hook or send a command. The message box and help handlers are plain callbacks kept outside that
// lock.
struct Hook {
  HHOOK handle;
  int type;
  HOOKPROC proc;
  DWORD thread;  // 0: every thread
};
std::vector<Hook> hooks;  // newest first: the order calls run in
// Handles are counter values, not addresses, so a stale handle is simply not found instead of
// naming a newer hook.
uintptr_t nextHook = 0x5000;

std::map<uintptr_t, std::vector<ACCEL>> accelTables;
uintptr_t nextAccel = 0x6000;

MessageBoxHandler messageBoxHandler;
WinHelpHandler winHelpHandler;

bool appliesTo(const Hook& h, int type, DWORD thread) { return h.type == type && (h.thread == 0 || h.thread == thread); }

// Runs the chain of a type from the given position; returns the first
// hook's answer (each hook decides whether to call the next).
LRESULT runFrom(size_t from, int type, int code, WPARAM wParam, LPARAM lParam) {
  HOOKPROC proc = nullptr;
  {
    // Only the search holds the lock. The procedure is copied out and called afterwards, because
    // it may add or remove hooks and so move the vector's entries.
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    DWORD me = GetCurrentThreadId();
    // Entries of other types or threads are stepped over. With mouse B, filter F and mouse A in
    // the list, B's call onward starts at 1, skips F and runs A.
    for (size_t i = from; i < hooks.size(); ++i)
      if (appliesTo(hooks[i], type, me)) {
        proc = hooks[i].proc;
        break;
      }
  }
  return proc ? proc(code, wParam, lParam) : 0;
}

bool modifiersMatch(BYTE fVirt) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  // The modifiers must match exactly, not just be present: Ctrl+Shift+S does not fire an entry
  // that has FCONTROL alone.
  return shift == ((fVirt & FSHIFT) != 0) && ctrl == ((fVirt & FCONTROL) != 0) && alt == ((fVirt & FALT) != 0);
}

}  // namespace

namespace kivo::ui {

LRESULT runMouseHooks(const MSG& msg) {
  // The structure lives on this stack frame, so a hook may use the pointer only during the call.
  MOUSEHOOKSTRUCT mhs{msg.pt, msg.hwnd, 1 /* client area */, 0};
  return runFrom(0, WH_MOUSE, HC_ACTION, WPARAM(msg.message), LPARAM(&mhs));
}

int hookCount(int type, DWORD threadId) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  // From here threadId is not 0, so hooks set for every thread are not counted, only those bound
  // to this one.
  if (!threadId) threadId = GetCurrentThreadId();
  return int(std::count_if(hooks.begin(), hooks.end(),
                           [&](const Hook& h) { return h.type == type && h.thread == threadId; }));
}

// Hooks set for every thread stay, since their thread is 0; passing 0 here would remove exactly
// those.
void removeThreadHooks(DWORD thread) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.thread == thread; }),
              hooks.end());
}

void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = std::move(handler); }
void setWinHelpHandler(WinHelpHandler handler) { winHelpHandler = std::move(handler); }

int defaultMessageBoxAnswer(UINT type) {
  static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
  static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
  // A set with fewer than three buttons repeats its last one, so a default past the end still
  // gives a valid answer.
  static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
  // The low four bits choose the button set and the 0xF00 bits the default button. MB_YESNO |
  // MB_DEFBUTTON2 gives index 4 in the second table, which is IDNO.
  UINT buttons = type & 0xF;
  if (buttons > 5) buttons = 0;
  switch (type & 0xF00) {
    case MB_DEFBUTTON2: return second[buttons];
    case MB_DEFBUTTON3: return third[buttons];
  }
  return first[buttons];
}

}  // namespace kivo::ui

HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc || (type != WH_MSGFILTER && type != WH_MOUSE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  HHOOK h = HHOOK(nextHook++);
  // Inserting at the front keeps the newest-first order that runFrom walks.
  hooks.insert(hooks.begin(), Hook{h, type, proc, threadId});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == hooks.end()) return FALSE;
  hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  size_t next;
  int type;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    // A hook that has unhooked itself before calling on ends the chain here with 0.
    if (it == hooks.end()) return 0;
    type = it->type;
    // The position is looked up on each call, since hooks added or removed in between shift it.
    next = size_t(it - hooks.begin()) + 1;
  }
  return runFrom(next, type, code, wParam, lParam);
}

BOOL CallMsgFilterA(MSG* msg, int code) { return runFrom(0, WH_MSGFILTER, code, 0, LPARAM(msg)) != 0; }

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  uintptr_t id = nextAccel++;
  // The entries are copied, so the caller keeps its own array.
  accelTables[id].assign(entries, entries + count);
  return HACCEL(id);
}

// An accelerator resource is an array of ACCEL records.
HACCEL LoadAcceleratorsA(HINSTANCE module, const char* name) {
  HRSRC r = FindResourceA(module, name, RT_ACCELERATOR);
  if (!r) return nullptr;
  DWORD size = SizeofResource(module, r);
  const void* data = LockResource(LoadResource(module, r));
  // The division drops a trailing partial record; a resource too small for one record gives a
  // count of 0 and so a null table.
  int count = int(size / sizeof(ACCEL));
  std::vector<ACCEL> entries(static_cast<size_t>(count));
  if (count) std::memcpy(entries.data(), data, size_t(count) * sizeof(ACCEL));
  return CreateAcceleratorTableA(entries.data(), count);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return accelTables.erase(uintptr_t(table)) ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg || !hwnd) return 0;
  WORD command = 0;
  bool found = false;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    auto it = accelTables.find(uintptr_t(table));
    if (it == accelTables.end() || !ownWindow(hwnd, "TranslateAcceleratorA")) return 0;
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    for (const ACCEL& a : it->second) {
      // Virtual-key entries are compared with key-down messages and check the modifiers; the
      // others are compared with character messages and ignore them.
      if ((a.fVirt & FVIRTKEY) && keyDown && a.key == msg->wParam && modifiersMatch(a.fVirt)) found = true;
      else if (!(a.fVirt & FVIRTKEY) && character && a.key == msg->wParam) found = true;
      if (found) {
        // The first match wins. The command is copied so the table is no longer needed when the
        // window handles it, and may even be destroyed there.
        command = a.cmd;
        break;
      }
    }
  }
  if (!found) return 0;
  // The 1 in the high word tells the window that the command came from an accelerator, not a menu.
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}

// There is no MDI client window in this layer.
BOOL TranslateMDISysAccel(HWND, MSG*) { return FALSE; }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  if (msg->lParam & kKeyHasText) return FALSE;  // its characters came with the key
  int vk = int(msg->wParam);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int ch = 0;
  // Ctrl+C gives 'C' - 'A' + 1 = 3, Shift+C gives 'C', and C alone gives 'c'.
  if (vk >= 'A' && vk <= 'Z') ch = ctrl ? vk - 'A' + 1 : shift ? vk : vk - 'A' + 'a';
  else if (vk >= '0' && vk <= '9' && !ctrl) ch = vk;
  else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) ch = vk;
  if (!ch) return FALSE;
  UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The character takes over the key's window, time and point, and goes through the input queue
  // instead of straight to the window procedure.
  postInput(GetCurrentThreadId(), MSG{msg->hwnd, charMsg, WPARAM(ch), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

namespace kivo::ui {
bool answerMessageBox(HWND owner, const char* text, const char* caption, UINT type, int* answer) {
  // False means that no handler is set and that answer was left untouched.
  if (!messageBoxHandler) return false;
  *answer = messageBoxHandler(owner, text, caption, type);
  return true;
}
}  // namespace kivo::ui

BOOL WinHelpA(HWND hwnd, const char* file, UINT command, UINT_PTR data) {
  return winHelpHandler ? winHelpHandler(hwnd, file, command, data) : FALSE;
}
