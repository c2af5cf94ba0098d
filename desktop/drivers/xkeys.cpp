// Keys and text: X keysyms as virtual keys and characters, and text
// between UTF-8 and Latin-1 (STRING).
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

int keyToVk(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return int('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return int('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return int('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F12) return int(VK_F1 + (ks - XK_F1));
  switch (ks) {
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_space: return VK_SPACE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: return VK_MENU;
  }
  return 0;
}

// The character a key gives, as Unicode: Latin-1 keysyms are their own
// code, keysyms from 0x1000000 carry one, the keypad gives its digits and
// signs; 0 for keys that give none here.
unsigned keysymChar(KeySym ks) {
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return unsigned(ks);
  if (ks >= 0x1000100 && ks <= 0x110FFFF) return unsigned(ks - 0x1000000);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return unsigned('0' + (ks - XK_KP_0));
  switch (ks) {
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    case XK_EuroSign: return 0x20AC;
  }
  return 0;
}

std::string utf8Of(unsigned c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// STRING is Latin-1: characters beyond it become '?', and back.
std::string latin1Of(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n == 2 && i + 1 < utf8.size()) {
      unsigned v = ((c & 0x1F) << 6) | ((unsigned char)utf8[i + 1] & 0x3F);
      out += v <= 0xFF ? char(v) : '?';
    } else {
      out += n == 1 && c < 0x80 ? char(c) : '?';
    }
    i += size_t(n);
  }
  return out;
}

std::string utf8OfLatin1(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) out += utf8Of(c);
  return out;
}

}  // namespace kivo::ui::xdriver
