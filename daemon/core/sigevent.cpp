/*
 * Implements events as a flag and a pulse counter under a mutex, with a condition variable for
 * waiting threads and one shared eventfd for the main loop. Setting or pulsing changes the state
 * under the mutex, releases it, then notifies the waiters and writes the eventfd. The process-wide
 * map keeps a reference to each named event, so an event and its state outlive the SigEvent that
 * created it. NewSigEvent relies on this when reconfiguring: it opens the existing five, which
 * must have been created earlier in the same process.
 */
#include "daemon/core/sigevent.h"

#include "daemon/core/flags.h"
#include "daemon/core/log.h"

#include <map>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kivo::daemon {

namespace {

std::mutex gNamesLock;
// A local static, so it exists on first use whatever the order of static initialisation. Callers
// hold gNamesLock while they use the map.
std::map<std::string, std::shared_ptr<Event>>& namedEvents() {
  static std::map<std::string, std::shared_ptr<Event>> events;
  return events;
}

}  // namespace

void wakeMainLoop() {
  uint64_t one = 1;
  ssize_t n = ::write(eventWakeFd(), &one, sizeof one);
  (void)n;  // a full counter already means "wake up"
}

int eventWakeFd() {
  static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void drainEventWake() {
  uint64_t value;
  // One read returns the whole count and zeroes it; the next fails because the descriptor is
  // non-blocking, which ends the loop. A blocking descriptor would hang the main loop here.
  while (::read(eventWakeFd(), &value, sizeof value) > 0) {
  }
}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  // An automatic event can satisfy one waiter only, as that one consumes the flag; waking more
  // would be wasted.
  if (manual_) cond_.notify_all();
  else cond_.notify_one();
  wakeMainLoop();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void Event::pulse() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waiters recognise a pulse by the changed count, since the flag is already clear when they
    // wake.
    ++pulses_;
    signalled_ = false;
  }
  cond_.notify_all();
  wakeMainLoop();
}

bool Event::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Taken under the lock, so only pulses after this point end the wait. A zero-time check looks at
  // the flag alone.
  uint64_t pulses = pulses_;
  // A zero-time check never sleeps: a timed wait whose time has already
  // passed still costs the timer slack (about 50 us) on every loop turn.
  bool ok = signalled_;
  if (timeout.count() > 0) {
    ++waiting_;
    ok = cond_.wait_for(lock, timeout, [&] { return signalled_ || pulses_ != pulses; });
    --waiting_;
  }
  // A thread released by a pulse finds the flag unset and consumes nothing.
  if (ok && signalled_ && !manual_) signalled_ = false;
  return ok;
}

bool Event::isSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

int Event::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

std::shared_ptr<Event> createNamedEvent(const std::string& name, bool manualReset) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  auto& slot = namedEvents()[name];
  // For an existing event manualReset is ignored; it keeps the kind it was created with.
  if (!slot) slot = std::make_shared<Event>(manualReset);
  return slot;
}

std::shared_ptr<Event> openNamedEvent(const std::string& name) {
  std::lock_guard<std::mutex> lock(gNamesLock);
  auto it = namedEvents().find(name);
  return it == namedEvents().end() ? nullptr : it->second;
}

std::string eventName(const std::string& word) { return word + std::to_string(getpid()); }

bool createSigEvent(const std::string& word, bool manualReset, std::shared_ptr<Event>& slot, SigEvent& rec) {
  slot = createNamedEvent(eventName(word), manualReset);
  if (!slot) return false;
  ++rec.handles;
  return true;
}

bool openSigEvent(const std::string& word, std::shared_ptr<Event>& slot, SigEvent& rec) {
  slot = openNamedEvent(eventName(word));
  if (!slot) return false;
  ++rec.handles;
  return true;
}

std::unique_ptr<SigEvent> NewSigEvent(unsigned flags, int port) {
  auto rec = std::make_unique<SigEvent>();
  rec->port = port;
  struct Row { const char* word; bool manual; std::shared_ptr<Event> SigEvent::*slot; };
  // UPDREADY alone is manual: once set it stays set for every waiter until it is reset.
  static const Row kRows[] = {{"TERM", false, &SigEvent::term},         {"RECONF", false, &SigEvent::reconf},
                              {"SCANFS", false, &SigEvent::scanfs},     {"UPDREADY", true, &SigEvent::updready},
                              {"FILESYS", false, &SigEvent::filesys}};
  for (const Row& row : kRows) {
    bool ok = (flags & RECONFIGURING) ? openSigEvent(row.word, (*rec).*row.slot, *rec)
                                      : createSigEvent(row.word, row.manual, (*rec).*row.slot, *rec);
    // Returning here destroys rec and drops its references; events already created stay in the
    // map.
    if (!ok) return nullptr;
  }
  return rec;
}

}  // namespace kivo::daemon
