// The clipboard: the CLIPBOARD selection, owned by our utility window, and
// another client's text asked for.
#include "desktop/drivers/xpresenter.h"

namespace kivo::ui::xdriver {

// Copied text stays in this process: a copy stores it in clipText_ and claims the selection for
// utility_, and each SelectionRequest the event handler passes on is answered from that string
// until SelectionClear empties it. A paste runs the other way: the owner is asked to write its
// text into a property on utility_, and the call waits for the notice that it has.
bool XPresenter::foreignClipboard() {
  if (!onWindowThread("GetClipboardData") || lost_) return false;
  XWin owner = XGetSelectionOwner(dpy_, clipboard_);
  return owner != None && owner != utility_;
}

bool XPresenter::setClipboardText(const std::string& text) {
  if (!onWindowThread("SetClipboardData") || lost_) return false;
  clipText_ = text;
  XSetSelectionOwner(dpy_, clipboard_, utility_, CurrentTime);
  XFlush(dpy_);
  return XGetSelectionOwner(dpy_, clipboard_) == utility_;
}

// Another client's text is asked for and waited on boundedly.
bool XPresenter::clipboardText(std::string* out) {
  if (!onWindowThread("GetClipboardData") || lost_) return false;
  XWin owner = XGetSelectionOwner(dpy_, clipboard_);
  // Our own text is returned directly: the loop below takes only SelectionNotify, so our own
  // SelectionRequest would sit unanswered until the deadline.
  if (owner == utility_) {
    *out = clipText_;
    return true;
  }
  if (owner == None) return false;
  Atom target = utf8_;
  XConvertSelection(dpy_, clipboard_, target, selection_, utility_, CurrentTime);
  XFlush(dpy_);
  // Real time: another program answers at its own pace, whatever clock
  // the program's timers read.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    XEvent ev;
    // Other events stay queued for the normal handler.
    if (XCheckTypedWindowEvent(dpy_, utility_, SelectionNotify, &ev)) {
      // None is a refusal: the first retries as STRING under the same deadline, the second gives
      // up.
      if (ev.xselection.property == None) {
        if (target != utf8_) return false;
        target = XA_STRING;  // an owner of Latin-1 text only
        XConvertSelection(dpy_, clipboard_, target, selection_, utility_, CurrentTime);
        XFlush(dpy_);
        continue;
      }
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, utility_, selection_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) != Success)
        return false;
      // Data that is not in 8-bit units yields empty text, yet still counts as success.
      out->assign(reinterpret_cast<char*>(data), format == 8 ? count : 0);
      XFree(data);
      if (target == XA_STRING) *out = utf8OfLatin1(*out);
      return true;
    }
    if (std::chrono::steady_clock::now() >= end || lost_) return false;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 50);
  }
}

void XPresenter::answerSelection(const XSelectionRequestEvent& rq) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = rq.display;
  reply.requestor = rq.requestor;
  reply.selection = rq.selection;
  reply.target = rq.target;
  reply.time = rq.time;
  // Older clients may name no property; the target's name then serves.
  reply.property = rq.property == None ? rq.target : rq.property;
  if (rq.selection != clipboard_) {
    reply.property = None;
  } else if (rq.target == targets_) {
    Atom offered[] = {targets_, utf8_, XA_STRING};
    XChangeProperty(dpy_, rq.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(offered), 3);
  } else if (rq.target == utf8_ || rq.target == XA_STRING) {
    // For STRING, é (C3 A9) goes out as the single byte E9, and € as '?'.
    std::string text = rq.target == utf8_ ? clipText_ : latin1Of(clipText_);
    XChangeProperty(dpy_, rq.requestor, reply.property, rq.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  } else {
    reply.property = None;
  }
  // Sent after the property is written, since the requestor reads it on this notice; refusals are
  // sent too, so it need not wait.
  XSendEvent(dpy_, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
}

}  // namespace kivo::ui::xdriver
