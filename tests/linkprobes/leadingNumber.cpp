// A hand-declared call to base/vez's protocol helpers.
#include <string_view>
namespace kivo::vez {
long leadingNumber(std::string_view text);
}
long kivoLinkProbe(std::string_view text) { return kivo::vez::leadingNumber(text); }
