// The common controls join the classes every program finds.
#include "desktop/commctrl.h"

#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {

WNDPROC treeViewProc();
WNDPROC listViewProc();
WNDPROC headerProc();

std::vector<std::pair<const char*, WNDPROC>> commonControlClasses() {
  return {{WC_TREEVIEWA, treeViewProc()}, {WC_LISTVIEWA, listViewProc()}, {WC_HEADERA, headerProc()}};
}

}  // namespace kivo::ui

// The classes are there from the start; the call stays for callers that
// make it before their first control.
void InitCommonControls() {
  WNDCLASSA wc{};
  GetClassInfoA(nullptr, WC_TREEVIEWA, &wc);
}
