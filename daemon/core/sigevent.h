// The daemon's five events. Each is a process-wide named event ("TERM4711"):
// TERM, RECONF and SCANFS are set from signals (see platform/signals.h),
// UPDREADY and FILESYS only inside the process. Setting any event also wakes
// the main loop through one eventfd that it keeps in its poll set.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kivo::daemon {

class Event {
 public:
  explicit Event(bool manualReset) : manual_(manualReset) {}
  void set();
  void reset();
  // Releases the threads waiting now and leaves the event unset.
  void pulse();
  // True when the event was set within the time (an automatic event is reset).
  bool wait(std::chrono::milliseconds timeout);
  // Zero-wait check; consumes an automatic event.
  bool test() { return wait(std::chrono::milliseconds(0)); }
  // Whether the event is set, without consuming it.
  bool isSet();
  // The threads in a timed wait on the event now.
  int waiting();

 private:
  bool manual_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
  uint64_t pulses_ = 0;
  int waiting_ = 0;
};

// The descriptor that becomes readable when any named event is set or pulsed.
int eventWakeFd();
// Makes the wake descriptor readable (an ended session thread, say).
void wakeMainLoop();
// Empties the wake descriptor after the main loop woke.
void drainEventWake();

// Process-wide named events: creating one that exists returns the existing
// one (its state kept); opening one that does not exist gives null.
std::shared_ptr<Event> createNamedEvent(const std::string& name, bool manualReset);
std::shared_ptr<Event> openNamedEvent(const std::string& name);

// "TERM" -> "TERM<pid>".
std::string eventName(const std::string& word);

struct SigEvent {
  int port = 0;
  int handles = 0;
  std::shared_ptr<Event> term, reconf, scanfs, updready, filesys;
};

// Creates (or, with RECONFIGURING in flags, opens) the five events; null when
// any of them fails.
std::unique_ptr<SigEvent> NewSigEvent(unsigned flags, int port);
bool createSigEvent(const std::string& word, bool manualReset, std::shared_ptr<Event>& slot, SigEvent& rec);
bool openSigEvent(const std::string& word, std::shared_ptr<Event>& slot, SigEvent& rec);

}  // namespace kivo::daemon
