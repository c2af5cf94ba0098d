// Text edits bound to a text buffer of the application, with an optional
// set of the characters that may be typed, and their multi-line form.
#pragma once
#include "ruvo/control.h"

class TEdit : public TControl {
 public:
  char* pszBuffer;
  int nMaxLen;
  const char* pszLegal;

  // Up and Down step a spin edit only together with Alt.
  static int bSpinAltOnly;

  TEdit(TWin* parent, int id, long style);
  static TControl* New(TWin* dialog, int id) { return new TEdit(dialog, id, WS_BORDER | ES_AUTOHSCROLL); }

  int Key(TMsg& msg) override;
  int IntoFocus(TWin*) override;
  int Paint() override;
  void SetDataLink(void* data, int maxLen) override { SetDataLink(static_cast<char*>(data), maxLen); }
  int GetData() override;
  void SetData() override;
  int NotifyCtrl(int id, UINT code) override;
  // Every EN_CHANGE.
  virtual void Changed() {}

  void SetDataLink(char* buffer, int maxLen);
  void SetLegalChars(const char* legal) { pszLegal = legal; }
  const char* GetLegalChars() const { return pszLegal; }
  int CanUndo() { return int(SendMsg(EM_CANUNDO, 0, LPARAM(0))); }
  int Undo() { return int(SendMsg(EM_UNDO, 0, LPARAM(0))); }
  int ClearUndo() { return int(SendMsg(EM_EMPTYUNDOBUFFER, 0, LPARAM(0))); }
  int Modified() { return int(SendMsg(EM_GETMODIFY, 0, LPARAM(0))); }
  int Modified(int on) { return int(SendMsg(EM_SETMODIFY, WPARAM(on), LPARAM(0))); }
  void GetRect(TRect& r) { SendMsg(EM_GETRECT, 0, &r); }
  void SetSel(int start, int end) { SendMsg(EM_SETSEL, WPARAM(start), LPARAM(end)); }
  // 1 when something is selected.
  int GetSel(int& start, int& end);
  int SetReadOnly(int on) { return int(SendMsg(EM_SETREADONLY, WPARAM(on), LPARAM(0))); }
  char GetPassWordChar() { return char(SendMsg(EM_GETPASSWORDCHAR, 0, LPARAM(0))); }
  void SetPassWordChar(char c) { SendMsg(EM_SETPASSWORDCHAR, WPARAM((unsigned char)c), LPARAM(0)); }
  void ReplaceSel(const char* text) { SendMsg(EM_REPLACESEL, 0, text); }
  void SetMaxLen(int maxLen) { SendMsg(EM_LIMITTEXT, WPARAM(maxLen), LPARAM(0)); }
  int GetFirstVisible() { return int(SendMsg(EM_GETFIRSTVISIBLELINE, 0, LPARAM(0))); }
  void Cut() { SendMsg(WM_CUT, 0, LPARAM(0)); }
  void Copy() { SendMsg(WM_COPY, 0, LPARAM(0)); }
  void Clear() { SendMsg(WM_CLEAR, 0, LPARAM(0)); }
  // Pastes and leaves the pasted text selected; emptyClipboard empties the
  // clipboard afterwards.
  void Paste(int emptyClipboard);

 protected:
  void Paint3D();
};

class TMultiEdit : public TEdit {
 public:
  TMultiEdit(TWin* parent, int id, long style) : TEdit(parent, id, style) {}
  static TControl* New(TWin* dialog, int id) {
    return new TMultiEdit(dialog, id, WS_BORDER | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_MULTILINE);
  }

  // No selection on focus.
  int IntoFocus(TWin*) override { return 0; }

  int NumLines() { return int(SendMsg(EM_GETLINECOUNT, 0, LPARAM(0))); }
  // The line's text, not terminated (as EM_GETLINE gives it); size is at
  // least 2.
  int GetLine(int line, char* buffer, int size);
  int LineFromChar(int pos) { return int(SendMsg(EM_LINEFROMCHAR, WPARAM(pos), LPARAM(0))); }
  int LinePos(int line) { return int(SendMsg(EM_LINEINDEX, WPARAM(line), LPARAM(0))); }
  int LineLenFromPos(int pos) { return int(SendMsg(EM_LINELENGTH, WPARAM(pos), LPARAM(0))); }
  int LineLen(int line) { return LineLenFromPos(LinePos(line)); }
  void LineScroll(int chars, int lines) { SendMsg(EM_LINESCROLL, WPARAM(chars), LPARAM(lines)); }
  void SetRect(TRect& r, int redraw) { SendMsg(redraw ? EM_SETRECT : EM_SETRECTNP, 0, &r); }
  int Format(int on) { return int(SendMsg(EM_FMTLINES, WPARAM(on), LPARAM(0))); }
  void SetTabStops(int* stops, int count) { SendMsg(EM_SETTABSTOPS, WPARAM(count), stops); }
};
