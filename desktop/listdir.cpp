/*
 * Remembers which combo box a dropped list belongs to, and fills a list or combo control with the
 * sorted names of a folder. The map is read and written only under the window manager's lock. The
 * listing keeps no state and hands its names over by message.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/listdir.h"
#include "desktop/user.h"
#include "desktop/wm.h"

namespace kivo::ui {
namespace {
std::map<HWND, HWND> combos;
}

HWND comboOfList(HWND list) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  auto it = combos.find(list);
  return it == combos.end() ? nullptr : it->second;
}

void setComboOfList(HWND list, HWND combo) {
  std::lock_guard<std::recursive_mutex> lock(wmLock());
  if (combo) combos[list] = combo;
  else combos.erase(list);
}

LRESULT listDirectory(HWND control, UINT addMessage, UINT attributes, const char* pattern) {
  std::string p = pattern && *pattern ? pattern : "*";
  size_t slash = p.rfind('/');
  std::string folder = ".", mask = p;
  if (slash != std::string::npos) {
    folder.assign(p, 0, slash ? slash : 1);
    mask.erase(0, slash + 1);
  }
  if (mask.empty()) mask = "*";
  DIR* d = opendir(folder.c_str());
  if (!d) return LB_ERR;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == ".") continue;
    struct stat st{};
    bool dir = stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The mask is not applied to folders, so ".." is listed too; a name that stat fails on is
    // handled as a file.
    if (dir) {
      if (attributes & DDL_DIRECTORY) names.push_back("[" + name + "]");
    } else if (!(attributes & DDL_EXCLUSIVE) && name[0] != '.' && fnmatch(mask.c_str(), name.c_str(), 0) == 0) {
      names.push_back(name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  LRESULT last = LB_ERR;
  for (const std::string& n : names) last = SendMessageA(control, addMessage, 0, LPARAM(n.c_str()));
  return last;
}

}  // namespace kivo::ui
