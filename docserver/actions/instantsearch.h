// The instant search of a library's top page: the script that searches the
// library's metadata in the browser while the user types, its vocabulary
// of synonyms and preferred terms, and the answer to the notes list that
// its menus offer.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class CgiHandler;
class KivoHandler;
class ParamList;

// Writes the opening of the head's script element into the document buffer
// and, when the parameters (the request's, or an action's own list) name a
// library by ID, LI or DB, the instant-search
// script with the page's settings after it; the element stays open for the
// caller. 1 when the script was written, 0 without a library.
int writeInstantSearchScript(CgiHandler& cgi, const ParamList& params, const std::string& urlPrefix,
                             const std::string& pd,
                             const std::string& hashID, int isSubLibrary, const std::string& curLibtitle, int validSL,
                             int isLL, int libBlackList);

// Groups of equivalent terms, and deprecated terms (lower case, sorted)
// with their preferred term or two preferred terms joined by a comma.
struct InstantVocabulary {
  std::vector<std::vector<std::string>> synonyms;
  std::vector<std::pair<std::string, std::string>> deprecated;
};

// The vocabulary files beside kivo.conf.
inline constexpr const char* kSynonymsFile = "instant_synonyms.txt";
inline constexpr const char* kDeprecatedFile = "instant_deprecated.txt";

// Reads the two files: one group a line with its terms separated by '|';
// one "deprecated|preferred" a line. Blank lines and '#' lines are left
// out; a missing file gives no rows.
InstantVocabulary readInstantVocabulary(const std::string& synonymsPath, const std::string& deprecatedPath);

// Reads the vocabulary from the folder for every later script; the
// program does it once at start.
void loadInstantVocabulary(const std::string& folder);

// The document types of the script: one "'class': ['kind', 'name']" row a
// line for every class of the class table, and the general kinds of the
// classes it does not list.
std::string instantDocTypeRows();
std::string instantDocTypeFallbackRows();

// AC=NOTELI: the list of a library's notes is no function of this server.
int notesListUnavailable(KivoHandler& h);

}  // namespace kivo
