// Stands in for a web browser in the launcher's X tests: each start shows
// one page window of its own process, titled as the system's pages are
// (the library view, a help page or a document), and ends when the window
// is closed or the display goes. Every start appends its URL as a line to
// $KIVO_BROWSER_LOG.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "launcher/tests/standin/pagetitle.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string url = argv[1];
  // Pages of two systems on one library folder have the same titles.
  const std::string title = StandinTitle(url) + " - Stand-in";

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 3;
  ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 400, 300, 0, 0, 0x3366AA);
  Atom deleteAtom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, w, &deleteAtom, 1);
  XStoreName(dpy, w, title.c_str());
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  long pid = long(getpid());
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  // Logged once the window is asked for: a test that reads the line finds
  // the window on its way.
  if (const char* log = std::getenv("KIVO_BROWSER_LOG")) std::ofstream(log, std::ios::app) << url << '\n';
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);  // a lost display ends the program
    if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == deleteAtom) break;
  }
  XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
  return 0;
}
