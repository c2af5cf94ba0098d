// What one request searches, read once: its patterns and what a search's
// plan decided (libraries, type, order, list, link depth, second step). The
// handler keeps it in the request's state (KivoHandler::search); the search, its
// result pages, their links and the pass over a finished page read it from
// there, and no stage writes to it: each derives what it needs as a copy.
#pragma once
#include <optional>
#include <string>

namespace kivo {

class CgiHandler;
class ParamList;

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
  std::string type;     // ST; a search holds it upper-cased
  std::string order;    // OD; a search orders by "0" unless told
  std::string orderBy;  // BA; a search sorts by "TITLE" unless told
  std::optional<std::string> collection;  // SL: the collection searched within; none when sent none or dropped
  bool listFlag = false;                  // LLF: the search came with a list of libraries
  std::string linkDepth;                  // LD
  std::string step;                       // STB: "1" a collection's own search, "2" the second step
  std::optional<std::string> markedText;  // FT: what a link asks to be marked in its document

  bool secondStep() const { return step == "2"; }
  bool operator==(const SearchQuery&) const = default;

  // The values of the list the page was built from (CgiHandler::pageParams),
  // for pages written without a search and the pass over a finished page.
  static SearchQuery fromRequest(const CgiHandler& cgi);
  static SearchQuery fromRequest(const ParamList& params);
  // The request's values as a search reads them: its type upper-cased, its
  // order and column defaulted. The request keeps what the browser sent.
  static SearchQuery forSearch(const CgiHandler& cgi);
  static SearchQuery forSearch(const ParamList& params);
};

// The query a result list's header reads: a multi-library search's
// libraries (MLIDS) become its quoted list (LIBIDS).
SearchQuery listHeaderQuery(SearchQuery query);

// The query a result page reads: a multi-library search's libraries
// become its library (ID), and no list is left for the header to take.
SearchQuery resultPageQuery(SearchQuery query);

}  // namespace kivo
