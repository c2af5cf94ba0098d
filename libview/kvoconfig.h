// kivo's settings: the page servers' settings as kivo reads kivo.conf
// (base/web/cgiconfig.h) and the keys of its own, read once at start and
// only read after (the request data and the actions hold them const),
// shown by the test-mode pages CONF and ENV.
#pragma once
#include "base/util/record.h"
#include "base/web/cgisettings.h"
#include "base/web/serverflags.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

class CgiData;
class HttpdServer;

// kivo's settings before the file says otherwise (bits of serverflags.h).
inline constexpr uint32_t kKvoInitialFlags = kFlagUseCompare | kFlagUseAnnotation | kFlagUseInfo | kFlagUsePrint |
                                             kFlagShowLogo | kFlagUseHelp | kFlagAllowUzOnUrl;

class kvoConfig : public CgiSettings, public ErrorRecord {
 public:
  kvoConfig(uint32_t flags, char** environment, const char* program, const char* programProduct,
            const char* programRelease, const char* systemProduct, const char* systemRelease);

  const char* getError() const { return errorText(); }
  // Reads the file (null: defaults), settles the temp folder and sets the
  // server's port (when a server is given). Always 1.
  int read(const char* path, HttpdServer* server);
  // The test-mode pages into the request data's output; 0 without buffer
  // (the error is the request data's).
  int showConf(CgiData& cgi) const;
  int showEnv(CgiData& cgi) const;

  char** environment;
  const char* program;
  const char* programProduct;
  const char* programRelease;
  const char* systemProduct;
  const char* systemRelease;
  // kivo's own keys.
  std::string kivoservProgName = "kivoserv";
  std::string downloadProgram, subNotProgram, showHome, useTooltip;
  // The listening port that KivoPort gives.
  uint16_t port() const;

  bool on(CgiFlag bit) const { return (configuredFlags & bit) != 0; }
};

// Null when memory is short.
std::unique_ptr<kvoConfig> newKvoConfig(uint32_t flags, char** environment, const char* program,
                                        const char* programProduct, const char* programRelease,
                                        const char* systemProduct, const char* systemRelease);

}  // namespace kivo
