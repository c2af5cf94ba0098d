#include "base/web/cgipages.h"

namespace kivo {

namespace embedded {
extern const std::string_view doctype_html, htmlelement_html, emptywhite_html, emptyback_html, beginpage_html,
    errorhead_html, errorstyle_html, fallbackerror_html;
}

namespace pages {
std::string_view doctype() { return embedded::doctype_html; }
std::string_view htmlElement() { return embedded::htmlelement_html; }
std::string emptyWhitePage() {
  return std::string(doctype()) + std::string(htmlElement()) + std::string(embedded::emptywhite_html);
}
std::string emptyBackPage() {
  return std::string(doctype()) + std::string(htmlElement()) + std::string(embedded::emptyback_html);
}
std::string_view beginPage() { return embedded::beginpage_html; }
std::string_view errorHead() { return embedded::errorhead_html; }
std::string_view errorStyle() { return embedded::errorstyle_html; }
std::string_view fallbackErrorPage() { return embedded::fallbackerror_html; }
}  // namespace pages

}  // namespace kivo
