// INFO: the start time, the session counts and the registry's sizes.
#include "base/util/text.h"
#include "daemon/commands/commands.h"
#include "daemon/daemon.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kivo::daemon {

namespace {

// Answers INFO with one text built from three sources: the daemon's start time, the server's
// session counters and a RegistryStats filled from the ZIP list. vezCmdInfo has registryStats walk
// one view of the list and query the pools, then derives the memory estimate from the result. The
// lines are formatted by line() and joined, so the session gets a single send.
struct RegistryStats {
  unsigned long databases = 0, nodes = 0, files = 0;
  unsigned long namePoolSize = 0;
  int zipHeaps = 0, headerHeaps = 0, nameHeaps = 0;
  unsigned long zipUsed = 0, zipItemSize = 0, headerUsed = 0, headerItemSize = 0;
};

// Counts the node itself and its whole subtree, so a root with two leaf children gives 3. Null
// gives 0.
unsigned long countNodes(const MultiLevelLibrary* node) {
  if (!node) return 0;
  unsigned long n = 1;
  for (const MultiLevelLibrary& child : node->children) n += countNodes(&child);
  return n;
}

// Figures whose source is null stay 0, so INFO can still print all its lines. Databases, nodes and
// files come from the same view; the pool figures are read from the list itself.
RegistryStats registryStats(ZipList* list) {
  RegistryStats s;
  if (!list) return s;
  std::shared_ptr<const ZipListView> view = list->view();
  s.databases = static_cast<unsigned long>(view->count());
  s.nodes = countNodes(view->root());
  for (const Library& library : view->libraries())
    if (library) s.files += static_cast<unsigned long>(library->members.size());
  if (ZipPools* pools = list->pools()) {
    if (Pool* p = pools->libraries()) {
      s.zipHeaps = p->chunkCount();
      s.zipUsed = p->itemsInUse();
      s.zipItemSize = p->itemSize();
    }
    if (Pool* p = pools->headers()) {
      s.headerHeaps = p->chunkCount();
      s.headerUsed = p->itemsInUse();
      s.headerItemSize = p->itemSize();
    }
    if (HeapPool* p = pools->names()) {
      s.nameHeaps = static_cast<int>(p->chunkCount());
      s.namePoolSize = static_cast<unsigned long>(p->bytesInUse());
    }
  }
  return s;
}

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformatLimited(format, args, 255);
  va_end(args);
  return text;
}

}  // namespace

int vezCmdInfo(Command& c) {
  NetworkServer& server = c.server();
  Daemon* daemon = server.daemon();
  time_t created = daemon ? daemon->created() : 0;
  tm local{};
  localtime_r(&created, &local);
  const char* tz = std::getenv("TZ");
  RegistryStats s = registryStats(server.zipList());
  // An estimate, not a measurement. With 2 databases, 10 files and 1000 name bytes in use it is
  // 480 + 440 + 1000 = 1920.
  unsigned long memory = 240 * s.databases + s.namePoolSize + 44 * s.files;
  std::string text = "300-Server Information:\n";
  text += line("300 Server start/reconfiguration time: [%04d-%02d-%02d %02d:%02d ", local.tm_year + 1900,
               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  // The zone text is the environment's, never a format.
  text += tz ? tz : "";
  // The cast keeps the low 32 bits of the time, so a value of 4294967297 would print as 1.
  text += line("] %lu\n", static_cast<unsigned long>(static_cast<uint32_t>(created)));
  text += line("300 Number of client sessions: %lu\n", server.sessionsAccepted());
  text += line("300 Number of active sessions: %lu\n", server.sessionsActive());
  text += line("300 Number of databases: %lu\n", s.databases);
  text += line("300 Number of Sub-systems: %lu\n", s.nodes);
  text += line("300 Total number of files: %lu\n", s.files);
  text += line("300 Estimated cache memory requirement (in bytes): %lu\n", memory);
  text += line("300 ZipStructure Pool: Heaps %d, usedItems %lu, itemSize %lu\n", s.zipHeaps, s.zipUsed,
               s.zipItemSize);
  text += line("300 CentralHeader Pool: Heaps %d, usedItems %lu, itemSize %lu\n", s.headerHeaps, s.headerUsed,
               s.headerItemSize);
  text += line("300 Name Pool: Heaps %d, allocSize %lu\n", s.nameHeaps, s.namePoolSize);
  text += "200-INFO executed.\n";
  return c.session.send(text);
}

}  // namespace kivo::daemon
