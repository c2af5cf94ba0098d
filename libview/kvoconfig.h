// kivo's settings: read once from kivo.conf at start, shown by the test-mode
// pages CONF and ENV.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kivo {

class CgiData;
class HttpdServer;

// Bits of kvoConfig::flags.
enum KvoFlag : uint16_t {
  kUseLDAP = 0x1,
  kUseCompare = 0x2,
  kUseAnnotation = 0x4,
  kUseInfo = 0x8,
  kUsePrint = 0x10,
  kShowLogo = 0x20,
  kTestMode = 0x40,
  kMultipleBlobTypes = 0x80,
  kUseHelp = 0x100,
  kUseEntryPage = 0x400,
  kUseAUTH = 0x800,
  kAllowUZonURL = 0x1000,
  kUseNotes = 0x2000,
};
inline constexpr uint16_t kKvoInitialFlags = 0x113E;

// The process-wide texts the daemon session's user command reads.
std::string& libstateSetting();
std::string& superUserSetting();

class kvoConfig : public ErrorRecord {
 public:
  kvoConfig(uint16_t flags, char** environment, const char* program, const char* programProduct,
            const char* programRelease, const char* systemProduct, const char* systemRelease);

  void reset();
  const char* getError() const { return errorText(); }
  // Reads the file (null: defaults), settles the temp folder and sets the
  // server's port (when a server is given). Always 1.
  int read(const char* path, HttpdServer* server);
  // The test-mode pages into the request data's output; 0 without buffer.
  int showConf(CgiData& cgi);
  int showEnv(CgiData& cgi);

  // The host part as configured; each request starts from it.
  const std::string& configuredHost() const { return configuredHost_; }

  char** environment;
  const char* program;
  const char* programProduct;
  const char* programRelease;
  const char* systemProduct;
  const char* systemRelease;
  std::string configPath;
  uint16_t flags = kKvoInitialFlags;
  std::string logFolder;
  std::string libstate;
  std::string httpdProto = "http:/";
  std::string httpdHost = "/localhost";
  std::string httpdPort = ":9032";
  std::string kivoservProgName = "kivoserv";
  std::string vexaDaemon = "localhost:9239";
  std::string downloadProgram, serviceName, subNotProgram, showHome, useTooltip;
  std::string bodyAttrs = "bgcolor=\"#ffffff\" link=\"#004499\" vlink=\"#004499\" alink=\"#ff0000\"";
  int64_t expirePeriod = 129600;
  bool charEncodingSet = false;
  std::string charEncoding;
  // Library texts are EUC-JP where CharEncoding names it, else Latin-1.
  bool eucText() const;
  int64_t commandTimeout = 0;
  ParamList languages{true};
  std::string highlightStart = "<font color=\"#ff0000\"><b><i>";
  std::string highlightEnd = "</i></b></font>";
  std::string telnetProxyCmd, telnetProxy;
  std::string tempPath;
  std::string authEnv = "REMOTE_USER";
  // The KivoPort value as read ("" without the key).
  std::string kivoPort;
  // The listening port that KivoPort gives.
  uint16_t port() const;

  bool on(KvoFlag bit) const { return (flags & bit) != 0; }

 private:
  void applyLine(char* line);
  std::string configuredHost_ = "/localhost";
};

// Null when memory is short.
std::unique_ptr<kvoConfig> newKvoConfig(uint16_t flags, char** environment, const char* program,
                                        const char* programProduct, const char* programRelease,
                                        const char* systemProduct, const char* systemRelease);

}  // namespace kivo
