// What a result page makes of the daemon's reply before it writes a line:
// the hits filtered, counted once per document, grouped by library and
// sorted, and whether the page is a redirect to the one document found.
#pragma once
#include "base/vez/uzreply.h"

#include <string>
#include <utility>
#include <vector>

namespace kivo {

// Library identifiers with their labels, as a result page knows them.
using LibraryTitles = std::vector<std::pair<std::string, std::string>>;

// The most results a document or second-step search lists.
inline constexpr long kMaxResults = 3000;

struct ResultSet {
  LibraryTitles selected;  // the chosen libraries, by title
  LibraryTitles table;     // every library with its label
  bool filterColumn = false;  // the library table shows the filter column
  bool multiPage = false;     // a page over several libraries
  long result = 0;            // documents found
  size_t libraryCount = 0;
  bool tooMany = false;
  std::string charset;        // "UJA" for Japanese documents or patterns
  std::string anchor;         // of the link to the one document found
  bool matchAnchor = false;
  const SearchHit* firstHit = nullptr;  // into the hits
  bool redirect = false;      // straight to the one document found
};

// A full-text search's hits with only the best kind of index left of each
// document; ordered: the list is sorted, not grouped by index.
std::vector<SearchHit> bestHitOfEachDocument(std::vector<SearchHit> hits, bool ordered);

// A member of the extension ex names (any member when ex is empty).
bool inExtension(const std::string& name, const std::string& ex);

// A hit's catchword or topic rank; 2 when the search gave none.
int hitRank(const std::string& word);

}  // namespace kivo
