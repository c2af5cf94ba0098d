#include "base/web/cgirequeststate.h"

namespace kivo {

CgiRequestState::CgiRequestState(const CgiSettings& settings)
    : flags(settings.configuredFlags),
      pageExpiry(settings.configuredPageExpiry),
      programName(settings.configuredProgramName),
      showMissingLibs(settings.configuredShowMissingLibs),
      selfHost(settings.configuredSelfHost),
      daemonAddress(settings.configuredDaemonAddress),
      params_(std::make_unique<ParamList>(true)),
      languageCodes_(std::make_unique<ParamList>(true)) {
  languageCodes_->assign(settings.configuredLanguageCodes);
}

}  // namespace kivo
