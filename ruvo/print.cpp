/*
 * Runs the print and printer-setup dialogs and wraps printer device contexts with cancelling and
 * page breaks. A TPrinterDC either creates its own context or borrows the one TPrintDlg obtained,
 * in which case the dialog must outlive it. RunAbortDlg belongs before StartDocA; it installs
 * ThePrintAbortProc, which keeps messages flowing during the job so that the abort dialog can set
 * bAbort. EndAll then reads that flag to finish or drop the document. The flag and the dialog
 * pointer are static, so one job at a time can use them.
 */
#include "ruvo/print.h"

#include <cstring>
#include <string>

#include "desktop/commdlg.h"
#include "desktop/input.h"
#include "ruvo/app.h"
#include "ruvo/util.h"

namespace {

constexpr int kDefault = CW_USEDEFAULT + 1;

DLGPROC appDlgProc() { return TApp::TheApp && TApp::TheApp->pfnDlgProc ? TApp::TheApp->pfnDlgProc : TheDlgProc; }

// The default printer: the device and file the print dialog proposes.
HDC defaultPrinter() {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  // PD_RETURNDEFAULT answers without showing a dialog and requires both handles in pd to be null.
  // The caller wants just the context, so the two memory blocks are freed at once.
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgA(&pd)) return nullptr;
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
  return pd.hDC;
}

}  // namespace

// --- TPrintDlg ----------------------------------------------------------------------

TPrintDlg::TPrintDlg(TWin* parent)
    : TModalDlg(GetModuleHandleA("COMMDLG"), "#1538", parent, nullptr, kDefault, kDefault), pd{} {
  idHelpBase = 1024;
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = parent ? parent->hWnd : nullptr;
  // PD_RETURNDC makes PrintDlgA create the context that a TPrinterDC later borrows; PD_NOPAGENUMS
  // disables the choice of a page range.
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS;
  pd.lpfnPrintHook = appDlgProc();  // not enabled by the flags
}

// Frees what PrintDlgA left in pd. A TPrinterDC built from this dialog must be gone by now, since
// its destructor still works on the context.
TPrintDlg::~TPrintDlg() {
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (pd.hDC) DeleteDC(pd.hDC);
}

int TPrintDlg::Create() {
  TDialog::Create();
  // The outcome goes to iRetCode: 1 when confirmed, 0 when cancelled or failed. The method itself
  // returns 1 in both cases.
  iRetCode = PrintDlgA(&pd) ? 1 : 0;
  // No hook dialog took the object.
  TlsSetValue(dwNewDlgTls, nullptr);
  return 1;
}

// --- TPrintSetupDlg -----------------------------------------------------------------

TPrintSetupDlg::TPrintSetupDlg(TWin* parent, char* driver, char* device, char* output, int* isDefault,
                               int outputSize)
    : TModalDlg(TApp::TheApp ? TApp::TheApp->hInst : nullptr, nullptr, parent, nullptr, CW_USEDEFAULT,
                CW_USEDEFAULT),
      pszDriver(driver), pszDevice(device), pszOutput(output), pbDefault(isDefault), hDevMode(nullptr),
      pDevMode(nullptr), iOutputSize(outputSize) {}

// Makes the settings block on first use and leaves it locked for the caller to fill in. While it
// is locked, further calls return the same block and ignore driverExtra. Null means that
// allocating or locking failed.
DEVMODEA* TPrintSetupDlg::SetDevMode(WORD driverExtra) {
  if (!hDevMode) hDevMode = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEA) + driverExtra);
  if (!hDevMode) return nullptr;
  if (pDevMode) return pDevMode;
  pDevMode = static_cast<DEVMODEA*>(GlobalLock(hDevMode));
  if (!pDevMode) return nullptr;
  std::memset(pDevMode, 0, sizeof(DEVMODEA) + driverExtra);
  // One byte less than the field is offered; the block was zeroed just before, so the name stays
  // terminated.
  if (pszDevice) SaveStrnCpy(pDevMode->dmDeviceName, pszDevice, int(sizeof pDevMode->dmDeviceName) - 1);
  pDevMode->dmSize = sizeof(DEVMODEA);
  pDevMode->dmDriverExtra = driverExtra;
  return pDevMode;
}

// Locks the block on demand. The pointer holds until ClearDevMode or Create unlocks the block.
DEVMODEA* TPrintSetupDlg::GetDevMode() {
  if (!hDevMode) return nullptr;
  if (!pDevMode) pDevMode = static_cast<DEVMODEA*>(GlobalLock(hDevMode));
  return pDevMode;
}

// Unlocks before freeing, and clears both members so that a repeated call, such as the one from
// the destructor, does nothing.
void TPrintSetupDlg::ClearDevMode() {
  if (pDevMode) GlobalUnlock(hDevMode);
  pDevMode = nullptr;
  if (hDevMode) GlobalFree(hDevMode);
  hDevMode = nullptr;
}

int TPrintSetupDlg::Create() {
  HGLOBAL names = nullptr;
  if (pszDriver && *pszDriver) {
    std::string driver = pszDriver, device = pszDevice ? pszDevice : "", output = pszOutput ? pszOutput : "";
    // The block holds an 8-byte header of four offsets, then three strings with their terminators,
    // which takes 11 bytes beyond the text; the remaining 10 are spare.
    names = GlobalAlloc(GMEM_MOVEABLE, driver.size() + device.size() + output.size() + 21);
    if (auto* dn = static_cast<DEVNAMES*>(names ? GlobalLock(names) : nullptr)) {
      char* base = reinterpret_cast<char*>(dn);
      dn->wDriverOffset = 8;
      // Offsets count from the start of the block. A driver name of 8 characters and a device name
      // of 3 give offsets 8, 17 and 21.
      dn->wDeviceOffset = WORD(8 + driver.size() + 1);
      dn->wOutputOffset = WORD(dn->wDeviceOffset + device.size() + 1);
      dn->wDefault = pbDefault && *pbDefault ? 1 : 0;
      std::memcpy(base + dn->wDriverOffset, driver.c_str(), driver.size() + 1);
      std::memcpy(base + dn->wDeviceOffset, device.c_str(), device.size() + 1);
      std::memcpy(base + dn->wOutputOffset, output.c_str(), output.size() + 1);
      GlobalUnlock(names);
    }
  }
  // PrintDlgA may move or replace the block, so it must not stay locked, and the old pointer must
  // not be used afterwards.
  if (pDevMode) {
    GlobalUnlock(hDevMode);
    pDevMode = nullptr;
  }
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = hOwner;
  pd.hDevMode = hDevMode;
  pd.hDevNames = names;
  pd.Flags = PD_PRINTSETUP;
  pd.nCopies = 1;
  pd.nFromPage = pd.nToPage = 1;
  // 2 stands for cancelled, failed or names not taken; it becomes 1 once the caller's buffers are
  // filled.
  iRetCode = 2;
  if (PrintDlgA(&pd)) {
    // The dialog may hand back other handles than it was given. The current ones are taken over so
    // that the right blocks are freed later.
    hDevMode = pd.hDevMode;
    names = pd.hDevNames;
    if (auto* dn = static_cast<DEVNAMES*>(names ? GlobalLock(names) : nullptr)) {
      const char* base = reinterpret_cast<const char*>(dn);
      const char* output = base + dn->wOutputOffset;
      // Names that do not fit the caller's buffers are not cut: the
      // setting is not taken.
      if (std::strlen(base + dn->wDriverOffset) < 32 && std::strlen(base + dn->wDeviceOffset) < 32 &&
          (!pszOutput || int(std::strlen(output)) < iOutputSize)) {
        if (pszDriver) std::strcpy(pszDriver, base + dn->wDriverOffset);
        if (pszDevice) std::strcpy(pszDevice, base + dn->wDeviceOffset);
        if (pszOutput) std::strcpy(pszOutput, output);
        if (pbDefault) *pbDefault = dn->wDefault & 1;
        iRetCode = 1;
      }
      GlobalUnlock(names);
    }
  } else {
    hDevMode = pd.hDevMode;
  }
  // The strings have been copied out by now, so the names block is freed whatever the outcome.
  // hDevMode stays with the object for GetDevMode.
  if (names) GlobalFree(names);
  return 1;
}

// --- TPrintAbortDlg -----------------------------------------------------------------

TPrintAbortDlg::TPrintAbortDlg(TWin* owner, const char* resource)
    : TModelessDlg(resource, owner, nullptr, kDefault, kDefault), pOwner(owner), pPrinterDC(nullptr) {
  idHelpBase = 1036;
  Create();
  if (pOwner) pOwner->Enable(0);
}

void TPrintAbortDlg::Destroy() {
  // The owner is enabled before the window goes, because Windows would otherwise activate some
  // other window instead of the disabled owner.
  if (pOwner) pOwner->Enable(1);
  // ThePrintAbortProc reads this pointer for each message, so it must not outlast the dialog.
  if (TPrinterDC::PrintAbortDlg == this) TPrinterDC::PrintAbortDlg = nullptr;
  DestroyWindow(hWnd);
}

int TPrintAbortDlg::Command(int id, UINT code) {
  // Both ids set the abort flag and go on as IDCANCEL, so the base class sees one kind of cancel.
  if (id == 3 || id == IDCANCEL) {
    TPrinterDC::bAbort = 1;
    return TDialog::Command(IDCANCEL, code);
  }
  return TDialog::Command(id, code);
}

// --- TPrinterDC ---------------------------------------------------------------------

TPrintAbortDlg* TPrinterDC::PrintAbortDlg = nullptr;
int TPrinterDC::bAbort = 0;

// With neither name given, the default printer is used; one name is enough to go to CreateDCA
// instead.
TPrinterDC::TPrinterDC(const char* driver, const char* device)
    : TCrtDC(driver || device ? CreateDCA(driver, device, nullptr, nullptr) : defaultPrinter()), bOwnDC(1) {}

TPrinterDC::TPrinterDC(TPrintDlg& dialog) : TCrtDC(dialog.GetHDC()), bOwnDC(0) {}

TPrinterDC::~TPrinterDC() {
  if (PrintAbortDlg) {
    TPrintAbortDlg* dlg = PrintAbortDlg;
    // Cleared first, so that messages handled while the dialog closes no longer find it.
    PrintAbortDlg = nullptr;
    dlg->Destroy();
  }
  if (!bOwnDC) {
    // The print dialog deletes its device context; the objects this one
    // selected are put back first.
    Done();
    // The base destructor runs next and must not find the borrowed handle.
    hDC = nullptr;
  }
}

// Clears the flag left by an earlier job before a new dialog can set it. The result is that of
// SetAbortProc.
int TPrinterDC::RunAbortDlg(TWin* owner, TPrintAbortDlg* dialog) {
  bAbort = 0;
  PrintAbortDlg = dialog ? dialog : new TPrintAbortDlg(owner, "PRINTABORTDLG");
  PrintAbortDlg->pPrinterDC = this;
  return SetAbortProc(hDC, ThePrintAbortProc);
}

int TPrinterDC::StartDocA(const char* name) {
  DOCINFOA info{};
  info.cbSize = 20;
  info.lpszDocName = name;
  return ::StartDocA(hDC, &info);
}

// Ends the current page, so one must already be open. PageChange runs after StartPage, when an
// override can draw on the new page; the result is that of StartPage.
int TPrinterDC::NewPage() {
  EndPage();
  int r = StartPage();
  PageChange();
  return r;
}

// Called by GDI while printing. PeekMessageA does not wait, so the job goes on once the queue is
// empty. The dialog gets each message first, for its keyboard handling, and a zero result stops
// the job.
BOOL ThePrintAbortProc(HDC, int) {
  MSG msg;
  while (!TPrinterDC::bAbort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TPrintAbortDlg* dlg = TPrinterDC::PrintAbortDlg;
    if (dlg && dlg->hWnd && IsDialogMessageA(dlg->hWnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return !TPrinterDC::bAbort;
}

// --- TLinePrinterDC -----------------------------------------------------------------

void TLinePrinterDC::LineInit() {
  TEXTMETRICA tm{};
  TextMetrics(tm);
  LineInit(tm.tmHeight + tm.tmExternalLeading);
}

void TLinePrinterDC::LineInit(int fontHeight) {
  iLineHeight = fontHeight ? fontHeight : 15;
  int v = ViewportExt().y * iLineHeight;
  // Converts the page height from device pixels to logical units and divides by the line height.
  // With equal extents, 3300 pixels and 50 per line give 66 lines. A zero divisor gives 50 lines
  // instead.
  iLinesPerPage = v ? WindowExt().y * GetCaps(VERTRES) / v : 50;
  iLine = 0;
}

int TLinePrinterDC::OutLine(char* text, int count) {
  // A form feed at the start turns the page, and the rest of that text is not printed.
  if (text && text[0] == 0x0C) return NewPage();
  // The page turns when the next line arrives, not when the last one fits, so a text that just
  // fills a page adds no blank one.
  if (iLine >= iLinesPerPage) NewPage();
  TextOutA(0, iLineHeight * iLine, text, count);
  ++iLine;
  return Error();
}

int TLinePrinterDC::NewPage() {
  iLine = 0;
  return TPrinterDC::NewPage();
}
