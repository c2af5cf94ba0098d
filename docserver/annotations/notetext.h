// The one rule for the texts of a note (header, author, comment) between
// the forms and annot.anx. A note is stored in the system's code page,
// Latin-1 (or EUC-JP): a character that the code page lacks is kept as its
// numeric character reference ("&#8364;"), as a browser sends it from a page
// in that code page. A browser sends what windows-1252 has beyond Latin-1
// (such as the euro sign) as the bytes 0x80 to 0x9F, which are no Latin-1
// text: those are stored as the references of the characters they stand
// for. Shown again (in a page, or back in a form), a reference is the
// character, so a note goes through save, show, edit and save unchanged.
#pragma once
#include <string>
#include <string_view>

namespace kivo {

// A text as the form sent it, as it is stored. eucJp: the system's code
// page is EUC-JP (whose bytes pass as they are).
std::string storedNoteText(std::string_view sent, bool eucJp);

// A stored (or just typed) text for a page: text, attribute value or text
// area. Besides the HTML escapes, ':' and '@' become references, so that
// no later pass of the page turns typed text into a link or a template
// place; a strict numeric reference of a character a page may show passes
// as it is, so that the character shows; other references show as typed.
// Bytes 0x80 to 0x9F of a note stored before this rule show as the
// windows-1252 characters they were typed as.
std::string shownNoteText(std::string_view text, bool eucJp);

}  // namespace kivo
