// The collection tree script of a collection's main page and the names of
// the built-in toolbar images that library pages link to.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

class CgiHandler;

// The collection tree script at the output's end; frees the member list.
void collectionTreeScript(CgiHandler& cgi, size_t& position);

// The built-in image number of a toolbar image file name (any case); 0 when
// the name is not one of them.
int toolbarImageNumber(std::string_view fileName);

// How a library path that the daemon does not know is shown: "ABCDEF GHI J KLM".
std::string libraryPathDisplay(std::string_view path);

}  // namespace kivo
