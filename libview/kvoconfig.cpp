// kivo's reader of kivo.conf: its own keys, in the syntax every reader
// shares (base/web/confsyntax.h); keys of the other programs are skipped.
#include "libview/kvoconfig.h"

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/confsyntax.h"
#include "base/web/httpdserver.h"
#include "libview/cgidata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

extern char** environ;

namespace kivo {

std::string& libstateSetting() {
  static std::string value;
  return value;
}

std::string& superUserSetting() {
  static std::string value;
  return value;
}

bool kvoConfig::eucText() const { return charEncodingSet && namesEucJp(charEncoding); }

namespace {

void setBit(kvoConfig& c, uint16_t bit, bool on) {
  if (on) c.flags |= bit;
  else c.flags &= static_cast<uint16_t>(~bit);
}

// One line after its key: the value token (null when none) and what follows it.
struct KeyLine {
  char* value;
  char* rest;
};

struct KvoKey {
  const char* name;
  bool needsValue;  // a line without a value leaves the setting alone
  void (*apply)(kvoConfig&, const KeyLine&);
};

void setLibstate(kvoConfig& c, const std::string& value) {
  c.libstate = value;
  libstateSetting() = value;
}

const KvoKey kKeys[] = {
    {"KivoservProgName", true, [](kvoConfig& c, const KeyLine& l) { c.kivoservProgName = cut(l.value, 32); }},
    {"AllowUZonURL", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kAllowUZonURL, confYes(l.value)); }},
    {"AuthEnv", true, [](kvoConfig& c, const KeyLine& l) { c.authEnv = cut(l.value, 255); }},
    {"KivoPort", true, [](kvoConfig& c, const KeyLine& l) { c.kivoPort = cut(l.value, 15); }},
    {"BodyAttrs", true, [](kvoConfig& c, const KeyLine& l) { c.bodyAttrs = cut(l.value, 95); }},
    {"CharEncoding", false,
     [](kvoConfig& c, const KeyLine& l) {
       c.charEncodingSet = true;
       if (l.value) c.charEncoding = cut(l.value, 15);
     }},
    {"CommandTimeout", true, [](kvoConfig& c, const KeyLine& l) { c.commandTimeout = std::llabs(std::strtoll(l.value, nullptr, 10)); }},
    {"DownloadProgram", true, [](kvoConfig& c, const KeyLine& l) { c.downloadProgram = cut(l.value, 127); }},
    {"ExpirePeriod", true, [](kvoConfig& c, const KeyLine& l) { c.expirePeriod = std::strtoll(l.value, nullptr, 10); }},
    {"HttpdHost", true, [](kvoConfig& c, const KeyLine& l) { c.httpdHost = "/" + cut(l.value, 62); }},
    {"HttpdPort", false, [](kvoConfig& c, const KeyLine& l) { c.httpdPort = l.value ? cut(l.value, 15) : ""; }},
    {"HttpdProto", false, [](kvoConfig& c, const KeyLine& l) { c.httpdProto = l.value ? cut(l.value, 15) : ""; }},
    {"Libstate", true, [](kvoConfig& c, const KeyLine& l) { setLibstate(c, cut(l.value, 9)); }},
    {"MultipleBlobTypes", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kMultipleBlobTypes, !confNo(l.value)); }},
    {"VexaDaemon", true, [](kvoConfig& c, const KeyLine& l) { c.vexaDaemon = cut(l.value, 63); }},
    {"SearchHighLight", true,
     [](kvoConfig& c, const KeyLine& l) {
       c.highlightStart = cut(l.value, 95);
       char* rest = l.rest;
       if (char* second = nextToken(&rest)) c.highlightEnd = cut(second, 95);
     }},
    {"servicename", true, [](kvoConfig& c, const KeyLine& l) { c.serviceName = cut(l.value, 31); }},
    {"SubNotProgram", true, [](kvoConfig& c, const KeyLine& l) { c.subNotProgram = cut(l.value, 127); }},
    {"ShowHome", true, [](kvoConfig& c, const KeyLine& l) { c.showHome = cut(l.value, 127); }},
    {"ShowLogo", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kShowLogo, !confNo(l.value)); }},
    {"Superusername", true, [](kvoConfig&, const KeyLine& l) { superUserSetting() = cut(l.value, 15); }},
    {"TelnetProxyCmd", true, [](kvoConfig& c, const KeyLine& l) { c.telnetProxyCmd = cut(unescapeC(l.value), 131143); }},
    {"TelnetProxy", true, [](kvoConfig& c, const KeyLine& l) { c.telnetProxy = cut(l.value, 63); }},
    {"tempPath", true,
     [](kvoConfig& c, const KeyLine& l) {
       if (std::strlen(l.value) <= 255) c.tempPath = std::strcmp(l.value, "-") == 0 ? "-" : setDirPath(l.value);
     }},
    {"TestMode", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kTestMode, !confNo(l.value)); }},
    {"UseAnnotation", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseAnnotation, !confNo(l.value)); }},
    {"UseCompare", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseCompare, !confNo(l.value)); }},
    {"UseLDAP", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseLDAP, !confNo(l.value)); }},
    {"UseNotes", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseNotes, !confNo(l.value)); }},
    {"UseAUTH", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseAUTH, confYes(l.value)); }},
    {"UseInfo", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseInfo, !confNo(l.value)); }},
    {"UsePrint", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUsePrint, !confNo(l.value)); }},
    {"UseTooltip", true, [](kvoConfig& c, const KeyLine& l) { c.useTooltip = cut(l.value, 127); }},
    {"UseHelp", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseHelp, !confNo(l.value)); }},
    {"UseEntryPage", true, [](kvoConfig& c, const KeyLine& l) { setBit(c, kUseEntryPage, !confNo(l.value)); }},
};

const std::vector<const KvoKey*>& keysLongestFirst() {
  static const std::vector<const KvoKey*> sorted = longestKeysFirst(kKeys, &KvoKey::name);
  return sorted;
}

// Keys beginning with "L" that other readers of the shared kivo.conf take:
// they never switch publishing off.
bool otherProgramsKey(const char* key) {
  return confKeyMatches(key, "LogFile") || confKeyMatches(key, "LanguageCodes");
}

const char* yesNo(bool on) { return on ? "yes" : "no"; }

}  // namespace

kvoConfig::kvoConfig(uint16_t flags_, char** environment_, const char* program_, const char* programProduct_,
                     const char* programRelease_, const char* systemProduct_, const char* systemRelease_)
    : environment(environment_),
      program(program_),
      programProduct(programProduct_),
      programRelease(programRelease_),
      systemProduct(systemProduct_),
      systemRelease(systemRelease_),
      flags(flags_ ? flags_ : kKvoInitialFlags) {}

std::unique_ptr<kvoConfig> newKvoConfig(uint16_t flags, char** environment, const char* program,
                                        const char* programProduct, const char* programRelease,
                                        const char* systemProduct, const char* systemRelease) {
  try {
    return std::make_unique<kvoConfig>(flags, environment, program, programProduct, programRelease, systemProduct,
                                       systemRelease);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void kvoConfig::reset() {
  setError(nullptr);
  configPath.clear();
  libstate.clear();
  languages.removeAll();
  tempPath.clear();
  kivoPort.clear();
}

uint16_t kvoConfig::port() const {
  uint16_t p = portAfterColon(kivoPort);
  return p ? p : 9034;
}

void kvoConfig::applyLine(char* line) {
  char* cursor = line;
  char* key = nextToken(&cursor);
  if (!key || key[0] == '#') return;
  const KvoKey* match = nullptr;
  for (const KvoKey* k : keysLongestFirst()) {
    if (confKeyMatches(key, k->name)) {
      match = k;
      break;
    }
  }
  if (!match) {
    if ((key[0] == 'L' || key[0] == 'l') && !otherProgramsKey(key)) setLibstate(*this, "No");
    return;
  }
  KeyLine l{nextToken(&cursor), nullptr};
  l.rest = cursor;
  if (match->needsValue && !l.value) return;
  match->apply(*this, l);
}

int kvoConfig::read(const char* path, HttpdServer* server) {
  httpdHost = "/localhost";
  httpdPort = ":9032";
  vexaDaemon = "localhost:9239";
  expirePeriod = 129600;
  logFolder.clear();
  tempPath.clear();
  kivoPort.clear();
  setLibstate(*this, "");
  if (path) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      configPath = path;
      std::string line;
      while (std::getline(in, line)) {
        if (line.size() > 131144) line.resize(131144);
        applyLine(line.data());
      }
      if (!languages.find("EN")) languages.set("EN", "English");
    }
  }
  // Failures are not reported: the defaults stay in force.
  settleTempFolder(tempPath);
  configuredHost_ = httpdHost;
  if (server) server->setPort(port());
  return 1;
}

int kvoConfig::showConf(CgiData& cgi) {
  cgi.freeBuffer();
  if (!cgi.allocBuffer(50000)) {
    setError(lookupMessage(243, "kvoconf/4"), 50000UL);
    return 0;
  }
  cgi.pageHead("%s", "KIVO Configuration");
  cgi.puts("<pre>");
  auto line = [&cgi](const char* label, const std::string& value) {
    if (!value.empty()) cgi.printf("%s: %s\n", label, escapeHtml(value).c_str());
  };
  line("KivoservProgName", kivoservProgName);
  line("BodyAttrs", bodyAttrs);
  line("CharEncoding", charEncoding);
  line("DownloadProgram", downloadProgram);
  if (expirePeriod) cgi.printf("ExpirePeriod: %lld secs\n", static_cast<long long>(expirePeriod));
  line("HttpdHost", httpdHost);
  line("HttpdPort", httpdPort);
  line("HttpdProto", httpdProto);
  cgi.puts("LanguageCodes:  &nbsp;");
  for (const ParamPair& p : languages)
    cgi.printf(" %s=%s;", p.name.empty() ? "  " : escapeHtml(p.name).c_str(), escapeHtml(p.text()).c_str());
  cgi.puts("\n");
  cgi.printf("MultipleBlobTypes: %s\n", yesNo(on(kMultipleBlobTypes)));
  line("Vexadaemon", vexaDaemon);
  // The highlight texts are markup by design: shown at work.
  cgi.printf("SearchHighLight: %sThis is highlighted text%s (check the source for details)\n", highlightStart.c_str(),
             highlightEnd.c_str());
  cgi.printf("ShowLogo: %s\n", yesNo(on(kShowLogo)));
  line("ShowHome", showHome);
  line("UseTooltip", useTooltip);
  line("TelnetProxyCmd", telnetProxyCmd);
  line("TelnetProxy", telnetProxy);
  line("TempPath", tempPath);
  cgi.printf("UseAnnotation: %s\n", yesNo(on(kUseAnnotation)));
  cgi.printf("UseCompare: %s\n", yesNo(on(kUseCompare)));
  cgi.printf("UseNotes: %s\n", yesNo(on(kUseNotes)));
  cgi.printf("UsePrint: %s\n", yesNo(on(kUsePrint)));
  cgi.printf("UseInfo: %s\n", yesNo(on(kUseInfo)));
  cgi.printf("UseLDAP: %s\n", yesNo(on(kUseLDAP)));
  cgi.printf("UseHelp: %s\n", yesNo(on(kUseHelp)));
  cgi.printf("UseEntryPage: %s\n", yesNo(on(kUseEntryPage)));
  cgi.printf("AllowUZonURL: %s\n", yesNo(on(kAllowUZonURL)));
  cgi.puts("</pre>");
  return cgi.pageFoot();
}

int kvoConfig::showEnv(CgiData& cgi) {
  cgi.freeBuffer();
  if (!cgi.allocBuffer(50000)) {
    setError(lookupMessage(243, "kvoconf/5"), 50000UL);
    return 0;
  }
  cgi.pageHead("%s", lookupUiText(126));
  // The request's own variables, then the environment of the process.
  for (const std::string& line : cgi.request().variableLines()) cgi.printf("%s<br />\n", escapeHtml(line).c_str());
  for (char** e = ::environ; e && *e; ++e) cgi.printf("%s<br />\n", escapeHtml(*e).c_str());
  return cgi.pageFoot();
}

}  // namespace kivo
