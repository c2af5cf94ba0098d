/*
 * Works out which request parameters a second-step search, or a search from outside the library's
 * frameset, has to change, and records them in a SearchPlan. The planners read the request list as
 * const, so a parameter the plan has dropped is still found there and has to be tested with drops
 * or collectionLabel. The setters keep two records in step: the values writePlan later puts into
 * the page's list, and plan.query, which the search itself reads. Setting a member directly,
 * without its setter, changes only one of the two.
 */
#include "docserver/search/searchplan.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kivo {

void SearchPlan::setLibrary(const std::string& id) {
  library = id;
  query.library = id;
}

void SearchPlan::setLibraryIds(const std::string& quoted) {
  libraryIds = quoted;
  query.libraries = quoted;
}

void SearchPlan::setMultiLibraries(const std::string& numbers) {
  multiLibraries = numbers;
  query.multiLibraries = numbers;
}

// The list gets the type as given, while the query holds it in upper case.
void SearchPlan::setType(const std::string& text) {
  type = text;
  query.type = text;
  upperCase(query.type);
}

// A field other than PAT or PAD counts as the catchword. With ST=docno and PA=AB12, PAD becomes
// AB12, PA is dropped and the body falls back to SYPA.
void SearchPlan::movePattern(const char* field, const std::string& pattern, const ParamList& p) {
  patternField = field;
  fieldPattern = pattern;
  drop("PA");
  std::string& target = std::strcmp(field, "PAT") == 0 ? query.title
                        : std::strcmp(field, "PAD") == 0 ? query.docno
                                                          : query.catchword;
  target = pattern;
  // Without PA the body is SYPA's, as the query reads it.
  query.body = paramText(p, "SYPA");
}

void SearchPlan::setAllFields(const std::string& pattern) {
  allFields = pattern;
  query.title = query.docno = query.catchword = pattern;
}

void SearchPlan::setListFlag() {
  listFlag = true;
  query.listFlag = true;
}

void SearchPlan::setSecondStepCollection(const std::string& label) {
  linkDepth = "0";
  collection = label;
  query.linkDepth = "0";
  query.collection = label;
}

// Dropping SL must also clear the query's collection, or the search would still use a label the
// list no longer has. A name the request lacks is harmless, as writePlan skips it.
void SearchPlan::drop(const char* name) {
  dropped.emplace_back(name);
  if (std::strcmp(name, "SL") == 0) query.collection.reset();
}

bool SearchPlan::drops(const char* name) const {
  return std::find(dropped.begin(), dropped.end(), name) != dropped.end();
}

const char* SearchPlan::collectionLabel(const ParamList& p) const {
  return drops("SL") ? nullptr : nonEmpty(paramValue(p, "SL"));
}

// Removals come first, so a name both dropped and set ends up with its set value. The two LLF
// conditions exclude each other, so the flag is written at most once.
void writePlan(const SearchPlan& plan, ParamList& params) {
  for (const std::string& name : plan.dropped)
    if (ParamPair* pair = params.find(name)) params.remove(pair);
  auto put = [&params](const char* name, const std::optional<std::string>& value) {
    if (value) params.set(name, *value);
  };
  // The order is the one the frameset's address has always carried: a
  // list's flag follows its numbers; a second step's comes last.
  if (plan.patternField) params.set(plan.patternField, plan.fieldPattern);
  put("PAT", plan.allFields);
  put("PAD", plan.allFields);
  put("PAC", plan.allFields);
  put("LIBIDS", plan.libraryIds);
  if (plan.listFlag && plan.libraryIds) params.set("LLF", "yes");
  put("AC", plan.action);
  put("ID", plan.library);
  put("ST", plan.type);
  put("MLIDS", plan.multiLibraries);
  put("LD", plan.linkDepth);
  put("SL", plan.collection);
  if (plan.listFlag && !plan.libraryIds) params.set("LLF", "yes");
}

namespace {

// True when the daemon's listing names the label a collection (its comment
// ends in '+').
bool namesCollection(CgiHandler& cgi, const char* label) {
  // Without a session, or when the listing is refused or empty, the answer is false and the
  // callers treat the label as no collection. Only the first entry is looked at.
  UzReplyPtr r = cgi.session() ? cgi.session()->mllist("[" + std::string(label) + "]") : nullptr;
  return UzAnswer::accepted(r.get()) && !r->nodes.empty() && endsWithPlus(r->nodes.front().comment);
}

// The numbers of the blank-separated library labels that resolve, each
// followed by a blank, each once however often it is named; the failures
// of single labels leave an error the caller clears.
std::string libraryNumbers(KivoHandler& handler, const char* collection, const std::string& labels) {
  std::string numbers;
  // Two sets are needed because different labels may give one number: for "A B A" with A and B
  // both 12, the second A is not looked up again, B adds nothing, and the result is "12 ".
  std::set<std::string> named, found;
  for (const std::string& label : splitFields(labels, ' ')) {
    std::string numberText;
    if (label.empty() || !named.insert(label).second) continue;
    if (labelToLibraryIdWithin(handler, collection, label.c_str(), numberText) && found.insert(numberText).second)
      numbers += numberText + " ";
  }
  return numbers;
}

// The collection's number as the plan's library (ID), the search within
// it advanced over the list's numbers.
void planCollection(KivoHandler& h, const ParamList& p, SearchPlan& plan, const std::string& label,
                    const std::string& numbers) {
  std::string numberText;
  // A label that does not resolve leaves the plan's library as it was, and its error is cleared.
  if (labelToLibraryIdWithin(h, plan.collectionLabel(p), label.c_str(), numberText)) plan.setLibrary(numberText);
  h.setError(nullptr);
  plan.setType("ADVSEARCH");
  plan.setMultiLibraries(numbers);
}

}  // namespace

int planSecondStep(KivoHandler& h, const ParamList& p, SearchPlan& plan, const char* emptyKey) {
  CgiHandler& cgi = h.cgi();
  if (!cgi.checkServer()) h.setError("%s", cgi.state().errorText());
  if (const char* tsl = nonEmpty(paramValue(p, "TSL"))) {
    if (namesCollection(cgi, tsl))
      h.state().collectionMark = true;
    else
      plan.drop("TSL");
  }
  std::string numbers;
  if (const char* tll = nonEmpty(paramValue(p, "TLL"))) {
    h.state().libraryListMark = true;
    // An advanced search reads each index's own field, so the body's pattern is copied to the
    // title, document number and catchword.
    if (!plan.query.body.empty() && nonEmpty(paramValue(p, "ST"))) plan.setAllFields(plan.query.body);
    numbers = libraryNumbers(h, plan.collectionLabel(p), tll);
    // Errors of single labels are cleared before the test, so a partly resolved list passes and an
    // empty one reports only message 233.
    h.setError(nullptr);
    if (numbers.empty()) {
      h.setError("%s", lookupMessage(233, emptyKey));
      return 0;
    }
    plan.drop("TLL");
  }
  // TSL is still in the request list after a drop, hence the test of drops. Without TLL the
  // numbers are empty and MLIDS is written empty.
  if (const char* tsl = nonEmpty(paramValue(p, "TSL")); tsl && !plan.drops("TSL") && h.state().collectionMark) {
    const std::string label = tsl;
    planCollection(h, p, plan, label, numbers);
    plan.setSecondStepCollection(label);
  }
  return 1;
}

ExtStep planSearchExt(KivoHandler& h, const ParamList& p, SearchPlan& plan) {
  CgiHandler& cgi = h.cgi();
  if (std::strcmp(paramText(p, "STB").c_str(), "2") == 0) {
    if (!planSecondStep(h, p, plan, "kivohandler/109")) return ExtStep::kFailed;
    // No LIBIDS is planned on this path, so LLF is written last.
    plan.setListFlag();
    return ExtStep::kOpen;
  }
  if (!cgi.checkServer()) h.setError("%s", cgi.state().errorText());
  if (const char* sl = nonEmpty(paramValue(p, "SL"))) {
    if (namesCollection(cgi, sl))
      h.state().collectionMark = true;
    else
      plan.drop("SL");
  }
  const char* ll = nonEmpty(paramValue(p, "LL"));
  if (!ll) return ExtStep::kOpen;
  h.state().libraryListMark = true;
  const char* st = nonEmpty(paramValue(p, "ST"));
  if (const char* pa = nonEmpty(paramValue(p, "PA")); pa && st) {
    // Any other type gives no field, and the pattern stays in PA.
    const char* field = equalNoCase(st, "TITLE") ? "PAT" : equalNoCase(st, "DOCNO") ? "PAD"
                        : equalNoCase(st, "CATCHWORD") ? "PAC" : nullptr;
    if (field) plan.movePattern(field, pa, p);
  }
  const std::string numbers = libraryNumbers(h, plan.collectionLabel(p), ll);
  h.setError(nullptr);
  if (numbers.empty()) {
    h.setError("%s", lookupMessage(233, "kivohandler/109"));
    return ExtStep::kFailed;
  }
  // The blank after the last number stays inside the quotes: 12 and 15 give "12 15 ".
  plan.setLibraryIds("\"" + numbers + "\"");
  plan.drop("LL");
  plan.setListFlag();
  // A list within a confirmed collection opens the frameset with an advanced search; otherwise the
  // list is searched at once as DOCSEARCH.
  if (const char* sl = plan.collectionLabel(p); sl && h.state().collectionMark) {
    planCollection(h, p, plan, sl, numbers);
    return ExtStep::kOpenCollection;
  }
  plan.action = "SEARCH";
  plan.setType("DOCSEARCH");
  return ExtStep::kSearch;
}

}  // namespace kivo
