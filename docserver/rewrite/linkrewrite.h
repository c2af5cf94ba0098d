// Link placeholders of library pages ("voz:/kivo?...") completed into real
// links to this server, and the URL of the request being answered.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

class CgiHandler;

// The URL of the request being answered (protocol, self URL, "?" and the
// query), with the FN value replaced by fileName when one is given, made
// safe inside a script string and an attribute. "" without a self URL, or
// when a file name is given and the URL has no "FN=".
std::string buildCurrentUrl(const CgiHandler& cgi, std::string_view fileName);

// Right after the protocol text of a link went into the output: completes
// a "kivo?" link at position (which it may advance).
void rewriteLinks(CgiHandler& cgi, size_t& position, bool insideScript);

}  // namespace kivo
