#include "base/web/cgirequeststate.h"

#include <unistd.h>

namespace kivo {

MemberFile::~MemberFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemberFile& MemberFile::operator=(MemberFile&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(other.fd_, -1);
  length_ = std::exchange(other.length_, 0);
  return *this;
}

int MemberFile::release() {
  length_ = 0;
  return std::exchange(fd_, -1);
}

CgiRequestState::CgiRequestState(const CgiSettings& settings, std::FILE* out)
    : RequestFrame(settings, settings.configuredFlags, out),
      pageExpiry(settings.configuredPageExpiry),
      paperSize(settings.configuredPaperSize),
      programName(settings.configuredProgramName),
      showMissingLibs(settings.configuredShowMissingLibs),
      daemonAddress(settings.configuredDaemonAddress),
      languageCodes_(std::make_unique<ParamList>(true)) {
  languageCodes_->assign(settings.configuredLanguageCodes);
}

std::unique_ptr<CgiRequestState> newCgiRequestState(const CgiSettings& settings, std::FILE* out) {
  return std::make_unique<CgiRequestState>(settings, out);
}

}  // namespace kivo
