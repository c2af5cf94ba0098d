// A hand-declared call to platform's temp folder.
#include <string>
namespace kivo::platform {
const std::string& tempFolder();
}
const std::string& kivoLinkProbe() { return kivo::platform::tempFolder(); }
