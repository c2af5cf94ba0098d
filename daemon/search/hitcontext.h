// Texts cut out of a library's HTML page for the search and retrieval
// commands: the chapter title and the text around a hit, and the section
// that holds a hit. Produced texts leave tags out, turn control characters
// into blanks, escape double quotes with a backslash and are quoted.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::daemon {

// Offset just after the first "</span></h" and its two following characters
// met before any CHAPTITLE span; 0 when there is none before the end, before
// "<!--@/BODY-->" or within the first 150 control characters.
size_t titleEndOffset(std::string_view page);

// With titleFlag: the quoted page text (at most 200 characters) with ':'
// added at the end of the heading; 1 when a heading end was met, else 0.
// Without: the text from the page's start (collapsed blanks, at most 200 -
// usedLength characters) and its closing quote, appended after hitContext's
// output; returns the heading end offset as titleEndOffset does, else 0.
size_t hitTitleText(std::string& out, std::string_view page, bool titleFlag, size_t usedLength);

// Opens the quoted context of the hit at hitOffset: the chapter number and
// title before it, ':' (": ..." when text was skipped) and the text before the
// hit back to the start of its block, at most about 150 to 200 characters.
// Returns the number of characters written to out.
size_t hitContext(std::string& out, std::string_view page, size_t hitOffset);

// Forgets what hitContext left for the next hitTitleText of this thread (a
// session thread serves one session after another).
void resetHitContext();

// The section that holds the hit: mode 0 from the heading before it to the
// next heading of the same or a higher level; mode 1 from the div before it
// (empty without one). Both end at the end of the body.
void sectionText(std::string& out, std::string_view page, size_t hitOffset, int mode);

}  // namespace kivo::daemon
