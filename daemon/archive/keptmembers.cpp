/*
 * Looks up, adds and drops shared objects under one mutex, keeping a list in order of use and an
 * index of iterators into it in step. A hit and an addition both pass through the step that
 * measures the object again and evicts from the tail. Evicted entries move to a list local to the
 * caller, so their references drop after the mutex is released.
 */
#include "daemon/archive/keptmembers.h"

#include <utility>

namespace kivo::daemon {

void KeptMembers::use(Entries::iterator entry, Entries& gone) {
  recent_.splice(recent_.begin(), recent_, entry);
  size_t cost = entry->object->heldBytes();
  // A new entry arrives with cost 0, so one formula serves both cases: held_ 30 with a cost grown
  // from 10 to 15 becomes 35.
  held_ = held_ - entry->cost + cost;
  entry->cost = cost;
  while (recent_.size() > 1 && (held_ > budget_ || recent_.size() > entryLimit_)) {
    auto last = std::prev(recent_.end());
    held_ -= last->cost;
    index_.erase(last->key);
    gone.splice(gone.end(), recent_, last);
  }
}

std::shared_ptr<KeptMember> KeptMembers::find(uint64_t record, size_t member) {
  Entries gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find({record, member});
  if (it == index_.end()) return nullptr;
  use(it->second, gone);
  return it->second->object;
}

std::shared_ptr<KeptMember> KeptMembers::keep(uint64_t record, size_t member, std::shared_ptr<KeptMember> object) {
  if (!object) return nullptr;
  Entries gone;  // destroyed after the lock is given back (declared first)
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, added] = index_.try_emplace({record, member});
  if (added) {
    recent_.push_front({{record, member}, std::move(object), 0});
    it->second = recent_.begin();
  }
  use(it->second, gone);
  return it->second->object;
}

void KeptMembers::forget(uint64_t record) {
  Entries gone;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = recent_.begin(); it != recent_.end();) {
    // Taken before the splice, after which the entry belongs to gone and its successor would be
    // sought there.
    auto next = std::next(it);
    if (it->key.record == record) {
      held_ -= it->cost;
      index_.erase(it->key);
      gone.splice(gone.end(), recent_, it);
    }
    it = next;
  }
}

size_t KeptMembers::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

size_t KeptMembers::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index_.size();
}

KeptMembers& keptMembers() {
  // Never destroyed: sessions may still be running when the process ends.
  static KeptMembers* kept = new KeptMembers(64u << 20, 1024);
  return *kept;
}

}  // namespace kivo::daemon
