// Reads of file mappings that outlive a shrinking file. A page of a mapping
// that now lies past the end of its file (the file was cut or copied over
// in place) raises SIGBUS when touched; while a thread holds a GuardedReads,
// such a page is replaced by zeros and the guard marks the fault, so the
// thread can throw its result away and answer an error instead of the
// process dying. Outside a guard SIGBUS keeps its default action. A fault
// changes the mapping for every reader: whoever reads a mapped file checks
// after reading that the file is still the one mapped.
#pragma once

namespace kivo::platform {

class GuardedReads {
 public:
  // Guards nest; the fault mark belongs to the outermost one. The first
  // guard of the process installs the handler.
  GuardedReads();
  ~GuardedReads();
  GuardedReads(const GuardedReads&) = delete;
  GuardedReads& operator=(const GuardedReads&) = delete;

  // A guarded read of this thread touched a page past its file's end since
  // the outermost guard was taken.
  bool faulted() const;
};

}  // namespace kivo::platform
