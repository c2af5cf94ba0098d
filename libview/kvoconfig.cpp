// kivo's settings: the page servers' table of kivo.conf keys as kivo takes
// them, its own keys, and the two test-mode pages that show them.
#include "libview/kvoconfig.h"

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/cgiconfig.h"
#include "base/web/confsyntax.h"
#include "base/web/httpdserver.h"
#include "libview/cgidata.h"
#include "libview/identity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

// POSIX leaves it to the program to declare environ.
extern char** environ;

namespace kivo {

namespace {

const char* yesNo(bool on) { return on ? "yes" : "no"; }

}  // namespace

// Flags of 0 mean "take the initial flags", so a caller cannot ask for an empty set this way. The
// program and release texts come from the caller; the body and highlight markup set here are
// defaults.
kvoConfig::kvoConfig(uint32_t flags_, char** environment_, const char* program_, const char* programProduct_,
                     const char* programRelease_, const char* systemProduct_, const char* systemRelease_)
    : CgiSettings(flags_ ? flags_ : kKvoInitialFlags),
      environment(environment_),
      program(program_),
      programProduct(programProduct_),
      programRelease(programRelease_),
      systemProduct(systemProduct_),
      systemRelease(systemRelease_) {
  bodyAttributes = "bgcolor=\"#ffffff\" link=\"#004499\" vlink=\"#004499\" alink=\"#ff0000\"";
  highlightStart = "<font color=\"#ff0000\"><b><i>";
  highlightEnd = "</i></b></font>";
}

// Gives null when memory is short, so callers must test the result before they call read().
std::unique_ptr<kvoConfig> newKvoConfig(uint32_t flags, char** environment, const char* program,
                                        const char* programProduct, const char* programRelease,
                                        const char* systemProduct, const char* systemRelease) {
  try {
    return std::make_unique<kvoConfig>(flags, environment, program, programProduct, programRelease, systemProduct,
                                       systemRelease);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A port of 0 from portAfterColon stands for "none": the identity's default, 9034, is used then.
uint16_t kvoConfig::port() const {
  uint16_t p = portAfterColon(servicePortText);
  return p ? p : kKivoIdentity.defaultPort;
}

// Hands the shared reader kivo's own keys with a setter for each. Every path returns 1, so the
// result does not tell whether the settings were found.
int kvoConfig::read(const char* path, HttpdServer* server) {
  // The setters capture this and write straight into the object. The values pass through cut, with
  // a limit of 32 for KivoservProgName and 127 for the other keys.
  const std::vector<OwnConfKey> ownKeys = {
      {"KivoservProgName", true, [this](const ConfLine& l) { kivoservProgName = cut(l.value, 32); }},
      {"DownloadProgram", true, [this](const ConfLine& l) { downloadProgram = cut(l.value, 127); }},
      {"SubNotProgram", true, [this](const ConfLine& l) { subNotProgram = cut(l.value, 127); }},
      {"ShowHome", true, [this](const ConfLine& l) { showHome = cut(l.value, 127); }},
      {"UseTooltip", true, [this](const ConfLine& l) { useTooltip = cut(l.value, 127); }},
  };
  // An unusable temp folder is not reported: the defaults stay in force.
  readKivoConf(*this, path, kKivoIdentity, ownKeys);
  // Comes after the reading, because port() works from servicePortText as it stands at the call.
  // The server may be null when there is none to tell.
  if (server) server->setPort(port());
  return 1;
}

// Starts from an empty buffer, so anything collected before is lost, and leaves the page there for
// the caller to send. dispatch() calls this only in test mode.
int kvoConfig::showConf(CgiData& cgi) const {
  cgi.freeBuffer();
  // This must succeed before pageHead, which refuses to work without a buffer.
  if (!cgi.allocBuffer(50000)) {
    cgi.setError(lookupMessage(243, "kvoconf/4"), 50000UL);
    return 0;
  }
  cgi.pageHead("%s", "KIVO Configuration");
  cgi.puts("<pre>");
  // Leaves out settings with an empty value and escapes the rest, so a "<" in a value shows as
  // text and does not break the page.
  auto line = [&cgi](const char* label, const std::string& value) {
    if (!value.empty()) cgi.printf("%s: %s\n", label, escapeHtml(value).c_str());
  };
  line("KivoservProgName", kivoservProgName);
  line("BodyAttrs", bodyAttributes);
  line("CharEncoding", charEncoding);
  line("DownloadProgram", downloadProgram);
  // An expiry of 0 is left out, as the empty texts are. The cast makes the argument fit %lld
  // whatever integer type the setting has.
  if (configuredPageExpiry) cgi.printf("ExpirePeriod: %lld secs\n", static_cast<long long>(configuredPageExpiry));
  // The host is taken from the request's cgi object, while the lines around it show settings of
  // this object.
  line("HttpdHost", cgi.selfHost);
  line("HttpdPort", portText);
  line("HttpdProto", protocol);
  cgi.puts("LanguageCodes:  &nbsp;");
  // A pair without a name shows two blanks in its place. The escaped strings are temporaries that
  // live until the printf call is over, so their c_str() pointers hold that long.
  for (const ParamPair& p : configuredLanguageCodes)
    cgi.printf(" %s=%s;", p.name.empty() ? "  " : escapeHtml(p.name).c_str(), escapeHtml(p.text()).c_str());
  cgi.puts("\n");
  // The switches are printed with either value, unlike the texts above, so a "no" is visible too.
  cgi.printf("MultipleBlobTypes: %s\n", yesNo(on(kFlagMultipleBlobTypes)));
  line("Vexadaemon", configuredDaemonAddress);
  // The highlight texts are markup by design: shown at work.
  cgi.printf("SearchHighLight: %sThis is highlighted text%s (check the source for details)\n", highlightStart.c_str(),
             highlightEnd.c_str());
  cgi.printf("ShowLogo: %s\n", yesNo(on(kFlagShowLogo)));
  line("ShowHome", showHome);
  line("UseTooltip", useTooltip);
  line("TelnetProxyCmd", telnetProxyCommand);
  line("TelnetProxy", telnetProxy);
  line("TempPath", tempFolder);
  cgi.printf("UseAnnotation: %s\n", yesNo(on(kFlagUseAnnotation)));
  cgi.printf("UseCompare: %s\n", yesNo(on(kFlagUseCompare)));
  cgi.printf("UseNotes: %s\n", yesNo(on(kFlagUseNotes)));
  cgi.printf("UsePrint: %s\n", yesNo(on(kFlagUsePrint)));
  cgi.printf("UseInfo: %s\n", yesNo(on(kFlagUseInfo)));
  cgi.printf("UseLDAP: %s\n", yesNo(on(kFlagUseLdap)));
  cgi.printf("UseHelp: %s\n", yesNo(on(kFlagUseHelp)));
  cgi.printf("UseEntryPage: %s\n", yesNo(on(kFlagUseEntryPage)));
  cgi.printf("AllowUZonURL: %s\n", yesNo(on(kFlagAllowUzOnUrl)));
  cgi.puts("</pre>");
  return cgi.pageFoot();
}

// Builds its page like showConf: old buffer dropped, a new one of 50000 bytes, then head, lines
// and foot.
int kvoConfig::showEnv(CgiData& cgi) const {
  cgi.freeBuffer();
  if (!cgi.allocBuffer(50000)) {
    cgi.setError(lookupMessage(243, "kvoconf/5"), 50000UL);
    return 0;
  }
  cgi.pageHead("%s", lookupUiText(126));
  // The request's own variables, then the environment of the process.
  for (const std::string& line : cgi.request().variableLines()) cgi.printf("%s<br />\n", escapeHtml(line).c_str());
  // Walks the process's own list up to its closing null pointer, not the environment member; the
  // first test covers a list that is null itself. Values are escaped because they may hold markup
  // characters.
  for (char** e = ::environ; e && *e; ++e) cgi.printf("%s<br />\n", escapeHtml(*e).c_str());
  return cgi.pageFoot();
}

}  // namespace kivo
