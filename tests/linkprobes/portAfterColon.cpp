// A hand-declared call to base/web's port reader.
#include <cstdint>
#include <string>
namespace kivo {
uint16_t portAfterColon(const std::string& text);
}
uint16_t kivoLinkProbe(const std::string& text) { return kivo::portAfterColon(text); }
