// Small helpers of the pages that the document server builds itself: texts
// formatted from catalogue messages, the request's parameters as text and
// pieces of script.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace kivo {

class CgiHandler;
class ErrorRecord;
class ParamList;

// A catalogue format filled in (arguments escaped by the caller).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The document buffer released and allocated anew, empty; false with the
// catalogue message (its one argument the size) as the record's error text.
bool freshDocBuffer(CgiHandler& cgi, ErrorRecord& record, size_t size, int message, const char* key);

// The script name of the request ("/kivoserv"), without host and port.
std::string scriptName(const CgiHandler& cgi);

// The request parameters (but the excluded names) as "&amp;name=value"
// text, safe inside an attribute in either quote.
std::string paramsForAttribute(const CgiHandler& cgi, std::initializer_list<const char*> exclude);
std::string paramsForAttribute(const ParamList& params, std::initializer_list<const char*> exclude);

// "&amp;" back to "&" (library titles and serialized parameters come
// with it).
std::string plainAmpersands(std::string text);

// A parameter's value, or "" when absent.
std::string paramText(const CgiHandler& cgi, const char* name);
std::string paramText(const ParamList& params, const char* name);
// A parameter's value as CgiHandler::param reads it: null when absent.
const char* paramValue(const ParamList& params, const char* name);

// A catalogue text meant for alerts: the fragments it joins with '"+' and a
// line feed run together, then escaped for a script string.
std::string alertText(const char* text);

// The script that measures a form's query as the browser sends it
// (formSentLength, searchFitsAddress) against the address limit
// (maxQueryLength); for a page's script element.
std::string sentLengthScript();

}  // namespace kivo
