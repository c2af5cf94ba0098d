// The flag bits of the page servers: one set for the settings word and for
// the request's word of every server, so that a setting and the request it
// shapes name a bit alike.
#pragma once
#include <cstdint>

namespace kivo {

enum CgiFlag : uint32_t {
  kFlagImageMap = 0x1,  // kivo also splits PATH_INFO into parameters then
  kFlagDocAllocated = 0x2,
  kFlagOutputWritten = 0x8,  // the runner writes nothing more
  kFlagNoMarking = 0x10,
  kFlagNoFrames = 0x20,
  kFlagMarkingHit = 0x40,
  kFlagNoExpires = 0x80,
  kFlagHead = 0x100,
  kFlagFrameSync = 0x200,
  kFlagUseAnnotation = 0x400,
  kFlagUseLdap = 0x800,
  kFlagUseInfo = 0x1000,
  kFlagUsePrint = 0x2000,
  kFlagLanguageCodes = 0x4000,
  kFlagTestMode = 0x8000,
  kFlagUseHelp = 0x10000,
  kFlagUseAuth = 0x20000,
  kFlagAllowUzOnUrl = 0x40000,
  // Settings and request bits of kivo alone.
  kFlagNoCache = 0x80000,
  kFlagUseCompare = 0x100000,
  kFlagShowLogo = 0x200000,
  kFlagMultipleBlobTypes = 0x400000,
  kFlagUseEntryPage = 0x800000,
  kFlagUseNotes = 0x1000000,
};

}  // namespace kivo
