// Search texts typed into the search form, rewritten into the expression
// syntax of the daemon's full-text search ('&', '|', '!', parentheses), and
// the chapter order of topic-title hits.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// First pass, in place: a leading '+', '|', '-' or '&' goes; every '!'
// becomes a blank; '+' after white space becomes '&', '-' after white space
// '!'. A hyphen inside a word stays.
void normalizeQuery(std::string& text);

// Second pass, in place: a blank between words means "and", grouped to the
// right ("a b c" -> "a (b (c))", "a & b" -> "a &(b)"); surplus white space
// goes; words around '|' stay as they are.
void normalizeQuerySpaces(std::string& text);

// The words of a typed search: the runs between blanks, operators ('&',
// '|', '+', '!'), parentheses and quotes. A word of the search is at most
// one word of the expression a pass makes of it.
size_t searchWordCount(std::string_view text);

// Topic-title hits "title|3.2.1|title|10|...": rewrites the pairs in the
// order of their chapter numbers (9 before 10, 2.9 before 2.10); equal
// numbers keep their order. Fewer than three fields stay as they are.
void sortByChapterNumber(std::string& text);

}  // namespace kivo
