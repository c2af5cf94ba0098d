// kivo's settings: read once from kivo.conf at start and only read after
// (the request data and the actions hold them const), shown by the
// test-mode pages CONF and ENV.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"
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

// The process-wide texts the daemon session's user command reads.
std::string& libstateSetting();
std::string& superUserSetting();

class kvoConfig : public ErrorRecord {
 public:
  kvoConfig(uint32_t flags, char** environment, const char* program, const char* programProduct,
            const char* programRelease, const char* systemProduct, const char* systemRelease);

  void reset();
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
  std::string configPath;
  uint32_t flags = kKvoInitialFlags;
  std::string logFolder;
  std::string libstate;
  std::string httpdProto = "http:/";
  std::string httpdHost = "/localhost";  // as configured; a request's own: CgiData::selfHost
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

  bool on(CgiFlag bit) const { return (flags & bit) != 0; }

 private:
  void applyLine(char* line);
};

// Null when memory is short.
std::unique_ptr<kvoConfig> newKvoConfig(uint32_t flags, char** environment, const char* program,
                                        const char* programProduct, const char* programRelease,
                                        const char* systemProduct, const char* systemRelease);

}  // namespace kivo
