// kivohint's request object: the base CgiHandler, with the few operations
// whose output differs from the document server's (a bare suggestion body
// with a 36-hour expiry, and a smaller error page with a Close button).
#pragma once
#include "base/web/cgihandler.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

class HttpdServer;

// Seconds a suggestion may be kept by the browser.
inline constexpr int64_t kSuggestExpiry = 129600;

// The request parsed into the request parameters; 0 with
// the handler's error text set.
int parseHintRequest(CgiHandler& cgi);

// "Expires:" directly followed by the date of now plus the seconds.
std::optional<std::string> hintExpiresHeader(int64_t seconds);

// The library text is EUC-JP (CharEncoding of kivo.conf), else Latin-1.
bool hintTextIsEuc(const CgiHandler& cgi);

// The response text (cgi.state().doc) as the answer, with the library's charset; 1
// when every byte was written.
int writeHintResponse(CgiHandler& cgi);

// The error page; the message is formatted from trusted formats and values
// that the caller has escaped already.
void hintErrorPage(CgiHandler& cgi, const char* format, ...) __attribute__((format(printf, 2, 3)));

// kivo.conf as kivohint reads it (path or null) into the settings the
// handler reads, through the page servers' one table of keys: of them it
// takes the daemon, the port, the log folder, the character encoding and
// the user options. Always 1.
int readHintConfig(CgiHandler& cgi, CgiSettings& settings, const char* path, HttpdServer* server);

}  // namespace kivo
