// kivoweb's own error pages: under the error page's heading, what happened
// and what to do, from the templates of front/pages/.
#pragma once
#include "front/webserver.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::web {

int faultStatus(PageFault fault);

// What a request changes of the stored data, by its action: kivoserv's note
// actions ANNOCR, ANNOUP and ANNORM, the import ANNOIMP, and any other ANNO
// action but the four that only read (ANNOTS, ANNOED, ANNOXML, ANNOEXP). A
// request that changes data is never sent to a page server twice.
RequestChange changeOf(std::string_view query);

// The text of a request refused here: 400, 403, 404, 413, 414 or 505.
std::string refusalText(const WebConnection& c, int status, uint16_t port);

// The text of a request its page server did not answer. For one that changes
// data and may have reached it, it says so and shows the typed text.
std::string faultText(const WebConnection& c, PageFault fault, std::string_view server, uint16_t port);

// The address an error page names: the request's path, else its target as
// the request line gives it; cut when long.
std::string shownAddress(const WebConnection& c);

}  // namespace kivo::web
