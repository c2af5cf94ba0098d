/*
 * Accepts connections on the lock's socket and reads each in pieces as its descriptor signals. A
 * whole hand-over is sent to the main window, whose result goes back as the answer. Finished,
 * dropped and pushed-out connections all leave through Done, which takes them off the list, ends
 * their watch and deletes them.
 */
#include "launcher/handover.h"

#include <algorithm>
#include <cstdio>

#include "desktop/kernel/kernel.h"
#include "desktop/shell.h"
#include "launcher/kivowin.h"

namespace {

void Log(const std::string& text) { std::fprintf(stderr, "kivomain: %s\n", text.c_str()); }

}  // namespace

class THandoverWatch::TConnection final : public THandle {
 public:
  // The base is built before the members, so the descriptor is read from h before h is moved away.
  TConnection(THandoverWatch* w, std::unique_ptr<kivo::platform::Handover> h)
      : THandle(kivo::ui::wrapDescriptor(h->descriptor(), false)), watch(w), handover(std::move(h)) {}
  ~TConnection() {
    if (hObject) CloseHandle(hObject);
  }
  void Signaled(DWORD) override {
    switch (handover->readSome()) {
      case kivo::platform::Handover::kMore: return;
      case kivo::platform::Handover::kDropped: Log(handover->why()); break;
      case kivo::platform::Handover::kDone: {
        const std::string& data = handover->data();
        COPYDATASTRUCT cds{handover->tag(), DWORD(data.size()), const_cast<char*>(data.data())};
        TApp* app = TApp::TheApp;
        HWND main = app && app->pMainWin ? app->pMainWin->hWnd : nullptr;
        // Sent, not posted: the bytes belong to handover, which Done deletes below, and the answer
        // needs the result. Without a main window the answer is 0.
        LRESULT result = main ? SendMessageA(main, WM_COPYDATA, 0, LPARAM(&cds)) : 0;
        handover->answer(int32_t(result));
        break;
      }
    }
    // Deletes this object, so nothing may use its members afterwards.
    watch->Done(this);
  }
  THandoverWatch* watch;
  std::unique_ptr<kivo::platform::Handover> handover;
};

THandoverWatch::THandoverWatch(std::unique_ptr<kivo::platform::InstanceLock> l)
    : THandle(kivo::ui::wrapDescriptor(l->descriptor(), false)), lock(std::move(l)) {}

THandoverWatch::~THandoverWatch() {
  for (TConnection* c : pending) {
    // The watch's callback holds a bare pointer to the connection, so it goes before the object
    // and its handle do.
    kivo::ui::removeThreadWatch(c->hObject);
    delete c;
  }
  if (hObject) {
    kivo::ui::removeThreadWatch(hObject);
    CloseHandle(hObject);
  }
}

bool THandoverWatch::Start() {
  if (!hObject) return false;
  kivo::ui::addThreadWatch(hObject, [this] { Signaled(0); });
  return true;
}

void THandoverWatch::Signaled(DWORD) {
  std::string why;
  while (auto handover = kivo::platform::Handover::accept(lock->descriptor(), &why)) {
    if (int(pending.size()) >= kMaxPending) {
      Log("too many hand-overs at once: the oldest was dropped");
      Done(pending.front());
    }
    auto* c = new TConnection(this, std::move(handover));
    if (!c->hObject) {
      delete c;
      continue;
    }
    kivo::ui::addThreadWatch(c->hObject, [c] { c->Signaled(0); });
    // Listed before the first read, since that read may already finish the connection and delete
    // it; c is not used after it.
    pending.push_back(c);
    // What has come with the connection is read at once.
    c->Signaled(0);
  }
  if (!why.empty()) Log(why);
}

void THandoverWatch::Done(TConnection* c) {
  pending.erase(std::remove(pending.begin(), pending.end(), c), pending.end());
  kivo::ui::removeThreadWatch(c->hObject);
  delete c;
}

std::string HandoverData(int argc, char** argv) {
  std::string data;
  for (int i = 0; i < argc; ++i) {
    // The words "kivomain" and "a.kvo" make 9 + 6 = 15 bytes; an empty word is a lone NUL and
    // keeps its place.
    data += argv[i];
    data += '\0';
  }
  return data;
}
