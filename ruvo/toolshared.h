// What the tool bar, its tools and their tips share inside the library.
#pragma once
#include "ruvo/app.h"
#include "ruvo/prompt.h"

namespace toolshared {

inline TPromptWin* AppPrompt() { return TApp::TheApp ? TApp::TheApp->pCurPromptWin : nullptr; }
inline HINSTANCE AppInstance() { return TApp::TheApp ? TApp::TheApp->hInst : nullptr; }

// The prompt line shows text; "" clears it.
inline void PromptText(const char* text) {
  if (TPromptWin* p = AppPrompt()) p->Prompt(text, 1);
}

inline bool NewShell() { return TSystem::GetSystem() && TSystem::GetSystem()->bNewShell; }
inline int LargeFonts() { return TSystem::GetSystem() && TSystem::GetSystem()->bLargeFonts ? 1 : 0; }

// An 8 x 8 checkerboard: the grey of a moving bar's frame and of an on
// button.
inline HBITMAP Checkerboard() {
  static const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  return CreateBitmap(8, 8, 1, 1, rows);
}

}  // namespace toolshared
