#include "launcher/barwin.h"

TBarWin::~TBarWin() {}

int TBarWin::Mouse(UINT message, TPoint p, UINT keys) {
  if (message == WM_LBUTTONDBLCLK) return 1;
  return TToolBar::Mouse(message, p, keys);
}
