// kivo.conf's one table: one "Key value" per line, keys compared without
// regard to case over their own length, the longer key first.
#include "base/web/cgiconfig.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/logtime.h"
#include "base/util/text.h"
#include "base/web/cgihandler.h"
#include "base/web/confsyntax.h"
#include "base/web/httpdserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

namespace kivo {

namespace {

// The programs that take a key, as bits.
constexpr uint8_t bitOf(ConfReader r) { return static_cast<uint8_t>(1u << static_cast<unsigned>(r)); }
constexpr uint8_t kServ = bitOf(ConfReader::kDocumentServer);
constexpr uint8_t kView = bitOf(ConfReader::kLibraryView);
constexpr uint8_t kHint = bitOf(ConfReader::kHints);
constexpr uint8_t kAll = kServ | kView | kHint;

using Apply = void (*)(CgiSettings&, const ConfLine&, ConfReader);
struct ConfKey {
  const char* key;
  uint8_t readers;
  // A line without a value leaves the setting alone; an entry that takes
  // one without (for some program) checks the value itself.
  bool needsValue;
  Apply apply;
};

void setFlag(CgiSettings& s, uint32_t bit, bool on) {
  if (on) s.configuredFlags |= bit;
  else s.configuredFlags &= ~bit;
}

// "No" clears the flag, anything else sets it.
void setUnlessNo(CgiSettings& s, uint32_t bit, const char* value) { setFlag(s, bit, !confNo(value)); }

// A name longer than its field would name another variable or user: the
// line is ignored instead of cut, and the reader says so.
void setLimited(std::string& field, const ConfLine& l, size_t maximum) {
  if (std::strlen(l.value) <= maximum) field = l.value;
  else if (l.tooLong) *l.tooLong = true;
}

int64_t number(const char* v) { return std::strtoll(v, nullptr, 10); }

bool isView(ConfReader r) { return r == ConfReader::kLibraryView; }

void readLanguageCodes(CgiSettings& s, const char* rest) {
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
      s.configuredLanguageCodes.set(code, piece.substr(eq + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  setFlag(s, kFlagLanguageCodes, true);
}

// Every key of the file but the programs' port keys and their own keys.
// Order does not matter: keys are tried longest first.
const ConfKey kKeys[] = {
    {"KivoProgName", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredProgramName = cut(l.value, 32); }},
    {"AllowUZonURL", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setFlag(s, kFlagAllowUzOnUrl, confYes(l.value)); }},
    {"AuthEnv", kAll, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setLimited(s.authVariable, l, 255); }},
    {"BodyAttrs", kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.bodyAttributes = cut(l.value, 95); }},
    // kivo takes the key alone as the mark.
    {"CharEncoding", kAll, false,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       if (!l.value && !isView(r)) return;
       s.charEncodingSet = true;
       if (l.value) s.charEncoding = cut(l.value, 15);
     }},
    {"CommandTimeout", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.commandTimeout = std::llabs(number(l.value)); }},
    {"CatCookieExpire", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.cookieExpiry = std::atoi(l.value); }},
    {"Disclaimer", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.disclaimer = l.value; }},
    {"ExpirePeriod", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredPageExpiry = number(l.value); }},
    {"ExpiryPrelDocNotes", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.expiryPrelDocNotes = number(l.value); }},
    {"ExpiryPrelDoc", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.expiryPrelDoc = number(l.value); }},
    {"ExpiryRRelDoc", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.expiryRelDoc = number(l.value); }},
    {"TAMOURL", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.tamoUrl = l.value; }},
    {"Frames", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) {
       s.framesOff = equalNoCase(l.value, "OFF") || equalNoCase(l.value, "NO") || l.value[0] == '0';
     }},
    {"FileTransferTimeLimit", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.fileTransferTimeLimit = number(l.value); }},
    {"HttpdHost", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredSelfHost = "/" + cut(l.value, 62); }},
    // kivo empties the two URL parts on a key without a value.
    {"HttpdPort", kServ | kView, false,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       if (l.value || isView(r)) s.portText = l.value ? cut(l.value, 15) : "";
     }},
    {"HttpdProto", kServ | kView, false,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       if (l.value || isView(r)) s.protocol = l.value ? cut(l.value, 15) : "";
     }},
    // kivo's field holds 9 characters and cuts; the others' 11, refused when longer.
    {"Libstate", kAll, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       if (isView(r)) s.libstate = cut(l.value, 9);
       else setLimited(s.libstate, l, 11);
     }},
    {"LogFile", kServ | kHint, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.logFolder = cut(l.value, 62); }},
    {"LanguageCodes", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { readLanguageCodes(s, l.tail); }},
    {"MultipleBlobTypes", kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagMultipleBlobTypes, l.value); }},
    {"MyDoc", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.myDoc = l.value; }},
    {"NotesCat", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.notesCategory = cut(l.value, 4); }},
    {"VexaDaemon", kAll, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredDaemonAddress = cut(l.value, 63); }},
    {"PrintCommand", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.printCommand = l.value; }},
    {"PaperSize", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredPaperSize = cut(l.value, 7); }},
    {"ProfileEnv", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setLimited(s.profileVariable, l, 255); }},
    {"ProfileId", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.profileId = l.value; }},
    {"SearchHighLight", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) {
       s.highlightStart = cut(l.value, 95);
       char* rest = l.rest;
       if (char* second = nextToken(&rest)) s.highlightEnd = cut(second, 95);
     }},
    {"servicename", kServ | kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.serviceName = cut(l.value, 31); }},
    {"ShowLogo", kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagShowLogo, l.value); }},
    {"ShowMissingLibs", kServ, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.configuredShowMissingLibs = cut(l.value, 7); }},
    {"Superusername", kAll, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setLimited(s.superUserName, l, 15); }},
    {"TelnetProxyCmd", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { s.telnetProxyCommand = unescapeC(l.value); }},
    // kivo's field holds 63 characters.
    {"TelnetProxy", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) { s.telnetProxy = isView(r) ? cut(l.value, 63) : l.value; }},
    {"TempPath", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) {
       if (std::strlen(l.value) > 255) return;
       s.tempFolder = std::strcmp(l.value, "-") == 0 ? std::string("-") : setDirPath(l.value);
       setenv("TMPDIR", s.tempFolder.c_str(), 1);
     }},
    // kivo: "No" clears, anything else sets; the others: "Yes" sets, nothing clears.
    {"TestMode", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       if (isView(r)) setUnlessNo(s, kFlagTestMode, l.value);
       else if (confYes(l.value)) setFlag(s, kFlagTestMode, true);
     }},
    {"ThankyouNote", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.thankyouNote = l.value; }},
    {"UseAnnotation", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseAnnotation, l.value); }},
    {"UploaderScriptPATH", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.uploaderScriptPath = l.value; }},
    {"UseCompare", kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseCompare, l.value); }},
    {"UseEntryPage", kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseEntryPage, l.value); }},
    {"UseExtranet", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.extranet = cut(l.value, 7); }},
    {"UseHelp", kServ | kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseHelp, l.value); }},
    {"UseLDAP", kAll, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseLdap, l.value); }},
    {"UseNotes", kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUseNotes, l.value); }},
    {"UseAUTH", kAll, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setFlag(s, kFlagUseAuth, confYes(l.value)); }},
    // kivo: "No" clears, anything else sets; the others: "Yes" sets, anything else clears.
    {"UseInfo", kServ | kView, true,
     [](CgiSettings& s, const ConfLine& l, ConfReader r) {
       setFlag(s, kFlagUseInfo, isView(r) ? !confNo(l.value) : confYes(l.value));
     }},
    {"UrlDita", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.urlDita = l.value; }},
    {"UrlXSEIF", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { s.urlXseif = l.value; }},
    {"UsePrint", kServ | kView, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setUnlessNo(s, kFlagUsePrint, l.value); }},
    {"UserEnv", kServ, true, [](CgiSettings& s, const ConfLine& l, ConfReader) { setLimited(s.userVariable, l, 255); }},
};

// A key as one program reads it.
struct ProgramKey {
  const char* key;
  bool needsValue;
  std::function<void(const ConfLine&)> apply;
};

// The program's keys, longest first: the table's it takes, its port key and its own.
std::vector<ProgramKey> programKeys(CgiSettings& s, const PageServerIdentity& identity,
                                    const std::vector<OwnConfKey>& ownKeys) {
  const ConfReader reader = identity.confReader;
  std::vector<ProgramKey> keys;
  for (const ConfKey& k : kKeys) {
    if (!(k.readers & bitOf(reader))) continue;
    Apply apply = k.apply;
    keys.push_back({k.key, k.needsValue, [&s, apply, reader](const ConfLine& l) { apply(s, l, reader); }});
  }
  // Kept as text until the server's port is set.
  keys.push_back({identity.portKey, true, [&s](const ConfLine& l) { s.servicePortText = cut(l.value, 15); }});
  for (const OwnConfKey& k : ownKeys) keys.push_back({k.key, k.needsValue, k.apply});
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ProgramKey& a, const ProgramKey& b) { return std::strlen(a.key) > std::strlen(b.key); });
  return keys;
}

// Keys beginning with "L" that other programs take: for kivo they never
// switch publishing off, as every other key beginning with "L" does. The
// three page servers read the one kivo.conf, and the shipped one holds a
// LanguageCodes line: were kivo to take it as "not publishing", a Libstate
// Publish above it would show kivo's library list without its publishing
// column while kivoserv, from the same file, asks the daemon as the
// publishing user.
bool otherProgramsLKey(const char* key) {
  return confKeyMatches(key, "LogFile") || confKeyMatches(key, "LanguageCodes");
}

void applyLine(CgiSettings& s, ConfReader reader, const std::vector<ProgramKey>& keys, char* line,
               std::vector<std::string>& refused) {
  char* cursor = line;
  char* key = nextToken(&cursor);
  if (!key || key[0] == '#') return;
  const ProgramKey* match = nullptr;
  for (const ProgramKey& k : keys) {
    if (confKeyMatches(key, k.key)) {
      match = &k;
      break;
    }
  }
  if (!match) {
    if (reader == ConfReader::kLibraryView && (key[0] == 'L' || key[0] == 'l') && !otherProgramsLKey(key))
      s.libstate = "No";
    return;
  }
  std::string tail(cursor);  // nextToken writes into the line
  bool tooLong = false;
  ConfLine l{nullptr, nullptr, tail.c_str(), &tooLong};
  l.value = nextToken(&cursor);
  l.rest = cursor;
  if (match->needsValue && !l.value) return;
  match->apply(l);
  if (tooLong && std::find(refused.begin(), refused.end(), match->key) == refused.end()) refused.emplace_back(match->key);
}

}  // namespace

bool readKivoConf(CgiSettings& s, const char* path, const PageServerIdentity& identity,
                  const std::vector<OwnConfKey>& ownKeys) {
  s.configuredSelfHost = "/localhost";
  s.portText = ":9032";
  s.configuredDaemonAddress = "localhost:9239";
  s.configuredPageExpiry = 129600;
  s.logFolder.clear();
  s.tempFolder.clear();
  s.serviceName.clear();
  s.notesCategory.clear();
  s.myDoc.clear();
  s.urlDita.clear();
  s.urlXseif.clear();
  s.tamoUrl.clear();
  s.servicePortText.clear();
  s.configPath.clear();
  s.libstate.clear();

  if (path) {
    const std::vector<ProgramKey> keys = programKeys(s, identity, ownKeys);
    std::vector<std::string> refused;
    if (readConfLines(path, [&](std::string& line) { applyLine(s, identity.confReader, keys, line.data(), refused); })) {
      s.configPath = path;
      if (!s.configuredLanguageCodes.find("EN")) s.configuredLanguageCodes.set("EN", "English");
    }
    // Said once a start: the setting in force is the default (or an earlier
    // line's), which the user would not guess from the file.
    for (const std::string& key : refused) {
      std::fprintf(stderr, "%s %s: kivo.conf: the %s value is longer than its field and is ignored\n",
                   logTimestamp(), identity.program, key.c_str());
      std::fflush(stderr);
    }
  }
  // Only a program that takes the temp folder's key settles one.
  bool takesTempPath = false;
  for (const ConfKey& k : kKeys)
    takesTempPath = takesTempPath || (std::strcmp(k.key, "TempPath") == 0 && (k.readers & bitOf(identity.confReader)));
  return !takesTempPath || settleTempFolder(s.tempFolder);
}

void configureServer(HttpdServer& server, const CgiSettings& s) {
  uint16_t port = portAfterColon(s.servicePortText);
  server.setPort(port ? port : server.identity().defaultPort);
  server.setLogFolder(s.logFolder);
}

int CgiHandler::readConfig(CgiSettings& settings, const char* path, HttpdServer* server) {
  if (&settings != &settings_) return 0;  // not the settings this handler reads
  const bool tempUsable = readKivoConf(settings, path, identity_);
  const int error = errno;
  // The first request starts from what the file set, with the text of a
  // temp folder that is not usable.
  dropState();
  setupError_.clear();
  if (!tempUsable) {
    ErrorRecord note;
    note.setError(lookupMessage(239, "cgihandler/36"), std::strerror(error), settings_.tempFolder.c_str());
    setupError_ = note.errorString();
  }
  if (server) configureServer(*server, settings_);
  return 1;
}

}  // namespace kivo
