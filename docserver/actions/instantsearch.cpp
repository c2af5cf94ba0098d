/*
 * Puts together the script text that a library's page uses to search while the user types.
 * Vocabulary files are parsed into one process-wide table. Each script writer later turns that
 * table into JavaScript rows and fills them into an embedded template, together with flags and
 * texts of the current request. Loading therefore has to come before the first script that should
 * know the terms. The notes-list answer at the end is separate: it only replaces the document
 * buffer with a fixed page.
 */
#include "docserver/actions/instantsearch.h"

#include "base/doc/docnum.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/pagetext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace kivo::embedded {
extern const std::string_view instantsearch_js, notesunavailable_html;
}

namespace kivo {

namespace {

// Read once at start; a script written before that has empty tables.
InstantVocabulary& vocabulary() {
  // Built empty on the first call and shared by all requests. Loading assigns over it and writers
  // read it by reference, with no lock here, so a load must not overlap a writer.
  static InstantVocabulary v;
  return v;
}

std::string js(std::string_view text) { return escapeScriptString(text); }

std::vector<std::string> splitBars(const std::string& line) {
  // Empty parts are dropped: "a| |b" gives a and b. At the last part bar becomes the line's size,
  // so at moves one past it and ends the loop.
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t bar = line.find('|', at);
    if (bar == std::string::npos) bar = line.size();
    std::string part = trimmed(line.substr(at, bar - at));
    if (!part.empty()) out.push_back(part);
    at = bar + 1;
  }
  return out;
}

// The content lines of a vocabulary file (none when it is missing).
std::vector<std::string> contentLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    // Trimming comes first, so an indented '#' line is left out too; a '#' further along belongs
    // to the content.
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

std::string synonymRows(const InstantVocabulary& v) {
  std::string out;
  for (const auto& row : v.synonyms) {
    // The separator comes before each row but the first, so no comma trails. A row of a and b
    // becomes ['a', 'b'].
    out += out.empty() ? "\n  [" : ",\n  [";
    for (size_t i = 0; i < row.size(); ++i) out += (i ? ", '" : "'") + js(row[i]) + "'";
    out += "]";
  }
  return out.empty() ? out : out + "\n";
}

std::string deprecatedRows(const InstantVocabulary& v) {
  std::string out;
  for (const auto& [key, preferred] : v.deprecated)
    out += (out.empty() ? "\n  ['" : ",\n  ['") + js(key) + "', '" + js(preferred) + "']";
  return out.empty() ? out : out + "\n";
}

std::string kindRow(std::string_view key, int kind) {
  char number[8];
  // Kinds are strings padded to three digits: 7 becomes '007'.
  std::snprintf(number, sizeof number, "%03d", kind);
  return "  '" + js(key) + "': ['" + number + "', '" + js(docKindName(kind)) + "']";
}

// The first library parameter of the request that is given: its name and
// value.
std::pair<std::string, std::string> requestLibrary(const ParamList& params) {
  // The order decides when several are given: ID wins over LI, and LI over DB. An empty value
  // counts as not given, so the search goes on to the next name.
  for (const char* name : {"ID", "LI", "DB"})
    if (const char* v = paramValue(params, name); v && *v) return {name, v};
  return {};
}

}  // namespace

InstantVocabulary readInstantVocabulary(const std::string& synonymsPath, const std::string& deprecatedPath) {
  InstantVocabulary v;
  for (const std::string& line : contentLines(synonymsPath)) {
    std::vector<std::string> terms = splitBars(line);
    // A term alone has no equivalent, so a line such as "pump|" adds no group.
    if (terms.size() >= 2) v.synonyms.push_back(std::move(terms));
  }
  for (const std::string& line : contentLines(deprecatedPath)) {
    // Only the first bar separates: "a|b|c" gives the key a and the preferred text "b|c". The key
    // is lowered, while the preferred text keeps its case.
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string key = lowered(trimmed(line.substr(0, bar)));
    std::string preferred = trimmed(line.substr(bar + 1));
    // Repeated keys are all kept, and the stable sort below leaves them in file order.
    if (!key.empty() && !preferred.empty()) v.deprecated.emplace_back(std::move(key), std::move(preferred));
  }
  // The script stops looking at the first key beyond the word's letter.
  std::stable_sort(v.deprecated.begin(), v.deprecated.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return v;
}

void loadInstantVocabulary(const std::string& folder) {
  // Replaces both tables as a whole, so a file missing at a later load empties its table.
  vocabulary() = readInstantVocabulary(folder + "/" + kSynonymsFile, folder + "/" + kDeprecatedFile);
}

std::string instantDocTypeRows() {
  std::string out;
  for (const auto& [docClass, kind] : listedClassKinds()) out += (out.empty() ? "" : ",\n") + kindRow(docClass, kind);
  return out;
}

std::string instantDocTypeFallbackRows() {
  // Classes that no table row lists, one for each general kind.
  const std::pair<const char*, const char*> probes[] = {
      {"none", ""}, {"006", "00699"}, {"0", "09999"}, {"1", "19999"}, {"2", "29999"}, {"3", "39999"}, {"other", "9"}};
  std::string out;
  // The key is what the script looks up; the probe only serves to get the kind. The row '006'
  // carries the kind found for 00699.
  for (const auto& [key, probe] : probes) out += (out.empty() ? "" : ",\n") + kindRow(key, classNumberToKind(probe));
  return out;
}

int writeInstantSearchScript(CgiHandler& cgi, const ParamList& params, const std::string& urlPrefix,
                             const std::string& pd,
                             const std::string& hashID, int isSubLibrary, const std::string& curLibtitle, int validSL,
                             int isLL, int libBlackList) {
  // Written before the library is looked for, so without a library the buffer already holds the
  // opened element and comment when 0 is returned.
  if (!cgi.docWriter().append("<script type=\"text/javascript\" language=\"JavaScript\">\n<!--\n")) return 0;
  const auto [libraryName, libraryValue] = requestLibrary(params);
  if (libraryName.empty()) return 0;
  const InstantVocabulary& v = vocabulary();
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // The row tables are escaped value by value; escaping them again here would spoil their quotes.
  // LIBRARYNAME needs no escaping, being one of three fixed names. HELPCOUNT is 1 or 0, not a
  // count, and a collection label alone is enough to set ISCOLLECTION.
  const std::string script =
      fillTemplate(embedded::instantsearch_js,
                   {{"SYNARRAY", synonymRows(v)},
                    {"DEPARRAY", deprecatedRows(v)},
                    {"KVOSRVURL", js(urlPrefix + cgi.state().selfUrl)},
                    {"VR", js(kReleaseCode)},
                    {"ISIE10", flag(cgi.state().request().browser().msie10)},
                    {"ISIE11", flag(cgi.state().request().browser().trident)},
                    // No setting turns the category filter of the instant search on.
                    {"ISCATENABLED", "0"},
                    {"SLLVAL", js(paramText(params, "SL"))},
                    {"PD", js(pd)},
                    {"HASHID", js(hashID)},
                    {"ISSUBLIBRARY", flag(isSubLibrary != 0)},
                    {"CURLIBTITLE", js(curLibtitle)},
                    {"VALIDSL", flag(validSL != 0)},
                    {"ISLL", flag(isLL != 0)},
                    {"ISCOLLECTION", flag(docRequest(cgi).collectionFlag || !docRequest(cgi).collectionLabel.empty())},
                    {"COLLECTIONLIBID", js(docRequest(cgi).collectionLabel)},
                    {"COLHASHID", js(std::to_string(docRequest(cgi).collectionNumber))},
                    {"HELPCOUNT", flag(!cgi.state().helpArchive.empty())},
                    {"HELPID", js(cgi.state().helpArchive)},
                    {"USENOTES", flag((cgi.state().flags & kFlagUseAnnotation) != 0)},
                    {"LIBBLACKLIST", flag(libBlackList != 0)},
                    {"LIBRARYNAME", libraryName},
                    {"LIBRARYID", js(libraryValue)},
                    {"DTYPNM", instantDocTypeRows()},
                    {"DTYPNMFLBK", instantDocTypeFallbackRows()}});
  return cgi.docWriter().append(script) ? 1 : 0;
}

int notesListUnavailable(KivoHandler& h) {
  CgiHandler& cgi = h.cgi();
  cgi.freeDocBuffer();
  if (!cgi.allocDocBuffer(4096)) return 0;
  // The page must start at the beginning of the new buffer, since append adds after the current
  // length.
  cgi.state().doc.length = 0;
  cgi.state().flags |= kFlagNoMarking;
  return cgi.docWriter().append(std::string(pages::doctype()) + std::string(pages::htmlElement()) +
                                std::string(embedded::notesunavailable_html));
}

}  // namespace kivo
