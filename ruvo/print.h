// Printing: the print and printer-setup dialogs, printer device contexts
// with their abort dialog, and line-by-line printing with page breaks.
// The one device is a PDF file (desktop/gdi/printing.h).
#pragma once
#include "desktop/gdi/printing.h"
#include "ruvo/dc.h"
#include "ruvo/dialog.h"

class TPrinterDC;

class TPrintDlg : public TModalDlg {
  // Lets the TPrinterDC constructor reach the private GetHDC.
  friend class TPrinterDC;

 public:
  // Owns the context and both memory blocks that PrintDlgA returns, which is why copying is ruled
  // out: two objects would free them twice.
  PRINTDLG pd;

  explicit TPrintDlg(TWin* parent);
  ~TPrintDlg() override;
  TPrintDlg(const TPrintDlg&) = delete;
  TPrintDlg& operator=(const TPrintDlg&) = delete;

  int Create() override;
  // PrintDlgA has closed its own dialog by the time Create returns, so no window is left to
  // destroy.
  void Destroy() override {}
  int Command(int, UINT) override { return 0; }

 private:
  HDC GetHDC() const { return pd.hDC; }
};

class TPrintSetupDlg : public TModalDlg {
 public:
  // These four pointers refer to the caller's storage, read before the dialog and written after it
  // is confirmed. They must stay valid through Create, and each may be null.
  char* pszDriver;
  char* pszDevice;
  char* pszOutput;
  int* pbDefault;
  HGLOBAL hDevMode;
  // Non-null just while hDevMode is locked.
  DEVMODEA* pDevMode;
  int iOutputSize;

  // The driver and device buffers hold 32 bytes, the output buffer
  // outputSize bytes.
  TPrintSetupDlg(TWin* parent, char* driver, char* device, char* output, int* isDefault, int outputSize = 260);
  ~TPrintSetupDlg() override { ClearDevMode(); }
  TPrintSetupDlg(const TPrintSetupDlg&) = delete;
  TPrintSetupDlg& operator=(const TPrintSetupDlg&) = delete;

  DEVMODEA* SetDevMode(WORD driverExtra);
  DEVMODEA* GetDevMode();
  void ClearDevMode();
  int Create() override;
  void Destroy() override {}
};

class TPrintAbortDlg : public TModelessDlg {
 public:
  // Disabled by the constructor and enabled again by Destroy, so a dialog that is not destroyed
  // leaves its owner unusable. May be null.
  TWin* pOwner;
  TPrinterDC* pPrinterDC;

  TPrintAbortDlg(TWin* owner, const char* resource);
  void Destroy() override;
  int Command(int id, UINT code) override;
};

class TPrinterDC : public TCrtDC {
 public:
  // 1 when the constructor obtained the context itself, 0 when it belongs to a TPrintDlg; the
  // destructor goes by this.
  int bOwnDC;

  // Shared by all printer contexts, because the abort procedure receives no object to work on.
  static TPrintAbortDlg* PrintAbortDlg;
  static int bAbort;

  TPrinterDC(const char* driver = nullptr, const char* device = nullptr);
  explicit TPrinterDC(TPrintDlg& dialog);
  ~TPrinterDC() override;
  TPrinterDC(const TPrinterDC&) = default;
  TPrinterDC& operator=(const TPrinterDC&) = default;

  // Hook that NewPage calls once the next page has been started.
  virtual void PageChange() {}

  int RunAbortDlg(TWin* owner, TPrintAbortDlg* dialog = nullptr);
  int StartDocA(const char* name);
  int StartPage() { return ::StartPage(hDC); }
  int EndPage() { return ::EndPage(hDC); }
  int EndDoc() { return ::EndDoc(hDC); }
  int AbortDoc() { return ::AbortDoc(hDC); }
  int NewPage();
  // The last call of a job: drops the document if the user cancelled, and otherwise completes it.
  int EndAll() { return bAbort ? AbortDoc() : EndDoc(); }
  int Aborted() const { return bAbort; }
  TPrintAbortDlg* GetAbortDlg() const { return PrintAbortDlg; }
};

class TLinePrinterDC : public TPrinterDC {
 public:
  int iLinesPerPage;
  int iLineHeight;
  // Zero-based number of the next line on the page; its top is iLineHeight times this value.
  int iLine;

  TLinePrinterDC(const char* driver = nullptr, const char* device = nullptr) : TPrinterDC(driver, device) { LineInit(); }
  explicit TLinePrinterDC(TPrintDlg& dialog) : TPrinterDC(dialog) { LineInit(); }

  void LineInit();
  int OutLine(char* text, int count);
  // Hides the base method rather than overriding it: a call through a TPrinterDC reference turns
  // the page without resetting iLine.
  int NewPage();

 protected:
  // The layout for a font of that height (tmHeight + tmExternalLeading).
  void LineInit(int fontHeight);
};

BOOL ThePrintAbortProc(HDC dc, int code);
