/*
 * Turns request data and catalogue messages into text that pages can embed. The CgiHandler
 * overloads hand the parameter list of the handler's state to the ParamList ones, which do the
 * work. Nothing is kept between calls, and only freshDocBuffer changes anything of its caller's:
 * the document buffer and, on failure, the error record.
 */
#include "docserver/core/pagetext.h"

#include "base/texts/messages.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgihandler.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kivo {

namespace embedded {
extern const std::string_view sentlength_js;
}

std::string sentLengthScript() {
  return fillTemplate(embedded::sentlength_js, {{"MAXQUERY", std::to_string(kMaxQueryLength)}});
}

std::string formatText(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  // This pass only measures, and it uses up args, so the writing pass below reads the copy. A
  // negative result (a format error) or 0 leaves the text empty.
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One byte more for the NUL that vsnprintf writes: "ab" gets 3 bytes and is then cut back to
    // 2.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

bool freshDocBuffer(CgiHandler& cgi, ErrorRecord& record, size_t size, int message, const char* key) {
  cgi.freeDocBuffer();
  if (!cgi.allocDocBuffer(size)) {
    record.setError(lookupMessage(message, key), static_cast<unsigned long>(size));
    return false;
  }
  cgi.state().doc.length = 0;
  return true;
}

std::string scriptName(const CgiHandler& cgi) {
  size_t prefix = cgi.state().selfHost.size() + cgi.settings().portText.size();
  if (cgi.state().selfUrl.size() >= prefix &&
      cgi.state().selfUrl.compare(0, cgi.state().selfHost.size(), cgi.state().selfHost) == 0)
    return cgi.state().selfUrl.substr(prefix);
  // Searching from 1 skips a leading slash: "/kivoserv" has no second one and is returned whole.
  size_t slash = cgi.state().selfUrl.find('/', 1);
  return slash == std::string::npos ? cgi.state().selfUrl : cgi.state().selfUrl.substr(slash);
}

std::string paramsForAttribute(const CgiHandler& cgi, std::initializer_list<const char*> exclude) {
  return paramsForAttribute(cgi.state().params(), exclude);
}

std::string paramsForAttribute(const ParamList& params, std::initializer_list<const char*> exclude) {
  std::vector<std::string> names(exclude.begin(), exclude.end());
  // Values keep apostrophes in URL encoding: they must not end an attribute.
  return escapeQuotes(serializeParams(params, 0, names));
}

std::string paramText(const CgiHandler& cgi, const char* name) { return paramText(cgi.state().params(), name); }

std::string paramText(const ParamList& params, const char* name) {
  const char* v = paramValue(params, name);
  return v ? v : "";
}

const char* paramValue(const ParamList& params, const char* name) { return params.value(name); }

std::string alertText(const char* text) {
  std::string s = text ? text : "";
  // Each search starts at the front again, so a joint that a cut has just formed goes too.
  for (size_t at; (at = s.find("\"+\n\"")) != std::string::npos;) s.erase(at, 4);
  return escapeScriptString(s);
}

std::string plainAmpersands(std::string text) {
  // Stepping past the kept "&" undoes one level only: "&amp;amp;" becomes "&amp;".
  for (size_t at = 0; (at = text.find("&amp;", at)) != std::string::npos; ++at) text.erase(at + 1, 4);
  return text;
}

}  // namespace kivo
