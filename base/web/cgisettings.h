// What a page server is set up with before it serves (its program's main
// and kivo.conf), the same for every request: the page handler only reads
// it. The values a request may
// change are the configured* ones: each request's state starts from them
// (CgiRequestState), so a change lasts for that request only.
#pragma once
#include "base/util/options.h"

#include <cstdint>
#include <string>

namespace kivo {

struct CgiSettings {
  // The flags the program's identity gives.
  explicit CgiSettings(uint32_t flags = 0) : configuredFlags(flags) {}

  // The starting values of the request state's flags, programName,
  // showMissingLibs, pageExpiry, selfHost, daemonAddress, languageCodes,
  // paperSize (the print page's, which PRINTA4 and PRINTUS choose when
  // none is configured).
  uint32_t configuredFlags = 0;
  std::string configuredProgramName = "kivo";
  std::string configuredShowMissingLibs;
  int64_t configuredPageExpiry = 129600;
  std::string configuredSelfHost = "/localhost";
  std::string configuredDaemonAddress = "localhost:9239";  // VexaDaemon
  ParamList configuredLanguageCodes{true};
  std::string configuredPaperSize;

  std::string logFolder;
  int cookieExpiry = 30;
  std::string profileId;
  std::string extranet;
  std::string urlDita, urlXseif, tamoUrl;
  int64_t expiryPrelDoc = 600, expiryRelDoc = 1800;
  int64_t conrefExpiryShort = 21600, conrefExpiryLong = 518400;  // no key sets them
  std::string protocol = "http:/";
  std::string portText = ":9032";
  std::string configPath;
  std::string tempFolder;
  std::string bodyAttributes;
  std::string highlightStart, highlightEnd;
  std::string serviceName;
  std::string notesCategory;
  bool charEncodingSet = false;
  std::string charEncoding;
  // Library texts are EUC-JP where CharEncoding says so, else Latin-1; the
  // charset text replies name: "EUC-JP" or "ISO-8859-1".
  bool eucText() const;
  const char* textCharset() const;
  int64_t commandTimeout = 0;
  std::string libstate;
  std::string superUserName;
  std::string authVariable = "REMOTE_USER";
  std::string userVariable = "REMOTE_USER";
  std::string profileVariable = "REMOTE_USER";
  std::string telnetProxy, telnetProxyCommand;
  std::string disclaimer, myDoc, printCommand, thankyouNote, uploaderScriptPath;
  int64_t expiryPrelDocNotes = 0, fileTransferTimeLimit = 0;
  bool framesOff = false;
  std::string servicePortText;  // the identity's port key as read
};

}  // namespace kivo
