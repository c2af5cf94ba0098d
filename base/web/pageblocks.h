// Pieces of HTML and script that the post-processing of document pages asks
// the CgiHandler for (body tag, identity block, table-of-contents and tree
// scripts), the context-menu script, and the page flags of the request in
// progress. The scripts themselves are files in base/web/scripts.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

class CgiHandler;

// Flags of the page being post-processed; set by the post-processing and
// read while the body tag is written. Each request holds its own
// (CgiHandler::pageFlags), cleared when it begins.
struct PageFlags {
  bool notesPage = false;       // a library document page
  bool swfPage = false;         // the page embeds a Flash movie
  bool docMenuPage = false;     // gets the document menu and key handler
  bool contextMenuOff = false;  // the custom context menu is off
  bool labelLookedUp = false;   // the SL label of LI links was looked up
};

// The link of a built-in image: protocol, self URL and
// "?VR=<release>&amp;AC=TBIMG&amp;IM=<number>", safe in an attribute.
std::string toolbarImageUrl(const CgiHandler& cgi, int number);

// A script file with its "@NAME@" places filled: "@IMG<n>@" by the link of
// image n (as a script string), the other names by the values given.
std::string fillScript(const CgiHandler& cgi, std::string_view script,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values = {});

namespace scripts {
std::string_view treeSupport();    // tocScripts 1
std::string_view documentToc();    // tocScripts 2
std::string_view collectionToc();  // tocScripts 3
std::string_view tocFilters();     // the filter and overlay functions of 2 and 3
std::string_view treeStatus();
std::string_view contextMenu();
std::string_view bodyOnload();      // the frame synchronisation onload
std::string_view bodyOnloadInfo();  // the same for the INFO page
std::string_view collectionTree();  // the closing functions of the collection script
}  // namespace scripts

}  // namespace kivo
