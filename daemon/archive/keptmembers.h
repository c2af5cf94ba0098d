// What the searches prepare from a library member once (an index with its
// tables) and keep for the searches that follow, for all libraries together
// within one budget of memory: a daemon that has searched a thousand
// libraries holds no more than the budget, the least recently used going
// first. The one used last always stays, so a single index larger than the
// budget still serves the searches that follow it.
//
// An object is known by its library record and the member's place in it; a
// record that goes (its archive changed or was removed) takes its objects
// along. An object that a search still uses lives on until that search ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kivo::daemon {

class KeptMember {
 public:
  virtual ~KeptMember() = default;
  // The memory it holds of its own (heap; not the archive's mapped pages).
  // It may grow as searches use it: it is asked again at each use.
  virtual size_t heldBytes() const = 0;
};

class KeptMembers {
 public:
  KeptMembers(size_t budget, size_t entryLimit) : budget_(budget), entryLimit_(entryLimit) {}
  KeptMembers(const KeptMembers&) = delete;
  KeptMembers& operator=(const KeptMembers&) = delete;

  // The kept object, now the one used last; null when none is kept.
  std::shared_ptr<KeptMember> find(uint64_t record, size_t member);
  // Keeps the object unless one is kept already: the one that is kept.
  std::shared_ptr<KeptMember> keep(uint64_t record, size_t member, std::shared_ptr<KeptMember> object);
  // Lets go of every object of the record.
  void forget(uint64_t record);

  size_t size() const;   // bytes held, as last asked
  size_t count() const;  // objects kept
  size_t budget() const { return budget_; }

 private:
  struct Key {
    uint64_t record;
    size_t member;
    bool operator==(const Key& o) const { return record == o.record && member == o.member; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(k.record * 0x9E3779B97F4A7C15ull) ^ k.member; }
  };
  struct Entry {
    Key key;
    std::shared_ptr<KeptMember> object;
    size_t cost;
  };
  using Entries = std::list<Entry>;
  // Moves the entry to the front with its cost asked anew, then lets go of
  // the least recently used while over the budget or the count; what goes
  // is handed out, to be freed outside the lock.
  void use(Entries::iterator entry, Entries& gone);

  const size_t budget_;
  const size_t entryLimit_;
  mutable std::mutex mutex_;
  Entries recent_;  // most recently used first
  std::unordered_map<Key, Entries::iterator, KeyHash> index_;
  size_t held_ = 0;
};

// The daemon's: 64 MiB, at most 1,024 objects (each index maps its member
// of the archive once).
KeptMembers& keptMembers();

}  // namespace kivo::daemon
