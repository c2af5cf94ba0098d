// Product patterns: the small boolean language with which MSRCH and MPSRCH
// pick libraries by their archive comments.
#pragma once

namespace kivo::daemon {

// Words and quoted phrases are substrings of the subject (lower-cased, its
// blanks removed); one with '*' (any run of characters) or '?' (one
// character) matches such a part of the subject; '!' negates the term behind it; '&', '|' or nothing (AND)
// join terms strictly left to right. 1 match, 0 none, -1 syntax error (no
// token at all, or an operator without a term behind it). A null or empty
// pattern matches; a null subject does not.
int productMatches(const char* pattern, const char* subject);

}  // namespace kivo::daemon
