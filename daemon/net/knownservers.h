// The list of other daemons heard of through VEZ datagrams, reported by
// SLIST and kept across restarts in a cache file. Datagrams change it on the
// main thread while sessions read it, so every access takes the list's lock.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivo::daemon {

struct KnownServer {
  uint32_t address = 0;  // IPv4, network byte order
  int port = 0;
  std::optional<std::string> comment;
  int64_t lastUpdate = 0;  // seconds since 1970
};

// "a.b.c.d:port" of an address in network byte order.
std::string dottedAddress(uint32_t address, int port);

class KnownServers {
 public:
  static constexpr int64_t kExpiry = 604800;  // 7 days
  // The list never grows past this; a datagram flood cannot fill memory.
  static constexpr size_t kMaxEntries = 1024;

  KnownServers() = default;
  KnownServers(const KnownServers&) = delete;
  KnownServers& operator=(const KnownServers&) = delete;

  void clear();
  // The daemon itself, never listed.
  void setSelf(uint32_t address, int port);
  // Refreshes the entry of that address and port (its comment kept) or
  // appends a new one. False when it is the daemon itself or the list is full.
  bool addOrRefresh(uint32_t address, int port, const std::optional<std::string>& comment, bool* added = nullptr);
  bool remove(uint32_t address, int port);
  // Removes by "a.b.c.d:port" (as findExpired gives it).
  bool remove(const std::string& addressText);
  // Reads the cache file; false when it cannot be opened (the list stays).
  bool load(const std::string& file);
  // Writes the cache file through a new file renamed over the old one.
  bool save(const std::string& file);
  // "a.b.c.d:port" of the first entry not updated for kExpiry seconds; "" when none.
  std::string findExpired();
  // A copy of the entries in list order.
  std::vector<KnownServer> entries() const;
  size_t size() const;

  // Tests move the clock.
  void setClock(int64_t (*now)()) { now_ = now; }

 private:
  bool addLocked(uint32_t address, int port, const std::optional<std::string>& comment, bool* added);

  mutable std::mutex mutex_;
  std::vector<KnownServer> list_;
  uint32_t selfAddress_ = 0;
  int selfPort_ = 0;
  bool loading_ = false;
  int64_t (*now_)() = [] { return static_cast<int64_t>(time(nullptr)); };
};

}  // namespace kivo::daemon
