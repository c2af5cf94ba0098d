/*
 * Passes a big member's descriptor or fill from owner to owner, and starts each request's state
 * from the configured settings. A MemberFile closes its descriptor and abandons its fill unless a
 * move or release() took them first.
 */
#include "base/web/cgirequeststate.h"

#include <unistd.h>

namespace kivo {

MemberFile::~MemberFile() {
  if (fd_ >= 0) ::close(fd_);
  if (fill_) fill_->abandon();
}

// length_ is declared before fill_, so the length is read before the pointer is moved away; a null
// fill gives 0.
MemberFile::MemberFile(std::shared_ptr<MemberFill> fill) : length_(fill ? fill->length() : 0), fill_(std::move(fill)) {}

MemberFile& MemberFile::operator=(MemberFile&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  // A fill nobody sends any more ends at its next write.
  if (fill_ && fill_ != other.fill_) fill_->abandon();
  fd_ = std::exchange(other.fd_, -1);
  length_ = std::exchange(other.length_, 0);
  fill_ = std::move(other.fill_);
  return *this;
}

// Read length() first, since it is zeroed here. The fill is let go without being abandoned, and
// the result is -1 when there was no descriptor.
int MemberFile::release() {
  length_ = 0;
  fill_.reset();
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
