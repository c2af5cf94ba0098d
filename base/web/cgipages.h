// The fixed pieces of the page servers' pages, kept as template files in
// base/web/pages and embedded at build time; fillTemplate (base/util/urltext.h)
// fills their "@NAME@" places.
#pragma once
#include "base/web/pagereply.h"

#include <string>
#include <string_view>

namespace kivo {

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

// The error page of the three page servers: one layout, each program's own
// texts in it.
struct ErrorPage {
  std::string title;
  std::string message;  // our own catalogue text, request values escaped
  std::string contentType;  // empty: text/html
  std::string bodyAttributes;
  bool euc = false;  // EUC-JP text: the reply and a meta line name it (else ISO-8859-1)
  // The search pages' variant: the message in their small print.
  bool smallPrint = false;
  std::string below;  // under the message: a button, a help line
};
// The reply that carries it (no length, as the page servers always sent it).
PageReply errorPageReply(const ErrorPage& page);

}  // namespace kivo
