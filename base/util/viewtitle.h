// The library view's title as the daemon's server comment makes it: the
// front server writes it into the page, and the launcher knows its own view
// among the browser's windows by it.
#pragma once
#include <string>

namespace kivo {

// The title's text, unescaped (each of its two parts at most 80 characters).
std::string libraryViewTitle(const std::string& comment);

}  // namespace kivo
