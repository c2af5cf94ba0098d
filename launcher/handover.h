// The receiving end of the single instance: the lock's socket, watched by
// every message loop of the window thread (modal ones too, so that a second
// start is answered while a dialog is open). A hand-over that arrives whole
// becomes WM_COPYDATA to the main window; anything else is dropped and
// logged.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "ruvo/app.h"

class THandoverWatch final : public THandle {
 public:
  // Takes over the lock; hands what arrives to the application's main window.
  explicit THandoverWatch(std::unique_ptr<kivo::platform::InstanceLock> lock);
  ~THandoverWatch();
  // Starts watching the socket from the calling (window) thread's loops.
  bool Start();
  void Signaled(DWORD) override;
  // The connections being read (at most kMaxPending; a new one pushes out
  // the oldest).
  int Pending() const { return int(pending.size()); }
  static constexpr int kMaxPending = 8;

 private:
  class TConnection;
  void Done(TConnection* connection);
  std::unique_ptr<kivo::platform::InstanceLock> lock;
  std::vector<TConnection*> pending;
};

// The command line as a second start hands it over: each word ends in a NUL.
std::string HandoverData(int argc, char** argv);
