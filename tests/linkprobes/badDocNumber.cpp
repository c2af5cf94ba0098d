// A hand-declared call to base/doc's document numbers.
#include <string_view>
namespace kivo {
bool badDocNumber(std::string_view text);
}
bool kivoLinkProbe(std::string_view text) { return kivo::badDocNumber(text); }
