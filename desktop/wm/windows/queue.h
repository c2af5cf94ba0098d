// Per-thread message queues (inside the layer). Posting and sending work
// from any thread; everything else of a queue belongs to its thread.
#pragma once
#include "desktop/kernel/wintypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo::ui {

// A message sent from another thread, waiting for its result.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<struct Queue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  DWORD interval;
  TIMERPROC proc;
  uint64_t due;
};

struct Queue {
  Queue();
  ~Queue();

  DWORD threadId;
  int wakeFd;  // eventfd, written whenever something arrives from outside

  // Guarded by mutex: filled by other threads.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPending = false;
  int quitCode = 0;

  // The queue's own thread only.
  std::vector<Timer> timers;

  void wake();
  void drainWake();
  // QS_* bits of what is waiting now.
  DWORD status();
  // Earliest timer due time, or UINT64_MAX.
  uint64_t nextTimerDue() const;
};

inline bool isMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> currentQueue();
// The queue of a thread that has one, or null.
std::shared_ptr<Queue> queueOfThread(DWORD threadId);
// Wakes every queue (the fake clock moved).
void wakeAllQueues();

// Runs the sent messages waiting for the calling thread.
void runSentMessages(Queue& q);

// Puts an input message into a thread's queue (the presenter).
void postInput(DWORD threadId, const MSG& msg);

}  // namespace kivo::ui
