// The library view's title as the daemon's server comment makes it, with
// the address of the system that serves it: the front server writes it
// into the page, and the launcher knows its own view among the browser's
// windows by it (two systems on one library folder are told apart only by
// their addresses).
#pragma once
#include <string>
#include <string_view>

namespace kivo {

// The title's text, unescaped (each of the comment's two parts at most 80
// characters), then " - " and the address ("localhost:9032") when given.
std::string libraryViewTitle(const std::string& comment, const std::string& address = "");

// A window's title shows the view of this title: it begins with it as a
// browser shows it, and a browser's own name after it does not go on with
// the address's port. The page's bytes (a folder's name in UTF-8, say) come
// in a page of ISO-8859-1 or EUC-JP, which the browser decodes and shows in
// UTF-8 with its runs of blanks made one: so a run of bytes past ASCII
// stands for any such run, and a run of blanks for any.
bool showsLibraryView(std::string_view windowTitle, std::string_view viewTitle);

}  // namespace kivo
