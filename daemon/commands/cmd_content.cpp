// CONT, CONTV, GET, RETR and IDRETR: member lists, whole archives, decoded
// members and sections of HTML members.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "base/util/latin1.h"
#include "base/vez/vezprotocol.h"
#include "daemon/archive/membercache.h"
#include "daemon/archive/unzip.h"
#include "daemon/commands/commands.h"
#include "daemon/commands/generatedpages.h"
#include "daemon/commands/libraryselect.h"
#include "daemon/commands/librarystate.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "daemon/search/idretrsection.h"

namespace kivo::daemon {

namespace {

constexpr size_t kTransferBuffer = 65536;
constexpr size_t kIdretrMemberLimit = 1048576;

// The archive of one library, opened on first use and closed at the end.
class OpenArchive {
 public:
  explicit OpenArchive(const ZipStructure& library) : library_(library) {}
  ~OpenArchive() { close(); }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  int fd() {
    if (fd_ < 0) fd_ = library_.open();
    return fd_;
  }
  void close() {
    library_.close(fd_);
    fd_ = -1;
  }

 private:
  const ZipStructure& library_;
  int fd_ = -1;
};

// Archive open failure: the log line, then 577/578 or the 500 line.
int couldNotOpen(Command& c, const ZipStructure& library) {
  logMessage(kErr, "Could not open ZIP file %s", library.path.c_str());
  if (vezLibraryState(library, c.session)) return kAnswered;
  return answer(c, "500-Could not open \"" + vez::lineText(library.fileName) + "\"\n");
}

// Zero bytes up to the announced length, so that the line after a failed
// transfer is read as a line; false when the client cannot be written.
bool padTo(Command& c, uint64_t announced, uint64_t sent) {
  static const std::string zeros(kTransferBuffer, '\0');
  while (sent < announced) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(announced - sent, zeros.size()));
    if (!c.session.send(std::string_view(zeros).substr(0, n))) return false;
    sent += n;
  }
  return true;
}

int result(int step) { return step == kWriteFailed ? 0 : 1; }

// A member that could not be decoded, before any of its bytes went out.
int decodeFailed(Command& c, const ZipStructure& library, const Unzip& unzip) {
  if (vezLibraryState(library, c.session)) return kAnswered;
  return answer(c, "500-Failed, " + vez::lineText(unzip.errorText()) + "\n");
}

// One member of a RETR reply from decoded bytes: head, bytes, CRC line.
// The bytes are queued where they are kept, not copied.
bool sendDecoded(Command& c, const ZipStructure& lib, const CentralHeader& m,
                 const std::shared_ptr<const DecodedMember>& decoded) {
  return c.session.send(vez::formatRetrHead(decoded->bytes.size(), lib.fileName, m.name, m.folder)) &&
         c.session.sendKept(decoded->bytes, decoded) && c.session.send(vez::formatCrcLine(decoded->local.crc32));
}


}  // namespace

// ---- CONT --------------------------------------------------------------------

int vezCmdCont(Command& c) {
  const char* db = c.arg(0);
  if (!db) return c.session.send("400 Syntax error in CONT command. Try HELP CONT\n");
  const char* pattern = c.arg(1) ? c.arg(1) : "*";
  Selection sel;
  int step = selectDatabases(c, db, true, sel);
  if (step != kGoOn) return result(step);
  for (size_t i = 0; i < sel.libraries.size(); ++i) {
    const Library& lib = sel.libraries[i];
    if (vezLibraryState(*lib, c.session)) return 1;
    std::string out = vez::formatContHead(lib->fileName);
    for (const CentralHeader* m = lib->findMember(pattern); m; m = lib->findMember(pattern, m))
      out += vez::formatContLine(m->name, m->comment);
    if (!c.session.send(out)) return 0;
  }
  return c.session.send("200-CONT executed.\n");
}

// ---- CONTV -------------------------------------------------------------------

int vezCmdContv(Command& c) {
  const char* db = c.arg(0);
  if (!db) return c.session.send("400 Syntax error in CONTV command. Try HELP CONTV\n");
  const std::string pattern = c.arg(1) ? c.arg(1) : "*";
  Selection sel;
  bool refreshed = false;
  // After a refresh the listing goes on where it broke off: libraries
  // listed whole are not listed again, the one it broke off in goes on
  // behind the members it sent.
  std::set<std::string> listed;
  std::string brokenOff;
  size_t brokenAfter = 0;
  for (;;) {
    int step = selectDatabases(c, db, true, sel);
    if (step != kGoOn) return result(step);
    if (sel.byId && pattern == vez::kMainPageMember) {
      if (!sel.libraries.empty() && vezLibraryState(*sel.libraries.front(), c.session)) return 1;
      const std::string ps = "4096";
      return c.session.send("300-Length   Method  Size  Ratio   CRC-32  " + std::to_string(sel.id) + "\n" +
                            "300    " + ps + "   Stored   " + ps + "    0        -   " +
                            std::string(vez::kMainPageMember) + "\n200-CONTV executed.\n");
    }
    // A name that selects no library is not an empty listing.
    if (sel.libraries.empty())
      return c.session.send("400-Database \"" + vez::lineText(db) + "\" not found\n");
    bool restart = false;
    for (size_t i = 0; i < sel.libraries.size() && !restart; ++i) {
      const Library keep = sel.libraries[i];
      const ZipStructure& lib = *keep;
      if (listed.count(lib.path)) continue;
      const bool goingOn = lib.path == brokenOff;
      size_t skip = goingOn ? brokenAfter : 0;
      if (vezLibraryState(lib, c.session)) return 1;
      // Opened before the head goes out: a file replaced meanwhile is
      // answered (or met again after this daemon's own update) whole.
      OpenArchive archive(lib);
      if (lib.findMember(pattern) && archive.fd() < 0) return result(couldNotOpen(c, lib));
      if (!goingOn) {
        std::string head = vez::formatContvHead(sel.byId ? std::to_string(lib.id) : lib.fileName);
        if (!c.session.send(head)) return 0;
      }
      Gate gate = libraryGate(c, lib);
      if (gate == Gate::NoUser)
        return result(refuseWithoutUser(c, sel.byId ? "500-No username specified\n" : "550-No username specified\n"));
      if (gate == Gate::Skip) {
        listed.insert(lib.path);
        continue;
      }
      std::string out;
      size_t lines = 0;
      for (const CentralHeader* m = lib.findMember(pattern); m; m = lib.findMember(pattern, m)) {
        if (skip > 0) {
          --skip;
          ++lines;
          continue;
        }
        if (archive.fd() < 0) {
          if (!c.session.send(out)) return 0;
          return result(couldNotOpen(c, lib));
        }
        std::unique_ptr<LocalHeader> local = lib.readLocalHeader(m, archive.fd());
        if (!local) {
          archive.close();
          if (!c.session.send(out)) return 0;
          out.clear();
          // One refresh per command: an archive that stays unreadable must
          // not keep the session asking for updates.
          if (!refreshed && c.server().waitParentUpdate(c.session)) {
            refreshed = true;
            restart = true;
            brokenOff = lib.path;
            brokenAfter = lines;
            break;
          }
          logMessage(kErr, "CONTV, failed to read local header of %s in %s", m->name.c_str(), lib.path.c_str());
          if (vezLibraryState(lib, c.session)) return 1;
          return c.session.send("500-CONTV, failed to read local header of " + vez::lineText(m->name) + " in " +
                                vez::lineText(lib.path) + "\n");
        }
        out += vez::formatContvLine(local->uncompressedSize, methodName(local->method), local->compressedSize,
                                    local->crc32, m->name, m->comment);
        ++lines;
        if (out.size() >= kTransferBuffer) {
          if (!c.session.send(out)) return 0;
          out.clear();
        }
      }
      if (restart) break;
      if (!c.session.send(out)) return 0;
      listed.insert(lib.path);
    }
    if (!restart) break;
  }
  return c.session.send("200-CONTV executed.\n");
}

// ---- GET ---------------------------------------------------------------------

int vezCmdGet(Command& c) {
  const char* db = c.arg(0);
  if (!db) return c.session.send("400 Syntax error in GET command. Try HELP GET\n");
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kTransferBuffer]);
  if (!buffer) {
    logMessage(kErr, "Could not allocate %zu bytes buffer", kTransferBuffer);
    return c.session.send("500-Out of memory in vexadaemon\n");
  }
  Selection sel;
  int step = selectDatabases(c, db, false, sel);
  if (step != kGoOn) return result(step);
  for (size_t i = 0; i < sel.libraries.size(); ++i) {
    const ZipStructure& lib = *sel.libraries[i];
    if (vezLibraryState(lib, c.session)) return 1;
    Gate gate = libraryGate(c, lib);
    if (gate == Gate::NoUser) return result(refuseWithoutUser(c, "550-No username specified\n"));
    if (gate == Gate::Skip) continue;
    // Opened only while it still is the registered file: the announced size
    // is then the size that is sent.
    OpenArchive archive(lib);
    if (archive.fd() < 0) return result(couldNotOpen(c, lib));
    if (!c.session.send(vez::formatGetHead(lib.fileSize, lib.fileName))) return 0;
    uint64_t sent = 0;
    while (sent < lib.fileSize) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kTransferBuffer, lib.fileSize - sent));
      ssize_t n = ::pread(archive.fd(), buffer.get(), want, static_cast<off_t>(sent));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        logMessage(kErr, "Read failed, %s", n < 0 ? std::strerror(errno) : "file shorter than registered");
        // The client counts on the announced length: fill it, then fail.
        if (padTo(c, lib.fileSize, sent)) c.session.send("400-Read error in vexadaemon.\n");
        return 0;
      }
      if (!c.session.send(std::string_view(buffer.get(), static_cast<size_t>(n)))) {
        logMessage(kErr, "Write to client failed, error %d", errno);
        return 0;
      }
      sent += static_cast<uint64_t>(n);
    }
  }
  return c.session.send("200-GET executed.\n");
}

// ---- RETR --------------------------------------------------------------------

int vezCmdRetr(Command& c) {
  const char* db = c.arg(0);
  const char* patternArg = c.arg(1);
  if (!db || !patternArg) return c.session.send("400-Syntax error in RETR command. Try HELP RETR\n");
  std::string pattern = patternArg;
  if (isIdText(db) && pattern == vez::kMainPageMember) {
    Selection sel;
    sel.view = c.server().zipList()->view();
    unsigned long id = std::strtoul(db, nullptr, 10);
    IdKind kind = id < static_cast<unsigned long>(kIdCount) ? sel.view->idKind(static_cast<int>(id)) : IdKind::kFree;
    if (kind == IdKind::kFree) return c.session.send("511 Invalid ID " + std::to_string(id) + "\n");
    return sendMainPage(c.session) ? 1 : 0;
  }
  bool waitPage = false;
  if (size_t at = pattern.find(".fdp"); at != std::string::npos) {
    pattern.replace(at, 4, ".pdf");
    waitPage = true;
  }
  const int sock = c.session.socket();
  unsigned checked = 0, sent = 0;
  bool refreshed = false;
  Selection sel;
  int step = selectDatabases(c, db, false, sel);
  if (step != kGoOn) return result(step);
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip) return c.session.send("500-Could not create Unzip object\n");
  auto headerFailed = [&](const ZipStructure& lib) -> int {
    if (vezLibraryState(lib, c.session)) return kAnswered;
    return answer(c, "500-Failed to read Local Header of file \"" + vez::lineText(pattern) + "\" in database \"" +
                         vez::lineText(db) + "\"\n");
  };
  // Every library the reply would draw on is checked before its first byte:
  // a 577 or 578 line never follows members already sent.
  for (const Library& lib : sel.libraries)
    if ((!waitPage || lib->findMember(pattern)) && vezLibraryState(*lib, c.session)) return 1;
  // Until a member goes out, a library of this selection needs no second
  // look: the check above was just made.
  bool justChecked = true;
  bool ended = false;
  for (size_t i = 0; i < sel.libraries.size() && !ended; ++i) {
    const Library keep = sel.libraries[i];  // alive across a new selection
    const ZipStructure& lib = *keep;
    ++checked;
    const CentralHeader* pdf = waitPage ? lib.findMember(pattern) : nullptr;
    if (waitPage && !pdf) continue;
    if ((sent > 0 || !justChecked) && vezLibraryState(lib, c.session)) return 1;
    Gate gate = libraryGate(c, lib);
    if (gate == Gate::NoUser) return result(refuseWithoutUser(c, "550-No username specified\n"));
    if (gate == Gate::Skip) continue;
    OpenArchive archive(lib);
    if (pdf) {
      if (archive.fd() < 0) return result(couldNotOpen(c, lib));
      std::unique_ptr<LocalHeader> local = lib.readLocalHeader(pdf, archive.fd());
      if (!local) {
        int r = headerFailed(lib);
        if (r == kWriteFailed) return 0;
        ended = true;
        break;
      }
      if (!sendPdfWaitPage(pdf->name, lib.fileName, pdf->folder, c.session) ||
          !c.session.send(vez::formatCrcLine(local->crc32)))
        return 0;
      ++sent;
      break;
    }
    for (const CentralHeader* m = lib.findMember(pattern); m; m = lib.findMember(pattern, m)) {
      // Opened even for a kept member: the file must still be the one read.
      if (archive.fd() < 0) return result(couldNotOpen(c, lib));
      if (std::shared_ptr<const DecodedMember> kept = memberCache().find(lib, *m)) {
        if (!sendDecoded(c, lib, *m, kept)) return 0;
        ++sent;
        continue;
      }
      std::unique_ptr<LocalHeader> local = lib.readLocalHeader(m, archive.fd());
      if (!local) {
        archive.close();
        if (!refreshed && c.server().waitParentUpdate(c.session)) {
          // The refreshed registry: a pattern starts again with its first
          // database; an ID goes on with the next member.
          refreshed = true;
          justChecked = false;
          if (!sel.byId) {
            step = selectDatabases(c, db, false, sel);
            if (step != kGoOn) return result(step);
            checked = 0;
            i = static_cast<size_t>(-1);
            break;
          }
          continue;
        }
        int r = headerFailed(lib);
        if (r == kWriteFailed) return 0;
        if (!sel.byId) return 1;
        ended = true;
        break;
      }
      uint64_t length = local->uncompressedSize;
      // A member that cannot be decoded is refused before its head: the
      // failure line ends the reply.
      if (memberCache().fits(length)) {
        // A stored member is copied from the archive's mapping: kept and
        // sent only when the file proved unchanged after the copy.
        platform::GuardedReads reads;
        if (!unzip->extract(&lib, m, archive.fd(), -1)) {
          if (vezLibraryReadState(lib, reads, c.session)) return 1;
          return result(decodeFailed(c, lib, *unzip));
        }
        auto decoded = std::make_shared<DecodedMember>();
        decoded->local = *local;
        decoded->bytes.assign(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize());
        unzip->release();
        if (vezLibraryReadState(lib, reads, c.session)) return 1;
        memberCache().add(lib, *m, decoded);
        if (!sendDecoded(c, lib, *m, decoded)) return 0;
        ++sent;
        continue;
      }
      // A large member is decoded twice, checked first with no more memory
      // than the decoder's window, then straight onto the socket behind
      // what is queued.
      {
        platform::GuardedReads reads;
        const bool whole = unzip->verify(&lib, m, archive.fd());
        if (vezLibraryReadState(lib, reads, c.session)) return 1;
        if (!whole) return result(decodeFailed(c, lib, *unzip));
      }
      if (!c.session.send(vez::formatRetrHead(length, lib.fileName, m->name, m->folder)) || !c.session.flush())
        return 0;
      platform::GuardedReads reads;
      if (unzip->extract(&lib, m, archive.fd(), sock)) {
        // Cut under the copy: the change's line in place of the CRC.
        if (vezLibraryReadState(lib, reads, c.session)) return 1;
        if (!c.session.send(vez::formatCrcLine(local->crc32))) return 0;
        ++sent;
        continue;
      }
      // Failed on the way all the same (a read error): the announced bytes
      // first, then the line, to keep the stream in step.
      if (!padTo(c, length, unzip->sentCount())) return 0;
      if (vezLibraryState(lib, c.session)) return 1;
      if (!c.session.send("500-Failed, " + vez::lineText(unzip->errorText()) + "\n")) return 0;
    }
  }
  if (sent > 0) return c.session.send("200-RETR executed.\n");
  return c.session.send("400-File \"" + vez::lineText(pattern) + "\" not found in database \"" + vez::lineText(db) +
                        "\", " + std::to_string(checked) + " database(s) checked\n");
}

// ---- IDRETR ------------------------------------------------------------------

int vezCmdIdretr(Command& c) {
  const char* pattern = c.arg(0);
  const char* db = c.arg(1);
  const char* memberPattern = c.arg(2);
  const char* mode = c.arg(3);
  if (!pattern || !db || !memberPattern || !mode)
    return c.session.send("400 Syntax error in IDRETR command. Try HELP IDRETR\n");
  bool dita = equalNoCase(mode, "DITA");
  std::unique_ptr<AnchorScanner> scanner = NewAnchorScanner(AnchorScanner::kNoCase);
  if (!scanner) {
    logMessage(kErr, "Could not create Search structure for IDRETR command");
    return c.session.send("500-Could not create Search structure\n");
  }
  if (*pattern) scanner->setPattern(pattern);
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip) return c.session.send("500-Could not create Unzip object\n");
  Selection sel;
  int step = selectDatabases(c, db, false, sel);
  if (step != kGoOn) return result(step);
  if (!c.session.send(vez::kIdretrHead)) return 0;
  bool refreshed = false;
  for (size_t i = 0; i < sel.libraries.size(); ++i) {
    const Library keep = sel.libraries[i];  // alive across a new selection
    const ZipStructure& lib = *keep;
    if (vezLibraryState(lib, c.session)) return 1;
    // A section is page text: the same access check as RETR.
    Gate gate = libraryGate(c, lib);
    if (gate == Gate::NoUser) return result(refuseWithoutUser(c, "550-No username specified\n"));
    if (gate == Gate::Skip) continue;
    for (const CentralHeader* m = lib.findMember(memberPattern); m; m = lib.findMember(memberPattern, m)) {
      if (m->uncompressedSize > kIdretrMemberLimit) {
        logMessage(kWarn, "IDRETR, %s in %s is larger than %zu bytes", m->name.c_str(), lib.path.c_str(),
                   kIdretrMemberLimit);
        break;
      }
      platform::GuardedReads reads;  // a stored page is read from the mapping
      if (!unzip->extract(&lib, m, -1, -1)) {
        if (!refreshed && c.server().waitParentUpdate(c.session)) {
          refreshed = true;
          if (sel.byId) continue;  // the next matching member of this database
          step = selectDatabases(c, db, false, sel);
          if (step != kGoOn) return result(step);
          i = static_cast<size_t>(-1);
          break;
        }
        logMessage(kWarn, "Unzip of %s %s failed during search", lib.path.c_str(), m->name.c_str());
        if (vezLibraryState(lib, c.session)) return 1;
        return c.session.send("310-Failed to unzip " + vez::lineText(lib.path) + " " + vez::lineText(m->name) +
                              "\n200-IDRETR executed.\n");
      }
      std::string_view page(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize());
      std::optional<std::string> section = idretrSection(page, *scanner, dita);
      unzip->release();
      if (vezLibraryReadState(lib, reads, c.session)) return 1;
      if (section && !c.session.send(vez::formatIdretrLine(lib.fileName, m->name, *section, sel.byId))) return 0;
      break;  // the first matching member only
    }
  }
  return c.session.send("200-IDRETR executed.\n");
}

}  // namespace kivo::daemon
