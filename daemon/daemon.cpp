/*
 * Builds the daemon from its configuration and keeps the registry of library archives in step with
 * the file system. NewDaemon sets up the log sink, configuration, registry and network server in
 * that order, since each step uses the ones before, and applyConfig then hands the keyword values
 * to them. A scan thread looks for changed, removed or new archives and only reports them through
 * the scanfs event; the refresh methods do the re-reading, inside registry batches. Scan thread
 * and refreshes share the registry and the set of files noted as no archive. The thread is stopped
 * by scanStop_ together with the filesys event.
 */
#include "daemon/daemon.h"

#include "platform/logfiles.h"

#include "daemon/core/flags.h"
#include "daemon/archive/zip.h"
#include "daemon/core/helpers.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kivo::daemon {

namespace {

// Keyword names are compared without regard to case.
bool named(const ConfigKeyword& kw, const char* name) { return strcasecmp(kw.name.c_str(), name) == 0; }

// A backslash in a path value is read as '/'.
std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// One trailing separator goes, then everything from the first double quote.
std::string cleanDirValue(std::string value) {
  // The separator goes before the quote is looked for: /a/b/ becomes /a/b, but a value ending in a
  // quote after the slash keeps that slash.
  if (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.pop_back();
  size_t quote = value.find('"');
  if (quote != std::string::npos) value.resize(quote);
  return slashes(value);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The library folder leads the scanner's folders, whatever the order of the
// keywords: the default structure's root is the first of them.
void addLibraryFolder(FilesysScanner& scanner, const std::string& dir) {
  std::vector<std::string> dirs = scanner.nonRecursiveDirs();
  // Put in front of what is there: folders added by earlier keywords keep their order behind it.
  dirs.insert(dirs.begin(), dir);
  scanner.setNonRecursiveDirs(std::move(dirs));
}

// Writable, or creatable as a new file (removed again at once).
bool fileWritable(const std::string& path) {
  if (access(path.c_str(), W_OK) == 0) return true;
  // O_EXCL makes this fail for a file that exists but is not writable, so the unlink below can
  // only remove a file created here.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(path.c_str());
  return true;
}

}  // namespace

Daemon::Daemon() = default;

Daemon::~Daemon() {
  // The scan thread uses the server's events and the registry, so it has to end before either is
  // destroyed. The sink in turn goes before the descriptor it writes to is closed.
  if (scanThread_.joinable()) stopScanThread();
  networkServer_.reset();
  zipList_.reset();
  config_.reset();
  sink_.reset();
  if (logFd_ >= 0) close(logFd_);
}

// Returns null on failure, with the reason logged; the half-built daemon is then destroyed, and
// its destructor copes with members not yet made.
std::unique_ptr<Daemon> NewDaemon(const std::string& programName, const std::optional<std::string>& configPath,
                                  const std::vector<ConfigRow>& keywords, unsigned flags,
                                  bool redirectStdStreams) {
  auto d = std::make_unique<Daemon>();
  d->redirectStdStreams = redirectStdStreams;
  d->sink_ = std::make_unique<VezError>(programName, flags);
  // Opened before the configuration is read, so that errors in the configuration have somewhere to
  // go.
  d->sink_->open();
  // Through logMessage, so that it keeps its place among held lines.
  auto fail = [](const std::string& text) {
    logMessage(kErr, "%s", text.c_str());
    return nullptr;
  };
  d->config_ = NewConfig(configPath);
  d->config_->registerKeywords(keywords);
  if (d->config_->readFile() == 0) return fail("Failed to read config file: " + configPath.value_or(""));
  d->zipList_ = NewZipList(flags & 0xFF);
  // A file of a library folder that is no archive is said by the load that
  // meets it first, before the daemon is ready, not by a later scan.
  Daemon* self = d.get();
  d->zipList_->scanner()->setCallback([self](const std::string& path, bool writable, void*) {
    // Stays false when a file is turned down for another reason, so that only files that are no
    // archives are noted as such.
    bool notZip = false;
    const int added = self->zipList_->addFoundFile(path, writable, &notZip);
    self->zipOrNoted(path, !notZip);
    return added;
  });
  // Looked up ahead of applyConfig because the server needs its port when it is built; a missing
  // value gives 0.
  const ConfigKeyword* port = d->config_->find("WellKnownPort");
  int wellKnownPort = port && port->first() ? static_cast<int>(port->first()->number) : 0;
  bool broadcasts = d->config_->number("AnswerBroadcasts", 0) != 0;
  // UDP is switched off unless AnswerBroadcasts has a value other than 0.
  unsigned netFlags = (flags & DEBUG) | (broadcasts ? 0u : unsigned{NetworkServer::kNoUdp});
  d->networkServer_ = NewNetworkServer(d.get(), wellKnownPort, netFlags);
  if (!d->networkServer_) return fail("NewNetworkServer failed");
  // Needs registry and server to exist, and fills in the LDAP settings that are read further down.
  if (!d->applyConfig(flags)) return fail("applyConfig failed");
  // The zip-update lock lives as long as the daemon; updates open it.
  d->zupdMutex_ = NewZupdMutex(d->config_.get(), true);
  if (!d->zupdMutex_) return fail("Failed to create the zip update mutex");
  if (!d->networkServer_->ldapServer.empty()) {
    const NetworkServer& net = *d->networkServer_;
    std::unique_ptr<LDAPserv> ldap = newLDAPserv(net.ldapServer, net.ldapPort, net.ldapBaseUser, net.ldapBaseRes, 0);
    if (!ldap) return fail("No memory for LDAPserv");
    d->zipList_->setLdap(std::move(ldap));
  }
  d->created_ = time(nullptr);
  return d;
}

// Walks the keywords in the order of the configuration and returns 1, or 0 when the daemon cannot
// run with it. A keyword without a value has no text, and each branch decides what that means: a
// default, an empty setting or "off".
int Daemon::applyConfig(unsigned flags) {
  FilesysScanner* scanner = zipList_ ? zipList_->scanner() : nullptr;
  if (!scanner || !networkServer_) {
    logMessage(kErr, "ApplyConfig, object hierarchy not initialized");
    return 0;
  }
  scanner->clear();
  annotationDb_.clear();
  // Added after the clear, so these files are included whatever patterns the configuration adds.
  scanner->addIncludePattern("*.ahx");
  unsigned regFlags = flags & 0xFF;
  bool maskError = false;
  bool commentGiven = false;
  // What the default comment names: LibraryPath's folder (or structure
  // file) when it is there, else the default folder the daemon falls back on.
  std::string libraryInUse = platform::defaultLibraryFolder();
  // Clears as well as sets: a switch given as 0, or without a value, also takes away a bit that
  // the caller passed in.
  auto setBit = [&regFlags](unsigned bit, bool on) { regFlags = on ? (regFlags | bit) : (regFlags & ~bit); };

  for (ConfigKeyword& kw : config_->keywords()) {
    const ConfigValue* v = kw.first();
    bool on = v && v->number != 0;
    std::optional<std::string> text = v ? std::optional<std::string>(v->text) : std::nullopt;
    if (named(kw, "WellKnownPort") || named(kw, "AnswerBroadcasts") || named(kw, "User") || named(kw, "Group")) {
      // Read before the network server was built, or accepted without effect.
    } else if (named(kw, "DetectStructChange")) {
      setBit(ZipList::kDetectStructChange, on);
    } else if (named(kw, "IPMask")) {
      for (const ConfigValue& m : kw.values) {
        if (m.text == "error") {
          // Remembered rather than returned at once, so that the remaining keywords are still
          // handled and their faults logged before the start fails.
          maskError = true;
          continue;
        }
        size_t space = m.text.find_first_of(" \t");
        std::string mask = space == std::string::npos ? std::string() : m.text.substr(space);
        // Clearing bit 0x20 turns a small ASCII letter into its capital, so "allow" and "Allow"
        // both give 'A'. Only this first letter decides.
        char kind = m.text.empty() ? '\0' : static_cast<char>(m.text[0] & ~0x20);
        if (kind == 'A') networkServer_->addAllow(mask);
        else if (kind == 'D') networkServer_->addDeny(mask);
        else logMessage(kWarn, "Unknown IPmask keyword, ALLOW/DENY expected: %s", m.text.c_str());
      }
    } else if (named(kw, "CentralServer")) {
      centralServer_ = text;
      networkServer_->centralServer = text.value_or("");
    } else if (named(kw, "ServerComment")) {
      commentGiven = text.has_value();
      if (text) networkServer_->appendComment(*text);
    } else if (named(kw, "CacheFile")) {
      cacheFile_ = text ? std::optional<std::string>(slashes(*text)) : std::nullopt;
    } else if (named(kw, "FoldNames")) {
      setBit(FOLDNAMES, on);
    } else if (named(kw, "VerboseMode")) {
      setBit(VERBOSE, on);
    } else if (named(kw, "DebugMode")) {
      setBit(DEBUG, on);
    } else if (named(kw, "LogLevel")) {
      logLevel_ = levelFromName(text.value_or(""));
    } else if (named(kw, "LogFile")) {
      openLogFile(&kw, flags);
    } else if (named(kw, "UseSysLog")) {
      sink_->setFlags(on ? (sink_->flags() | 1u) : (sink_->flags() & ~1u));
    } else if (named(kw, "RecursiveDir")) {
      for (const ConfigValue& d : kw.values) scanner->addRecursiveDir(slashes(d.text));
    } else if (named(kw, "NonRecursiveDir")) {
      for (const ConfigValue& d : kw.values) scanner->addNonRecursiveDir(slashes(d.text));
    } else if (named(kw, "WritableNonRecursiveDir")) {
      for (const ConfigValue& d : kw.values) scanner->addWritableNonRecursiveDir(slashes(d.text));
    } else if (named(kw, "AnnotationDb")) {
      std::string dir = text ? cleanDirValue(*text) : std::string();
      // A folder that does not exist is reported and replaced by the default; a keyword without a
      // value takes the default without an error.
      if (text && isDirectory(dir)) {
        scanner->addWritableNonRecursiveDir(dir);
        annotationDb_ = dir;
      } else {
        if (text) logMessage(kErr, "Invalid value in AnnotationDb keyword: %s", text->c_str());
        defaultAnnotationDb(&kw);
      }
    } else if (named(kw, "LibraryPath")) {
      // A folder is scanned for libraries, while any other existing object is taken as a structure
      // file. A missing value or object leads to the default folder, which libraryInUse already
      // names.
      std::string path = text ? cleanDirValue(*text) : std::string();
      struct stat st;
      if (!text) {
        defaultLibraryPath(&kw);
      } else if (stat(path.c_str(), &st) != 0) {
        logMessage(kErr, "Filesystem object specified by LibraryPath not found: %s, %s", path.c_str(),
                   std::strerror(errno));
        defaultLibraryPath(&kw);
      } else if (S_ISDIR(st.st_mode)) {
        addLibraryFolder(*scanner, path);
        libraryInUse = path;
      } else {
        zipList_->setMultiLevelConfig(path);
        libraryInUse = path;
      }
    } else if (named(kw, "LDAPServerName")) {
      networkServer_->ldapServer = text.value_or("");
    } else if (named(kw, "LDAPSearchBaseUser")) {
      networkServer_->ldapBaseUser = text.value_or("");
    } else if (named(kw, "LDAPSearchBaseRes")) {
      networkServer_->ldapBaseRes = text.value_or("");
    } else if (named(kw, "LDAPServerPort")) {
      networkServer_->ldapPort = v ? v->number : 0;
    } else if (named(kw, "IncludePattern")) {
      for (const ConfigValue& p : kw.values) scanner->addIncludePattern(p.text);
    } else if (named(kw, "ExcludePattern")) {
      for (const ConfigValue& p : kw.values) scanner->addExcludePattern(p.text);
    } else if (named(kw, "EnforceIPMask")) {
      // Unlike the switches above, this keyword without a value means on.
      enforceIPMask_ = v ? on : true;
    } else if (named(kw, "SuperUserName")) {
      for (const ConfigValue& u : kw.values) zipList_->addSuperuser(u.text);
    } else if (named(kw, "ParentWaitTime")) {
      networkServer_->parentWaitTime = v ? v->number : 30;
    } else if (named(kw, "LibStatusPath")) {
      libStatusPath_ = text;
    } else if (named(kw, "MaxLogSize")) {
      maxLogSize_ = v ? v->number : 0;
    } else if (named(kw, "MaxLogBackups")) {
      maxLogBackups_ = v ? v->number : 1;
    } else {
      logMessage(kWarn, "Unknown configuration keyword ignored: %s", kw.name.c_str());
    }
  }
  if (!commentGiven) networkServer_->appendComment("#Libraries in " + libraryInUse);
  // Applied once, after the last keyword has changed its bit.
  setFlags(regFlags);
  if (!zipList_->createPools(0, 0, 0)) {
    logMessage(kErr, "Pool allocation failure, %lu structures, %lu headers, %lu namepoolsize",
               static_cast<unsigned long>(ZipPools::kLibrariesPerChunk),
               static_cast<unsigned long>(ZipPools::kHeadersPerChunk),
               static_cast<unsigned long>(ZipPools::kNamePoolBytes));
    return 0;
  }
  if (maskError) {
    logMessage(kErr,
               "Value for \"IPMask\" keyword should be enclosed in double quotes.\n"
               " Example: IPMask \"Allow 172.16.59.123\"");
    return 0;
  }
  return 1;
}

void Daemon::setFlags(unsigned flags) {
  if (networkServer_) {
    networkServer_->setVerbose(flags & VERBOSE);
    networkServer_->setDebug(flags & DEBUG);
  }
  // The mask lets kDetectStructChange through along with the low byte and drops the caller's other
  // bits.
  if (zipList_) zipList_->setFlags(flags & (0xFF | ZipList::kDetectStructChange));
}

// When the temporary folder is not writable, nothing is added and annotationDb_ stays empty.
// Otherwise the default is also written back into the keyword, so that the configuration shows the
// value in use.
void Daemon::defaultAnnotationDb(ConfigKeyword* kw) {
  std::string dir = platform::tempFolder();
  if (access(dir.c_str(), W_OK) != 0) return;
  if (kw) kw->values = {ConfigValue{0, dir}};
  logMessage(kInfo, "AnnotationDB is taken as default location \"%s\"", dir.c_str());
  zipList_->scanner()->addWritableNonRecursiveDir(dir);
  annotationDb_ = dir;
}

void Daemon::defaultLibraryPath(ConfigKeyword*) {
  std::string dir = platform::defaultLibraryFolder();
  // Without read access the scanner gets no library folder from here, and only the folders of
  // other keywords are scanned.
  if (access(dir.c_str(), R_OK) != 0) return;
  logMessage(kInfo, "LibraryPath is taken as default location \"%s\"", dir.c_str());
  addLibraryFolder(*zipList_->scanner(), dir);
}

// Settles the path first, then rotates, opens and, if wanted, redirects the standard streams. An
// unusable configured path falls back on the default file, and the daemon goes on even when no log
// can be opened.
void Daemon::openLogFile(ConfigKeyword* kw, unsigned flags) {
  const std::string defaultPath = platform::tempFolder() + "/vexadaemon.log";
  std::optional<std::string> path;
  if (kw && kw->first()) path = slashes(kw->first()->text);
  bool useDefault = !path;
  if (path && !fileWritable(*path)) {
    logMessage(kErr,
               "Log file path or location specified in the configuration file \"%s\" is not present or is not "
               "accessible",
               path->c_str());
    useDefault = true;
  }
  if (useDefault) {
    // An existing default file has to be writable itself; when there is none yet, the folder has
    // to allow creating it.
    bool usable = access(defaultPath.c_str(), F_OK) == 0 ? access(defaultPath.c_str(), W_OK) == 0
                                                         : access(platform::tempFolder().c_str(), W_OK) == 0;
    if (usable) {
      logMessage(kInfo, "Default log file path is taken as %s", defaultPath.c_str());
      path = defaultPath;
      if (kw) kw->values = {ConfigValue{0, defaultPath}};
    }
  }
  // Empty when no path was configured and the default is unusable, which means no log file. A
  // configured path that failed stays in place if the default is unusable too, and the open below
  // then reports it.
  logPath_ = path.value_or("");
  // The log is opened once in a daemon's life; a later call keeps the open descriptor.
  if (logFd_ >= 0 || logPath_.empty()) return;
  // Rotated before the open, so that the descriptor belongs to the fresh file and not to a backup.
  rotateLog();
  // The log names the pages and libraries asked for: the user's alone.
  logFd_ = platform::openPrivate(logPath_, O_WRONLY | ((flags & INDEXONLY) ? O_TRUNC : O_APPEND));
  if (logFd_ < 0) {
    logMessage(kWarn, "Could not open logfile for writing, %s", logPath_.c_str());
    return;
  }
  // Rotated while running too, as at the start: no peer fills the disk.
  sink_->runningLog().configure(logPath_, maxLogSize_ > 0 ? static_cast<unsigned long long>(std::min(maxLogSize_, 1L << 43)) << 20 : 0,
                                maxLogBackups_);
  if (!redirectStdStreams) {
    sink_->setFd(logFd_);
    sink_->runningLog().setDescriptors({logFd_});
    return;
  }
  // Standard output and error append to the same file, so that stray output
  // of any thread lands in the log too.
  int appendFd = open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (appendFd < 0 || dup2(appendFd, 1) < 0)
    logMessage(kWarn, "Could not redirect stdout, %s", std::strerror(errno));
  if (appendFd < 0 || dup2(appendFd, 2) < 0)
    logMessage(kWarn, "Could not redirect stderr, %s", std::strerror(errno));
  if (appendFd >= 0) close(appendFd);
  sink_->setFd(2);
  // All the descriptors on the log are handed over, since each of them has to follow when the log
  // is rotated while running.
  sink_->runningLog().setDescriptors({2, 1, logFd_});
}

void Daemon::rotateLog() {
  // Read straight from the configuration: when LogFile stands ahead of these keywords, applyConfig
  // has not reached them yet.
  maxLogBackups_ = config_->number("MaxLogBackups", 1);
  maxLogSize_ = config_->number("MaxLogSize", 0);
  if (maxLogSize_ <= 0) return;
  // Megabytes to bytes, so 1 becomes 1048576. The cap of 2^43 keeps the shifted value at 2^63 at
  // most, which fits the unsigned type.
  platform::rotateLogFile(logPath_, static_cast<unsigned long long>(std::min(maxLogSize_, 1L << 43)) << 20, maxLogBackups_);
}

void Daemon::splitPath(const std::string& path, std::string& dir, std::string& base, std::string& ext) {
  // A backslash counts as separator only in a path without any '/'. The separator stays with the
  // directory: /a/b.c.log gives /a/, b.c and .log.
  size_t sep = path.rfind('/');
  if (sep == std::string::npos) sep = path.rfind('\\');
  if (sep == std::string::npos) {
    dir = path;
    base.clear();
    ext.clear();
    return;
  }
  dir = path.substr(0, sep + 1);
  std::string name = path.substr(sep + 1);
  size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  ext = dot == std::string::npos ? std::string() : name.substr(dot);
}

// Runs on the scan thread and returns 1 at the first sign of change, going from the cheap checks
// to the costly one: the structure file, the known archives, then a scan for new ones.
int Daemon::checkSystemStructure() {
  ZipList& reg = *zipList_;
  // The view is held for the whole check, as config refers to a string inside it.
  std::shared_ptr<const ZipListView> view = reg.view();
  const std::string& config = view->multiLevelConfig();
  if ((reg.flags() & ZipList::kDetectStructChange) && !config.empty() && config.rfind("default", 0) != 0) {
    FileStamp stamp;
    // A structure file that cannot be examined is only noted, not taken as a change.
    if (!fileStamp(config, stamp)) {
      logMessage(kDbg, "Could not obtain information about system structure file %s", config.c_str());
    } else if (stamp.mtimeNs != reg.structureTime()) {
      logMessage(kDbg, "System structure file has changed");
      return 1;
    }
  }
  for (const Library& lib : view->libraries()) {
    // A removed archive has no stamp and so counts as changed.
    FileStamp now;
    if (!fileStamp(lib->path, now) || !(now == stampOf(*lib))) return 1;
  }
  // New archives: a scan of its own, so that the daemon's scanner and its
  // callback stay untouched.
  FilesysScanner scanner = reg.scannerCopy();
  scanner.setCallback([this, &scanner](const std::string& path, bool, void*) {
    int found = detectNewDatabase(path);
    // One new archive is enough for the answer, so the scan ends there.
    if (found) scanner.stop();
    return found;
  });
  // Cleared before the scan, because detectNewDatabase sets it and the result is read from it
  // afterwards.
  reg.setChangeFound(false);
  scanner.scan(&reg);
  return (reg.flags() & ZipList::kNewLibraryFound) ? 1 : 0;
}

int Daemon::detectNewDatabase(const std::string& path) {
  ZipList& reg = *zipList_;
  // The lookup comes first, so that known archives are not opened again just to test their format.
  if (reg.view()->findByPath(path) || !zipOrNoted(path)) return 0;
  FileStamp stamp;
  // An archive that could not be read stays out as long as it has the stamp recorded with that
  // failure; once changed, it is looked at again.
  if (!fileStamp(path, stamp) || reg.isCorrupt(path, stamp)) return 0;
  // A file still being copied is left alone until its stamp holds still;
  // the wait ends at once when the scan thread is told to stop.
  SigEvent* ev = networkServer_ ? networkServer_->sigEvent() : nullptr;
  // Two stamps taken stableWaitMs apart have to be equal, each compared with the one before it. At
  // most stableWaitRounds waits are spent on one file, so that a growing file cannot hold up the
  // scan for ever.
  for (int round = 0;; ++round) {
    if (round >= stableWaitRounds) {
      logMessage(kInfo, "File %s is still changing, left to a later check", path.c_str());
      return 0;
    }
    auto wait = std::chrono::milliseconds(stableWaitMs);
    // The wait gives true when the event is set and false on a time-out. Without events it is a
    // plain sleep, and the comma expression makes the result false.
    bool stop = ev ? ev->filesys->wait(wait) : (std::this_thread::sleep_for(wait), false);
    if (stop || scanStop_) {
      // The scan thread's own wait must see the order to stop as well.
      if (stop && ev) ev->filesys->set();
      return 0;
    }
    FileStamp later;
    if (!fileStamp(path, later)) return 0;
    if (later == stamp) break;
    stamp = later;
  }
  reg.setChangeFound(true);
  return 1;
}

// The file is read before the other overload takes the lock, so slow disk access does not hold up
// other threads.
bool Daemon::zipOrNoted(const std::string& path) { return zipOrNoted(path, isZipFile(path)); }

bool Daemon::zipOrNoted(const std::string& path, bool zip) {
  std::lock_guard<std::mutex> lock(notZipMutex_);
  if (zip)
    notZipNoted_.erase(path);
  else if (notZipNoted_.insert(path).second)
    logMessage(kWarn, "File %s is not a ZIP archive, left out of the libraries", path.c_str());
  return zip;
}

// Used by refreshAll in place of the normal callback. It looks in the working list, which already
// holds the changes made earlier in the same batch.
int Daemon::indexNewDatabase(const std::string& path, bool writable) {
  if (zipList_->working().findByPath(path) || !zipOrNoted(path)) return 0;
  // A corrupt archive is read again once its file changed, not at every
  // refresh (each would log its fault again).
  FileStamp stamp;
  if (!fileStamp(path, stamp) || zipList_->isCorrupt(path, stamp)) return 0;
  logMessage(kNote, "Indexing new database: %s", path.c_str());
  return zipList_->addFoundFile(path, writable);
}

// Returns the number of archives read again. Removed ones are not counted, but they too make the
// letter index out of date.
int Daemon::refreshZip() {
  ZipList& reg = *zipList_;
  ZipList::Batch batch(reg);
  int reread = 0;
  bool removed = false;
  // A copy of the list: records are dropped and re-read while it is walked.
  std::vector<Library> libs = reg.working().libraries();
  for (const Library& lib : libs) {
    FileStamp now;
    if (!fileStamp(lib->path, now)) {
      logMessage(kWarn, "Zip file has been removed, %s", lib->path.c_str());
      reg.forgetDatabase(*lib);
      removed = true;
      continue;
    }
    if (now == stampOf(*lib)) continue;
    // A file still being written would be read half written and dropped:
    // its old record stays (commands answer 577) until it holds still.
    if (!heldStill(lib->path)) continue;
    if (rereadDatabase(lib, now)) ++reread;
    else removed = true;
  }
  if (removed || reread) reg.buildLetterIndex();
  return reread;
}

bool Daemon::rereadDatabase(const Library& lib, const FileStamp& now) {
  ZipList& reg = *zipList_;
  ZipList::Batch batch(reg);
  // The old record and its id go before the path is added again, so that the registry does not
  // hold the archive twice.
  reg.clearId(lib->id);
  reg.removeDatabase(*lib);
  // The writable bit comes from the old record, since the registry's own flags do not tell which
  // folder the file was found in.
  Library fresh = reg.addDatabase(lib->path, (reg.flags() & 0xFF) | (lib->flags & kZipWritable));
  if (!fresh) {
    // Listed with the stamp it failed with, so that the same file whole
    // again is read at the next request for it; the others go on.
    logMessage(kWarn, "Failed to refresh \"%s\"", lib->path.c_str());
    reg.registerCorruptZip(lib->path, now);
    // A null replacement takes the archive out of the node listings.
    reg.replaceInNodes(*lib, nullptr);
    return false;
  }
  // Listings by node show the new record at once, not after the next load.
  reg.replaceInNodes(*lib, fresh);
  // Modification times are kept in nanoseconds and logged in whole seconds.
  if (reg.flags() & VERBOSE)
    logMessage(kInfo, "ZIP \"%s\" refreshed, new mtime is %lu", lib->path.c_str(),
               static_cast<unsigned long>(fresh->modificationTime / 1000000000LL));
  return true;
}

// Returns nonzero when the registry holds the archive as it is on disk now. A file that is gone
// gives 0 and leaves any old record to refreshZip.
int Daemon::refreshArchive(const std::string& path, bool mayRegister) {
  ZipList& reg = *zipList_;
  ZipList::Batch batch(reg);
  FileStamp now;
  if (!fileStamp(path, now)) return 0;
  Library lib = reg.working().findByPath(path);
  if (lib && now == stampOf(*lib)) return 1;
  int held;
  if (lib) {
    held = rereadDatabase(lib, now) ? 1 : 0;
  } else {
    // A new archive, unless the registry knows one of that name under
    // another spelling of its folder: that one is left to the refresh.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (!mayRegister || reg.working().findDatabase(name)) return 0;
    held = reg.addFoundFile(path, true);
  }
  // Rebuilt after a failed re-read as well, because the old record is gone by then.
  reg.buildLetterIndex();
  return held;
}

bool Daemon::heldStill(const std::string& path) const {
  // Every change of a file (its data, its size, its times, a new file
  // renamed onto the name) moves its status-change time: one that lies
  // settleMs back means nothing has touched the file since.
  struct stat st;
  // A missing file, or one that is not a regular file, is never settled.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct timespec now;
  // File times come from the real-time clock, so the age has to be measured against it; a
  // monotonic clock has another origin.
  clock_gettime(CLOCK_REALTIME, &now);
  // Seconds and nanoseconds are subtracted apart and then added: from 9.9 s to 10.2 s gives 1000
  // ms - 700 ms = 300 ms. A change time in the future gives a negative age and counts as not
  // settled.
  const long long still = (static_cast<long long>(now.tv_sec) - st.st_ctim.tv_sec) * 1000000000LL +
                          (now.tv_nsec - st.st_ctim.tv_nsec);
  return still >= settleMs * 1000000LL;
}

int Daemon::refreshSettled(const std::string& path) {
  if (!heldStill(path)) return 0;
  // A new archive is not registered on this path, only a known one brought up to date.
  return refreshArchive(path, false);
}

int Daemon::refreshAll() {
  ZipList& reg = *zipList_;
  // Sessions see the registry before or after the whole refresh, never
  // half of it.
  ZipList::Batch batch(reg);
  int changed = refreshZip();
  // Counted after refreshZip, so removals do not lower the number of new archives: 50 here and 52
  // at the end are logged as 2 new.
  size_t before = reg.working().count();
  FilesysScanner* scanner = reg.scanner();
  FilesysScanner::Callback previous = scanner->callback();
  // For this load only, known archives are passed over instead of being added again.
  scanner->setCallback([this](const std::string& path, bool writable, void*) { return indexNewDatabase(path, writable); });
  int found = reg.loadSystemStructure();
  // Put back before the result is looked at, so that a failed load leaves the normal callback in
  // place too.
  scanner->setCallback(previous);
  if (found < 0) {
    logMessage(kErr, "Refresh failed due to serious error");
    return 0;
  }
  logMessage(kNote, "Refresh finished, %d changed, %d new databases.", changed,
             static_cast<int>(reg.working().count()) - static_cast<int>(before));
  return 1;
}

int Daemon::startScanThread() {
  logMessage(kDbg, "Starting the filesystem scan thread");
  // Flag and event are cleared before the thread exists; an old order to stop would otherwise end
  // it after its first check.
  scanStop_ = false;
  if (SigEvent* ev = networkServer_ ? networkServer_->sigEvent() : nullptr) ev->filesys->reset();
  try {
    scanThread_ = std::thread(&Daemon::scanThread, this);
  } catch (const std::system_error&) {
    logMessage(kErr, "Failed to create thread for filesystem scan");
    return 0;
  }
  return 1;
}

// No running thread counts as success.
int Daemon::stopScanThread() {
  SigEvent* ev = networkServer_ ? networkServer_->sigEvent() : nullptr;
  if (!ev) return 1;
  if (!scanThread_.joinable()) return 1;
  logMessage(kDbg, "Killing the filesystem scan thread");
  // The flag is set before the event, so that a thread woken by the event finds it. The join then
  // lasts until the check in progress comes to one of its waits.
  scanStop_ = true;
  ev->filesys->set();
  logMessage(kDbg, "Waiting for filesystem scan thread to end");
  scanThread_.join();
  logMessage(kDbg, "Filesystem scan thread terminated successfully");
  return 1;
}

// Checks once at the start and then after each interval, until told to stop.
void Daemon::scanThread() {
  SigEvent* ev = networkServer_ ? networkServer_->sigEvent() : nullptr;
  if (!ev) {
    logMessage(kErr, "NetworkServer has not been initialized yet");
    return;
  }
  for (;;) {
    try {
      if (checkSystemStructure() == 1) {
        logMessage(kDbg, "Filesystem scan thread detected changes, informing parent");
        // Only a signal: the refresh itself is left to whoever waits for this event.
        ev->scanfs->set();
      } else {
        logMessage(kDbg, "Filesystem scan thread found no changes");
      }
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the whole process, so a failed scan is
      // logged and tried again after the next interval.
      logMessage(kErr, "Filesystem scan failed: %s", e.what());
    }
    // A time-out starts the next round. The flag is looked at too, in case the event was already
    // used up by the wait in detectNewDatabase.
    if (ev->filesys->wait(std::chrono::milliseconds(scanIntervalMs)) || scanStop_) {
      logMessage(kDbg, "Filesystem thread noticed order to die");
      return;
    }
  }
}

}  // namespace kivo::daemon
