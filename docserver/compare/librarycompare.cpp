/*
 * Fetches the list members of two libraries through the daemon session, joins them into one
 * temporary file per library and runs the document-list compare on the pair. compare drives it: it
 * reserves two file names, has buildSdiFile fill them, asks libraryTitle for both titles, then
 * wires output, formatter and compare together and starts the run. The handler is the shared
 * state: its session serves the requests, its document buffer holds the fetched members one after
 * another and later the result page, and it takes the error texts. Both files must be complete
 * before the run starts.
 */
#include "docserver/compare/librarycompare.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/files.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/compare/sdicompare.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/kvooutput.h"

namespace kivo {

namespace {

// Removes the file on every way out of the compare. While it exists its
// worker holds an flock on it: when a killed worker is replaced, kivoserv
// removes the files that no live worker holds.
struct TempFile {
  // An empty path leaves nothing to lock or remove; compare tests for it right after construction.
  // O_NOFOLLOW makes the open fail on a symbolic link, and LOCK_NB returns at once instead of
  // waiting for another holder of the lock.
  explicit TempFile(std::string name) : path(std::move(name)) {
    if (path.empty()) return;
    held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
  }
  // Not copyable, because a copy's destructor would unlink the path and close the descriptor a
  // second time.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    // The unlink comes before the close: closing drops the lock, and by then the name must be
    // gone.
    if (!path.empty()) ::unlink(path.c_str());
    if (held >= 0) ::close(held);
  }
  std::string path;
  int held = -1;
};

// The result of fclose is lost here, so buildSdiFile closes the file by hand on its good path,
// where a failed last flush has to be seen.
struct CloseFile {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Daemon replies that say the library is away for now.
bool libraryAway(CgiHandler& h, const UzReply& r, const std::string& library, const char* updatingKey,
                 const char* removedKey) {
  if (r.status != 577 && r.status != 578) return false;
  // The reply names the library as its second word; ours when it does not.
  std::string name = library;
  // For a text such as "LIB ABC busy" the rest after the first blank is "ABC busy" and the name
  // becomes "ABC". With only two words the second find gives npos and substr keeps the whole rest.
  if (size_t blank = r.text.find(' '); blank != std::string::npos) {
    std::string rest = r.text.substr(blank + 1);
    name = rest.substr(0, rest.find(' '));
  }
  if (r.status == 577) h.state().setError(lookupMessage(7, updatingKey), escapeHtml(name).c_str());
  else h.state().setError(lookupMessage(8, removedKey), escapeHtml(name).c_str());
  return true;
}

}  // namespace

// With nothrow a failed allocation comes back as a null pointer, which the caller has to test for.
std::unique_ptr<LibraryCompare> newLibraryCompare(uint16_t value) {
  return std::unique_ptr<LibraryCompare>(new (std::nothrow) LibraryCompare(value));
}

std::string compareLogoLink(const std::string& library) {
  return std::string("voz:/kivo?FN=kivologo.gif&") + (allDigits(library) ? "ID=" : "DB=") + library;
}

std::optional<std::string> libraryTitle(CgiHandler& handler, const std::string& library) {
  UzSession* session = handler.session();
  const bool byNumber = allDigits(library);
  // A number is asked for with mllist and answered in nodes, a name with list and answered in
  // libraries. Without a session the answer is built from null, so r is tested before it is used.
  UzAnswer r(!session ? nullptr : byNumber ? session->mllist(library) : session->list(library), session);
  std::optional<std::string> title;
  if (r && byNumber && !r->nodes.empty()) title = r->nodes.front().comment;
  else if (r && !byNumber && !r->libraries.empty()) title = r->libraries.front().comment;
  if (!title) {
    handler.state().setError(lookupMessage(byNumber ? 125 : 126, byNumber ? "kvosrvcompare/17" : "kvosrvcompare/18"),
                             escapeHtml(library).c_str());
    return std::nullopt;
  }
  // "TOOLS [T1] test" has its first ']' at index 9 and is cut to the 10 characters "TOOLS [T1]"; a
  // title without one stays whole.
  if (size_t bracket = title->find(']'); bracket != std::string::npos) title->resize(bracket + 1);
  return title;
}

int LibraryCompare::buildSdiFile(CgiHandler& h, const std::string& library, const std::string& fileName) {
  UzSession* session = h.session();
  const std::string address = session ? session->addressText() : "Unknown";
  UzAnswer listing(session ? session->contv(library, "*_sd?.sgml") : nullptr, session);
  // This test comes before the general one so that an absent library gets its own message. It
  // needs a reply to look at; the other failures are reported with the session's error text.
  if (listing.reply() && libraryAway(h, *listing, library, "kvosrvcompare/20", "kvosrvcompare/21")) return 0;
  if (!listing) {
    h.state().setError(lookupMessage(117, "kvosrvcompare/9"), escapeHtml(address).c_str(),
                       escapeHtml(session ? session->errorText() : "").c_str());
    return 0;
  }
  if (listing->members.empty() || listing->members.front().member.empty()) {
    h.state().setError(lookupMessage(118, "kvosrvcompare/10"), escapeHtml(library).c_str(),
                       escapeHtml(address).c_str());
    return 0;
  }
  // One buffer, sized for the largest member, serves the whole loop: lengths of 300, 900 and 500
  // ask for 916 bytes.
  uint64_t largest = 0;
  for (const UzMember& m : listing->members) largest = std::max(largest, m.length);
  h.freeDocBuffer();
  if (!h.allocDocBuffer(largest + 16)) {
    h.state().setError("%s", lookupMessage(119, "kvosrvcompare/11"));
    return 0;
  }
  // If the file already exists, mode "w" empties it in place, so the lock that TempFile holds
  // still covers it.
  std::unique_ptr<FILE, CloseFile> file(std::fopen(fileName.c_str(), "w"));
  if (!file) {
    h.state().setError(lookupMessage(120, "kvosrvcompare/12"), escapeHtml(fileName).c_str());
    return 0;
  }
  // The message is built first, because closing and unlinking can change errno. The later unlink
  // by TempFile then finds no file, which does no harm.
  auto writeFailed = [&](int number, const char* key) {
    h.state().setError(lookupMessage(number, key), std::strerror(errno), escapeHtml(fileName).c_str());
    file.reset();
    ::unlink(fileName.c_str());
    return 0;
  };

  bool first = true;
  for (const UzMember& m : listing->members) {
    size_t received = 0;
    // Each member is read for its own length only: the buffer holds the
    // bytes of a longer member before it.
    UzAnswer r(session->retrToMemory(library, m.member, h.state().doc.data(), h.state().doc.capacity(), &received),
               session);
    // No reply at all is explained by the session's error text; a reply that reports a failure is
    // explained further down by its own text.
    if (!r.reply()) {
      h.state().setError(lookupMessage(121, "kvosrvcompare/13"), escapeHtml(m.member).c_str(),
                         escapeHtml(library).c_str(), escapeHtml(address).c_str(),
                         escapeHtml(session->errorText()).c_str());
      return 0;
    }
    if (libraryAway(h, *r, library, "kvosrvcompare/22", "kvosrvcompare/23")) return 0;
    if (!r) {
      h.state().setError(lookupMessage(121, "kvosrvcompare/13"), escapeHtml(m.member).c_str(),
                         escapeHtml(library).c_str(), escapeHtml(address).c_str(), escapeHtml(r->text).c_str());
      return 0;
    }
    // The minimum keeps the copy inside the buffer, and the string supplies the ending zero that
    // the C string searches below rely on.
    const std::string text(h.state().doc.data(), std::min(received, h.state().doc.capacity()));
    const char* body = findNoCase(text.c_str(), "<body");
    if (!body) {
      h.state().setError(lookupMessage(122, "kvosrvcompare/14"), escapeHtml(m.member).c_str());
      return 0;
    }
    // The first member gives the joined file its head, up to and including the body start tag;
    // later members add only what lies between their body tags. With a head of 12 bytes and the
    // content "AB", the first member writes 12 and then 2 bytes, and a second one with "CD" writes
    // just 2. If the start tag has no '>', the whole member counts as head.
    size_t contentAt = text.find('>', static_cast<size_t>(body - text.c_str()));
    contentAt = contentAt == std::string::npos ? text.size() : contentAt + 1;
    if (first && std::fwrite(text.data(), 1, contentAt, file.get()) != contentAt)
      return writeFailed(123, "kvosrvcompare/15");
    first = false;
    const char* rest = text.c_str() + contentAt;
    // Without a body end tag the content runs to the end of the member.
    const char* end = findNoCase(rest, "</body");
    const size_t length = end ? static_cast<size_t>(end - rest) : text.size() - contentAt;
    if (std::fwrite(rest, 1, length, file.get()) != length) return writeFailed(124, "kvosrvcompare/16");
  }
  h.freeDocBuffer();
  static constexpr char kTail[] = "</body>\n</seif>\n";
  // The -1 leaves out the array's ending zero. release hands the file to fclose, so the reset in
  // writeFailed cannot close it again; if the fwrite fails, fclose is not reached and that reset
  // does the closing.
  if (std::fwrite(kTail, 1, sizeof kTail - 1, file.get()) != sizeof kTail - 1 || std::fclose(file.release()) != 0)
    return writeFailed(124, "kvosrvcompare/16");
  return 1;
}

int LibraryCompare::compare(CgiHandler& h, const std::string& a, const std::string& b) {
  TempFile fileA{tempFileName(h.settings().tempFolder, "ascA", ".sgml")};
  if (fileA.path.empty()) return h.state().setError("%s", lookupMessage(109, "kvosrvcompare/1")), 0;
  TempFile fileB{tempFileName(h.settings().tempFolder, "ascB", ".sgml")};
  if (fileB.path.empty()) return h.state().setError("%s", lookupMessage(110, "kvosrvcompare/2")), 0;
  if (!buildSdiFile(h, a, fileA.path) || !buildSdiFile(h, b, fileB.path)) return 0;

  auto titleA = libraryTitle(h, a);
  if (!titleA) return 0;
  auto titleB = libraryTitle(h, b);
  if (!titleB) return 0;
  const std::string logo = compareLogoLink(a);

  // The formatter works on the output and the compare on the formatter, so they are declared in
  // this order and destroyed in the reverse one.
  std::unique_ptr<KvoOutput> output = newKvoOutput(0);
  std::unique_ptr<KvoHtmlFormat> format = output ? newKvoHtmlFormat(*output) : nullptr;
  if (!format) return h.state().setError("%s", lookupMessage(114, "kvosrvcompare/6")), 0;
  // Compare::handler reaches the request through this binding, so it has to be made before the
  // run.
  output->bind(&h, KvoOutput::kDocument);

  const char* cp = h.state().param("CP");
  const char* ddc = h.state().param("DDC");
  std::unique_ptr<Compare> compare = newCompare(*format);
  if (!compare) return h.state().setError("%s", lookupMessage(115, "kvosrvcompare/7")), 0;
  // A missing DDC, or one that does not start with a number, gives 0, which means all classes;
  // DDC=15518 keeps that class alone.
  compare->classFilter = ddc ? std::atoi(ddc) : 0;
  // The arguments swap sides here: run takes the old list first, and that is b.
  const int stage = compare->run(fileB.path, fileA.path, b, a, *titleB, *titleA, logo,
                                 cp && equalNoCase(cp, "codpod") ? 1 : 0);
  if (stage != 0) {
    h.state().setError(lookupMessage(116, "kvosrvcompare/8"), compare->errorText());
    return 0;
  }
  return 1;
}

}  // namespace kivo
