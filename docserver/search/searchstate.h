// What one search knows of itself: its kind, patterns and passes. The
// search fills it; the result pages read it.
#pragma once
#include "docserver/core/searchquery.h"

#include <optional>
#include <string>

namespace kivo {

// Patterns of one search, per action; the result page reads them.
struct SearchState {
  int mergeDuplicates = 1;  // result page keeps only members that every pass found
  int typeBits = 1;         // 1: no type chosen yet
  int mode = 0;             // 1: the request's own daemon session
  std::string pattern;      // reported with the results
  std::string titlePattern, docnoPattern, fulltextPattern, catchwordPattern, topicPattern, folderPattern;
  int passes = 0;
  int advanced = 0;       // PAT, PAC, PAD in use; no hit limit
  int resultOption = 0;   // OP holds 0x200
  int quoted = 0;         // the current pattern is a phrase
  // The query as the search's action read it, once; the search never
  // writes to it. Unset, the search and the pages read the request.
  std::optional<SearchQuery> query;
  // Made once when the hits are collected: the query with its patterns made
  // ready, its body as the full-text pass normalised it and its last pass
  // as typed. The result pages read it.
  std::optional<SearchQuery> searched;

  void reset();
};

}  // namespace kivo
