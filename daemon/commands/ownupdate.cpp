#include "daemon/commands/ownupdate.h"

#include "daemon/registry/ziplist.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace kivo::daemon {

namespace {

// An update ends within the zip-update lock's wait and its own work.
constexpr auto kOwnUpdateWait = std::chrono::seconds(30);
constexpr int kRuns = 6;

std::mutex ownMutex;
std::condition_variable ownDone;
std::multiset<std::string> ownPaths;

// The command that runs on this session's thread.
struct Rerun {
  bool allowed = false;
  uint64_t sentBefore = 0;
  bool wanted = false;
};
thread_local Rerun rerun;

// Waits while this daemon rewrites the archive; true when it was doing so.
bool awaitOwnUpdate(const std::string& path) {
  std::unique_lock<std::mutex> lock(ownMutex);
  if (ownPaths.count(path) == 0) return false;
  return ownDone.wait_for(lock, kOwnUpdateWait, [&] { return ownPaths.count(path) == 0; });
}

// A record of the current registry, other than this one, that was read from
// the file as it is now.
bool newerRecordHolds(const ZipStructure& library, ServerSession& session) {
  ZipList* registry = session.server().zipList();
  Library current = registry ? registry->view()->findByPath(library.path) : nullptr;
  FileStamp now;
  return current && current.get() != &library && fileStamp(library.path, now) && now == stampOf(*current);
}

}  // namespace

OwnUpdate::OwnUpdate(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> lock(ownMutex);
  ownPaths.insert(path_);
}

OwnUpdate::~OwnUpdate() {
  {
    std::lock_guard<std::mutex> lock(ownMutex);
    ownPaths.erase(ownPaths.find(path_));
  }
  ownDone.notify_all();
}

int runAgainAfterOwnUpdate(CommandHandler handler, Command& command) {
  int result = 0;
  for (int run = 1; run <= kRuns; ++run) {
    rerun = {run < kRuns, command.session.bytesSent(), false};
    result = handler(command);
    if (!rerun.wanted || result != 1) break;
  }
  rerun = {};
  return result;
}

bool rerunAfterOwnUpdate(const ZipStructure& library, ServerSession& session) {
  if (!rerun.allowed || session.bytesSent() != rerun.sentBefore) return false;
  if (!awaitOwnUpdate(library.path) && !newerRecordHolds(library, session)) return false;
  rerun.wanted = true;
  return true;
}

}  // namespace kivo::daemon
