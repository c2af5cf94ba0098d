/*
 * Provides a Win32-style kernel layer on Linux: time, last error, thread-local slots, modules with
 * their resources, the command line and version facts. Time calls go through one installed clock,
 * real or fake, so swapping it changes GetTickCount and Sleep together. Modules sit in one table
 * whose keys serve as handles; resources hang on its entries and are found by normalised type and
 * name, then loaded and measured through the handle found. The table's mutex is not recursive, so
 * the internal lookups expect it to be held already, and code holding it must not call an exported
 * function that locks it.
 */
#include "desktop/kernel/kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>


namespace kivo::ui {
namespace {

class RealClock : public Clock {
 public:
  uint64_t nowMs() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
  }
  void sleepMs(DWORD ms) override {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep writes the time left back into ts, so the loop
    // sleeps just the rest. 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0) {}
  }
};

RealClock realClock;
// Not null at any time: setClock puts the real clock in place of a null argument, so currentClock
// can dereference it unchecked.
std::atomic<Clock*> installedClock{&realClock};
// Shared by all FakeClock objects; it guards their now_.
std::mutex fakeMutex;

thread_local DWORD lastError = 0;

// Thread-local slots: the index is handed out process-wide, the values
// live in thread_local storage.
constexpr DWORD kTlsSlots = 128;
std::mutex tlsMutex;
bool tlsUsed[kTlsSlots];
thread_local void* tlsValues[kTlsSlots];

struct Version {
  DWORD platform = VER_PLATFORM_WIN32_NT, major = 5, minor = 1;
};
Version version;

// Modules: the handle is a number of ours.
struct Module {
  std::string path;
  void* dl = nullptr;  // null for modules we did not load
  // LoadLibraryA calls not yet matched by FreeLibrary. It stays 0 for a module known only through
  // GetModuleHandleA, and FreeLibrary refuses such a module.
  int loads = 0;
  struct Resource {
    std::string type, name;
    // LoadResource hands out a pointer into this string, so that pointer must not be kept across a
    // change to the module's resources.
    std::string data;
  };
  std::vector<Resource> resources;
};
std::mutex moduleMutex;
// Entries are added but not erased here, and a map does not move its elements, so a Module pointer
// and a handle stay good even after FreeLibrary.
std::map<uintptr_t, Module> modules;
uintptr_t nextModule = 0x10;

// Brings a name or type to one comparable form: id 6 becomes "#6" and "Main" becomes "MAIN". The
// null test must come first, because IS_INTRESOURCE also holds for null. The text "#6" and the id
// 6 give the same key.
std::string resourceKey(const char* p) {
  if (!p) return "";
  if (IS_INTRESOURCE(p)) return "#" + std::to_string(UINT_PTR(p));
  std::string s = p;
  for (auto& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts from the first ".so" on and then drops a leading "lib", so "libfoo.so.1", "foo.so" and
// "libfoo" all become "foo".
std::string withoutSuffix(std::string name) {
  auto dot = name.find(".so");
  if (dot != std::string::npos) name.erase(dot);
  if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  return name;
}

std::string selfExe() {
  char buf[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length. A failure
  // gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Finds or creates the entry for a path; the path is the module's identity, so one path keeps one
// handle. The caller holds moduleMutex.
HMODULE moduleFor(const std::string& path, void* dl) {
  for (auto& [id, m] : modules)
    if (m.path == path) {
      if (dl && !m.dl) m.dl = dl;
      return HMODULE(id);
    }
  uintptr_t id = nextModule++;
  modules[id] = Module{path, dl, 0, {}};
  return HMODULE(id);
}

// Resolves a handle with moduleMutex held. Null means the running program, which is entered on
// first use; an unknown handle gives null.
Module* moduleOf(HMODULE h) {
  if (!h) {
    static bool made = false;
    if (!made) {
      moduleFor(selfExe(), nullptr);
      made = true;
    }
    for (auto& [id, m] : modules)
      if (m.path == selfExe()) return &m;
    return nullptr;
  }
  auto it = modules.find(uintptr_t(h));
  return it == modules.end() ? nullptr : &it->second;
}

}  // namespace

namespace {
std::atomic<void (*)()> clockMoved{nullptr};
}  // namespace

uint64_t FakeClock::nowMs() {
  std::lock_guard<std::mutex> lock(fakeMutex);
  return now_;
}

void FakeClock::advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> lock(fakeMutex);
    now_ += ms;
  }
  // Called after fakeMutex is released, because a listener that reads the time would otherwise
  // block on the same mutex.
  if (auto moved = clockMoved.load()) moved();
}

void setClockListener(void (*listener)()) { clockMoved = listener; }

void setClock(Clock* c) { installedClock = c ? c : &realClock; }
Clock& currentClock() { return *installedClock.load(); }

void setVersion(DWORD platformId, DWORD major, DWORD minor) { version = Version{platformId, major, minor}; }
void resetVersion() { version = Version{}; }

void logFault(const std::string& text) { std::fprintf(stderr, "ui: %s\n", text.c_str()); }

// Copies the bytes by length, so data may contain NULs and the caller keeps its buffer. A second
// resource with the same type and name replaces the first at the same index, which keeps its HRSRC
// valid.
bool addResource(HINSTANCE module, const char* type, const char* name, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  Module* m = moduleOf(module);
  if (!m || !type || !name) return false;
  std::string t = resourceKey(type), n = resourceKey(name);
  std::string bytes(static_cast<const char*>(data), size);
  for (auto& r : m->resources)
    if (r.type == t && r.name == n) {
      r.data = bytes;
      return true;
    }
  m->resources.push_back({t, n, bytes});
  return true;
}

bool removeResource(HINSTANCE module, const char* type, const char* name) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  Module* m = moduleOf(module);
  if (!m || !type || !name) return false;
  std::string t = resourceKey(type), n = resourceKey(name);
  for (auto it = m->resources.begin(); it != m->resources.end(); ++it)
    if (it->type == t && it->name == n) {
      // Later resources move down by one, and an HRSRC is a position, so handles found earlier for
      // them no longer match.
      m->resources.erase(it);
      return true;
    }
  return false;
}

void clearResources(HINSTANCE module) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  if (Module* m = moduleOf(module)) m->resources.clear();
}

}  // namespace kivo::ui

using namespace kivo::ui;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// Truncated to 32 bits, so it wraps to 0 after 2^32 ms, about 49.7 days. Compare ticks by unsigned
// subtraction.
DWORD GetTickCount() { return DWORD(currentClock().nowMs()); }
void Sleep(DWORD ms) { currentClock().sleepMs(ms); }

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> lock(tlsMutex);
  for (DWORD i = 0; i < kTlsSlots; ++i)
    if (!tlsUsed[i]) {
      tlsUsed[i] = true;
      // Without this the calling thread would still read what it had stored under the index before
      // a TlsFree.
      tlsValues[i] = nullptr;
      return i;
    }
  SetLastError(ERROR_TLS_EXHAUSTED);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> lock(tlsMutex);
  if (index >= kTlsSlots || !tlsUsed[index]) return FALSE;
  tlsUsed[index] = false;
  return TRUE;
}

void* TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A stored null is a valid value; clearing the error lets the caller tell it from a refused
  // index.
  SetLastError(ERROR_SUCCESS);
  return tlsValues[index];
}

BOOL TlsSetValue(DWORD index, void* value) {
  if (index >= kTlsSlots) return FALSE;
  tlsValues[index] = value;
  return TRUE;
}

HANDLE GetCurrentThread() { return HANDLE(intptr_t(-2)); }
DWORD GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return DWORD(getpid()); }

// Threads cannot be suspended from outside on Linux: a defined failure.
DWORD ResumeThread(HANDLE) { return DWORD(-1); }
DWORD SuspendThread(HANDLE) { return DWORD(-1); }
BOOL GetExitCodeThread(HANDLE, DWORD* code) {
  if (code) *code = 259;  // still active
  return TRUE;
}
int GetThreadPriority(HANDLE) { return THREAD_PRIORITY_NORMAL; }
BOOL SetThreadPriority(HANDLE, int priority) { return priority == THREAD_PRIORITY_NORMAL; }

HMODULE GetModuleHandleA(const char* name) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  if (!name) {
    moduleOf(nullptr);
    return moduleFor(selfExe(), nullptr);
  }
  // A loaded shared object whose file name matches, with or without the
  // "lib" prefix and ".so" suffix.
  std::string want = withoutSuffix(baseName(name));
  struct Search {
    std::string want, found;
  } search{want, ""};
  // The callback is a plain function pointer, so the lambda captures nothing and gets its state
  // through data. Returning 1 ends the walk at the first match.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // The main program is reported with an empty name. It is skipped here and compared by its
        // executable path after the walk.
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string path = info->dlpi_name;
        if (withoutSuffix(baseName(path)) == s->want) {
          s->found = path;
          return 1;
        }
        return 0;
      },
      &search);
  if (search.found.empty()) {
    if (withoutSuffix(baseName(selfExe())) == want) return moduleFor(selfExe(), nullptr);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return moduleFor(search.found, nullptr);
}

HMODULE LoadLibraryA(const char* fileName) {
  if (!fileName) return nullptr;
  void* dl = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Locked only after dlopen, which runs the library's constructors: one that calls addResource
  // would otherwise block on moduleMutex.
  std::lock_guard<std::mutex> lock(moduleMutex);
  link_map* lm = nullptr;
  std::string path = fileName;
  // The loader's own path replaces the name passed in, so the entry is the same one
  // GetModuleHandleA finds from the loader's list.
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name) path = lm->l_name;
  HMODULE h = moduleFor(path, dl);
  Module* m = moduleOf(h);
  if (m->dl && m->dl != dl) dlclose(dl);  // already held once
  m->loads++;
  return h;
}

// The library is closed when the count reaches 0, but its entry, path and resources remain, and
// loading it again gives the same handle.
BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  auto it = modules.find(uintptr_t(module));
  if (it == modules.end() || it->second.loads == 0) return FALSE;
  if (--it->second.loads == 0 && it->second.dl) {
    dlclose(it->second.dl);
    it->second.dl = nullptr;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // Exports by ordinal do not exist on Linux.
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* dl = nullptr;
  {
    std::lock_guard<std::mutex> lock(moduleMutex);
    Module* m = moduleOf(module);
    if (!m) return nullptr;
    dl = m->dl;
  }
  void* sym = nullptr;
  if (dl) {
    sym = dlsym(dl, name);
  } else {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(moduleMutex);
      path = moduleOf(module)->path;
    }
    // The program is searched through dlopen(nullptr). For others RTLD_NOLOAD yields a handle only
    // if the library is already in memory, and the dlclose below gives back just that reference.
    void* h = path == selfExe() ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) {
      sym = dlsym(h, name);
      dlclose(h);
    }
  }
  if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  Module* m = moduleOf(module);
  if (!m || !buffer || size == 0) return 0;
  // One byte is kept for the NUL: a 20-character path with size 8 copies 7 characters and returns
  // 7.
  DWORD n = DWORD(std::min<size_t>(m->path.size(), size - 1));
  std::memcpy(buffer, m->path.data(), n);
  buffer[n] = '\0';
  return n;
}

namespace {
// A resource handle is the module number and the resource's index + 1.
struct FoundResource {
  Module* module;
  size_t index;
};

FoundResource lookupResource(HMODULE module, HRSRC res) {
  Module* m = moduleOf(module);
  size_t i = size_t(uintptr_t(res));
  if (!m || i == 0 || i > m->resources.size()) return {nullptr, 0};
  return {m, i - 1};
}
}  // namespace

// Takes the name before the type, the reverse of addResource. An unknown module and an unknown
// resource end in the same error.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  Module* m = moduleOf(module);
  std::string t = resourceKey(type), n = resourceKey(name);
  if (m)
    for (size_t i = 0; i < m->resources.size(); ++i)
      if (m->resources[i].type == t && m->resources[i].name == n) return HRSRC(uintptr_t(i + 1));
  SetLastError(ERROR_RESOURCE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC res) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  auto f = lookupResource(module, res);
  if (!f.module) return nullptr;
  return const_cast<char*>(f.module->resources[f.index].data.data());
}

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC res) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  auto f = lookupResource(module, res);
  return f.module ? DWORD(f.module->resources[f.index].data.size()) : 0;
}

// Strings are kept one per resource of type RT_STRING named by their id.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  // Called without moduleMutex, since each of the three resource calls locks it for itself.
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(id), RT_STRING);
  if (!r) return 0;
  const char* p = static_cast<const char*>(LoadResource(module, r));
  size_t n = SizeofResource(module, r);
  // The stored NUL is not counted as text. "Open" with its NUL and size 4 goes from 5 to 4 to 3,
  // giving "Ope".
  if (n && p[n - 1] == '\0') --n;
  n = std::min<size_t>(n, size_t(size - 1));
  std::memcpy(buffer, p, n);
  buffer[n] = '\0';
  return int(n);
}

// The command line rebuilt from the argument vector: an argument with a
// blank or tab, or an empty one, is written in double quotes.
const char* GetCommandLineA() {
  // Built once, on the first call, so the returned pointer stays valid for the life of the
  // process. The arguments app and a b become app "a b".
  static std::string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    size_t start = 0;
    while (start < raw.size()) {
      size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      std::string arg = raw.substr(start, end - start);
      if (!out.empty()) out += ' ';
      if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
        out += '"' + arg + '"';
      else
        out += arg;
      start = end + 1;
    }
    return out;
  }();
  return line.c_str();
}

// dwOSVersionInfoSize is neither checked nor changed; the other fields are filled from the facts
// setVersion can replace.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info) return FALSE;
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = version.platform;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}
