// kivoserv: the document server. Listens on 127.0.0.1 at KivoservPort and
// answers each request block forwarded by the front server with its reply
// frame on the same connection.
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/options.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgihandler.h"
#include "base/web/httpdserver.h"
#include "base/web/pageframe.h"
#include "docserver/actions/instantsearch.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/annotations/annotpages.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "docserver/rewrite/postprocess.h"
#include "platform/folders.h"
#include "platform/pidfile.h"
#include "platform/signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace kivo {
namespace {

// Library identities that the daemon must not be asked for, checked before
// any daemon command goes out. 1 when the request may go on.
int checkLibraryIdentity(CgiHandler& cgi, KivoHandler& kivo) {
  if (cgi.state().param("DB_Original")) {
    std::optional<std::string> hidden;
    const char* li = cgi.state().param("LI");
    if (!li) {
      // The label of what DB's pattern names first tells a hidden library.
      if (!cgi.state().param("ID")) kivo.findLibraryId();
      hidden = kivo.hiddenLibrary();
      // Their failures only mean that no label was found.
      kivo.setError(nullptr);
      cgi.state().setError(nullptr);
      li = hidden ? hidden->c_str() : nullptr;
    }
    const char* dbOriginal = cgi.state().param("DB_Original");
    if (li && std::strncmp(li, "//", 2) == 0 && std::strchr(dbOriginal, '*')) {
      cgi.writeErrorPage(lookupMessage(474, "kivoserv/9.1"), escapeHtml(dbOriginal).c_str());
      return 0;
    }
  }
  if (const char* liOriginal = cgi.state().param("LI_Original")) {
    // At least 10 characters must follow "//" before the first wild card.
    const char* star = std::strchr(liOriginal, '*');
    if (std::strncmp(liOriginal, "//", 2) == 0 && star && star - (liOriginal + 2) < 10) {
      cgi.writeErrorPage(lookupMessage(475, "kivoserv/9.2"), escapeHtml(liOriginal).c_str());
      return 0;
    }
  }
  return 1;
}

// The pass over the page reads the request's search from the handler: the
// one a search settled, else the page's list's.
void writeBuiltPage(CgiHandler& cgi, KivoHandler& kivo, int failureMessage, const char* key) {
  if (cgi.state().flags & kFlagOutputWritten) return;
  if (!postprocess(cgi, [&kivo]() -> const SearchQuery& { return kivo.search(); })) {
    if (failureMessage == 105) cgi.writeErrorPage(lookupMessage(105, key), cgi.state().errorText());
    else printFallbackErrorPage(cgi.state().out, lookupMessage(108, key), cgi.state().errorText());
    return;
  }
  // Nothing was written when there is no page at all: the reply must still
  // be complete.
  if (!cgi.writeResponse() && !(cgi.state().flags & kFlagOutputWritten))
    printFallbackErrorPage(cgi.state().out, lookupMessage(108, "kivoserv/8"), cgi.state().errorText());
}

void runRequest(CgiHandler& cgi, KivoHandler& kivo) {
  if (!cgi.CgiEntry()) {
    cgi.writeErrorPage(lookupMessage(104, "kivoserv/4"), cgi.state().errorText());
    return;
  }
  if (cgi.specialAction()) {
    writeBuiltPage(cgi, kivo, 105, "kivoserv/5");
    return;
  }
  const char* dt = cgi.state().param("DT");
  if (dt && !equalNoCase(dt, "VX")) {
    cgi.writeErrorPage(lookupMessage(107, "kivoserv/7"), escapeHtml(dt).c_str());
  } else {
    if (!checkLibraryIdentity(cgi, kivo)) return;
    const char* action = cgi.state().param("AC");
    if (!action) action = "LINK";
    if (!kivo.dispatchAction(action)) {
      const char* text = *kivo.errorText() ? kivo.errorText() : cgi.state().errorText();
      cgi.writeErrorPage("%s\n", text);
    }
  }
  writeBuiltPage(cgi, kivo, 108, "kivoserv/8");
}

}  // namespace

}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  initMessageTable();
  initUiTextTable(true);
  if (std::optional<int> status = pageServerCommandLine(argc, argv, kKivoservIdentity, "[-dv] [file...]", true))
    return *status;

  // Set up here, before the server serves; the handler only reads them.
  CgiSettings settings(kKivoservIdentity.flags);
  settings.highlightStart = "<font style=\"background-color:#ffeeaa\">";
  settings.highlightEnd = "</font>";
  settings.bodyAttributes = "bgcolor=\"#FFFFFF\" link=\"#004499\" vlink=\"#004499\" alink=\"#004499\"";
  std::unique_ptr<CgiHandler> cgi = newCgiHandler(kKivoservIdentity, settings, nullptr, newDocRequestState);
  if (!cgi) {
    printFallbackErrorPage("%s", lookupMessage(101, "kivoserv/1"));
    return 0;
  }

  const std::string& temp = platform::tempFolder();
  std::string configPath = temp + "/kivo.conf";
  bool haveConfig = ::access(configPath.c_str(), R_OK) == 0;

  std::unique_ptr<HttpdServer> server = newHttpdServer(nullptr, kKivoservIdentity);
  if (!server) {
    std::fputs("Cannot create HttpdServer\n", stderr);
    return 1;
  }
  cgi->readConfig(settings, haveConfig ? configPath.c_str() : nullptr, server.get());
  loadInstantVocabulary(temp);

  std::unique_ptr<KivoPageHandler> kivo = newKivoHandler(*cgi);
  if (!kivo) {
    cgi->writeErrorPage("%s", lookupMessage(103, "kivoserv/3"));
    return 0;
  }
  std::FILE* reply = stdout;
  server->setRunner(pageRequestRunner({&reply, [&cgi, &reply](std::string_view block) { cgi->beginRequest(block, reply); },
                                        [&cgi, &kivo] { runRequest(*cgi, *kivo); },
                                        [&cgi] { cgi->endRequest(); }}));
  registerAnnotationModule();
  // One note-form token for all the workers, made before they are forked
  // and kept across restarts.
  loadAnnotationToken(temp);

  // The library comparison's files, left by a run that was killed (not in a
  // $TMPDIR that others share).
  const std::vector<std::string> comparePatterns{"ascA??????.sgml", "ascB??????.sgml"};
  std::vector<LeftoverFiles> leftovers{{temp, comparePatterns}};
  // A member file has a name only for a moment, where the file system has
  // no unnamed files.
  leftovers.push_back({temp, {"kivoserv.member.??????"}});
  if (!settings.tempFolder.empty() && settings.tempFolder != "-") leftovers.push_back({settings.tempFolder, comparePatterns});
  // Several workers, so that a small page does not wait while a big one is
  // built; the compare files are named per request, so they never meet.
  return runPageServer(*server, "kivoserv", leftovers, pageWorkerCount());
}
