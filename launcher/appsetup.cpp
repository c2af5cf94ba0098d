/*
 * Keeps the application fonts in the shared appFonts, switches on library features for the set-up
 * object, and expands a variable at the start of a path. CreateAppFonts fills a LOGFONTA, has
 * Resolve swap in a face that exists, and builds the fonts from it. The set-up object's destructor
 * deletes them, so pointers taken from appFonts must not outlive it.
 */
#include "launcher/appsetup.h"

#include <cstdlib>
#include <cstring>

#include "ruvo/app.h"
#include "ruvo/spin.h"

AppFonts appFonts;

int TAppFont::FindFont(const LOGFONTA* found, const TEXTMETRICA*, DWORD, LPARAM target) {
  std::memcpy(reinterpret_cast<LOGFONTA*>(target), found, sizeof(LOGFONTA));
  return 0;
}

int TAppFont::Resolve(HDC dc, LOGFONTA& lf) {
  // Zeroed, so a face name still empty after the enumeration means the callback never ran.
  LOGFONTA found{};
  EnumFontFamiliesA(dc, lf.lfFaceName, FindFont, LPARAM(&found));
  if (!found.lfFaceName[0]) {
    int family = lf.lfPitchAndFamily & 0xF0;
    const char* generic = family == FF_ROMAN ? "serif" : family == FF_MODERN ? "monospace" : "sans-serif";
    EnumFontFamiliesA(dc, generic, FindFont, LPARAM(&found));
  }
  if (!found.lfFaceName[0]) return 0;
  // Only the name changes: height, weight and quality stay as the caller asked.
  std::memcpy(lf.lfFaceName, found.lfFaceName, sizeof lf.lfFaceName);
  return 1;
}

void DeleteAppFonts() {
  delete appFonts.system;
  delete appFonts.normal;
  delete appFonts.bold;
  // app merely aliases normal or bold, so it is cleared but not deleted. The nulls let this run
  // again from the destructor.
  appFonts.system = appFonts.normal = appFonts.bold = appFonts.app = nullptr;
}

void CreateAppFonts(TDC& dc, int flags, LOGFONTA& lf) {
  // A second splash (the logo window) makes them anew.
  DeleteAppFonts();
  if (flags & 0x800) appFonts.system = new TFont(SYSTEM_FONT);
  std::memset(&lf, 0, sizeof lf);
  // The face was a bitmap font whose smallest size, 13 pixels, is what a
  // height of 8 got; the pinned outline face is asked for that size, on a
  // screen of higher resolution for as many pixels more.
  lf.lfHeight = (13 * GetDeviceCaps(dc.hDC, LOGPIXELSY) + 48) / 96;
  lf.lfOutPrecision = 1;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  TAppFont::Resolve(dc.hDC, lf);
  TEXTMETRICA tm{};
  if (flags & 0x400) {
    lf.lfWeight = 400;
    appFonts.normal = new TFont(&lf);
    // TextMetrics measures the font selected in dc, so the selection comes first.
    dc.Select(appFonts.normal);
    dc.TextMetrics(tm);
    appFonts.normalCharWidth = appFonts.charWidth = tm.tmAveCharWidth;
    appFonts.normalCharHeight = appFonts.charHeight = tm.tmHeight;
    appFonts.app = appFonts.normal;
  }
  if (flags & 0x200) {
    lf.lfWeight = 700;
    appFonts.bold = new TFont(&lf);
    dc.Select(appFonts.bold);
    dc.TextMetrics(tm);
    appFonts.boldCharWidth = tm.tmAveCharWidth;
    appFonts.boldCharHeight = tm.tmHeight;
    TSystem* system = TSystem::GetSystem();
    // With flags 0x600, bold becomes the application font unless bLargeFonts is set; then normal
    // stays.
    if (!appFonts.app || !system || !system->bLargeFonts) {
      appFonts.app = appFonts.bold;
      appFonts.charWidth = appFonts.boldCharWidth;
      appFonts.charHeight = appFonts.boldCharHeight;
    }
  }
  lf.lfWeight = 400;
}

TAppSetup::TAppSetup(int flags) {
  if ((flags & kLook3D) && TApp::TheApp) TApp::TheApp->b3DLook = 1;
  if (flags & kSpinButton) TSpinBut::Register();
  if (flags & kHelpFilter) InstallHelpHook();
}

TAppSetup::~TAppSetup() {
  if (helpHook) UnhookWindowsHookEx(helpHook);
  helpHook = nullptr;
  DeleteAppFonts();
}

std::optional<std::string> ExpandEnvPath(const char* text) {
  if (!text || text[0] != '%') return std::nullopt;
  const char* close = std::strchr(text + 1, '%');
  if (!close || close == text + 1) return std::nullopt;
  std::string name(text + 1, close);
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // With HOME=/home/u, "%HOME%\docs" becomes "/home/u/docs"; backslashes within the value are
  // turned too.
  std::string out = std::string(value) + (close + 1);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}
