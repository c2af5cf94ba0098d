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

bool showsLibraryView(const std::string& windowTitle, const std::string& viewTitle) {
  if (viewTitle.empty() || windowTitle.compare(0, viewTitle.size(), viewTitle) != 0) return false;
  return windowTitle.size() == viewTitle.size() || !isDigit(windowTitle[viewTitle.size()]);
}

}  // namespace kivo
