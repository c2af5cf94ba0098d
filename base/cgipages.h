// The fixed pieces of the page servers' pages, kept as template files in
// base/pages and embedded at build time, and the filling of their "@NAME@"
// places.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

// Replaces each "@NAME@" of the template by its value, inserted as it is (the
// caller escapes it for its place); unknown places stay. One pass: a value is
// never searched for places again.
std::string fillTemplate(std::string_view page,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// A header value without CR and LF, so that it stays one header line.
std::string stripLineEnds(std::string_view value);

namespace pages {
std::string_view doctype();      // the XHTML 1.0 Transitional declaration line
std::string_view htmlElement();  // the html start tag with the language
std::string emptyWhitePage();    // doctype, html, head and a coloured body (@COLOUR@)
std::string emptyBackPage();     // the page that goes back two pages
std::string_view beginPage();    // head and h1 (@SHORTTITLE@, @TITLE@)
std::string_view errorHead();    // head of error pages (@TITLE@, @CHARSET@, @STYLE@, @BODY@)
std::string_view errorStyle();
std::string_view fallbackErrorPage();  // the whole fallback page with its header
}  // namespace pages

}  // namespace kivo
