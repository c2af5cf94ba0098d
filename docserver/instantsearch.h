// The instant-search block of a library's top page.
#pragma once
#include <string>

namespace kivo {

class CgiHandler;

// Opens the head's script element in the document buffer (it stays open
// for the caller). 1 when the instant-search script followed, 0 when the
// request names no library, and for now always, until the instant search
// joins the search module.
int writeInstantSearchScript(CgiHandler& cgi, const std::string& value, const std::string& number, int slFlag,
                             const std::string& title, int collectionMark, int libraryListMark, int thirdMark);

}  // namespace kivo
