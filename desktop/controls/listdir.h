// The folder listing of the list and combo controls (LB_DIR, CB_DIR).
#pragma once
#include "desktop/kernel/wintypes.h"

namespace kivo::ui {

// LB_DIR and CB_DIR: the names in the folder of a pattern ("dir/*.txt")
// that match it, added with addMessage; folders as "[name]" with
// DDL_DIRECTORY, only folders with DDL_EXCLUSIVE too. Returns the index of
// the last name added, or -1.
LRESULT listDirectory(HWND control, UINT addMessage, UINT attributes, const char* pattern);

}  // namespace kivo::ui
