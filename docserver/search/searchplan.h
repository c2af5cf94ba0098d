// What SEARCH and SEARCHEXT decide of a search, once per request: the
// libraries, the search type, the field a pattern goes in and the second
// step over a list or a collection, with the query the search takes. The
// actions fill it from the page's list; writePlan puts it into that list
// in one place, for what the browser sees of it (the frameset's address,
// the forms, the links of the result page).
#pragma once
#include "base/util/options.h"
#include "docserver/core/searchquery.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class KivoHandler;

struct SearchPlan {
  std::optional<std::string> library;         // ID: the collection a list lies within
  std::optional<std::string> libraryIds;      // LIBIDS: a list's numbers (LL), quoted
  std::optional<std::string> multiLibraries;  // MLIDS: a list's numbers within its collection
  bool listFlag = false;                      // LLF: the search came with a list
  std::optional<std::string> type;            // ST
  std::optional<std::string> action;          // AC: a list searched at once, in no frameset
  // The field a list's pattern goes in (PAT, PAD or PAC), in PA's place.
  const char* patternField = nullptr;
  std::string fieldPattern;
  // The second step's pattern, in all three fields (PAT, PAD, PAC).
  std::optional<std::string> allFields;
  std::optional<std::string> linkDepth;   // LD
  std::optional<std::string> collection;  // SL: the second step's collection
  // What the decisions used up or found wanting: PA (moved into its
  // field), LL and TLL (made numbers), SL and TSL that name no collection.
  std::vector<std::string> dropped;
  // The search's query: read once from the page's list before the
  // decisions, which keep it as the written list would read. The action
  // hands it to the handler as the request's search (KivoHandler::search).
  SearchQuery query;

  explicit SearchPlan(SearchQuery asked) : query(std::move(asked)) {}

  void setLibrary(const std::string& id);
  void setLibraryIds(const std::string& quoted);
  void setMultiLibraries(const std::string& numbers);
  void setType(const std::string& type);
  // PA's pattern into field; what is left of the body is SYPA's.
  void movePattern(const char* field, const std::string& pattern, const ParamList& p);
  void setAllFields(const std::string& pattern);
  void setListFlag();
  // The second step within a collection: SL its label, LD 0.
  void setSecondStepCollection(const std::string& label);
  // A name the decisions used up; the query loses what it held of it.
  void drop(const char* name);
  bool drops(const char* name) const;
  // The collection's label the lookups see: SL as sent unless the plan
  // dropped it; null for none.
  const char* collectionLabel(const ParamList& p) const;
};

// The plan into the parameters: the dropped names removed, the decided
// values set in the order the pages carry them.
void writePlan(const SearchPlan& plan, ParamList& params);

// The second step's lists (TSL, a collection, and TLL, labels) from the
// page's list p into the plan; 0 with message 233 (key emptyKey) when no
// label of TLL is known.
int planSecondStep(KivoHandler& h, const ParamList& p, SearchPlan& plan, const char* emptyKey);

// What SEARCHEXT does once its plan is written.
enum class ExtStep {
  kFailed,          // an error text is set
  kOpenCollection,  // a list within a collection: the collection's frameset
  kSearch,          // a list searched at once
  kOpen,            // the library's frameset, with the search
};
// SEARCHEXT's decisions on SL, LL and the second step (STB=2) from the
// page's list p (its defaults set) into the plan.
ExtStep planSearchExt(KivoHandler& h, const ParamList& p, SearchPlan& plan);

}  // namespace kivo
