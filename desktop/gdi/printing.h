// Printing on our one device, a PDF file: a printer device context draws
// each page into a memory surface at 96 dpi (A4), and the document is
// written as a PDF of raster pages when it ends. The print dialog offers
// that device and asks for the file; its settings travel in the movable
// DEVMODE and DEVNAMES blocks.
#pragma once
#include "desktop/kernel/wintypes.h"

#pragma pack(push, 1)
struct DEVMODEA {
  char dmDeviceName[32];
  WORD dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra;
  DWORD dmFields;
  short dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource,
      dmPrintQuality, dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
  char dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmDisplayFlags, dmDisplayFrequency;
  DWORD dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 148, "the block callers allocate");

struct DEVNAMES {
  WORD wDriverOffset, wDeviceOffset, wOutputOffset, wDefault;
};
#define DN_DEFAULTPRN 0x0001

#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_COPIES 0x00000100
#define DMORIENT_PORTRAIT 1
#define DMPAPER_A4 9

typedef LONG_PTR (*LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPPRINTHOOKPROC lpfnSetupHook;
  const char* lpPrintTemplateName;
  const char* lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
typedef PRINTDLGA PRINTDLG;

#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_PRINTTOFILE 0x00000020
#define PD_PRINTSETUP 0x00000040
#define PD_RETURNDC 0x00000100
#define PD_RETURNIC 0x00000200
#define PD_RETURNDEFAULT 0x00000400
#define PD_SHOWHELP 0x00000800
#define PD_ENABLEPRINTHOOK 0x00001000

// Item ids of the print dialog.
#define IDC_PRINT_DEVICE 1201
#define IDC_PRINT_OUTPUT 1202

struct DOCINFOA {
  int cbSize;
  const char* lpszDocName;
  const char* lpszOutput;  // the PDF file; the DC's own when null
  const char* lpszDatatype;
  DWORD fwType;
};

typedef BOOL (*ABORTPROC)(HDC, int);

#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)

#define HORZSIZE 4
#define VERTSIZE 6
#define TECHNOLOGY 2
#define DT_RASPRINTER 2
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111

// The device's names: the driver, the device and the output the print
// dialog offers when nothing else is known.
#define PDF_DRIVER "PDF"
#define PDF_DEVICE "PDF file"

BOOL PrintDlgA(PRINTDLGA* pd);

int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);

namespace kivo::ui {
// The GDI's ways into printing (gdi.cpp): a printer DC for the PDF device
// (null for other drivers), its capabilities, and its end.
HDC createPrinterDC(const char* driver, const char* device, const char* output, bool infoOnly);
bool printerCaps(HDC dc, int index, int* value);
void forgetPrinterDC(HDC dc);
}  // namespace kivo::ui
