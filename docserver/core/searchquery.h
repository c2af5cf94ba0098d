// The patterns of one search request, read from it once. The search brings
// them into the library's code and normalises them here as it goes; result
// pages and their links read them from here, so the request keeps what the
// browser sent.
#pragma once
#include <string>

namespace kivo {

class CgiHandler;

struct SearchQuery {
  std::string body;          // SYPA, else PA; a full-text pass leaves it normalised for the passes after it
  std::string title;         // PAT
  std::string catchword;     // PAC
  std::string docno;         // PAD
  std::string alternatives;  // ORPA
  std::string lastPass;      // the pattern of the last pass as typed (PAOR of links)
  std::string library;         // ID; a multi-library result page holds its list here
  std::string libraries;       // LIBIDS, a quoted list
  std::string multiLibraries;  // MLIDS, the libraries of an advanced search

  // The request's values as sent, for pages written without a search.
  static SearchQuery fromRequest(const CgiHandler& cgi);
};

}  // namespace kivo
