// UPDFILE, RMFILE and FLABEL: members added to, replaced in and removed from
// writable archives (above all annot.anx in AnnotationDb) under the
// zip-update lock, and the LDAP folder ID of a node.
//
// UPDFILE's data is read whole, to the announced length and the end line,
// before anything else is decided, so a refused update never leaves its
// data to be read as command lines. Any doubt about where the data ends
// closes the session.
#include "base/util/ascii.h"
#include "base/util/files.h"
#include "base/util/text.h"
#include "daemon/archive/zip.h"
#include "daemon/commands/commands.h"
#include "daemon/commands/ownupdate.h"
#include "daemon/core/log.h"
#include "daemon/daemon.h"
#include "daemon/registry/ziplist.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kivo::daemon {

namespace {

// A name as it may stand in a reply or log line: control characters as '?'.
std::string shown(std::string_view name) {
  std::string out(name.substr(0, 256));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// VERBOSE trace of received data: blank '@', line feed '$', NUL '#'.
void traceData(const char* label, const std::string& data) {
  if (data.size() > 200) {
    logMessage(kDbg, "Annotations: Too much data to trace");
    return;
  }
  std::string copy = data;
  for (char& c : copy) {
    if (c == ' ') c = '@';
    else if (c == '\n') c = '$';
    else if (c == '\0') c = '#';
  }
  logMessage(kDbg, "%s=[%s] cnt=%d", label, copy.c_str(), static_cast<int>(data.size()));
}

// Answers and ends the session: the stream can no longer be trusted to be
// at a command line.
int replyAndClose(ServerSession& s, std::string_view line) {
  s.send(line);
  s.flush();
  s.reader().clearPending();
  ::shutdown(s.socket(), SHUT_RDWR);
  return 1;
}

// Where an update of a library argument goes.
struct Target {
  enum Outcome { kFound, kNotWritable, kNotAllowed, kUnknown } outcome = kUnknown;
  std::string path;
  bool mayCreate = false;
};

// A registered library (by name or ID) that carries the writable mark, or
// a plain ".anx" file name in AnnotationDb; never a path or a pattern.
Target findTarget(Command& c, const std::string& name) {
  Target t;
  ZipList* list = c.server().zipList();
  if (!isPlainName(name) || !list) {
    t.outcome = Target::kNotAllowed;
    return t;
  }
  auto view = list->view();
  Library library;
  if (allDigits(name)) {
    if (name.size() <= 5) library = view->libraryById(std::stoi(name));
  } else {
    library = view->findDatabase(name);
  }
  if (library) {
    t.path = library->path;
    t.outcome = (library->flags & kZipWritable) ? Target::kFound : Target::kNotWritable;
    return t;
  }
  std::string dir = c.server().daemon() ? c.server().daemon()->annotationDb() : std::string();
  bool anx = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".anx") == 0;
  if (!anx || dir.empty()) {
    t.outcome = Target::kNotAllowed;
    return t;
  }
  t.path = dir + "/" + name;
  t.mayCreate = true;
  t.outcome = Target::kFound;
  return t;
}

// The texts of a lock that is not had.
struct LockTexts {
  const char* busyLog;
  const char* busyReply;
  const char* failLog;
  const char* failReply;
  const char* noLockFile;  // + ", <cause>"
};
constexpr LockTexts kUpdfileLock = {
    "Cannot update ZIP, failed to aquire mutex lock", "520-Cannot update ZIP, function locked by other user\n",
    "Cannot update ZIP, failed to create mutex", "500-Cannot update ZIP, failed to create mutex\n",
    "Cannot update ZIP, could not create lock file"};
constexpr LockTexts kRmfileLock = {
    "Cannot perform ZIP updates, failed to lock semaphore",
    "520-Cannot perform ZIP updates, the update function is busy\n",
    "Cannot perform ZIP updates, failed to create semaphore",
    "500-Cannot perform ZIP updates, failed to create semaphore\n",
    "Cannot perform ZIP updates, could not create lock file"};

// Opens the daemon's zip-update lock and waits for it and the archive's lock
// file. Null when it is not had: logged, and `reply` is the answer.
std::unique_ptr<ZupdMutex> takeLock(Command& c, const std::string& archive, const LockTexts& texts,
                                    std::string& reply) {
  Daemon* daemon = c.server().daemon();
  std::unique_ptr<ZupdMutex> lock = NewZupdMutex(daemon ? daemon->config() : nullptr, false);
  ZupdMutex::Result why = lock ? lock->wait(zupdWaitSeconds(), archive) : ZupdMutex::kFailed;
  switch (why) {
    case ZupdMutex::kOwned:
      return lock;
    case ZupdMutex::kTimedOut:
      logMessage(kErr, "%s", texts.busyLog);
      reply = texts.busyReply;
      break;
    case ZupdMutex::kNoLockFile: {
      // Such as no inode left for it: the cause, not the mutex, is news.
      const char* cause = std::strerror(lock->lockFileError());
      logMessage(kErr, "%s, %s '%s'", texts.noLockFile, cause, zupdLockFile(archive).c_str());
      reply = std::string("500-") + texts.noLockFile + ", " + cause + "\n";
      break;
    }
    case ZupdMutex::kFailed:
      logMessage(kErr, "%s", texts.failLog);
      reply = texts.failReply;
      break;
  }
  return nullptr;
}

// The registry takes the rewritten archive before the lock is released, so
// other sessions meet the new file as read (ownupdate.h), not as "being
// updated" until the main loop's refresh (which still follows, for the
// nodes).
void refreshWritten(Command& c, const Target& target) {
  if (Daemon* daemon = c.server().daemon()) daemon->refreshArchive(target.path, target.mayCreate);
}

// The disk or the user's quota is full.
bool noSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// RMFILE's member: a plain name, where a wildcard character may stand only
// because the name is an exact member (checked when deleting).
bool plainMemberPattern(std::string name) {
  for (char& ch : name)
    if (ch == '*' || ch == '?' || ch == '[') ch = '_';
  return isPlainName(name);
}

}  // namespace

int vezCmdUpdfile(Command& c) {
  ServerSession& s = c.session;
  if (c.args.size() < 3)
    return replyAndClose(s, "400-Syntax error in UPDFILE command. Try HELP UPDFILE\n");
  const std::string& database = c.args[0];
  const std::string& member = c.args[1];
  std::optional<uint64_t> length = vez::parseUpdfileLength(c.args[2]);
  if (!length) {
    logMessage(kErr, "UPDFILE: Length %s of '%s' is not taken, at most %llu bytes", shown(c.args[2]).c_str(),
               shown(member).c_str(), static_cast<unsigned long long>(vez::kUpdfileMaxBytes));
    return replyAndClose(s, "500-File too large or length invalid, at most " +
                                std::to_string(vez::kUpdfileMaxBytes) + " bytes\n");
  }

  std::string data;
  // A client whose data has not all come after some seconds may lose the
  // session to a new client (NetworkServer::freeSlotForClient). The wait
  // begins before the answers so far go out: a client that has read them
  // finds its session waiting already, so the sessions' waits begin in the
  // order their clients were answered.
  vez::UpdfileRead got = vez::UpdfileRead::Error;
  if (s.beginClientWait()) {
    const bool sent = s.flush();
    if (sent) got = vez::readUpdfileData(s.socket(), s.reader(), *length, data);
    if (!s.endClientWait()) got = vez::UpdfileRead::Error;
    if (!sent) return 0;
  } else if (!s.flush()) {
    return 0;
  }
  if (c.server().flags() & NetworkServer::kVerbose) traceData("data", data);
  if (got != vez::UpdfileRead::Ok) {
    logMessage(kErr, got == vez::UpdfileRead::BadEnd ? "UPDFILE: Failed to read terminating command"
                                                     : "UPDFILE: Failed to receive the data of '%s'",
               shown(member).c_str());
    return replyAndClose(s, "500-System error, failed to terminate UPDFILE\n");
  }
  if (*length == 0) {
    logMessage(kErr, "File contains no data '%s'", shown(member).c_str());
    return s.reply(500, '-', "File contained no data '" + shown(member) + "'");
  }
  if (!isPlainName(member)) {
    logMessage(kErr, "UPDFILE: Invalid file name '%s'", shown(member).c_str());
    return s.reply(500, '-', "Invalid file name '" + shown(member) + "'");
  }

  Target target = findTarget(c, database);
  switch (target.outcome) {
    case Target::kFound:
      break;
    case Target::kNotWritable:
      logMessage(kErr, "ZIP database not in a writable directory '%s'", target.path.c_str());
      return s.reply(500, '-', "ZIP database may not be modified '" + target.path + "'");
    default:
      logMessage(kErr, "Cannot update ZIP file '%s', not a writable library or annotation archive",
                 shown(database).c_str());
      return s.send("500-ZIP file update not allowed by server\n");
  }

  std::string refused;
  std::unique_ptr<ZupdMutex> lock = takeLock(c, target.path, kUpdfileLock, refused);
  if (!lock) return s.send(refused);
  bool written;
  std::string why;
  int error;
  {
    OwnUpdate own(target.path);
    std::unique_ptr<Zip> zip = NewZip(Zip::kJunkPaths);
    written = zip->open(target.path, target.mayCreate ? unsigned{Zip::kMayCreate} : 0u) &&
              zip->putMember(member, std::move(data)) && zip->close();
    why = zip->errorText();
    error = zip->systemError();
    zip.reset();
    if (written) refreshWritten(c, target);
  }
  // Others may update as soon as the archive is in place.
  lock->release();
  if (!written && noSpace(error)) {
    // The new archive is written as a temporary copy first.
    logMessage(kErr, "UPDFILE: Failed to write to temporary file, %s '%s'", std::strerror(error),
               target.path.c_str());
    return s.send("500-System error, could not write to temporary file, " + std::string(std::strerror(error)) +
                  "\n");
  }
  if (!written) {
    logMessage(kErr, "UPDFILE: Failure during Zip, %s", why.c_str());
    return s.send("500-Failed to add file to ZIP database\n");
  }
  logMessage(kInfo, "UPDFILE: '%s' stored in %s", shown(member).c_str(), target.path.c_str());
  if (!s.send("200-UPDFILE executed.\n")) return 0;
  c.server().waitParentUpdate(s);
  return 1;
}

int vezCmdRmfile(Command& c) {
  ServerSession& s = c.session;
  if (c.args.size() < 2) return s.send("400-Syntax error in RMFILE command. Try HELP RMFILE\n");
  const std::string& database = c.args[0];
  const std::string& member = c.args[1];
  if (!plainMemberPattern(member)) {
    logMessage(kErr, "RMFILE: Invalid file name '%s'", shown(member).c_str());
    return s.reply(500, '-', "Zip Error in RMFILE, invalid file name '" + shown(member) + "'");
  }
  Target target = findTarget(c, database);
  if (target.outcome == Target::kFound && target.mayCreate) {
    // Only an annotation archive that exists may lose members.
    struct stat st;
    if (::stat(target.path.c_str(), &st) != 0) target.outcome = Target::kUnknown;
  }
  if (target.outcome == Target::kNotWritable) {
    logMessage(kErr, "RMFILE: Database is not in a writable directory, cannot remove '%s'", target.path.c_str());
    return s.reply(500, '-', "Database is not in a writable directory, cannot remove '" + target.path + "'");
  }
  if (target.outcome != Target::kFound) {
    logMessage(kErr, "RMFILE: Database does not exist. Cannot remove '%s'", shown(database).c_str());
    return s.reply(500, '-', "Cannot remove database, file does not exist '" + shown(database) + "'");
  }

  std::string refused;
  std::unique_ptr<ZupdMutex> lock = takeLock(c, target.path, kRmfileLock, refused);
  if (!lock) return s.send(refused);
  bool written;
  std::string why;
  {
    OwnUpdate own(target.path);
    std::unique_ptr<Zip> zip = NewZip(Zip::kJunkPaths);
    // The name is taken as it is: a pattern deletes nothing but a member of
    // exactly that name.
    written = zip->open(target.path, 0) && zip->deleteMember(member) && zip->close();
    why = zip->errorText();
    zip.reset();
    if (written) refreshWritten(c, target);
  }
  lock->release();
  if (!written) {
    logMessage(kErr, "Zip Error in RMFILE, %s.", why.c_str());
    return s.reply(500, '-', "Zip Error in RMFILE, " + shown(why));
  }
  logMessage(kInfo, "RMFILE: '%s' removed from %s", shown(member).c_str(), target.path.c_str());
  if (!s.send("200-RMFILE executed.\n")) return 0;
  c.server().waitParentUpdate(s);
  return 1;
}

int vezCmdFlabel(Command& c) {
  ServerSession& s = c.session;
  std::string_view id = c.rest;
  while (!id.empty() && isBlank(id.front())) id.remove_prefix(1);
  while (!id.empty() && isBlank(id.back())) id.remove_suffix(1);
  if (!id.empty() && !allDigits(id)) return s.reply(511, ' ', "Invalid ID " + std::string(id));
  // An empty ID is the root; a number past the table is no node.
  unsigned long number = id.empty() ? 0 : (id.size() > 9 ? kIdCount : std::stoul(std::string(id)));
  ZipList* list = c.server().zipList();
  auto view = list ? list->view() : nullptr;
  const MultiLevelLibrary* node = view && number < kIdCount ? view->nodeById(static_cast<int>(number)) : nullptr;
  if (!node) return s.reply(511, ' ', "Invalid ID " + (id.size() > 9 ? std::string(id) : std::to_string(number)));

  NetworkServer& server = c.server();
  if (server.ldapServer.empty()) return s.send("500-LDAP usage not defined\n");
  std::unique_ptr<LDAPserv> ldap =
      newLDAPserv(server.ldapServer, server.ldapPort, server.ldapBaseUser, server.ldapBaseRes, 0);
  if (!ldap) return s.send("500-LDAP usage not defined\n");
  if (!ldap->connect()) {
    logMessage(kErr, "Failed to connect to LDAP server%s", ldap->errorSuffix().c_str());
    return s.reply(500, '-', "Failed to connect to LDAP server" + ldap->errorSuffix());
  }
  LdapValues ids = ldap->folderIds(node->label);
  std::string line = ids && !ids->empty() ? shown((*ids)[0]) + "\n" : std::string("No LDAP id is returned.\n");
  return s.send(line) && s.send("200-FLABEL executed.\n") ? 1 : 0;
}

}  // namespace kivo::daemon
