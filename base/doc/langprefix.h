// Languages of a library and its documents: a library id may carry a
// two-letter language prefix and a '/' ("EN/ABC 123"), a member name a
// language suffix "U" and one or two letters before its first '.'
// ("1553-ABC123Uen.html"). Switching the language of a page swaps them.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The id inside the label's last brackets, upper-cased (Latin-1), without
// blanks; nullopt when the label lacks either bracket or they hold nothing.
std::optional<std::string> bracketKey(std::string_view label);

// The id from its '/' on when it begins with two ASCII letters and '/';
// nullopt otherwise.
std::optional<std::string_view> skipTwoLetterPrefix(std::string_view id);

// Without a language: the id with a two-letter prefix removed but its '/'
// kept. With one: the language, '/' and the id upper-cased without prefix
// ("JA" and "en/abc" give "JA/ABC").
std::string prefixName(std::string_view id, const char* language);

// The language suffix of a member name: 1 with the position of the first
// letter behind the 'U' and the number of letters (1 or 2); 0 when the name
// has none; -1 for an empty name.
int findLanguageSuffix(std::string_view name, size_t& position, size_t& length);

// The name with the suffix's letters replaced by '*' ("xUen.html" gives
// "xU*.html"); a name without suffix comes back unchanged.
std::string wildcardLanguage(std::string_view name);

// The name with the suffix's letters replaced by the new ones; unchanged
// without a suffix or without new letters.
std::string replaceLanguage(std::string_view name, const char* letters);

}  // namespace kivo
