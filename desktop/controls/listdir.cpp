/*
 * Fills a list or combo box from one folder: the pattern is split into folder and mask, the folder
 * is read to its end, and the names are sorted before they go to the control one by one.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/controls/listdir.h"
#include "desktop/user.h"

namespace kivo::ui {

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
