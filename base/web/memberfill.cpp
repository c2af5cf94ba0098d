/*
 * Fetches one daemon member on a detached thread, into an unnamed file or, when the disk bound or
 * the folder's room forbids it, into a pipe. MemberFill::start reserves the disk, chooses the way
 * and starts the thread; run does the transfer and ends in finish, which publishes the outcome and
 * then closes the pipe's write end to wake the reader. The thread and the caller share the fill,
 * and the destructor gives the reservation back when the last of them lets go.
 */
#include "base/web/memberfill.h"

#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <utility>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace kivo {

namespace {

// A process without a share (one that serves alone) counts for itself.
std::atomic<uint64_t> ownTotal{0}, ownSlot{0};
MemberDiskShare share{&ownTotal, &ownSlot, 0};

std::atomic<uint64_t>& mySlot() { return share.slots[share.mine]; }

// Fetches whose thread runs.
std::atomic<int> running{0};

// Counts the bytes when they stay within the cap; false when they do not.
bool reserveDisk(uint64_t bytes) {
  // Testing held > cap first keeps cap - held from wrapping below zero. With a cap of 256 MiB and
  // 200 held, a request for 100 exceeds the 56 left and is refused. A failed exchange reloads
  // held, so the bound is tested again against the new total.
  const uint64_t cap = memberDiskCap();
  uint64_t held = share.total->load(std::memory_order_relaxed);
  do {
    if (held > cap || bytes > cap - held) return false;
  } while (!share.total->compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  mySlot().fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

void releaseDisk(uint64_t bytes) {
  if (!bytes) return;
  mySlot().fetch_sub(bytes, std::memory_order_relaxed);
  share.total->fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

int openMemberFile(const std::string& folder, const std::string& program) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, gone at once.
  std::string path = folder + "/" + program + ".member.XXXXXX";
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

// Belongs before the first fill: bytes reserved under the old share would otherwise be released
// from the new one, whose unsigned counters would wrap.
void setMemberDiskShare(const MemberDiskShare& s) { share = s; }

void forgetMemberDisk(const MemberDiskShare& s, size_t worker) {
  // The exchange empties the slot as it reads it, so a second call for the same worker takes
  // nothing more off.
  const uint64_t part = s.slots[worker].exchange(0, std::memory_order_relaxed);
  s.total->fetch_sub(part, std::memory_order_relaxed);
}

uint64_t memberDiskCap() {
  static const uint64_t cap = [] {
    const char* text = std::getenv("KIVOSERV_MEMBER_DISK");
    if (!text || !*text) return kMemberDiskCap;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // The whole text must be a number: "100M" stops at the M and leaves the default in force.
    return end && *end == '\0' ? static_cast<uint64_t>(value) : kMemberDiskCap;
  }();
  return cap;
}

uint64_t memberDiskHeld() { return mySlot().load(std::memory_order_relaxed); }

std::shared_ptr<MemberFill> MemberFill::start(const Source& source, std::string* why) {
  std::shared_ptr<MemberFill> fill(new MemberFill);
  fill->length_ = source.length;
  // A file while the disk of all member files stays under its bound and the
  // folder keeps its room; else the pipe, which holds no disk.
  if (reserveDisk(source.length)) {
    fill->reserved_ = source.length;
    fill->file_ = openMemberFile(source.tempFolder, source.program);
    struct statvfs room {};
    // The file is still empty here, so its whole length is asked for on top of the spare room: a
    // 100 MiB member needs 356 MiB available.
    if (fill->file_ >= 0 && (::fstatvfs(fill->file_, &room) != 0 ||
                             uint64_t{room.f_bavail} * room.f_frsize < source.length + kMemberFileRoom)) {
      ::close(fill->file_);
      fill->file_ = -1;
    }
    if (fill->file_ < 0) {
      releaseDisk(fill->reserved_);
      fill->reserved_ = 0;
    }
  }
  fill->throughPipe_ = fill->file_ < 0;
  int ends[2];
  // A fill with a file needs the pipe too, since its hang-up is the sign that the fetch ended. On
  // failure the destructor closes the file and returns the reservation.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    if (why) *why = formatMessage(443, "cgihandler/26.1", escapeHtml(source.tempFolder).c_str());
    return nullptr;
  }
  fill->readEnd_ = ends[0];
  fill->writeEnd_ = ends[1];
  ::fcntl(fill->readEnd_, F_SETFL, ::fcntl(fill->readEnd_, F_GETFL) | O_NONBLOCK);
  if (fill->throughPipe_) ::fcntl(fill->writeEnd_, F_SETPIPE_SZ, 1 << 20);
  // Counted before the thread exists, so that waitForAll cannot miss a fetch that is just
  // starting.
  running.fetch_add(1);
  try {
    std::thread([fill, source]() mutable {
      fill->run(source);
      // Dropped before the count falls: if this is the last reference, the descriptors are closed
      // and the disk is released before waitForAll can see zero.
      fill.reset();
      running.fetch_sub(1);
    }).detach();
  } catch (const std::exception&) {
    running.fetch_sub(1);
    if (why) *why = "no thread for the transfer";
    return nullptr;
  }
  return fill;
}

MemberFill::~MemberFill() {
  if (file_ >= 0) ::close(file_);
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
  releaseDisk(reserved_);
}

void MemberFill::run(Source source) {
  std::unique_ptr<UzClient> client =
      newUzClient(source.program.c_str(), source.product.c_str(), source.release.c_str(), UzClient::kNoReuse);
  if (!client) return finish(State::kFailed, "no memory for the transfer");
  client->setCommandTimeout(source.commandTimeout);
  if (!source.telnetProxy.empty() && client->setTelnetProxy(source.telnetProxy.c_str()))
    client->setTelnetProxyCmd(source.telnetProxyCommand.empty() ? nullptr : source.telnetProxyCommand.c_str());
  UzSession* session = client->addSession(source.daemonText.c_str(), source.address, source.port);
  if (!session) return finish(State::kFailed, client->errorText());
  // Through the pipe, exactly the listed length goes: the reply's head
  // says so, and a member that changed since is refused before its bytes.
  const size_t capacity = throughPipe_ ? static_cast<size_t>(length_) : static_cast<size_t>(length_) + 20479;
  size_t received = 0;
  UzAnswer r(session->retrToFile(source.database, source.member, throughPipe_ ? writeEnd_ : file_, capacity,
                                 &received),
             *session);
  const bool whole = r && !r->retrieved.empty() && r->retrieved.front().complete;
  if (whole && received == length_) return finish(State::kDone, {});
  if (r.reply() && (r->status == 577 || r->status == 578 ||
                    (!r->retrieved.empty() && r->retrieved.front().length != length_))) {
    // The library changed since it was listed.
    return finish(State::kFailed, formatMessage(7, "cgihandler/45", escapeHtml(source.database).c_str()));
  }
  // No reply gives the connection's reason, a refused one its own text; a good reply that still
  // fell short is called incomplete.
  std::string why = !r.reply() ? r.why() : !r ? r->text : "incomplete transfer";
  finish(State::kFailed, formatMessage(229, "cgihandler/27", escapeHtml(source.member).c_str(),
                                       escapeHtml(source.database).c_str(),
                                       escapeHtml(session->addressText()).c_str(), escapeHtml(why).c_str()));
}

// The order matters: text, then state, then hang-up, so that a reader woken by the hang-up finds
// the final state and its reason.
void MemberFill::finish(State state, std::string why) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = std::move(why);
  }
  state_.store(state, std::memory_order_release);
  // The hang-up tells the waiting loop.
  ::close(std::exchange(writeEnd_, -1));
}

std::string MemberFill::failure() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return failure_;
}

void MemberFill::waitForAll(int millis) {
  for (int waited = 0; running.load() > 0 && waited < millis; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void MemberFill::abandon() {
  // Only a pipe fetch is cut short by this; one into a file never writes to the pipe and runs to
  // its end.
  if (readEnd_ >= 0) ::close(std::exchange(readEnd_, -1));
}

}  // namespace kivo
