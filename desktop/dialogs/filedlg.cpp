// Our open and save dialog: a folder's contents in a report list, a name
// field and the buttons, with the caller's hook dialog as a child (or, for
// callers of the older kind, offered every message first).
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "desktop/commctrl.h"
#include "desktop/commdlg.h"
#include "desktop/controls.h"
#include "desktop/dialog.h"
#include "desktop/gdi/screen.h"
#include "desktop/wm/dialogmanager/dlgtemplate.h"
#include "desktop/kernel/files.h"
#include "desktop/kernel/kernel.h"
#include "desktop/user.h"

namespace {

// One value per thread, cleared at the start of each run. After a FALSE return, 0 therefore means
// that the user cancelled, and another value says what failed.
thread_local DWORD lastError = 0;
// The window property that leads frameProc back to its FileDialog. It is set in WM_INITDIALOG and
// removed in WM_DESTROY.
constexpr const char* kProp = "KivoFileDialog";
constexpr DWORD kDsControl = 0x0400;

// One row of the list. The ".." row has no size or time of its own and keeps zeros there.
struct Entry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;
  time_t modified = 0;
};

// The state of one dialog. It lives on the stack of run for as long as the modal loop lasts, and
// the window only borrows a pointer to it.
struct FileDialog {
  OPENFILENAMEA* ofn = nullptr;
  bool save = false, multi = false, explorer = false;
  std::string dir, proposed;
  // Come from the chosen filter, or from a wildcard typed into the name field, until the next
  // choice in the type list replaces them.
  std::vector<std::string> patterns;
  // Entry i is row i of the list. Selections are looked up by that index, so the rows must never
  // be reordered on their own.
  std::vector<Entry> entries;
  // For an explorer caller, hook is the child dialog. For an older one with a hook it is the frame
  // itself, and without a hook it stays null.
  HWND frame = nullptr, hook = nullptr;
  bool filling = false;
};

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path fails and
// gives false.
bool isDir(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any failure of stat counts as absent, including a link whose target is gone or a folder that may
// not be searched.
bool exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

// Two spare bytes are enough for an absolute path, because resolving "." and ".." only shortens
// it. If the call fails or the result does not fit, the path comes back as it was given.
std::string normal(const std::string& path) {
  std::vector<char> buf(path.size() + 2);
  DWORD n = GetFullPathNameA(path.c_str(), DWORD(buf.size()), buf.data(), nullptr);
  return n && n < buf.size() ? std::string(buf.data()) : path;
}

// The folder must not be empty, since its last character is read. An absolute name replaces the
// folder. "/home/a" with ".." becomes "/home/a/.." and then "/home", which is how the ".." row
// leads upwards.
std::string joined(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return normal(name);
  return normal(dir + (dir.back() == '/' ? "" : "/") + name);
}

// "/a/b" gives "/a". Both "/a" and a name without a slash give "/".
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The patterns of the chosen filter ("*.txt;*.doc"); every name without one.
std::vector<std::string> filterPatterns(const OPENFILENAMEA& ofn, std::string* description) {
  std::vector<std::string> out;
  const char* f = ofn.lpstrFilter;
  // The index counts from 1, and 0 is taken as the first filter.
  DWORD index = ofn.nFilterIndex ? ofn.nFilterIndex : 1;
  // The filter is a run of string pairs, each a description and its patterns, closed by an empty
  // string. With "Text\0*.txt;*.doc\0All\0*.*\0\0", index 1 gives "*.txt" and "*.doc", and index 2
  // gives "*".
  for (DWORD i = 1; f && *f; ++i) {
    const char* desc = f;
    const char* pats = desc + std::strlen(desc) + 1;
    if (i == index) {
      if (description) *description = desc;
      std::string all = pats, one;
      // Runs one step past the last character, so that the final pattern, which has no semicolon
      // after it, is stored too.
      for (size_t at = 0; at <= all.size(); ++at) {
        if (at == all.size() || all[at] == ';') {
          // fnmatch would demand a real dot for "*.*" and so hide a name like "Makefile", though
          // callers mean every file by it.
          if (!one.empty()) out.push_back(one == "*.*" ? "*" : one);
          one.clear();
        } else if (all[at] != ' ') {
          one += all[at];
        }
      }
      break;
    }
    f = pats + std::strlen(pats) + 1;
  }
  // Also reached when the index lies beyond the last pair or the chosen patterns are blank, so the
  // result is never empty.
  if (out.empty()) out.push_back("*");
  return out;
}

// Without flags fnmatch minds the case: "*.txt" does not match "A.TXT".
bool matches(const std::vector<std::string>& patterns, const std::string& name) {
  for (const auto& p : patterns)
    if (p == "*" || fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

// Returns the hook's answer, or 0 when there is no explorer hook, which onOk reads as consent. The
// structure is on the stack, so this has to be a send and not a post.
LRESULT notifyHook(FileDialog& fd, int code, const char* file) {
  if (!fd.hook || !fd.explorer) return 0;
  OFNOTIFYA n{};
  n.hdr.hwndFrom = fd.frame;
  n.hdr.idFrom = 0;
  n.hdr.code = UINT(code);
  n.lpOFN = fd.ofn;
  n.pszFile = const_cast<char*>(file);
  return SendMessageA(fd.hook, WM_NOTIFY, 0, LPARAM(&n));
}

void addRow(HWND list, int index, const Entry& e) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = const_cast<char*>(e.name.c_str());
  item.lParam = index;
  SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
  std::string size = e.folder ? "Folder" : std::to_string(e.size);
  char when[32] = "";
  // The parent row has no time, and its zero would be shown as a date around 1970.
  if (e.name != "..") {
    struct tm t{};
    localtime_r(&e.modified, &t);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M", &t);
  }
  LVITEMA sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<char*>(size.c_str());
  SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(index), LPARAM(&sub));
  sub.iSubItem = 2;
  sub.pszText = when;
  SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(index), LPARAM(&sub));
}

// Reads the folder into fd.entries and then rebuilds the list from it. It uses fd.dir and
// fd.patterns, so both must be set before the call. A folder that cannot be read leaves just the
// ".." row.
void fill(FileDialog& fd) {
  fd.entries.clear();
  // Added apart from the sorted names, so it stays the first row. The root has no parent and gets
  // none.
  if (fd.dir != "/") fd.entries.push_back(Entry{"..", true, 0, 0});
  WIN32_FIND_DATAA d;
  std::string pattern = fd.dir + (fd.dir.back() == '/' ? "*" : "/*");
  HANDLE h = FindFirstFileA(pattern.c_str(), &d);
  std::vector<Entry> found;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while loop, continue jumps to the condition, so FindNextFileA still moves on to
      // the next file.
      if (d.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
      Entry e;
      e.name = d.cFileName;
      e.folder = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      e.size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
      uint64_t t = (uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
      // File times count 100 ns steps from 1601, while time_t counts seconds from 1970. The first
      // division gives seconds and the subtraction removes the 369 years between:
      // 116444736000000000 becomes 0.
      e.modified = time_t(t / 10000000ULL - 11644473600ULL);
      // Folders skip the patterns. Otherwise a filter like "*.txt" would leave no way down into
      // them.
      if (e.folder || matches(fd.patterns, e.name)) found.push_back(e);
    } while (FindNextFileA(h, &d));
    FindClose(h);
  }
  // Folders come first, then names without regard to case. Names that differ only in case are
  // settled by their bytes, so "A" and "a" have a fixed order.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c ? c < 0 : a.name < b.name;
  });
  fd.entries.insert(fd.entries.end(), found.begin(), found.end());
  HWND list = GetDlgItem(fd.frame, IDC_FILE_LIST);
  // While this is set, frameProc ignores LVN_ITEMCHANGED. fd.entries already holds the new folder
  // when the old rows go, so a row index could name the wrong file.
  fd.filling = true;
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < fd.entries.size(); ++i) addRow(list, int(i), fd.entries[i]);
  fd.filling = false;
  SetDlgItemTextA(fd.frame, IDC_FILE_FOLDER, fd.dir.c_str());
}

// The hook is told last, when the folder, the entries and the list already agree.
void enterFolder(FileDialog& fd, const std::string& path) {
  fd.dir = normal(path);
  fill(fd);
  notifyHook(fd, CDN_FOLDERCHANGE, nullptr);
}

// The selected rows' files into the name field, quoted when several.
void selectionToName(FileDialog& fd) {
  HWND list = GetDlgItem(fd.frame, IDC_FILE_LIST);
  std::vector<std::string> names;
  // A search from -1 finds the first selected row, and each later one starts at the row before. -1
  // ends the loop.
  for (int i = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); i >= 0;
       i = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED)))
    if (size_t(i) < fd.entries.size() && !fd.entries[size_t(i)].folder) names.push_back(fd.entries[size_t(i)].name);
  // With only folders selected, or nothing, the name already in the field is kept.
  if (names.empty()) return;
  std::string text;
  if (names.size() == 1) {
    text = names[0];
  } else {
    // "a b" and "c" become "a b" "c" with the quotes kept, the form that splitNames takes apart
    // again.
    for (auto& n : names) text += (text.empty() ? "\"" : " \"") + n + "\"";
  }
  SetDlgItemTextA(fd.frame, IDC_FILE_NAME, text.c_str());
  notifyHook(fd, CDN_SELCHANGE, nullptr);
}

// Text without a quote is one name, blanks included. Otherwise only the quoted parts count: from
// "a b" c "d" come a b and d. Empty quotes are skipped and an unclosed quote ends the search, so
// the result can be empty.
std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> out;
  if (text.find('"') == std::string::npos) {
    out.push_back(text);
    return out;
  }
  for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at)) {
    size_t close = text.find('"', at + 1);
    if (close == std::string::npos) break;
    if (close > at + 1) out.push_back(text.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return out;
}

const char* titleOf(FileDialog& fd) {
  return fd.ofn->lpstrTitle && *fd.ofn->lpstrTitle ? fd.ofn->lpstrTitle : fd.save ? "Save As" : "Open";
}

void message(FileDialog& fd, const std::string& text) {
  MessageBoxA(fd.frame, text.c_str(), titleOf(fd), MB_OK | MB_ICONWARNING);
}

// Writes the chosen paths in the caller's buffer; false (and the error
// set) when the buffer is too small.
bool store(FileDialog& fd, const std::string& result, WORD offset, WORD extension) {
  OPENFILENAMEA& o = *fd.ofn;
  // The result carries its own terminators, so its size is the full need: "/a/b.txt" takes 9
  // bytes.
  if (!o.lpstrFile || result.size() > o.nMaxFile) {
    lastError = FNERR_BUFFERTOOSMALL;
    if (o.lpstrFile && o.nMaxFile >= 2) {
      // Tells the caller the size needed in the first two bytes of the buffer, capped at 65535.
      // This happens only when the buffer can hold those two bytes.
      WORD need = WORD(std::min<size_t>(result.size(), 0xFFFF));
      std::memcpy(o.lpstrFile, &need, 2);
    }
    return false;
  }
  std::memcpy(o.lpstrFile, result.data(), result.size());
  o.nFileOffset = offset;
  o.nFileExtension = extension;
  if (o.lpstrFileTitle && o.nMaxFileTitle) {
    // The title runs from the offset to the next terminator. For several files of an explorer
    // caller, that is the first name alone.
    std::string title = result.substr(offset, result.find('\0', offset) - offset);
    size_t n = std::min(title.size(), size_t(o.nMaxFileTitle - 1));
    std::memcpy(o.lpstrFileTitle, title.data(), n);
    o.lpstrFileTitle[n] = '\0';
  }
  return true;
}

// Serves the default button, Enter and a double click on a file. It may open a folder, set a new
// pattern, ask or complain and stay open, or store the result and end the dialog. Everything that
// can keep the dialog open, except the hook's answer, comes before the caller's buffer is written.
void onOk(FileDialog& fd) {
  HWND list = GetDlgItem(fd.frame, IDC_FILE_LIST);
  // Enter on a folder in the list opens it.
  if (GetFocus() == list) {
    int i = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
    if (i >= 0 && size_t(i) < fd.entries.size() && fd.entries[size_t(i)].folder) {
      enterFolder(fd, joined(fd.dir, fd.entries[size_t(i)].name));
      return;
    }
  }
  std::vector<char> buf(8192);
  GetDlgItemTextA(fd.frame, IDC_FILE_NAME, buf.data(), int(buf.size()));
  std::string text = buf.data();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty()) return;
  std::vector<std::string> names = fd.multi ? splitNames(text) : std::vector<std::string>{text};
  if (names.empty()) return;
  std::string result;
  WORD offset = 0, extension = 0;
  if (names.size() == 1) {
    const std::string& name = names[0];
    std::string full = joined(fd.dir, name);
    std::string last = full.substr(full.rfind('/') + 1);
    if (last.find_first_of("*?") != std::string::npos) {
      fd.patterns = {last};
      enterFolder(fd, parentOf(full));
      SetDlgItemTextA(fd.frame, IDC_FILE_NAME, last.c_str());
      return;
    }
    // Typing a folder's name opens it, and the field is emptied so that the next OK does not
    // repeat it.
    if (isDir(full)) {
      enterFolder(fd, full);
      SetDlgItemTextA(fd.frame, IDC_FILE_NAME, "");
      return;
    }
    // Done before the checks below, so that they and their questions concern the final path. With
    // "txt" as default, "report" becomes "report.txt", while "a.b" keeps its name.
    if (fd.save && fd.ofn->lpstrDefExt && *fd.ofn->lpstrDefExt && last.find('.') == std::string::npos)
      full += std::string(".") + fd.ofn->lpstrDefExt;
    std::string parent = parentOf(full);
    if ((fd.ofn->Flags & OFN_PATHMUSTEXIST) && !isDir(parent)) {
      message(fd, parent + "\nThe folder does not exist.\nCheck the path and try again.");
      return;
    }
    if (!fd.save && (fd.ofn->Flags & OFN_FILEMUSTEXIST) && !exists(full)) {
      message(fd, name + "\nFile not found.\nCheck the file name and try again.");
      return;
    }
    if (!fd.save && (fd.ofn->Flags & OFN_CREATEPROMPT) && !exists(full) &&
        MessageBoxA(fd.frame, (full + " does not exist.\nDo you want to create it?").c_str(), titleOf(fd),
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    if (fd.save && (fd.ofn->Flags & OFN_OVERWRITEPROMPT) && exists(full) &&
        MessageBoxA(fd.frame, (full + " already exists.\nDo you want to replace it?").c_str(), titleOf(fd),
                    MB_YESNO | MB_ICONWARNING) != IDYES)
      return;
    // Both offsets count from the start of the path: "/home/a.txt" gives 6 for the name and 8 for
    // the extension.
    offset = WORD(full.rfind('/') + 1);
    size_t dot = full.rfind('.');
    // The dot must come after the first character of the name. A dot in a folder's name or at the
    // front of ".profile" therefore gives 0, no extension.
    extension = dot != std::string::npos && dot > offset ? WORD(dot + 1) : 0;
    result = full + '\0';
    // A caller that allows several files reads strings until an empty one, so a single path needs
    // the second terminator too.
    if (fd.multi) result += '\0';
  } else {
    for (const std::string& n : names) {
      // Several names share the one folder at the head of the result, so none may lead elsewhere.
      if (n.find('/') != std::string::npos || n == "." || n == "..") {
        message(fd, n + "\nThe name is not valid here.");
        return;
      }
      if ((fd.ofn->Flags & OFN_FILEMUSTEXIST) && !exists(joined(fd.dir, n))) {
        message(fd, n + "\nFile not found.\nCheck the file name and try again.");
        return;
      }
    }
    // Explorer form, with folder /d and files a and b: "/d\0a\0b\0\0". The offset is 3, the first
    // name.
    if (fd.explorer) {
      result = fd.dir + '\0';
      offset = WORD(std::min<size_t>(result.size(), 0xFFFF));
      for (const std::string& n : names) result += n + '\0';
      result += '\0';
    } else {
      // Callers of the older kind read one line, the folder and the names
      // separated by blanks: a blank inside one of them would split it.
      std::string blanked;
      if (fd.dir.find(' ') != std::string::npos) blanked = fd.dir;
      for (const std::string& n : names)
        if (blanked.empty() && n.find(' ') != std::string::npos) blanked = n;
      if (!blanked.empty()) {
        message(fd, blanked + "\nA name with a blank can only be chosen on its own.");
        return;
      }
      // The older form of the same choice is "/d a b\0", again with offset 3, because the blank
      // takes the place of the terminator.
      result = fd.dir;
      offset = WORD(std::min<size_t>(result.size() + 1, 0xFFFF));
      for (const std::string& n : names) result += ' ' + n;
      result += '\0';
    }
  }
  // Stored before CDN_FILEOK is sent, so the hook can read the choice from the caller's structure.
  // If the hook refuses, the buffer has already been changed.
  if (!store(fd, result, offset, extension)) {
    EndDialog(fd.frame, FALSE);
    return;
  }
  // The hook may keep the dialog open by answering nonzero.
  if (notifyHook(fd, CDN_FILEOK, nullptr)) return;
  EndDialog(fd.frame, TRUE);
}

// True also when there is nothing to make: no hook, or one of the older kind, which frameProc
// calls directly. False comes with lastError set, and the frame then closes.
bool makeHook(FileDialog& fd) {
  OPENFILENAMEA& o = *fd.ofn;
  if (!(o.Flags & OFN_ENABLEHOOK) || !fd.explorer) return true;
  if (o.Flags & OFN_ENABLETEMPLATE) {
    // Looked up first so that a missing template gets its own error code, apart from a dialog that
    // could not be created.
    if (!FindResourceA(o.hInstance, o.lpTemplateName, RT_DIALOG)) {
      lastError = CDERR_FINDRESFAILURE;
      return false;
    }
    fd.hook = CreateDialogParamA(o.hInstance, o.lpTemplateName, fd.frame, o.lpfnHook, LPARAM(&o));
  } else {
    // Without a template of its own the hook still needs a window to receive notifications, so it
    // gets an empty child dialog of no size.
    kivo::ui::DialogTemplate t(WS_CHILD | WS_VISIBLE | kDsControl, 0, 0, 0, 0);
    // Keeps the template's memory alive during the call below, which is given only a pointer into
    // it.
    std::string bytes = t.bytes();
    fd.hook = CreateDialogIndirectParamA(o.hInstance, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), fd.frame,
                                         o.lpfnHook, LPARAM(&o));
  }
  if (!fd.hook) lastError = CDERR_DIALOGFAILURE;
  return fd.hook != nullptr;
}

void initFrame(FileDialog& fd) {
  OPENFILENAMEA& o = *fd.ofn;
  SetWindowTextA(fd.frame, titleOf(fd));
  HWND list = GetDlgItem(fd.frame, IDC_FILE_LIST);
  const struct {
    const char* text;
    int width, fmt;
  } columns[] = {{"Name", 200, LVCFMT_LEFT}, {"Size", 80, LVCFMT_RIGHT}, {"Modified", 120, LVCFMT_LEFT}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = const_cast<char*>(columns[i].text);
    c.cx = kivo::ui::atScreenDpi(columns[i].width);  // the list grows with the resolution: so do they
    c.fmt = columns[i].fmt;
    SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(i), LPARAM(&c));
  }
  // Every description of the filter is a choice of the type list; without
  // a filter, every file.
  HWND types = GetDlgItem(fd.frame, IDC_FILE_TYPE);
  int described = 0;
  // Walks the same pairs as filterPatterns, so position n in the type list is filter n + 1.
  for (const char* f = o.lpstrFilter; f && *f; ++described) {
    SendMessageA(types, CB_ADDSTRING, 0, LPARAM(f));
    const char* pats = f + std::strlen(f) + 1;
    f = pats + std::strlen(pats) + 1;
  }
  if (!described) SendMessageA(types, CB_ADDSTRING, 0, LPARAM("All files"));
  // Written back to the caller's structure: with three filters, an index of 0 or 5 becomes 1. The
  // type list and filterPatterns then start from the same choice.
  if (o.nFilterIndex < 1 || int(o.nFilterIndex) > described) o.nFilterIndex = 1;
  SendMessageA(types, CB_SETCURSEL, WPARAM(o.nFilterIndex - 1), 0);
  // Must come before fill, because an empty pattern list would match no file.
  fd.patterns = filterPatterns(o, nullptr);
  SetDlgItemTextA(fd.frame, IDC_FILE_NAME, fd.proposed.c_str());
  if (!(o.Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(fd.frame, pshHelp), SW_HIDE);
  fill(fd);
}

// Until WM_INITDIALOG has stored the FileDialog, other messages find no property and are left
// unhandled.
LONG_PTR frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* fd = static_cast<FileDialog*>(GetPropA(hwnd, kProp));
  if (message == WM_INITDIALOG) {
    fd = reinterpret_cast<FileDialog*>(lParam);
    SetPropA(hwnd, kProp, fd);
    // initFrame finds its controls through fd->frame, so this has to be set first.
    fd->frame = hwnd;
    initFrame(*fd);
    // A hook of the older kind is the frame's own procedure, ahead of ours.
    if (!fd->explorer && (fd->ofn->Flags & OFN_ENABLEHOOK)) {
      // From here on the test further down offers each message to the hook before the frame sees
      // it.
      fd->hook = hwnd;
      // The hook gets the caller's own structure as lParam, not the FileDialog that this message
      // carried.
      fd->ofn->lpfnHook(hwnd, message, wParam, LPARAM(fd->ofn));
    }
    if (!makeHook(*fd)) {
      EndDialog(hwnd, FALSE);
      return TRUE;
    }
    // Sent once the list is filled and the hook window exists, so the hook can query or change the
    // finished dialog.
    notifyHook(*fd, CDN_INITDONE, nullptr);
    // TRUE says that wParam is a window and not a direction. The FALSE returned next stops the
    // dialog manager from moving the focus to its own default control.
    SendMessageA(hwnd, WM_NEXTDLGCTL, WPARAM(GetDlgItem(hwnd, IDC_FILE_NAME)), TRUE);
    return FALSE;
  }
  if (!fd) return 0;
  // WM_DESTROY skips the hook, since a nonzero answer from it would leave the property on the
  // window.
  if (!fd->explorer && fd->hook == hwnd && message != WM_DESTROY) {
    if (LONG_PTR r = fd->ofn->lpfnHook(hwnd, message, wParam, lParam)) return r;
  }
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: onOk(*fd); return TRUE;
        case IDCANCEL: EndDialog(hwnd, FALSE); return TRUE;
        case pshHelp: notifyHook(*fd, CDN_HELP, nullptr); return TRUE;
        case IDC_FILE_TYPE:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            int chosen = int(SendMessageA(HWND(lParam), CB_GETCURSEL, 0, 0));
            if (chosen < 0) return TRUE;
            // The list counts from 0 and the filter index from 1. The caller finds the last choice
            // here when the dialog returns.
            fd->ofn->nFilterIndex = DWORD(chosen + 1);
            fd->patterns = filterPatterns(*fd->ofn, nullptr);
            fill(*fd);
            notifyHook(*fd, CDN_TYPECHANGE, nullptr);
          }
          return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!hdr || hdr->idFrom != IDC_FILE_LIST) return FALSE;
      int code = int(hdr->code);
      if (code == LVN_ITEMCHANGED && !fd->filling) selectionToName(*fd);
      if (code == NM_DBLCLK) {
        HWND list = GetDlgItem(hwnd, IDC_FILE_LIST);
        // The focused row is the one that was clicked. For a file, onOk then reads the name field,
        // which the selection change has already filled.
        int i = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
        if (i >= 0 && size_t(i) < fd->entries.size()) {
          if (fd->entries[size_t(i)].folder) enterFolder(*fd, joined(fd->dir, fd->entries[size_t(i)].name));
          else onOk(*fd);
        }
      }
      return FALSE;
    }
    case WM_DESTROY: RemovePropA(hwnd, kProp); return FALSE;
  }
  return FALSE;
}

// Positions and sizes are dialog units, which the dialog manager scales by the font. The order of
// the items is the tab order, and each label with a mnemonic must stand right before its control,
// because the key moves on from the label to the next one.
std::string frameTemplate(const FileDialog& fd) {
  kivo::ui::DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 0, 0, 280, 190);
  t.font(8, "DejaVu Sans");
  constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
  t.item("Static", 0xFFFF, "Look in:", 7, 7, 40, 10, kShown | SS_NOPREFIX);
  t.item("Static", IDC_FILE_FOLDER, "", 48, 7, 225, 10, kShown | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  t.item(WC_LISTVIEWA, IDC_FILE_LIST, "", 7, 20, 266, 110,
         kShown | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
             (fd.multi ? 0 : LVS_SINGLESEL));
  t.item("Static", 0xFFFF, "File &name:", 7, 140, 50, 10, kShown);
  t.item("Edit", IDC_FILE_NAME, "", 58, 138, 152, 12, kShown | WS_BORDER | WS_TABSTOP | 0x80);
  t.item("Static", 0xFFFF, "Files of &type:", 7, 156, 50, 10, kShown);
  t.item("ComboBox", IDC_FILE_TYPE, "", 58, 154, 152, 60, kShown | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
  t.item("Button", IDOK, fd.save ? "&Save" : "&Open", 218, 137, 55, 14, kShown | WS_TABSTOP | BS_DEFPUSHBUTTON);
  t.item("Button", IDCANCEL, "Cancel", 218, 154, 55, 14, kShown | WS_TABSTOP);
  t.item("Button", pshHelp, "&Help", 218, 171, 55, 14, kShown | WS_TABSTOP);
  return t.bytes();
}

// The shared body of the open and the save call. It checks the caller's structure, picks the
// starting folder and name, and runs the modal dialog. TRUE means that a path was stored.
BOOL run(OPENFILENAMEA* ofn, bool save) {
  lastError = 0;
  if (!ofn) {
    lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    lastError = CDERR_NOHOOK;
    return FALSE;
  }
  FileDialog fd;
  fd.ofn = ofn;
  fd.save = save;
  // Saving has a single target, so the flag is ignored there.
  fd.multi = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
  fd.explorer = ofn->Flags & OFN_EXPLORER;
  // The length is bounded by nMaxFile, so a buffer without a terminator is not read past its end.
  std::string given = ofn->lpstrFile && ofn->nMaxFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "";
  std::string start;
  // The starting folder is the initial one if it exists, then the folder part of the given file,
  // then the current directory.
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && isDir(ofn->lpstrInitialDir)) start = ofn->lpstrInitialDir;
  size_t slash = given.rfind('/');
  // "/home/a.txt" proposes "a.txt" and offers "/home" as the folder. When an initial folder was
  // accepted, the folder part is dropped.
  if (slash != std::string::npos) {
    std::string folder = slash == 0 ? "/" : given.substr(0, slash);
    if (start.empty() && isDir(folder)) start = folder;
    fd.proposed = given.substr(slash + 1);
  } else {
    fd.proposed = given;
  }
  if (start.empty()) {
    char cwd[4096];
    start = getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  fd.dir = normal(start);
  std::string bytes = frameTemplate(fd);
  LONG_PTR r = DialogBoxIndirectParamA(ofn->hInstance, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                       ofn->hwndOwner, frameProc, LPARAM(&fd));
  // -1 means that no dialog came up. A more exact code that is already set is kept.
  if (r == -1 && !lastError) lastError = CDERR_DIALOGFAILURE;
  return r == TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return run(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return run(ofn, true); }
DWORD CommDlgExtendedError() { return lastError; }

namespace kivo::ui {
// Lets code outside this unit report through the same per-thread value that CommDlgExtendedError
// returns.
void setCommDlgError(DWORD code) { lastError = code; }
}  // namespace kivo::ui
