// Per-thread message queues: posting, sending across threads, timers and
// dispatch.
#include "desktop/wm/windows/queue.h"

#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "desktop/kernel/kernel.h"
#include "desktop/user.h"
#include "desktop/wm/windows/wm.h"

namespace kivo::ui {
namespace {

// Gives each thread that needs one a message queue and routes messages into it. The thread-local
// holder owns the queue, while this registry keeps weak references so that other threads can find
// it by id. Posted messages wait in the queue until nextMessage takes them; a message sent to
// another thread's window waits in that queue's sent list until its thread runs it and complete()
// hands the result back. Lists that other threads fill are guarded by the queue's mutex; timers
// have no lock and belong to the owning thread.
std::mutex registryMutex;
std::map<DWORD, std::weak_ptr<Queue>> registry;

// Holds the calling thread's queue; the queue goes when the thread ends.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    // The entry goes at once, although windows and waiting senders may still hold the queue
    // itself.
    registry.erase(queue->threadId);
  }
};
thread_local QueueHolder holder;

bool isKey(UINT m) { return m >= WM_KEYDOWN && m <= WM_SYSCHAR; }

void complete(SentMessage& sm, LRESULT result) {
  // A reference of its own keeps the sender's queue alive through the notification.
  auto sender = sm.sender;
  {
    std::lock_guard<std::mutex> lock(sender->mutex);
    sm.result = result;
    // Set under the sender's mutex, which SendMessageA holds while testing it; otherwise the
    // wakeup could fall between its test and its wait.
    sm.done = true;
  }
  sender->arrived.notify_all();
}

LRESULT deliverTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = findWindow(hwnd);
    // The window may have been destroyed since the message was queued; the answer is then 0.
    if (!w || w->thread != GetCurrentThreadId()) return 0;
    proc = w->proc;
  }
  // Called with no lock taken here, so the procedure may send messages and let other threads work.
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

}  // namespace

// Non-blocking, so drainWake returns at once when nothing was written.
Queue::Queue() : threadId(GetCurrentThreadId()), wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Queue::~Queue() {
  // A thread that ends leaves no sender waiting for good.
  for (auto& sm : sent) complete(*sm, 0);
  if (wakeFd >= 0) close(wakeFd);
}

// Signals in two ways: the descriptor for a wait that watches wakeFd, the condition variable for a
// thread blocked in SendMessageA.
void Queue::wake() {
  uint64_t one = 1;
  (void)!write(wakeFd, &one, sizeof one);
  arrived.notify_all();
}

// One read resets the eventfd counter to zero, so any number of wakes is taken at once.
void Queue::drainWake() {
  uint64_t v;
  (void)!read(wakeFd, &v, sizeof v);
}

DWORD Queue::status() {
  DWORD bits = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& m : posted)
      bits |= isMouseMessage(m.message) ? (m.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON)
                                       : isKey(m.message) ? QS_KEY : QS_POSTMESSAGE;
    if (!sent.empty()) bits |= QS_SENDMESSAGE;
    if (quitPending) bits |= QS_POSTMESSAGE;
  }
  // Timers are unguarded, so another thread asking for the status gets no timer or paint bits.
  if (threadId == GetCurrentThreadId()) {
    if (nextTimerDue() <= currentClock().nowMs()) bits |= QS_TIMER;
    if (paintCandidate(threadId)) bits |= QS_PAINT;
  }
  return bits;
}

uint64_t Queue::nextTimerDue() const {
  // With no timers this stays at the maximum, which no clock reading reaches in practice.
  uint64_t due = UINT64_MAX;
  for (auto& t : timers) due = std::min(due, t.due);
  return due;
}

std::shared_ptr<Queue> currentQueue() {
  if (!holder.queue) {
    holder.queue = std::make_shared<Queue>();
    std::lock_guard<std::mutex> lock(registryMutex);
    registry[holder.queue->threadId] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<Queue> queueOfThread(DWORD threadId) {
  // Makes the caller's own queue if needed; for another thread that has none the result is null.
  if (threadId == GetCurrentThreadId()) return currentQueue();
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry.find(threadId);
  return it == registry.end() ? nullptr : it->second.lock();
}

void wakeAllQueues() {
  std::vector<std::shared_ptr<Queue>> all;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& [id, w] : registry)
      if (auto q = w.lock()) all.push_back(q);
  }
  // Strong references were taken above, so the queues outlive the loop without registryMutex being
  // held.
  for (auto& q : all) q->wake();
}

namespace {
// Timers on the fake clock come due when it moves.
struct WakeOnClock {
  WakeOnClock() { setClockListener(&wakeAllQueues); }
} wakeOnClock;
}  // namespace

void runSentMessages(Queue& q) {
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.sent.empty()) return;
      sm = q.sent.front();
      q.sent.pop_front();
    }
    // Runs with q.mutex released, so the handler may post or send to this same queue. The loop
    // then picks up whatever arrived meanwhile.
    complete(*sm, deliverTo(sm->hwnd, sm->message, sm->wParam, sm->lParam));
  }
}

void postInput(DWORD threadId, const MSG& msg) {
  auto q = queueOfThread(threadId);
  // Input for a thread without a queue is dropped.
  if (!q) return;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->posted.push_back(msg);
  }
  q->wake();
}

}  // namespace kivo::ui

using namespace kivo::ui;

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto q = queueOfThread(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {}});
  }
  q->wake();
  return TRUE;
}

UINT RegisterWindowMessageA(const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex mutex;
  // Names differing only in case share one id, and entries are not removed. Ids follow the order
  // of registration: the first name gets 0xC000, the third 0xC002.
  static std::map<std::string, UINT, bool (*)(const std::string&, const std::string&)> names(
      [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  std::lock_guard<std::mutex> lock(mutex);
  auto it = names.find(name);
  if (it != names.end()) return it->second;
  if (names.size() >= 0x3FFF) return 0;  // the range is used up
  UINT id = UINT(0xC000 + names.size());
  names.emplace(name, id);
  return id;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = findWindow(hwnd);
    if (!w || w == desktop()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Keeps the queue alive after wmLock is released, so the two locks are not held together.
    q = w->queue;
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {}});
  }
  q->wake();
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    Window* w = findWindow(hwnd);
    if (!w || w == desktop()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Left null for the caller's own windows, which are called directly without passing through a
    // queue.
    if (w->thread != GetCurrentThreadId()) target = w->queue;
  }
  if (!target) return deliverTo(hwnd, message, wParam, lParam);

  // Another thread's window: the message runs there while this thread
  // waits, still serving what others send to it.
  auto me = currentQueue();
  // Shared by both threads, so it stays valid whichever lets go first.
  auto sm = std::make_shared<SentMessage>();
  *sm = SentMessage{hwnd, message, wParam, lParam, 0, false, me};
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    target->sent.push_back(sm);
  }
  target->wake();
  std::unique_lock<std::mutex> lock(me->mutex);
  while (!sm->done) {
    // Without this, two threads sending to each other would both wait forever.
    if (!me->sent.empty()) {
      // runSentMessages locks this same mutex, which is not recursive.
      lock.unlock();
      runSentMessages(*me);
      lock.lock();
      continue;
    }
    me->arrived.wait(lock);
  }
  return sm->result;
}

void PostQuitMessage(int code) {
  auto q = currentQueue();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    // A flag rather than a queued message: nextMessage reports it once no matching posted message
    // is left. A second call just replaces the code.
    q->quitPending = true;
    q->quitCode = code;
  }
  q->wake();
}

DWORD GetQueueStatus(UINT flags) { return currentQueue()->status() & flags; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // nextMessage puts the timer's callback in lParam; when there is one, it is called in place of
  // the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  // The scroll bar hook sees mouse messages first and may consume them.
  if (isMouseMessage(msg->message) && ownScrollBars().mouse && ownScrollBars().mouse(*msg)) return 0;
  return deliverTo(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(wmLock());
    if (!ownWindow(hwnd, "SetTimer")) return 0;
  }
  auto q = currentQueue();
  if (!hwnd) {
    // Thread timers get an id of their own.
    static UINT_PTR next = 0x7F00;
    id = ++next;
  }
  // An interval of 0 counts as 1 ms.
  uint64_t due = currentClock().nowMs() + std::max<UINT>(ms, 1);
  for (auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) {
      // Setting an existing timer again replaces it and restarts its interval.
      t = Timer{hwnd, id, ms, proc, due};
      // 0 means failure, so a window timer with id 0 is reported as 1, though it is stored and
      // matched as 0.
      return id ? id : 1;
    }
  q->timers.push_back(Timer{hwnd, id, ms, proc, due});
  q->wake();
  return id ? id : 1;
}

// Searches the calling thread's timers only. WM_TIMER is made from this list when a message is
// taken, so no tick of a removed timer is left queued.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = currentQueue();
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}
