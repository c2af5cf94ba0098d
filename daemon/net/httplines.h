// Lines that a web browser sends and no VEZ client does. Any page the user
// visits can make the browser send a request to the daemon's loopback port;
// such a session is ended at its first HTTP line, before a line of the
// request's body could run as a command.
#pragma once
#include <string_view>

namespace kivo::daemon {

// A request line "<METHOD> <target> HTTP/<n>", or a header line
// "<field-name>:" (Host:, Origin:, Content-Type: ...). The line comes
// without its line end.
bool isHttpLine(std::string_view line);

}  // namespace kivo::daemon
