/*
 * Writes the input to an anonymous memory file and has TDeskTop, then TPropList, read it by path,
 * walking the contents each one accepts. The result is 0 on every path, and the descriptor stays
 * open until both are done because the path refers to it.
 */
#include "ruvo/fuzz/settingsfuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "ruvo/desktop.h"
#include "ruvo/proplist.h"

// The settings files of the seeds: tag "KVO", name "FUZZ", version 3.
int fuzzSettingsOne(const uint8_t* data, size_t size) {
  int fd = memfd_create("settings", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) break;
    done += size_t(w);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  char buffer[512];
  {
    TDeskTop desk("KVO", "FUZZ", 3);
    if (desk.Read(path.c_str(), 1) == 0) {
      for (int key = 1; key <= 16; ++key) {
        UINT n = desk.Get(key, nullptr, 0);
        // Size 0 is passed only when the length asked for first fits the buffer.
        if (n && n <= sizeof buffer) desk.Get(key, buffer, 0);
        else if (n) desk.Get(key, buffer, sizeof buffer);
      }
      desk.Put(2, "KVX", 3);
      desk.Put(1, nullptr, 0);
      desk.Get(2, buffer, sizeof buffer);
    }
  }
  {
    TPropList props("KVO", 3);
    if (props.Read(path.c_str(), 0)) {
      for (TProperty* p = props.pFirst; p; p = p->Next()) p->Get(buffer, sizeof buffer);
    }
  }
  close(fd);
  return 0;
}
