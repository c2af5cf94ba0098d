#include "daemon/search/idretrsection.h"

#include "base/util/latin1.h"
#include "daemon/search/hitcontext.h"

namespace kivo::daemon {

namespace {

size_t findMark(std::string_view page, std::string_view mark) {
  std::string text(page), part(mark);
  const char* at = findNoCase(text.c_str(), part.c_str());
  return at ? static_cast<size_t>(at - text.c_str()) : std::string_view::npos;
}

// Where the anchor search and the backward searches of the section begin.
size_t bodyStart(std::string_view page) {
  size_t at = findMark(page, "<!--@BODY-->");
  if (at == std::string_view::npos) at = findMark(page, "<body");
  return at == std::string_view::npos ? 0 : at;
}

// A heading tag of level 1 to 5 ("<h", the digit, a blank or '>') in
// body[0, hit).
bool headingBefore(std::string_view body, size_t hit) {
  for (size_t i = 0; i + 3 < hit && i + 3 < body.size(); ++i) {
    if (body[i] == '<' && body[i + 1] == 'h' && body[i + 2] >= '1' && body[i + 2] <= '5' &&
        (body[i + 3] == ' ' || body[i + 3] == '>'))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> idretrSection(std::string_view page, const AnchorScanner& scanner, bool dita) {
  std::string_view body = page.substr(bodyStart(page));
  long hit = scanner.findAnchor(body, dita);
  if (hit < 0) return std::nullopt;
  std::string section;
  if (dita || headingBefore(body, static_cast<size_t>(hit)))
    sectionText(section, body, static_cast<size_t>(hit), dita ? 1 : 0);
  if (section.size() > kSectionLimit) section.resize(kSectionLimit);
  return section;
}

}  // namespace kivo::daemon
