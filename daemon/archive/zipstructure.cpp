#include "daemon/archive/zipstructure.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "daemon/archive/unzip.h"
#include "daemon/archive/zip.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "platform/mappedreads.h"

namespace kivo::daemon {

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kBlockSize = 1023;          // the reader's block; longer comments are refused
constexpr uint64_t kLargestEndWindow = 65557;  // largest comment plus the record

// Reads exactly `length` bytes at `offset` unless the file ends first.
ssize_t readAt(int fd, unsigned char* buffer, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

uint64_t getU64le(const unsigned char* p) { return getU32le(p) | uint64_t{getU32le(p + 4)} << 32; }

bool hasSignature(const unsigned char* p, unsigned char a, unsigned char b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Calls fn for each line of the text (without its '\n').
template <typename Fn>
void forEachLine(const unsigned char* data, size_t size, Fn fn) {
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  while (start < size) {
    const void* nl = std::memchr(text + start, '\n', size - start);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    fn(std::string(text + start, end - start));
    start = end + 1;
  }
}

// The folder number of a page h_<n>.html; -1 when the name has none.
int pageFolderNumber(const std::string& name) {
  size_t underscore = name.find('_');
  if (underscore == std::string::npos) return -1;
  size_t html = name.find(".html", underscore);
  if (html == std::string::npos || html == underscore + 1 || html - underscore > 10) return -1;
  int number = 0;
  for (size_t i = underscore + 1; i < html; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The page a member without a folder belongs to, by the naming rules of the
// document generators; "" when none applies.
std::string relatedPageName(const std::string& name) {
  size_t firstDot = name.find('.');
  if (name.find("19089") != std::string::npos && name.find("_0") != std::string::npos) {
    if (firstDot == std::string::npos) return "";
    size_t secondDot = name.find('.', firstDot + 1);
    if (secondDot == std::string::npos || name.find(".html", secondDot) == std::string::npos) return "";
    return name.substr(0, secondDot + 1) + "html";
  }
  if (firstDot != std::string::npos) {
    size_t dash = name.find('-', firstDot + 1);
    if (dash != std::string::npos && name.find(".html", dash) != std::string::npos)
      return name.substr(0, dash) + ".html";
  }
  size_t pdf = name.find("._.pdf");
  if (pdf != std::string::npos) return name.substr(0, pdf) + ".html" + name.substr(pdf + 6);
  return "";
}

}  // namespace

void ZipStructure::log(int level, const char* format, ...) const {
  va_list ap;
  va_start(ap, format);
  std::string text = vformatText(format, ap).value_or(std::string());
  va_end(ap);
  if (logFunction)
    logFunction(level, text);
  else
    logMessage(level, "%s", text.c_str());
}

const CentralHeader* ZipStructure::firstMember() const {
  return members.empty() ? nullptr : &members.front();
}

const CentralHeader* ZipStructure::nextMember(const CentralHeader* member) const {
  if (!member || member->index + 1 >= members.size()) return nullptr;
  return &members[member->index + 1];
}

const CentralHeader* ZipStructure::findMember(const std::string& name, const CentralHeader* after) const {
  size_t start = after ? after->index + 1 : 0;
  bool fold = flags & FOLDNAMES;
  if (hasWildcard(std::string_view(name))) {
    unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    bool firstFixed = isAsciiAlnum(first);
    for (size_t i = start; i < members.size(); ++i) {
      const CentralHeader& m = members[i];
      if (firstFixed && latin1Lower(static_cast<unsigned char>(m.name[0])) != latin1Lower(first)) continue;
      if (wildMatch(name.c_str(), m.name.c_str(), fold ? kWildNoCase : 0)) return &m;
    }
    return nullptr;
  }
  std::string folded;
  if (fold) {
    folded = name;
    lowerCase(folded);
  }
  auto it = byName_.find(fold ? std::string_view(folded) : std::string_view(name));
  if (it == byName_.end()) return nullptr;
  for (size_t i = it->second.first; i != kNoMember; i = sameName_[i])
    if (i >= start) return &members[i];
  return nullptr;
}

uint64_t ZipStructure::nextSerial() {
  static std::atomic<uint64_t> serials{0};
  return ++serials;
}

std::shared_ptr<KeptMember> ZipStructure::keptMember(const CentralHeader* member) const {
  return keptMembers().find(serial_, member->index);
}

std::shared_ptr<KeptMember> ZipStructure::keepMember(const CentralHeader* member,
                                                     std::shared_ptr<KeptMember> object) const {
  return keptMembers().keep(serial_, member->index, std::move(object));
}

CentralHeader* ZipStructure::memberToChange(const std::string& name, const CentralHeader* after) {
  return const_cast<CentralHeader*>(findMember(name, after));
}

namespace {

// Descriptors kept by all records together: a daemon with thousands of
// libraries keeps only this many open and opens the others per use.
constexpr int kMaxKeptDescriptors = 256;
std::atomic<int> keptDescriptors{0};
// How long a check that found the file unchanged stands for the opens after it.
constexpr int64_t kCheckStandsNs = 5'000'000;

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ZipStructure::~ZipStructure() {
  keptMembers().forget(serial_);
  dropKeptDescriptor();
}

void ZipStructure::dropKeptDescriptor() {
  std::unique_lock<std::shared_mutex> lock(descriptorMutex_);
  if (keptFd_ < 0) return;
  ::close(keptFd_);
  keptFd_ = -1;
  --keptDescriptors;
  checkedAt_ = 0;
}

bool ZipStructure::sameFile(int fd) const {
  // A file renamed over or removed leaves the descriptor on an inode without
  // a name: that is a change too.
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0 && static_cast<uint64_t>(st.st_size) == fileSize &&
         st.st_ino == inode && st.st_dev == device &&
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == modificationTime;
}

int ZipStructure::checkKept() const {
  std::shared_lock<std::shared_mutex> lock(descriptorMutex_);
  if (keptFd_ < 0) return -1;
  if (!sameFile(keptFd_)) return 0;
  checkedAt_ = steadyNs();
  return 1;
}

bool ZipStructure::unchanged() const {
  int kept = checkKept();
  if (kept >= 0) return kept == 1;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == fileSize && st.st_ino == inode &&
         st.st_dev == device &&
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == modificationTime;
}

int ZipStructure::open() const {
  {
    std::shared_lock<std::shared_mutex> lock(descriptorMutex_);
    if (keptFd_ >= 0) {
      if (steadyNs() - checkedAt_ < kCheckStandsNs || sameFile(keptFd_)) {
        checkedAt_ = steadyNs();
        return keptFd_;
      }
      log(kErr, "Failed to open ZIP file, changed since it was read '%s'", path.c_str());
      return -1;
    }
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    log(kErr, "Failed to open ZIP file, %s '%s'", std::strerror(errno), path.c_str());
    return -1;
  }
  // A file replaced since it was read is a different archive: its offsets
  // mean nothing here, and a shorter file must never be mapped.
  if (!sameFile(fd)) {
    log(kErr, "Failed to open ZIP file, changed since it was read '%s'", path.c_str());
    ::close(fd);
    return -1;
  }
  std::unique_lock<std::shared_mutex> lock(descriptorMutex_);
  if (keptFd_ < 0 && ++keptDescriptors <= kMaxKeptDescriptors) {
    keptFd_ = fd;
    checkedAt_ = steadyNs();
  } else if (keptFd_ < 0) {
    --keptDescriptors;
  }
  return fd;
}

void ZipStructure::close(int fd) const {
  if (fd < 0) return;
  std::shared_lock<std::shared_mutex> lock(descriptorMutex_);
  if (fd != keptFd_) ::close(fd);
}

CentralHeader* ZipStructure::parseCentral(const unsigned char* bytes, size_t length) {
  if (length < kCentralSize) {
    log(kErr, "File %s, read only %d bytes of CentralHeader", path.c_str(), static_cast<int>(length));
    return nullptr;
  }
  if (!hasSignature(bytes, 1, 2)) {
    log(kErr, "File %s, CentralDirectory signature mismatch 0x%02x%02x%02x%02x, ZIP file corrupt", path.c_str(),
        bytes[0], bytes[1], bytes[2], bytes[3]);
    return nullptr;
  }
  uint16_t nameLength = getU16le(bytes + 28);
  uint16_t extraLength = getU16le(bytes + 30);
  uint16_t commentLen = getU16le(bytes + 32);
  uint32_t variable = uint32_t{nameLength} + extraLength + commentLen;
  if (kCentralSize + variable > length) {
    log(kErr, "File %s, CentralHeader trailer too long (%u), only have %d", path.c_str(), variable,
        static_cast<int>(length));
    return nullptr;
  }
  if (nameLength == 0) {
    log(kErr, "File %s, CentralHeader indicates 0 length filename, ZIP file corrupt", path.c_str());
    return nullptr;
  }
  CentralHeader m;
  m.index = members.size();
  m.flags = getU16le(bytes + 8);
  m.method = getU16le(bytes + 10);
  m.crc32 = getU32le(bytes + 16);
  m.compressedSize = getU32le(bytes + 20);
  m.uncompressedSize = getU32le(bytes + 24);
  m.localHeaderOffset = getU32le(bytes + 42);
  m.variableLength = variable;
  m.name.assign(reinterpret_cast<const char*>(bytes + kCentralSize), nameLength);
  if (!takeZip64Extra(m, bytes + kCentralSize + nameLength, extraLength)) return nullptr;
  if (flags & FOLDNAMES) lowerCase(m.name);
  m.comment.assign(reinterpret_cast<const char*>(bytes + kCentralSize + nameLength + extraLength), commentLen);
  m.category = categoryFromComment(m.comment).value_or("");
  if (m.name == "kvoversion.txt") {
    // "INFO: <word> <word> ...": the first letters of the two words.
    std::vector<std::string> words;
    size_t pos = 0;
    while (words.size() < 3) {
      pos = m.comment.find_first_not_of(" \t\r\n", pos);
      if (pos == std::string::npos) break;
      size_t end = m.comment.find_first_of(" \t\r\n", pos);
      words.push_back(m.comment.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      pos = end;
    }
    if (words.size() == 3 && words[0] == "INFO:") code = std::string{words[1][0], words[2][0]};
  }
  members.push_back(std::move(m));
  indexName(members.back());
  return &members.back();
}

// A value of all ones in the record stands for the 64-bit one in the ZIP64
// extra field, which lists those it stands for, in this order.
bool ZipStructure::takeZip64Extra(CentralHeader& m, const unsigned char* extra, size_t length) {
  constexpr uint64_t kAllOnes = 0xFFFFFFFFu;
  uint64_t* wanted[] = {m.uncompressedSize == kAllOnes ? &m.uncompressedSize : nullptr,
                        m.compressedSize == kAllOnes ? &m.compressedSize : nullptr,
                        m.localHeaderOffset == kAllOnes ? &m.localHeaderOffset : nullptr};
  if (!wanted[0] && !wanted[1] && !wanted[2]) return true;
  for (size_t at = 0; at + 4 <= length;) {
    uint16_t id = getU16le(extra + at);
    size_t size = getU16le(extra + at + 2);
    if (at + 4 + size > length) break;
    if (id == kZip64ExtraId) {
      const unsigned char* field = extra + at + 4;
      size_t used = 0;
      bool whole = true;
      for (uint64_t* value : wanted) {
        if (!value) continue;
        if (used + 8 > size) {
          whole = false;
          break;
        }
        *value = getU64le(field + used);
        used += 8;
      }
      if (whole) return true;
      break;
    }
    at += 4 + size;
  }
  log(kErr, "File %s, CentralHeader of %s lacks its ZIP64 sizes, ZIP file corrupt", path.c_str(), m.name.c_str());
  return false;
}

void ZipStructure::indexName(const CentralHeader& member) {
  sameName_.push_back(kNoMember);
  auto [it, added] = byName_.try_emplace(std::string_view(member.name), member.index, member.index);
  if (added) return;
  sameName_[it->second.second] = member.index;
  it->second.second = member.index;
}

CentralHeader* ZipStructure::readCentralAt(int fd) {
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) {
    log(kErr, "File %s [%d], failed to seek to %lu", path.c_str(), fd, 0UL);
    return nullptr;
  }
  unsigned char block[kBlockSize];
  ssize_t got = readAt(fd, block, sizeof block, static_cast<uint64_t>(position));
  CentralHeader* m = parseCentral(block, got < 0 ? 0 : static_cast<size_t>(got));
  if (m) ::lseek(fd, position + static_cast<off_t>(kCentralSize + m->variableLength), SEEK_SET);
  return m;
}

// The end record is the last "PK\5\6" whose comment reaches exactly the end
// of the file: the same bytes inside member data or a comment never count.
int ZipStructure::findEndRecord(int fd) {
  std::vector<uint64_t> windows;
  if (fileSize < 1024) {
    windows.push_back(0);
  } else {
    windows.push_back(fileSize - kBlockSize);
    windows.push_back(fileSize > kLargestEndWindow ? fileSize - kLargestEndWindow : 0);
  }
  std::vector<unsigned char> buffer;
  for (uint64_t start : windows) {
    size_t length = static_cast<size_t>(fileSize - start);
    buffer.resize(length);
    ssize_t got = readAt(fd, buffer.data(), length, start);
    if (got != static_cast<ssize_t>(length)) {
      log(kErr, "File %s, read only %d bytes", path.c_str(), static_cast<int>(got < 0 ? 0 : got));
      return 0;
    }
    for (size_t p = length - kEndRecordSize + 1; p-- > 0;) {
      const unsigned char* r = buffer.data() + p;
      if (!hasSignature(r, 5, 6)) continue;
      uint16_t commentLen = getU16le(r + 20);
      if (p + kEndRecordSize + commentLen != length) continue;
      diskNumber = getU16le(r + 4);
      centralDisk = getU16le(r + 6);
      entriesOnDisk = getU16le(r + 8);
      totalEntries = getU16le(r + 10);
      centralSize = getU32le(r + 12);
      centralOffset = getU32le(r + 16);
      commentLength = commentLen;
      if (commentLen > kBlockSize) {
        // The reader takes a comment with one block read.
        log(kErr, "File %s, read only %d bytes", path.c_str(), static_cast<int>(kBlockSize));
        return 0;
      }
      comment.assign(reinterpret_cast<const char*>(r + kEndRecordSize), commentLen);
      comment.erase(0, comment.find_first_not_of(' '));
      return readZip64End(fd, start + p);
    }
  }
  log(kErr, "File %s, cannot find start of CentralEnd header, offset %lu", path.c_str(),
      static_cast<unsigned long>(windows.back()));
  return 0;
}

// An archive of more than 65,535 members (or reaching past 4 GiB) keeps its
// counts, the directory's size and offset in the ZIP64 end record, which a
// locator right before the end record points to; the end record then holds
// all ones where its fields are too short.
int ZipStructure::readZip64End(int fd, uint64_t endRecord) {
  zip64 = false;
  centralEnd_ = endRecord;
  if (endRecord < kZip64LocatorSize + kZip64EndSize) return 1;
  unsigned char locator[kZip64LocatorSize];
  if (readAt(fd, locator, sizeof locator, endRecord - kZip64LocatorSize) != static_cast<ssize_t>(sizeof locator)) {
    log(kErr, "File %s, read only %d bytes", path.c_str(), 0);
    return 0;
  }
  if (!hasSignature(locator, 6, 7)) return 1;
  uint64_t at = getU64le(locator + 8);
  unsigned char r[kZip64EndSize];
  if (at > endRecord - kZip64LocatorSize - kZip64EndSize ||
      readAt(fd, r, sizeof r, at) != static_cast<ssize_t>(sizeof r) || !hasSignature(r, 6, 6)) {
    log(kErr, "File %s, no ZIP64 end record at %llu, ZIP file corrupt", path.c_str(),
        static_cast<unsigned long long>(at));
    return 0;
  }
  uint64_t onDisk = getU64le(r + 24), total = getU64le(r + 32), size = getU64le(r + 40), offset = getU64le(r + 48);
  // What the end record holds in full must be the same here.
  auto agrees = [](uint64_t short_, uint64_t allOnes, uint64_t full) { return short_ == allOnes || short_ == full; };
  if (!agrees(entriesOnDisk, 0xFFFF, onDisk) || !agrees(totalEntries, 0xFFFF, total) ||
      !agrees(centralSize, 0xFFFFFFFF, size) || !agrees(centralOffset, 0xFFFFFFFF, offset)) {
    log(kErr, "File %s, the ZIP64 end record disagrees with the end record, ZIP file corrupt", path.c_str());
    return 0;
  }
  diskNumber = getU32le(r + 16);
  centralDisk = getU32le(r + 20);
  entriesOnDisk = onDisk;
  totalEntries = total;
  centralSize = size;
  centralOffset = offset;
  zip64 = true;
  centralEnd_ = at;
  return 1;
}

void ZipStructure::takeLibraryNumber() {
  size_t close = comment.rfind(']');
  size_t open = close == std::string::npos ? std::string::npos : comment.rfind('[', close);
  libraryNumber.clear();
  if (open != std::string::npos) {
    for (size_t i = open + 1; i < close; ++i)
      if (comment[i] != ' ') libraryNumber += latin1Upper(comment[i]);
  }
  languageCode = "EN";
  if (libraryNumber.size() >= 3 && isAsciiLetter(libraryNumber[0]) &&
      isAsciiLetter(libraryNumber[1]) && libraryNumber[2] == '/')
    languageCode = libraryNumber.substr(0, 2);
}

int ZipStructure::readCentralDirectory(int fd) {
  if (centralOffset > fileSize) {
    log(kErr, "File %s, invalid centralStartOffset %llu", path.c_str(), static_cast<unsigned long long>(centralOffset));
    return 0;
  }
  if (centralSize > fileSize - centralOffset) {
    log(kErr, "File %s, central directory of %llu bytes at %llu passes the end of the file", path.c_str(),
        static_cast<unsigned long long>(centralSize), static_cast<unsigned long long>(centralOffset));
    return 0;
  }
  uint64_t next = centralOffset;  // where the record after the counted ones begins
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(centralSize);
  } catch (const std::bad_alloc&) {
    // Record by record from the file instead.
    if (::lseek(fd, static_cast<off_t>(centralOffset), SEEK_SET) < 0) {
      log(kErr, "File %s [%d], failed to seek to %llu", path.c_str(), fd,
          static_cast<unsigned long long>(centralOffset));
      return 0;
    }
    for (uint64_t i = 0; i < totalEntries; ++i) {
      CentralHeader* m = readCentralAt(fd);
      if (!m) return 0;
      next += kCentralSize + m->variableLength;
    }
    return countedWhole(fd, next) && membersApart();
  }
  ssize_t got = readAt(fd, buffer.data(), buffer.size(), centralOffset);
  if (got != static_cast<ssize_t>(buffer.size())) {
    log(kErr, "File %s, read only %d bytes", path.c_str(), static_cast<int>(got < 0 ? 0 : got));
    return 0;
  }
  size_t position = 0;
  for (uint64_t i = 0; i < totalEntries; ++i) {
    CentralHeader* m = parseCentral(buffer.data() + position, buffer.size() - position);
    if (!m) return 0;
    position += kCentralSize + m->variableLength;
  }
  return countedWhole(fd, next + position) && membersApart();
}

// Entries that share their bytes (many pointing at one local header, or one
// starting inside another's data) would serve the same data many times
// over, the way zip bombs are built: refused. Each member takes at least
// its local header and its compressed data.
int ZipStructure::membersApart() {
  std::vector<const CentralHeader*> byOffset;
  byOffset.reserve(members.size());
  for (const CentralHeader& m : members) byOffset.push_back(&m);
  std::stable_sort(byOffset.begin(), byOffset.end(), [](const CentralHeader* a, const CentralHeader* b) {
    return a->localHeaderOffset < b->localHeaderOffset;
  });
  for (size_t i = 1; i < byOffset.size(); ++i) {
    const CentralHeader& before = *byOffset[i - 1];
    auto add = [](uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; };
    const uint64_t end = add(add(before.localHeaderOffset, kLocalSize), before.compressedSize);
    if (byOffset[i]->localHeaderOffset >= end) continue;
    log(kErr, "File %s, members %s and %s overlap, ZIP file corrupt", path.c_str(), before.name.c_str(),
        byOffset[i]->name.c_str());
    return 0;
  }
  return 1;
}

// A directory with more records than its end record counts (a writer that
// let the 16-bit count wrap, or stopped at 65,535 without a ZIP64 end
// record) would be served in part as if whole: refused.
int ZipStructure::countedWhole(int fd, uint64_t next) {
  unsigned char signature[4];
  if (next + sizeof signature > centralEnd_ ||
      readAt(fd, signature, sizeof signature, next) != static_cast<ssize_t>(sizeof signature) ||
      !hasSignature(signature, 1, 2))
    return 1;
  log(kErr, "File %s, central directory holds more entries than the %llu its end record counts, ZIP file corrupt",
      path.c_str(), static_cast<unsigned long long>(totalEntries));
  return 0;
}

std::unique_ptr<LocalHeader> ZipStructure::readLocalHeader(const CentralHeader* member, int fd) const {
  if (!member) {
    log(kCrit, "Invalid arguments to readLocalHeader");
    return nullptr;
  }
  int own = -1;
  if (fd < 0) {
    own = fd = open();
    if (fd < 0) return nullptr;
  }
  std::unique_ptr<LocalHeader> header;
  unsigned char b[kLocalSize];
  ssize_t got = readAt(fd, b, sizeof b, member->localHeaderOffset);
  if (got < 0) {
    log(kErr, "File %s [%d], lseek to %llu failed, %s", path.c_str(), fd,
        static_cast<unsigned long long>(member->localHeaderOffset), std::strerror(errno));
  } else if (got != static_cast<ssize_t>(kLocalSize)) {
    log(kErr, "File %s, read only %d bytes", path.c_str(), static_cast<int>(got));
  } else if (!hasSignature(b, 3, 4)) {
    log(kErr, "File %s, Central Header signature mismatch 0x%02x%02x%02x%02x", path.c_str(), b[0], b[1], b[2],
        b[3]);
  } else {
    header = std::make_unique<LocalHeader>();
    header->versionNeeded = b[4];
    header->hostSystem = b[5];
    header->flags = getU16le(b + 6);
    header->method = getU16le(b + 8);
    header->time = getU16le(b + 10);
    header->date = getU16le(b + 12);
    header->crc32 = getU32le(b + 14);
    header->compressedSize = getU32le(b + 18);
    header->uncompressedSize = getU32le(b + 22);
    header->nameLength = getU16le(b + 26);
    header->extraLength = getU16le(b + 28);
    // With a data descriptor the local header holds zeros: the central
    // directory has the real values. Sizes of all ones stand for those of
    // a ZIP64 extra field, which the central directory has read.
    if (header->flags & 0x08) {
      header->crc32 = member->crc32;
      header->compressedSize = member->compressedSize;
      header->uncompressedSize = member->uncompressedSize;
    } else if (header->compressedSize == 0xFFFFFFFFu || header->uncompressedSize == 0xFFFFFFFFu) {
      header->compressedSize = member->compressedSize;
      header->uncompressedSize = member->uncompressedSize;
    }
  }
  close(own);
  return header;
}

void ZipStructure::readFolderIndex(const CentralHeader* member) {
  // A stored member is read from the mapping: a file cut meanwhile reads as
  // zeros here, and the next refresh reads it again.
  platform::GuardedReads reads;
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip) {
    log(kErr, "Failed to parse %s, memory allocation failed", path.c_str());
    return;
  }
  unzip->setLogFunction(logFunction);
  unzip->setMemoryLimit(kListMemberBytes);
  int fd = open();
  if (fd < 0) {
    log(kErr, "Failed to parse index file from %s", path.c_str());
    return;
  }
  if (!unzip->extract(this, member, fd, -1)) {
    log(kErr, "Failed to unzip %s ", member->name.c_str());
    close(fd);
    return;
  }
  close(fd);
  const CentralHeader* previous = nullptr;
  forEachLine(unzip->data(), unzip->dataSize(), [&](const std::string& line) {
    size_t id = line.find("FolderID:");
    if (id == std::string::npos) return;
    int folder = std::atoi(line.c_str() + id + 9);
    size_t file = line.find("File:", id + 9);
    if (file == std::string::npos) return;
    size_t bar = line.find('|', file + 5);
    if (bar == std::string::npos) return;
    std::string name = line.substr(file + 5, bar - file - 5);
    CentralHeader* m = memberToChange(name, previous);
    if (!m) {
      m = memberToChange(name);
      if (m)
        log(kDbg, "Missing order in %s-> File:%s|", path.c_str(), name.c_str());
      else
        log(kDbg, "Missing entry in %s-> File:%s|", path.c_str(), name.c_str());
    }
    if (!m) return;
    previous = m;
    if (m->folder == 0) m->folder = folder;
  });
}

void ZipStructure::createFolderIndex(const std::vector<std::string>* pageNames) {
  if (!pageNames) {
    log(kErr, "Create index file invalid input");
    return;
  }
  bool writable = flags & kZipWritable;
  platform::GuardedReads reads;  // as in readFolderIndex
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip) {
    log(kErr, "Failed to create index file %s, memory allocation failed", path.c_str());
    return;
  }
  unzip->setLogFunction(logFunction);
  unzip->setMemoryLimit(kListMemberBytes);
  // Without pages nothing is read: the archive is not opened.
  int fd = pageNames->empty() ? -1 : open();
  if (fd < 0 && !pageNames->empty()) {
    log(kErr, "Failed to open %s", path.c_str());
    return;
  }

  int folder = 0;
  for (const std::string& page : *pageNames) {
    int number = pageFolderNumber(page);
    if (number >= 0) folder = number;
    CentralHeader* pageMember = memberToChange(page);
    if (!pageMember) {
      log(kErr, "failed to findCentralHeader %s", page.c_str());
      continue;
    }
    pageMember->folder = folder;
    if (!readLocalHeader(pageMember, fd)) {
      log(kWarn, "failed to readLocalHeader %s", page.c_str());
      continue;
    }
    if (!unzip->extract(this, pageMember, fd, -1)) {
      log(kErr, "failed to unzip %s ", page.c_str());
      continue;
    }
    forEachLine(unzip->data(), unzip->dataSize(), [&](const std::string& line) {
      size_t td = line.find("TD valign=top nowrap");
      if (td == std::string::npos) return;
      size_t fn = line.find("?FN=", td);
      if (fn == std::string::npos) return;
      size_t quote = line.find('"', fn + 4);
      if (quote == std::string::npos) return;
      std::string name = line.substr(fn + 4, quote - fn - 4);
      if (name.empty() || name[0] == 'h') return;
      CentralHeader* m = memberToChange(name);
      if (m && m->folder == 0) m->folder = folder;
    });
  }
  close(fd);
  unzip.reset();

  std::string output;
  for (CentralHeader& m : members) {
    if (m.folder == 0) {
      std::string related = relatedPageName(m.name);
      const CentralHeader* page = related.empty() ? nullptr : findMember(related);
      if (page && page->folder != 0) m.folder = page->folder;
    }
    if (m.folder != 0) output += "FolderID:" + std::to_string(m.folder) + "|File:" + m.name + "|\n";
  }
  if (!(flags & INDEXONLY)) return;

  // Written beside the archive under a temporary name, then renamed.
  size_t slash = path.rfind('/');
  std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string indexPath = folderPath + "/folderindex.txt";
  std::string temp = folderPath + "/folderindex.XXXXXX";
  int out = ::mkstemp(temp.data());
  if (out < 0) {
    log(kErr, "Failed to open file %s", indexPath.c_str());
    return;
  }
  bool ok = ::write(out, output.data(), output.size()) == static_cast<ssize_t>(output.size());
  ok = (::close(out) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), indexPath.c_str()) != 0) {
    ::unlink(temp.c_str());
    log(kErr, "Failed to open file %s", indexPath.c_str());
    return;
  }
  if (writable)
    addIndexFile(indexPath);
  else
    log(kNote, "Failed to add index file, library is not writable %s", path.c_str());
}

int ZipStructure::addIndexFile(const std::string& indexFilePath) {
  // The index writer's lock is always the default port's.
  std::unique_ptr<ZupdMutex> lock = NewZupdMutex(nullptr, true);
  if (!lock) {
    log(kErr, "Cannot update ZIP %s, failed to create mutex", path.c_str());
    return 0;
  }
  if (lock->wait(zupdWaitSeconds(), path) != ZupdMutex::kOwned) {
    log(kErr, "Cannot update ZIP, failed to aquire mutex lock");
    return 0;
  }
  std::unique_ptr<Zip> zip = NewZip(Zip::kJunkPaths);
  bool added = zip->run(Zip::kUpdate, {path, indexFilePath});
  if (added)
    log(kNote, "Index file added to %s", path.c_str());
  else
    log(kErr, "Failure during Zip,%s %s %s", indexFilePath.c_str(), path.c_str(), zip->errorText().c_str());
  ::unlink(indexFilePath.c_str());
  zip.reset();
  // The rewritten archive has new offsets: the record is read again from it
  // (keeping the folder numbers), while no other update can change it.
  int ok = added ? rereadCentralDirectory() : 1;
  lock->release();
  return ok;
}

int ZipStructure::rereadCentralDirectory() {
  // The kept descriptor shows the file before the update.
  dropKeptDescriptor();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    log(kWarn, "File %s, stat failed, %s", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return 0;
  }
  std::map<std::string, int> folders;
  for (const CentralHeader& m : members)
    if (m.folder != 0) folders[m.name] = m.folder;
  members.clear();
  keptMembers().forget(serial_);
  byName_.clear();
  sameName_.clear();
  fileSize = static_cast<uint64_t>(st.st_size);
  modificationTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  inode = st.st_ino;
  device = st.st_dev;
  int ok = findEndRecord(fd) && readCentralDirectory(fd);
  ::close(fd);
  for (CentralHeader& m : members) {
    auto it = folders.find(m.name);
    if (it != folders.end()) m.folder = it->second;
  }
  return ok;
}

std::unique_ptr<ZipStructure> NewZipFile(const std::string& path, unsigned flags, ZipLog log, bool* notZip) {
  if (notZip) *notZip = false;
  bool pages = path.find(".kvo") != std::string::npos;
  auto zip = std::make_unique<ZipStructure>();
  zip->logFunction = std::move(log);
  zip->path = path;
  size_t slash = path.rfind('/');
  zip->fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  zip->flags = flags & 0xFF & ~kZipWritable;

  // A file found by a scan that cannot be read is no archive to it: passed
  // over without a word, as a file that does not begin as one.
  // The open file's own stat follows; the scan needs no stat of the name.
  struct stat st;
  if (!notZip && ::stat(path.c_str(), &st) != 0) {
    zip->log(kErr, "File %s, stat failed, %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  // Not blocking: a FIFO put in the file's place must not hold the daemon
  // (it is then no regular file, refused below).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (notZip) *notZip = true;
    else zip->log(kErr, "Failed to open ZIP file, %s '%s'", std::strerror(errno), path.c_str());
    return nullptr;
  }
  if (notZip && !hasZipHead(fd)) {
    *notZip = true;
    ::close(fd);
    return nullptr;
  }
  // What is read from here on is this open file: its identity is what later
  // opens are checked against.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    zip->log(kErr, "File %s, stat failed, %s", path.c_str(), std::strerror(errno ? errno : EINVAL));
    ::close(fd);
    return nullptr;
  }
  if (st.st_size <= 21) {
    zip->log(kErr, "File %s too small, %lu", path.c_str(), static_cast<unsigned long>(st.st_size));
    ::close(fd);
    return nullptr;
  }
  zip->fileSize = static_cast<uint64_t>(st.st_size);
  zip->modificationTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  zip->inode = st.st_ino;
  zip->device = st.st_dev;
  // Write access only counts where the folder index may be added to the
  // archive; a registered library's mark is its folder's.
  if ((flags & INDEXONLY) && ::access(path.c_str(), W_OK) == 0) zip->flags |= kZipWritable;

  if (!zip->findEndRecord(fd)) {
    ::close(fd);
    return nullptr;
  }
  zip->takeLibraryNumber();
  if (!zip->readCentralDirectory(fd)) {
    ::close(fd);
    return nullptr;
  }
  ::close(fd);

  if (pages) {
    std::vector<std::string> pageNames;
    const CentralHeader* index = nullptr;
    for (const CentralHeader& m : zip->members) {
      if (m.name == "folderindex.txt") {
        index = &m;
        break;
      }
      if (m.name[0] == 'h' && m.name.find(".html") != std::string::npos) pageNames.push_back(m.name);
    }
    if (index) {
      if (zip->flags & INDEXONLY) zip->log(kNote, "Index file already exists in library %s", path.c_str());
      zip->readFolderIndex(index);
    } else {
      zip->createFolderIndex(&pageNames);
    }
  }
  return zip;
}

}  // namespace kivo::daemon
