#include "base/web/cgirequeststate.h"

namespace kivo {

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

}  // namespace kivo
