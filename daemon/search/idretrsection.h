// The section IDRETR cuts out of an HTML member around an anchor.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "daemon/search/anchorscanner.h"

namespace kivo::daemon {

// Largest section text IDRETR sends (the client's limit as well).
inline constexpr size_t kSectionLimit = 500000;

// Searches the page from its body mark ("<!--@BODY-->", else "<body", either
// in any case; the page start when it has neither) for the scanner's anchor:
// an id attribute in DITA mode, else an <a name>. nullopt when the anchor is
// not found. Otherwise the section: from the heading (plain) or the div
// (DITA) before the anchor to the next heading of the same or a higher
// level or the end of the body; empty when no heading or div lies between
// the body mark and the anchor. Cut to kSectionLimit bytes.
std::optional<std::string> idretrSection(std::string_view page, const AnchorScanner& scanner, bool dita);

}  // namespace kivo::daemon
