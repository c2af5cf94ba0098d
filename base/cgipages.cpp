/*
 * Fills the "@NAME@" places of page templates, strips line ends from header values and hands out
 * the embedded page pieces. Single pieces are returned as views of the embedded data, while the
 * two empty pages are joined from doctype, html tag and body into a new string. Places in them
 * stay unfilled until the caller passes the text to fillTemplate.
 */
#include "base/cgipages.h"

namespace kivo {

namespace embedded {
extern const std::string_view doctype_html, htmlelement_html, emptywhite_html, emptyback_html, beginpage_html,
    errorhead_html, errorstyle_html, fallbackerror_html;
}

std::string fillTemplate(std::string_view page,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(page.size());
  size_t i = 0;
  while (i < page.size()) {
    size_t at = page.find('@', i);
    if (at == std::string_view::npos) break;
    out.append(page.substr(i, at - i));
    size_t end = page.find('@', at + 1);
    bool replaced = false;
    if (end != std::string_view::npos) {
      std::string_view name = page.substr(at + 1, end - at - 1);
      for (const auto& [n, v] : values) {
        if (n == name) {
          out.append(v);
          i = end + 1;
          replaced = true;
          break;
        }
      }
    }
    // An '@' that starts no known place is copied alone and the scan resumes right after it, so
    // the closing '@' can still open the next place: with X known, "a@b@X@" keeps "a@b" and then
    // fills X.
    if (!replaced) {
      out += '@';
      i = at + 1;
    }
  }
  if (i < page.size()) out.append(page.substr(i));
  return out;
}

std::string stripLineEnds(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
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
