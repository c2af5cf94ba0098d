// Kernel services of the desktop layer: clock, errors, thread-local slots,
// threads, modules and their resources, the command line, kernel objects
// (events, a mutex, wrapped descriptors) and waits over them.
#pragma once
#include "desktop/kernel/wintypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kivo::ui {

// The clock every time-out, timer and tick count reads. Tests install a
// fake one and move it forward by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t nowMs() = 0;
  virtual void sleepMs(DWORD ms) = 0;
  virtual bool isFake() const { return false; }
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(uint64_t start = 1000) : now_(start) {}
  uint64_t nowMs() override;
  // Sleeping on a fake clock moves it forward: nothing real waits.
  void sleepMs(DWORD ms) override { advance(ms); }
  bool isFake() const override { return true; }
  void advance(uint64_t ms);
 private:
  uint64_t now_;
};

// Installs a clock (null: the real monotonic clock). The caller keeps it
// alive while installed.
void setClock(Clock* clock);
// Called after the fake clock moved, so that whoever sleeps on it (the
// message queues) looks at the time again.
void setClockListener(void (*listener)());
Clock& currentClock();

// Wraps a descriptor as a waitable handle: signalled while it is readable
// (or hung up). The descriptor is closed with the handle when owned.
HANDLE wrapDescriptor(int fd, bool owned);
// The descriptor behind an event, a wrapped descriptor or a mutex; -1 else.
int handleDescriptor(HANDLE h);

// A handle (a wrapped descriptor or an event) that every message wait of
// the calling thread serves (GetMessage, MsgWaitForMultipleObjects: any
// loop, modal or not): while it is signalled, its callback runs there, as a
// message sent from another thread would; not again while it runs.
void addThreadWatch(HANDLE h, std::function<void()> callback);
void removeThreadWatch(HANDLE h);

// Module resources: the program and libraries register theirs, as the
// resource compiler of the original platform would have linked them in.
// A name or type below 0x10000 is an integer id.
bool addResource(HINSTANCE module, const char* type, const char* name, const void* data, size_t size);
void clearResources(HINSTANCE module);
bool removeResource(HINSTANCE module, const char* type, const char* name);

// Version facts GetVersionExA reports (tests that need another system look).
void setVersion(DWORD platformId, DWORD major, DWORD minor);
void resetVersion();

// Writes a line to the layer's log (standard error): refused calls and
// other faults of callers.
void logFault(const std::string& text);

}  // namespace kivo::ui

DWORD GetLastError();
void SetLastError(DWORD code);

DWORD GetTickCount();
void Sleep(DWORD ms);

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void* TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);

HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);

HMODULE GetModuleHandleA(const char* name);
HMODULE LoadLibraryA(const char* fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* name);
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);

const char* GetCommandLineA();
BOOL GetVersionExA(OSVERSIONINFOA* info);

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);
BOOL CloseHandle(HANDLE object);
DWORD WaitForSingleObject(HANDLE object, DWORD ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD ms);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD ms, DWORD wakeMask);
