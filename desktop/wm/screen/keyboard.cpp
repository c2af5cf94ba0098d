// Keyboard state and key names. The layer's keyboard is a 101-key one of
// the US layout; its scan codes are the customary set-1 codes.
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/input.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

using namespace kivo::ui;

namespace {

struct Key {
  int vk;
  unsigned scan;
  bool extended;
  const char* name;
};

const Key kKeys[] = {
    {VK_ESCAPE, 1, false, "Esc"},      {VK_BACK, 14, false, "Backspace"}, {VK_TAB, 15, false, "Tab"},
    {VK_RETURN, 28, false, "Enter"},   {VK_CONTROL, 29, false, "Ctrl"},   {VK_SHIFT, 42, false, "Shift"},
    {VK_MENU, 56, false, "Alt"},       {VK_SPACE, 57, false, "Space"},    {0x14, 58, false, "Caps Lock"},
    {0x90, 69, false, "Num Lock"},     {0x91, 70, false, "Scroll Lock"},  {VK_HOME, 71, true, "Home"},
    {VK_UP, 72, true, "Up"},           {VK_PRIOR, 73, true, "Page Up"},   {VK_LEFT, 75, true, "Left"},
    {VK_RIGHT, 77, true, "Right"},     {VK_END, 79, true, "End"},         {VK_DOWN, 80, true, "Down"},
    {VK_NEXT, 81, true, "Page Down"},  {VK_INSERT, 82, true, "Insert"},   {VK_DELETE, 83, true, "Delete"},
    {0xBD, 12, false, "-"},            {0xBB, 13, false, "="},            {0xDB, 26, false, "["},
    {0xDD, 27, false, "]"},            {0xBA, 39, false, ";"},            {0xDE, 40, false, "'"},
    {0xC0, 41, false, "`"},            {0xDC, 43, false, "\\"},           {0xBC, 51, false, ","},
    {0xBE, 52, false, "."},            {0xBF, 53, false, "/"},
};

// Letters and digits by their place on the keyboard.
const char kRowQ[] = "QWERTYUIOP", kRowA[] = "ASDFGHJKL", kRowZ[] = "ZXCVBNM";

unsigned letterScan(int vk) {
  if (const char* p = std::strchr(kRowQ, vk)) return 16 + unsigned(p - kRowQ);
  if (const char* p = std::strchr(kRowA, vk)) return 30 + unsigned(p - kRowA);
  if (const char* p = std::strchr(kRowZ, vk)) return 44 + unsigned(p - kRowZ);
  return 0;
}

}  // namespace

UINT MapVirtualKeyA(UINT code, UINT mapType) {
  if (mapType == 0) {  // virtual key to scan code
    int vk = int(code);
    if (vk >= 'A' && vk <= 'Z') return letterScan(vk);
    if (vk >= '1' && vk <= '9') return UINT(2 + vk - '1');
    if (vk == '0') return 11;
    if (vk >= VK_F1 && vk <= VK_F10) return UINT(59 + vk - VK_F1);
    if (vk == VK_F10 + 1) return 87;
    if (vk == VK_F10 + 2) return 88;
    for (const Key& k : kKeys)
      if (k.vk == vk) return k.scan;
    return 0;
  }
  if (mapType == 1) {  // scan code to virtual key
    for (int vk = 0; vk < 256; ++vk)
      if (code && MapVirtualKeyA(UINT(vk), 0) == code) return UINT(vk);
    return code == 54 ? VK_SHIFT : 0;
  }
  return 0;
}

// The name of the key in a key message's lParam: scan code in bits 16-23,
// the extended-key flag in bit 24 (the cursor block against the keypad).
int GetKeyNameTextA(LONG lParam, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  unsigned scan = (unsigned(lParam) >> 16) & 0xFF;
  bool extended = (lParam >> 24) & 1;
  std::string name;
  for (const Key& k : kKeys)
    if (k.scan == scan) {
      name = k.name;
      if (k.extended && !extended) {
        static const char* keypad[] = {"Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6",
                                       "Num +", "Num 1", "Num 2", "Num 3", "Num 0", "Num Del"};
        name = keypad[scan - 71];
      }
      break;
    }
  if (name.empty()) {
    if (scan == 54) name = "Right Shift";
    else if (scan >= 59 && scan <= 68) name = "F" + std::to_string(scan - 58);
    else if (scan == 87 || scan == 88) name = "F" + std::to_string(scan - 76);
    else if (UINT vk = MapVirtualKeyA(scan, 1); vk && vk < 128) name = std::string(1, char(vk));
  }
  size_t n = std::min(name.size(), size_t(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return int(n);
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (int i = 0; i < 256; ++i) state[i] = BYTE((keyStates[i] < 0 ? 0x80 : 0) | (keyStates[i] & 1));
  return TRUE;
}

BOOL SetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  for (int i = 0; i < 256; ++i) keyStates[i] = short((state[i] & 0x80 ? 0x8000 : 0) | (state[i] & 1));
  return TRUE;
}

short GetAsyncKeyState(int vk) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  return vk >= 0 && vk < 256 ? asyncKeys[vk] : 0;
}

// An enhanced 101-key keyboard with 12 function keys, and the Latin-1
// code page the programs run in.
int GetKeyboardType(int which) {
  switch (which) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 12;
  }
  return 0;
}

UINT GetKBCodePage() { return 1252; }
