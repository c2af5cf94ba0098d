// kivo.conf as a page server reads it: one "Key value" per line, keys compared
// without regard to case over their own length, the longer key first.
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/web/cgihandler.h"
#include "base/web/confsyntax.h"
#include "base/web/httpdserver.h"
#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

// One line of the file after its key: the value token (null when none) and
// the rest of the line behind the key.
struct ConfigLine {
  char* value;
  char* rest;       // the text after the value token
  const char* tail;  // the text right after the key
};

void setFlag(CgiHandler& h, uint32_t bit, bool on) {
  if (on) h.configuredFlags |= bit;
  else h.configuredFlags &= ~bit;
}

// A variable name longer than its field would name another variable: the
// line is ignored instead of cut.
void setLimited(std::string& field, const char* value, size_t maximum) {
  if (std::strlen(value) <= maximum) field = value;
}

int64_t number(const char* v) { return std::strtoll(v, nullptr, 10); }

void readLanguageCodes(CgiHandler& h, const char* rest) {
  std::string text(rest);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos) {
      size_t b = 0;
      while (b < piece.size() && isBlank(piece[b])) ++b;
      std::string code;
      while (b < eq && ((piece[b] >= 'A' && piece[b] <= 'Z') || (piece[b] >= 'a' && piece[b] <= 'z')))
        code += latin1Upper(piece[b++]);
      h.configuredLanguageCodes.set(code, piece.substr(eq + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  setFlag(h, kFlagLanguageCodes, true);
}

using Apply = void (*)(CgiHandler&, const ConfigLine&);
struct ConfigKey {
  const char* key;
  bool needsValue;
  Apply apply;
};

// Every key but the program's port key. Order does not matter: keys are
// tried longest first.
const ConfigKey kKeys[] = {
    {"KivoProgName", true, [](CgiHandler& h, const ConfigLine& l) { h.configuredProgramName = cut(l.value, 32); }},
    {"AllowUZonURL", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagAllowUzOnUrl, confYes(l.value)); }},
    {"AuthEnv", true, [](CgiHandler& h, const ConfigLine& l) { setLimited(h.authVariable, l.value, 255); }},
    {"CharEncoding", true,
     [](CgiHandler& h, const ConfigLine& l) {
       h.charEncodingSet = true;
       h.charEncoding = cut(l.value, 15);
     }},
    {"CommandTimeout", true, [](CgiHandler& h, const ConfigLine& l) { h.commandTimeout = std::llabs(number(l.value)); }},
    {"CatCookieExpire", true, [](CgiHandler& h, const ConfigLine& l) { h.cookieExpiry = std::atoi(l.value); }},
    {"Disclaimer", true, [](CgiHandler& h, const ConfigLine& l) { h.disclaimer = l.value; }},
    {"ExpirePeriod", true, [](CgiHandler& h, const ConfigLine& l) { h.configuredPageExpiry = number(l.value); }},
    {"ExpiryPrelDocNotes", true, [](CgiHandler& h, const ConfigLine& l) { h.expiryPrelDocNotes = number(l.value); }},
    {"ExpiryPrelDoc", true, [](CgiHandler& h, const ConfigLine& l) { h.expiryPrelDoc = number(l.value); }},
    {"ExpiryRRelDoc", true, [](CgiHandler& h, const ConfigLine& l) { h.expiryRelDoc = number(l.value); }},
    {"TAMOURL", true, [](CgiHandler& h, const ConfigLine& l) { h.tamoUrl = l.value; }},
    {"Frames", true,
     [](CgiHandler& h, const ConfigLine& l) {
       h.framesOff = equalNoCase(l.value, "OFF") || equalNoCase(l.value, "NO") || l.value[0] == '0';
     }},
    {"FileTransferTimeLimit", true, [](CgiHandler& h, const ConfigLine& l) { h.fileTransferTimeLimit = number(l.value); }},
    {"HttpdHost", true, [](CgiHandler& h, const ConfigLine& l) { h.configuredSelfHost = "/" + cut(l.value, 62); }},
    {"HttpdPort", true, [](CgiHandler& h, const ConfigLine& l) { h.portText = cut(l.value, 15); }},
    {"HttpdProto", true, [](CgiHandler& h, const ConfigLine& l) { h.protocol = cut(l.value, 15); }},
    {"Libstate", true, [](CgiHandler& h, const ConfigLine& l) { setLimited(h.libstate, l.value, 11); }},
    {"LogFile", true, [](CgiHandler& h, const ConfigLine& l) { h.logFolder = cut(l.value, 62); }},
    {"LanguageCodes", false, [](CgiHandler& h, const ConfigLine& l) { readLanguageCodes(h, l.tail); }},
    {"MyDoc", true, [](CgiHandler& h, const ConfigLine& l) { h.myDoc = l.value; }},
    {"NotesCat", true, [](CgiHandler& h, const ConfigLine& l) { h.notesCategory = cut(l.value, 4); }},
    {"VexaDaemon", true, [](CgiHandler& h, const ConfigLine& l) { h.configuredDaemonAddress = cut(l.value, 63); }},
    {"PrintCommand", true, [](CgiHandler& h, const ConfigLine& l) { h.printCommand = l.value; }},
    {"PaperSize", true, [](CgiHandler& h, const ConfigLine& l) { h.paperSize = cut(l.value, 7); }},
    {"ProfileEnv", true, [](CgiHandler& h, const ConfigLine& l) { setLimited(h.profileVariable, l.value, 255); }},
    {"ProfileId", true, [](CgiHandler& h, const ConfigLine& l) { h.profileId = l.value; }},
    {"SearchHighLight", true,
     [](CgiHandler& h, const ConfigLine& l) {
       h.highlightStart = cut(l.value, 95);
       char* rest = l.rest;
       if (char* second = nextToken(&rest)) h.highlightEnd = cut(second, 95);
     }},
    {"servicename", true, [](CgiHandler& h, const ConfigLine& l) { h.serviceName = cut(l.value, 31); }},
    {"ShowMissingLibs", true, [](CgiHandler& h, const ConfigLine& l) { h.configuredShowMissingLibs = cut(l.value, 7); }},
    {"Superusername", true, [](CgiHandler& h, const ConfigLine& l) { setLimited(h.superUserName, l.value, 15); }},
    {"TelnetProxyCmd", true, [](CgiHandler& h, const ConfigLine& l) { h.telnetProxyCommand = unescapeC(l.value); }},
    {"TelnetProxy", true, [](CgiHandler& h, const ConfigLine& l) { h.telnetProxy = l.value; }},
    {"TempPath", true,
     [](CgiHandler& h, const ConfigLine& l) {
       if (std::strlen(l.value) > 255) return;
       h.tempFolder = std::strcmp(l.value, "-") == 0 ? std::string("-") : setDirPath(l.value);
       setenv("TMPDIR", h.tempFolder.c_str(), 1);
     }},
    {"TestMode", true,
     [](CgiHandler& h, const ConfigLine& l) {
       if (confYes(l.value)) setFlag(h, kFlagTestMode, true);
     }},
    {"ThankyouNote", true, [](CgiHandler& h, const ConfigLine& l) { h.thankyouNote = l.value; }},
    {"UseAnnotation", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUseAnnotation, !confNo(l.value)); }},
    {"UploaderScriptPATH", true, [](CgiHandler& h, const ConfigLine& l) { h.uploaderScriptPath = l.value; }},
    {"UseExtranet", true, [](CgiHandler& h, const ConfigLine& l) { h.extranet = cut(l.value, 7); }},
    {"UseHelp", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUseHelp, !confNo(l.value)); }},
    {"UseLDAP", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUseLdap, !confNo(l.value)); }},
    {"UseAUTH", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUseAuth, confYes(l.value)); }},
    {"UseInfo", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUseInfo, confYes(l.value)); }},
    {"UrlDita", true, [](CgiHandler& h, const ConfigLine& l) { h.urlDita = l.value; }},
    {"UrlXSEIF", true, [](CgiHandler& h, const ConfigLine& l) { h.urlXseif = l.value; }},
    {"UsePrint", true, [](CgiHandler& h, const ConfigLine& l) { setFlag(h, kFlagUsePrint, !confNo(l.value)); }},
    {"UserEnv", true, [](CgiHandler& h, const ConfigLine& l) { setLimited(h.userVariable, l.value, 255); }},
};

const std::vector<const ConfigKey*>& keysLongestFirst() {
  static const std::vector<const ConfigKey*> sorted = longestKeysFirst(kKeys, &ConfigKey::key);
  return sorted;
}

}  // namespace

void CgiHandler::applyConfigLine(char* line, const std::vector<std::string_view>& keysTaken) {
  char* cursor = line;
  char* key = nextToken(&cursor);
  if (!key || key[0] == '#') return;
  // The port key takes its place among the others by its length; its value
  // is kept as text until the server's port is set.
  const bool isPortKey = confKeyMatches(key, identity_.portKey);
  const size_t portKeyLength = std::strlen(identity_.portKey);
  const ConfigKey* match = nullptr;
  for (const ConfigKey* k : keysLongestFirst()) {
    if (isPortKey && std::strlen(k->key) < portKeyLength) break;
    if (confKeyMatches(key, k->key)) {
      match = k;
      break;
    }
  }
  if (!match) {
    if (isPortKey)
      if (char* value = nextToken(&cursor)) servicePortText = cut(value, 15);
    return;
  }
  if (!keysTaken.empty() && std::find(keysTaken.begin(), keysTaken.end(), match->key) == keysTaken.end()) return;
  ConfigLine l{nullptr, nullptr, cursor};
  std::string tail(cursor);  // nextToken writes into the line
  l.tail = tail.c_str();
  l.value = nextToken(&cursor);
  l.rest = cursor;
  if (match->needsValue && !l.value) return;
  if (!match->needsValue && tail.find_first_not_of(" \t\r\n") == std::string::npos) return;
  match->apply(*this, l);
}

void CgiHandler::chooseTempFolder() {
  if (!settleTempFolder(tempFolder))
    setError(lookupMessage(239, "cgihandler/36"), std::strerror(errno), tempFolder.c_str());
}

int CgiHandler::readConfig(const char* path, HttpdServer* server, const std::vector<std::string_view>& keysTaken) {
  configuredSelfHost = "/localhost";
  portText = ":9032";
  configuredDaemonAddress = "localhost:9239";
  configuredPageExpiry = 129600;
  logFolder.clear();
  tempFolder.clear();
  serviceName.clear();
  notesCategory.clear();
  myDoc.clear();
  urlDita.clear();
  urlXseif.clear();
  tamoUrl.clear();
  servicePortText.clear();
  configPath.clear();

  if (path) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      configPath = path;
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        applyConfigLine(line.data(), keysTaken);
      }
      if (!configuredLanguageCodes.find("EN")) configuredLanguageCodes.set("EN", "English");
    }
  }
  // The first request starts from what the file set.
  CgiRequestState::operator=(CgiRequestState(settings()));
  // Only a server that takes the temp folder's key settles one.
  if (keysTaken.empty() || std::find(keysTaken.begin(), keysTaken.end(), "TempPath") != keysTaken.end())
    chooseTempFolder();
  uint16_t port = portAfterColon(servicePortText);
  if (server) {
    server->setPort(port ? port : server->identity().defaultPort);
    server->setLogFolder(logFolder);
  }
  return 1;
}

}  // namespace kivo
