// The two pages the daemon makes itself for RETR: the library main page of
// the pseudo member kvo_ml_sub_main_page, and the page shown while a PDF
// member loads. Both are built in growing strings from embedded templates.
#pragma once
#include <string>
#include <string_view>

namespace kivo::daemon {

class ServerSession;

// The fixed number the main page's head carries in place of a library.
inline constexpr unsigned kMainPageNumber = 9999;

std::string mainPageText();
// The member name the wait page links to: the first ".pdf" (with regard to
// case) written ".fdp".
std::string waitPageLinkName(std::string_view member);
// The wait page for the member (its real ".pdf" name) and its folder ID.
std::string pdfWaitPageText(std::string_view member, int folderId);

// RETR of kvo_ml_sub_main_page: head, page, zero CRC and the end line; false
// when writing to the client failed.
bool sendMainPage(ServerSession& session);
// The head with "wait.html" and the page; the caller sends the CRC line of
// the real member. False when writing failed.
bool sendPdfWaitPage(std::string_view member, std::string_view libraryName, int folderId, ServerSession& session);

}  // namespace kivo::daemon
