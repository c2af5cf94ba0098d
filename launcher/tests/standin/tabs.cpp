// Stands in for a tabbed web browser in the launcher's X tests, one
// browser per profile folder ($KIVO_STANDIN_PROFILE) as a real one is: the
// first start shows one window holding its URL as a tab; a later start
// hands its URL over to the running one, which opens it as a new active
// tab, and ends with 0. The window's title is the active tab's; its
// property _KIVO_STANDIN_TABS lists every tab's title, one a line.
//
// What the running one reads from $KIVO_STANDIN_PROFILE/singleton: a new
// tab's URL, or "show <n>", which makes tab n (from 0) the active one.
//
// Closed, the window goes with all its tabs and the browser ends, but it
// keeps its profile (the lock file) for a moment after: a start meanwhile
// finds the profile taken and nobody to hand over to, and ends with 21
// and nothing shown.
//
// Titles: as pagetitle.h gives them, each by the start that opens it.
// Every start appends its URL as a line to $KIVO_BROWSER_LOG.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/tests/standin/pagetitle.h"

namespace {

struct Browser {
  Display* dpy = nullptr;
  ::Window win = 0;
  Atom deleteAtom = 0;
  std::vector<std::string> tabs;
  size_t active = 0;

  void setText(const char* property, const std::string& text) {
    XChangeProperty(dpy, win, XInternAtom(dpy, property, False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  }
  void show() {
    const std::string title = tabs[active] + " - Stand-in";
    XStoreName(dpy, win, title.c_str());
    setText("_NET_WM_NAME", title);
    std::string all;
    for (const std::string& t : tabs) all += t + "\n";
    setText("_KIVO_STANDIN_TABS", all);
    XSync(dpy, False);
  }
  void take(const std::string& line) {
    if (line.rfind("show ", 0) == 0) {
      size_t n = std::strtoul(line.c_str() + 5, nullptr, 10);
      if (n < tabs.size()) active = n;
    } else if (!line.empty()) {
      tabs.push_back(StandinTitle(line));
      active = tabs.size() - 1;
    }
    show();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string url = argv[1];
  const char* profileVar = std::getenv("KIVO_STANDIN_PROFILE");
  if (!profileVar || !*profileVar) return 2;
  const std::string profile = profileVar;
  const std::string fifo = profile + "/singleton", lock = profile + "/SingletonLock";
  if (const char* log = std::getenv("KIVO_BROWSER_LOG")) std::ofstream(log, std::ios::app) << url << '\n';

  // A running browser takes the URL over, its page titled here.
  int to = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (to >= 0) {
    std::string line = "title:" + StandinTitle(url) + "\n";
    bool sent = write(to, line.data(), line.size()) == ssize_t(line.size());
    close(to);
    return sent ? 0 : 4;
  }
  int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (held < 0) {
    std::fprintf(stderr, "SingletonLock: File exists. Another browser is using the profile. Aborting\n");
    return 21;
  }
  close(held);
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return 3;
  int from = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // A writer of its own: the reads never see the end of the pipe.
  int keep = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);

  Browser b;
  b.dpy = XOpenDisplay(nullptr);
  if (!b.dpy || from < 0 || keep < 0) return 3;
  b.win = XCreateSimpleWindow(b.dpy, DefaultRootWindow(b.dpy), 0, 0, 500, 350, 0, 0, 0x336699);
  b.deleteAtom = XInternAtom(b.dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(b.dpy, b.win, &b.deleteAtom, 1);
  long pid = long(getpid());
  XChangeProperty(b.dpy, b.win, XInternAtom(b.dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  b.tabs.push_back(StandinTitle(url));
  b.show();
  XMapWindow(b.dpy, b.win);
  XSync(b.dpy, False);

  std::string pending;
  bool closing = false;
  while (!closing) {
    while (XPending(b.dpy)) {
      XEvent ev;
      XNextEvent(b.dpy, &ev);
      if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == b.deleteAtom) closing = true;
    }
    if (closing) break;
    pollfd fds[2] = {{ConnectionNumber(b.dpy), POLLIN, 0}, {from, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the display went
    if (fds[1].revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(from, buf, sizeof buf);
      if (n > 0) pending.append(buf, size_t(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        b.take(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
  }
  // The window and its tabs go; nothing is handed over any more, but the
  // profile stays taken while the browser ends.
  XDestroyWindow(b.dpy, b.win);
  XSync(b.dpy, False);
  unlink(fifo.c_str());
  close(from);
  close(keep);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  unlink(lock.c_str());
  XCloseDisplay(b.dpy);
  return 0;
}
