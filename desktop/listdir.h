// What the list and combo controls share inside the layer.
#pragma once
#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

// The combo box whose dropped list a window is, or null: such a list
// reports to the combo box and follows the pointer.
HWND comboOfList(HWND list);
void setComboOfList(HWND list, HWND combo);

// LB_DIR and CB_DIR: the names in the folder of a pattern ("dir/*.txt")
// that match it, added with addMessage; folders as "[name]" with
// DDL_DIRECTORY, only folders with DDL_EXCLUSIVE too. Returns the index of
// the last name added, or -1.
LRESULT listDirectory(HWND control, UINT addMessage, UINT attributes, const char* pattern);

}  // namespace kivo::ui
