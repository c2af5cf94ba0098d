// Kernel objects and waits. Every waitable object is a descriptor that
// poll can watch: events and the mutex keep an eventfd that is readable
// while they are signalled; wrapped descriptors are watched as they are.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/kernel/kernel.h"
#include "desktop/presenter.h"
#include "desktop/wm/windows/queue.h"

namespace kivo::ui {
namespace {

enum class Kind { Event, Mutex, Descriptor };

struct Object {
  Kind kind;
  int fd = -1;
  bool ownsFd = true;
  bool manualReset = false;
  // Mutex state.
  std::mutex m;
  DWORD owner = 0;
  int count = 0;
  bool abandoned = false;

  ~Object() {
    if (fd >= 0 && ownsFd) close(fd);
  }
};

std::mutex tableMutex;
std::map<uintptr_t, std::shared_ptr<Object>> objects;
uintptr_t nextObject = 0x1000;

HANDLE addObject(std::shared_ptr<Object> o) {
  std::lock_guard<std::mutex> lock(tableMutex);
  uintptr_t id = nextObject;
  nextObject += 4;
  objects[id] = std::move(o);
  return HANDLE(id);
}

std::shared_ptr<Object> lookup(HANDLE h) {
  std::lock_guard<std::mutex> lock(tableMutex);
  auto it = objects.find(uintptr_t(h));
  return it == objects.end() ? nullptr : it->second;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void signalFd(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

void drainFd(int fd) {
  uint64_t v;
  (void)!read(fd, &v, sizeof v);
}

// Mutexes the calling thread owns: released as abandoned when it ends.
struct OwnedMutexes {
  std::vector<std::weak_ptr<Object>> list;
  ~OwnedMutexes() {
    DWORD me = GetCurrentThreadId();
    for (auto& w : list)
      if (auto o = w.lock()) {
        std::lock_guard<std::mutex> lock(o->m);
        if (o->owner == me) {
          o->owner = 0;
          o->count = 0;
          o->abandoned = true;
          signalFd(o->fd);
        }
      }
  }
};
thread_local OwnedMutexes ownedMutexes;

enum class Take { No, Yes, Abandoned };

Take tryTake(Object& o) {
  switch (o.kind) {
    case Kind::Descriptor:
      return readable(o.fd) ? Take::Yes : Take::No;
    case Kind::Event:
      if (o.manualReset) return readable(o.fd) ? Take::Yes : Take::No;
      {
        uint64_t v;
        return read(o.fd, &v, sizeof v) == sizeof v ? Take::Yes : Take::No;
      }
    case Kind::Mutex: {
      std::lock_guard<std::mutex> lock(o.m);
      DWORD me = GetCurrentThreadId();
      if (o.owner == me) {
        o.count++;
        return Take::Yes;
      }
      if (o.owner != 0) return Take::No;
      o.owner = me;
      o.count = 1;
      drainFd(o.fd);
      bool wasAbandoned = o.abandoned;
      o.abandoned = false;
      return wasAbandoned ? Take::Abandoned : Take::Yes;
    }
  }
  return Take::No;
}

struct Watch {
  HANDLE handle;
  std::shared_ptr<Object> object;
  std::function<void()> callback;
  bool running = false;
};
thread_local std::vector<std::shared_ptr<Watch>> watches;

// Runs the callbacks of the watches that are signalled.
void serveWatches() {
  for (std::shared_ptr<Watch> w : std::vector<std::shared_ptr<Watch>>(watches)) {
    if (w->running || std::find(watches.begin(), watches.end(), w) == watches.end() || !readable(w->object->fd))
      continue;
    w->running = true;
    w->callback();
    w->running = false;
  }
}

// One wait for all three calls. The queue, when given, counts as the
// object after the last handle; a wait with the queue serves the thread's
// watches as well.
DWORD waitFor(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, Queue* queue, DWORD wakeMask) {
  if (count > DWORD(queue ? MAXIMUM_WAIT_OBJECTS - 1 : MAXIMUM_WAIT_OBJECTS) || (count && !handles) ||
      (waitAll && count > 0)) {
    // Waiting for all objects at once is not offered; nothing asks for it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Object>> objs;
  for (DWORD i = 0; i < count; ++i) {
    auto o = lookup(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs.push_back(std::move(o));
  }
  Clock& clk = currentClock();
  uint64_t start = clk.nowMs();
  for (;;) {
    if (queue) {
      queue->drainWake();
      pumpPresenter();  // display events become queued messages
      serveWatches();  // what a callback posts ends the wait below
    }
    for (DWORD i = 0; i < count; ++i) {
      Take t = tryTake(*objs[i]);
      if (t != Take::No && objs[i]->kind == Kind::Mutex && objs[i]->count == 1)
        ownedMutexes.list.push_back(objs[i]);
      if (t == Take::Yes) return WAIT_OBJECT_0 + i;
      if (t == Take::Abandoned) return WAIT_ABANDONED_0 + i;
    }
    if (queue && (queue->status() & wakeMask)) return WAIT_OBJECT_0 + count;
    uint64_t now = clk.nowMs();
    int timeout = -1;
    if (ms != INFINITE) {
      if (now - start >= ms) return WAIT_TIMEOUT;
      timeout = int(std::min<uint64_t>(ms - (now - start), 1u << 30));
    }
    if (queue) {
      uint64_t due = queue->nextTimerDue();
      if (due != UINT64_MAX) {
        int untilTimer = due <= now ? 0 : int(std::min<uint64_t>(due - now, 1u << 30));
        timeout = timeout < 0 ? untilTimer : std::min(timeout, untilTimer);
      }
    }
    // A fake clock moves without real time passing: its advance wakes every
    // queue, and a wait without a queue looks again every few milliseconds.
    if (clk.isFake() && timeout >= 0) timeout = queue ? -1 : 5;
    // Events the display has read already (a watch's callback may have
    // asked it something) would not wake the poll: they are pumped first.
    if (queue && presenterQueued()) timeout = 0;
    std::vector<pollfd> fds;
    for (auto& o : objs) fds.push_back({o->fd, POLLIN, 0});
    if (queue) fds.push_back({queue->wakeFd, POLLIN, 0});
    if (queue && presenterDescriptor() >= 0) fds.push_back({presenterDescriptor(), POLLIN, 0});
    if (queue)
      for (auto& w : watches)
        if (!w->running) fds.push_back({w->object->fd, POLLIN, 0});
    if (fds.empty() && timeout < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;  // nothing could ever end this wait
    }
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) return WAIT_FAILED;
  }
}

}  // namespace

HANDLE wrapDescriptor(int fd, bool owned) {
  if (fd < 0) return nullptr;
  auto o = std::make_shared<Object>();
  o->kind = Kind::Descriptor;
  o->fd = fd;
  o->ownsFd = owned;
  return addObject(std::move(o));
}

int handleDescriptor(HANDLE h) {
  auto o = lookup(h);
  return o ? o->fd : -1;
}

void addThreadWatch(HANDLE h, std::function<void()> callback) {
  auto o = lookup(h);
  if (!o || o->kind == Kind::Mutex) return;
  removeThreadWatch(h);
  watches.push_back(std::make_shared<Watch>(Watch{h, std::move(o), std::move(callback)}));
}

void removeThreadWatch(HANDLE h) {
  watches.erase(std::remove_if(watches.begin(), watches.end(), [&](const auto& w) { return w->handle == h; }),
                watches.end());
}

}  // namespace kivo::ui

using namespace kivo::ui;

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*) {
  int fd = eventfd(initialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  auto o = std::make_shared<Object>();
  o->kind = Kind::Event;
  o->fd = fd;
  o->manualReset = manualReset;
  return addObject(std::move(o));
}

BOOL SetEvent(HANDLE event) {
  auto o = lookup(event);
  if (!o || o->kind != Kind::Event) return FALSE;
  if (!readable(o->fd)) signalFd(o->fd);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto o = lookup(event);
  if (!o || o->kind != Kind::Event) return FALSE;
  drainFd(o->fd);
  return TRUE;
}

HANDLE CreateMutexA(void*, BOOL initialOwner, const char*) {
  int fd = eventfd(initialOwner ? 0 : 1, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  auto o = std::make_shared<Object>();
  o->kind = Kind::Mutex;
  o->fd = fd;
  if (initialOwner) {
    o->owner = GetCurrentThreadId();
    o->count = 1;
    ownedMutexes.list.push_back(o);
  }
  return addObject(std::move(o));
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto o = lookup(mutex);
  if (!o || o->kind != Kind::Mutex) return FALSE;
  std::lock_guard<std::mutex> lock(o->m);
  if (o->owner != GetCurrentThreadId()) return FALSE;
  if (--o->count == 0) {
    o->owner = 0;
    signalFd(o->fd);
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  std::lock_guard<std::mutex> lock(tableMutex);
  return objects.erase(uintptr_t(object)) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) { return waitFor(1, &object, FALSE, ms, nullptr, 0); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD ms) {
  return waitFor(count, objects, waitAll, ms, nullptr, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  auto q = currentQueue();
  return waitFor(count, objects, waitAll, ms, q.get(), wakeMask);
}
