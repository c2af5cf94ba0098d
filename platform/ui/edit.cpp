/*
 * Hands out DefWindowProcA for four window classes, so their messages get only default handling.
 */
#include "platform/ui/user.h"
#include "platform/ui/wm.h"

namespace kivo::ui {
WNDPROC editClassProc() { return DefWindowProcA; }
WNDPROC listBoxClassProc() { return DefWindowProcA; }
WNDPROC comboBoxClassProc() { return DefWindowProcA; }
WNDPROC comboListClassProc() { return DefWindowProcA; }
}  // namespace kivo::ui
