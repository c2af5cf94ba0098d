// What one request of a page server sets and reads. The handler makes it
// afresh from the settings for every request, so nothing of one request
// reaches the next: a field that must not outlive its request belongs here.
#pragma once
#include "base/util/options.h"
#include "base/util/record.h"
#include "base/web/cgisettings.h"
#include "base/web/memberfill.h"
#include "base/web/pageblocks.h"
#include "base/web/pagerequest.h"
#include "base/web/requestframe.h"
#include "base/web/toolbar.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class UzSession;

// A member too big for the page buffers, in a file of no name (the
// descriptor is closed with it), or on its way from the daemon (a fill):
// its bytes follow the reply's head from there.
class MemberFile {
 public:
  MemberFile() = default;
  MemberFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
  explicit MemberFile(std::shared_ptr<MemberFill> fill);
  ~MemberFile();
  MemberFile(MemberFile&& other) noexcept { *this = std::move(other); }
  MemberFile& operator=(MemberFile&& other) noexcept;
  bool exists() const { return fd_ >= 0 || fill_; }
  int fd() const { return fd_; }
  uint64_t length() const { return length_; }
  const std::shared_ptr<MemberFill>& fill() const { return fill_; }
  // The descriptor, now the caller's.
  int release();

 private:
  int fd_ = -1;
  uint64_t length_ = 0;
  std::shared_ptr<MemberFill> fill_;
};

// The frame of the request (its error text, flags, parameters and reply
// stream) with what the page servers' pages keep for it. A server whose
// pages keep more makes its requests' states of a type of its own, derived
// from this one (CgiHandler::StateMaker).
struct CgiRequestState : RequestFrame {
  // The values a request may change start as the settings' configured ones
  // (the flags as configuredFlags); the reply goes to `out`.
  explicit CgiRequestState(const CgiSettings& settings, std::FILE* out = stdout);
  CgiRequestState(const CgiRequestState&) = delete;
  CgiRequestState& operator=(const CgiRequestState&) = delete;
  virtual ~CgiRequestState() = default;

  uint32_t optionBits = 0;
  PageBuffer doc;     // the page being built
  PageBuffer output;  // the post-processed page
  // The member the request answers with when it went to a file rather than
  // into doc (CgiHandler::fetchLibraryFile): it is sent as it is.
  MemberFile memberFile;
  // fetchLibraryFile failed because the library or member is not there (any
  // other failure keeps its own reason).
  bool memberMissing = false;
  std::string fileName;     // for Content-Disposition
  std::string libraryFile;  // DB without blanks
  long libraryNumber = 0;
  std::string chapter;
  std::time_t lastModified = 0;
  // The page shows what may change at any moment (annotations): the reply
  // tells browsers to keep no copy, in place of Expires and Last-modified.
  bool noStore = false;
  int64_t pageExpiry = 0;  // starts as configuredPageExpiry
  std::string libraryViewUrl;  // self host, port text, script folder, program name
  std::string gatewayInterface;
  std::string helpArchive;  // the help archive's identifier
  long retrievalNumber = 0;
  std::string libraryRevision;  // revision of the request's library, when the daemon told it
  std::unique_ptr<Toolbar> toolbar;
  std::string paperSize;        // starts as configuredPaperSize
  std::string programName;      // starts as configuredProgramName
  std::string showMissingLibs;  // starts as configuredShowMissingLibs
  std::string daemonAddress;    // of the request (resolveDaemonAddress), else configuredDaemonAddress

 protected:
  friend class CgiHandler;
  // Reached through the handler's accessors.
  std::unique_ptr<ParamList> languageCodes_;  // starts as configuredLanguageCodes
  std::unique_ptr<ParamList> pageParams_;
  PageFlags pageFlags_;
  UzSession* session_ = nullptr;  // one of the daemon client's, which keeps it
};

// The state of a request of a server whose pages keep no more.
std::unique_ptr<CgiRequestState> newCgiRequestState(const CgiSettings& settings, std::FILE* out);

}  // namespace kivo
