// The print dialog: our one device, and the PDF file it writes.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/commdlg.h"
#include "desktop/dialog.h"
#include "desktop/wm/dialogmanager/dlgtemplate.h"
#include "desktop/gdi/gdi.h"
#include "desktop/gdi/printing.h"
#include "desktop/input.h"
#include "desktop/user.h"

namespace {

// Lets the user choose the path of the PDF file and reports it as the device blocks and optional
// device context a PRINTDLGA caller expects. The path starts from the caller's DEVNAMES or a
// default, passes through a PrintDialog on the stack that the dialog procedure edits, and ends in
// answer, which builds the results. With PD_RETURNDEFAULT the window is skipped and the default
// path goes straight to answer. Failures leave a code in the common dialog error.
constexpr const char* kProp = "KivoPrintDialog";

struct PrintDialog {
  PRINTDLGA* pd = nullptr;
  std::string output;
};

// An unset or empty HOME gives /tmp/print.pdf.
std::string defaultOutput() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/print.pdf";
}

// The output named in a DEVNAMES block, when there is one.
std::string outputOf(HGLOBAL names) {
  std::string out;
  auto* dn = static_cast<DEVNAMES*>(names ? GlobalLock(names) : nullptr);
  if (!dn) return out;
  // The offset comes from the caller's block, so it is checked against the block's size and the
  // string is read no further than its end, even without a terminator.
  size_t size = GlobalSize(names);
  if (dn->wOutputOffset < size) out.assign(reinterpret_cast<char*>(dn) + dn->wOutputOffset,
                                          strnlen(reinterpret_cast<char*>(dn) + dn->wOutputOffset,
                                                  size - dn->wOutputOffset));
  GlobalUnlock(names);
  return out;
}

HGLOBAL makeDevNames(const std::string& output) {
  std::string driver = PDF_DRIVER, device = PDF_DEVICE;
  // The 3 is for the terminators of the three strings that follow the structure.
  size_t size = sizeof(DEVNAMES) + driver.size() + device.size() + output.size() + 3;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* dn = static_cast<DEVNAMES*>(h ? GlobalLock(h) : nullptr);
  if (!dn) return nullptr;
  char* base = reinterpret_cast<char*>(dn);
  dn->wDriverOffset = WORD(sizeof(DEVNAMES));
  // Each offset is the previous one plus that string and its terminator. With an 8-byte header, a
  // driver name of 5 characters puts the device at 14, and a device name of 7 puts the output at
  // 22.
  dn->wDeviceOffset = WORD(dn->wDriverOffset + driver.size() + 1);
  dn->wOutputOffset = WORD(dn->wDeviceOffset + device.size() + 1);
  dn->wDefault = DN_DEFAULTPRN;
  std::memcpy(base + dn->wDriverOffset, driver.c_str(), driver.size() + 1);
  std::memcpy(base + dn->wDeviceOffset, device.c_str(), device.size() + 1);
  std::memcpy(base + dn->wOutputOffset, output.c_str(), output.size() + 1);
  GlobalUnlock(h);
  return h;
}

HGLOBAL makeDevMode(WORD copies) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEA));
  auto* dm = static_cast<DEVMODEA*>(h ? GlobalLock(h) : nullptr);
  if (!dm) return nullptr;
  std::strncpy(dm->dmDeviceName, PDF_DEVICE, sizeof dm->dmDeviceName - 1);
  dm->dmSize = sizeof(DEVMODEA);
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  dm->dmOrientation = DMORIENT_PORTRAIT;
  dm->dmPaperSize = DMPAPER_A4;
  // A count of zero becomes one copy.
  dm->dmCopies = short(copies ? copies : 1);
  dm->dmPrintQuality = 96;
  GlobalUnlock(h);
  return h;
}

// The dialog's answer: fresh blocks (the caller's are replaced) and, when
// asked for, the device context.
BOOL answer(PRINTDLGA& pd, const std::string& output) {
  // The caller's old handles are invalid from here on, whatever is returned, so both fields must
  // be read again. The output path is a separate string and does not point into the freed block.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  pd.hDevMode = makeDevMode(pd.nCopies);
  pd.hDevNames = makeDevNames(output);
  pd.hDC = nullptr;
  // PD_RETURNDC wins when both flags are set. A missing context counts as failure only if one of
  // them was.
  if (pd.Flags & PD_RETURNDC) pd.hDC = CreateDCA(PDF_DRIVER, PDF_DEVICE, output.c_str(), nullptr);
  else if (pd.Flags & PD_RETURNIC) pd.hDC = CreateICA(PDF_DRIVER, PDF_DEVICE, output.c_str(), nullptr);
  if (!pd.hDevMode || !pd.hDevNames || ((pd.Flags & (PD_RETURNDC | PD_RETURNIC)) && !pd.hDC)) {
    kivo::ui::setCommDlgError(CDERR_INITIALIZATION);
    return FALSE;
  }
  return TRUE;
}

bool folderExists(const std::string& path) {
  size_t slash = path.rfind('/');
  // The path must contain a slash; printProc makes it absolute first. For /a.pdf the slash is at 0
  // and the part before it would be empty, so the root is named outright.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LONG_PTR printProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* p = static_cast<PrintDialog*>(GetPropA(hwnd, kProp));
  if (message == WM_INITDIALOG) {
    p = reinterpret_cast<PrintDialog*>(lParam);
    // The property lets later messages find the state; those that arrive before it is set fall
    // through with FALSE.
    SetPropA(hwnd, kProp, p);
    SetDlgItemTextA(hwnd, IDC_PRINT_DEVICE, PDF_DEVICE);
    SetDlgItemTextA(hwnd, IDC_PRINT_OUTPUT, p->output.c_str());
    return TRUE;
  }
  if (!p) return FALSE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    char buf[4096] = "";
    GetDlgItemTextA(hwnd, IDC_PRINT_OUTPUT, buf, sizeof buf);
    std::string out = buf;
    // A relative name is placed under HOME, or /tmp without one: report.pdf becomes
    // /tmp/report.pdf. An empty name stays empty and is refused below.
    if (!out.empty() && out[0] != '/') {
      const char* home = std::getenv("HOME");
      out = std::string(home && *home ? home : "/tmp") + "/" + out;
    }
    // The empty test must come first, because back() on an empty string is undefined.
    if (out.empty() || out.back() == '/' || !folderExists(out)) {
      MessageBoxA(hwnd, "The file cannot be written there: its folder does not exist.", "Print",
                  MB_OK | MB_ICONWARNING);
      // Returning without EndDialog keeps the dialog open, so the name can be corrected.
      return TRUE;
    }
    p->output = out;
    EndDialog(hwnd, TRUE);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(hwnd, FALSE);
    return TRUE;
  }
  if (message == WM_DESTROY) RemovePropA(hwnd, kProp);
  return FALSE;
}

std::string printTemplate(bool setup) {
  kivo::ui::DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER, 0, 0, 240,
                             74);
  t.caption(setup ? "Print Setup" : "Print");
  t.font(8, "DejaVu Sans");
  constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
  t.item("Static", 0xFFFF, "Printer:", 7, 9, 40, 10, kShown);
  t.item("Static", IDC_PRINT_DEVICE, "", 50, 9, 180, 10, kShown | SS_NOPREFIX);
  // The label stands directly before the edit field because its access key moves the focus to the
  // next control that can take it.
  t.item("Static", 0xFFFF, "&File:", 7, 27, 40, 10, kShown);
  t.item("Edit", IDC_PRINT_OUTPUT, "", 50, 25, 183, 12, kShown | WS_BORDER | WS_TABSTOP | 0x80);
  t.item("Button", IDOK, "OK", 124, 52, 50, 14, kShown | WS_TABSTOP | BS_DEFPUSHBUTTON);
  t.item("Button", IDCANCEL, "Cancel", 183, 52, 50, 14, kShown | WS_TABSTOP);
  return t.bytes();
}

}  // namespace

BOOL PrintDlgA(PRINTDLGA* pd) {
  // Cleared first, so that FALSE with code 0 means the user cancelled.
  kivo::ui::setCommDlgError(0);
  if (!pd) {
    kivo::ui::setCommDlgError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (pd->lStructSize != sizeof(PRINTDLGA)) {
    kivo::ui::setCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  std::string known = outputOf(pd->hDevNames);
  if (pd->Flags & PD_RETURNDEFAULT) {
    // PD_RETURNDEFAULT requires both handles to be null on entry.
    if (pd->hDevMode || pd->hDevNames) {
      kivo::ui::setCommDlgError(PDERR_RETDEFFAILURE);
      return FALSE;
    }
    return answer(*pd, defaultOutput());
  }
  PrintDialog p;
  p.pd = pd;
  p.output = known.empty() ? defaultOutput() : known;
  std::string bytes = printTemplate(pd->Flags & PD_PRINTSETUP);
  LONG_PTR r = DialogBoxIndirectParamA(pd->hInstance, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                       pd->hwndOwner, printProc, LPARAM(&p));
  // -1 means the dialog could not be created. Any other result but TRUE is a cancel and leaves the
  // caller's structure unchanged.
  if (r == -1) {
    kivo::ui::setCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  if (r != TRUE) return FALSE;
  return answer(*pd, p.output);
}
