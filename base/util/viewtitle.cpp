/*
 * Builds the title of a library view and recognises that title at the start of a browser window's
 * title. libraryViewTitle has commentTitle turn the comment into text and appends the address.
 * showsLibraryView walks both titles side by side and keeps no state between calls.
 */
#include "base/util/viewtitle.h"

#include <string_view>

#include "base/util/ascii.h"
#include "base/util/latin1.h"

namespace kivo {

namespace {

std::string commentTitle(const std::string& comment) {
  auto title = [](std::string_view first, std::string_view second) {
    std::string text(first.substr(0, 80));
    if (!second.empty()) text += " [" + std::string(second.substr(0, 80)) + "]";
    return text;
  };
  if (comment.size() < 2) return title("KIVOwin", "");
  std::string copy = comment;
  if (copy.back() == '.') copy.pop_back();
  // A leading '#' puts the comment first: "#Pumps." gives "Pumps [KIVOwin]", while plain "Pumps."
  // gives "KIVOwin [Pumps.]" with its full stop.
  if (!copy.empty() && copy[0] == '#') return title(std::string_view(copy).substr(1), "KIVOwin");
  if (equalNoCase(copy, "KIVOwin")) return title("KIVOwin", "");
  return title("KIVOwin", comment);
}

}  // namespace

std::string libraryViewTitle(const std::string& comment, const std::string& address) {
  std::string title = commentTitle(comment);
  if (!address.empty()) title += " - " + address;
  return title;
}

bool showsLibraryView(std::string_view windowTitle, std::string_view viewTitle) {
  if (viewTitle.empty()) return false;
  auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t at = 0;
  for (size_t i = 0; i < viewTitle.size();) {
    bool isHigh = high(viewTitle[i]);
    if (!isHigh && !blank(viewTitle[i])) {
      if (at >= windowTitle.size() || windowTitle[at] != viewTitle[i]) return false;
      ++at, ++i;
      continue;
    }
    auto run = [&](char c) { return isHigh ? high(c) : blank(c); };
    while (i < viewTitle.size() && run(viewTitle[i])) ++i;
    // Run lengths may differ, but a run must meet at least one byte of its kind.
    if (at >= windowTitle.size() || !run(windowTitle[at])) return false;
    while (at < windowTitle.size() && run(windowTitle[at])) ++at;
  }
  // Without this check a view on port 903 would match a window showing 9032.
  return at == windowTitle.size() || !isDigit(windowTitle[at]);
}

}  // namespace kivo
