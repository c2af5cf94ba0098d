// The search of one request: what a user typed becomes the expressions of
// the daemon's index search (VXSRCH), run pass by pass over the libraries'
// index members; the hits come back as one list typed for the result pages,
// phrase hits verified against the member's text and full-text hits with a
// context line.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/record.h"
#include "base/vez/uzreply.h"
#include "docserver/core/searchkind.h"
#include "docserver/search/searchstate.h"

namespace kivo {

class CgiHandler;
class ParamList;
class UzSession;


// The full-text kinds: fulltext.vxx, some restricted to one document class.
bool isFulltextKind(int kind);
// The class number a member name must hold for a class kind; null for none.
const char* kindClassNumber(int kind);

// The longest pattern the passes work on (their 1024-byte area).
inline constexpr size_t kMaxPattern = 1023;
// With its words' wildcards added a pattern may hold one character more:
// the bound the search field works out for what the server builds.
inline constexpr size_t kMaxWildcardPattern = kMaxPattern + 1;
// What a search whose pattern outgrew that area is told, by the server and
// by the search field's own check alike.
inline constexpr const char* kSearchTooLong = "The search is too long or has too many words.";
inline constexpr const char* kSearchTooLongAdvice =
    "Please search with fewer words or shorter ones, or split the search in two.";

// One VXSRCH pass of a search: the kind of index it asks and the field of
// the query it searches for. Each pass derives its pattern from that field
// of the query made ready; no pass writes back to it.
struct SearchPass {
  enum class Field { kBody, kTitle, kCatchword, kDocno };
  int kind = 0;
  Field field = Field::kBody;
  bool operator==(const SearchPass& o) const { return kind == o.kind && field == o.field; }
};

class SearchFunctions : public ErrorRecord {
 public:
  // The search reads its query from the state, where its action put the
  // request's (SearchState::query), and what is not the search's (DB, DO,
  // SC, SP, EX) from params: an action's own list.
  SearchFunctions(SearchState& state, CgiHandler& cgi, const ParamList& params);
  SearchFunctions(const SearchFunctions&) = delete;
  SearchFunctions& operator=(const SearchFunctions&) = delete;

  // Frees the error text.
  void reset() { setError(nullptr); }

  // ---- Pattern preparation: in place; 1, or 0 with the error text set ----
  // Separators, runs and implicit AND ('network  planning, guide' gives
  // 'network&planning&guide').
  int normalisePattern(std::string& pattern);
  // Every ')' closes an earlier '(' and all are closed.
  int checkParentheses(const std::string& pattern);
  // Mode 0 both sides of each word, 1 only after it.
  int addWildcards(std::string& pattern, int mode);
  // The blank before the last word becomes '*' unless that word begins with a
  // digit; 1 when it did, 0 otherwise (no error).
  int starLastBlank(std::string& pattern);
  // Sets the state's quoted flag and removes every double quote.
  int stripQuotes(std::string& pattern);
  // Phrase verification and context lines of the hits; 0 only when memory
  // for a body copy runs out. With `checked`, the daemon was asked for the
  // phrase: full-text hits it matched in its index's word order (the phrase
  // their one token) are kept, their members fetched only for the context
  // lines.
  int extractContext(UzSession& session, std::vector<SearchHit>& hits, const std::string& phrase,
                     bool checked = false);
  // The expression of a quoted full-text pattern that the daemon matches as
  // a phrase ("a b" from a&b); none when it holds more than plain words.
  static std::optional<std::string> phraseExpression(const std::string& pattern);
  // The VXSRCH passes over the servers (none: the request's session); the
  // hits go into result. 0 only when a pattern is refused.
  int collectHits(UzReplyPtr& result, const std::vector<std::string>* servers = nullptr);
  // Cuts at character-class changes into at most 16 segments, joined by '&'.
  int splitJapaneseWords(std::string& pattern, std::vector<std::string>& segments, int& count);
  // A context line of at most 200 characters; mode 2 marks the words, mode 1
  // only shortens. nullopt for a missing text.
  std::optional<std::string> highlight(int mode, const char* text, const std::vector<std::string>& words);
  // One VXSRCH of the request's library; null with the error text set.
  UzReplyPtr searchIndex(const char* indexMember, const std::string& pattern);

  // Document numbers: blanks before the last one removed.
  int joinDocnoWords(std::string& pattern);
  // Catchword phrases with one or two bars.
  int phraseAlternatives(std::string& pattern);
  int phrasePairAlternatives(std::string& pattern);
  // The catchword rules A to E on a pattern whose quotes are stripped.
  int prepareCatchword(std::string& pattern);

  // The context step after a full-text pass of the given kind.
  // typed: the pass's pattern as typed; body: the body as the pass
  // normalised it.
  void contextStep(UzSession& session, std::vector<SearchHit>& hits, int kind, const std::string& typed,
                   const std::string& body);
  // The context words of a pattern: stored with their wildcards, and, for
  // marking, cut before the first wildcard. Returns the marking words.
  std::vector<std::string> takeContextWords(const std::string& text, bool quoted);
  bool contextDisplay() const;

  // The query being searched (made ready) while hits are collected; else
  // the state's (its action's), or the request's as read when this was made
  // straight from a request; else none.
  const SearchQuery& query() const;

  SearchState& state;
  CgiHandler& cgi;
  const ParamList& params;
  // The library text is EUC-JP (CharEncoding), else Latin-1: it decides
  // what a word letter is.
  const bool euc;
  int searchCount = 0;   // VXSRCH commands of the last collectHits
  int serverCount = 1;   // servers searched

  // What one search knows while it runs; cleared at the start of each.
  int quotedFullText = 0;
  int catchwordPhrase = 0;
  int patternPresent = 0;
  std::array<std::string, 4> contextWords;

 private:
  int refuse(int message, const char* key);
  // A pattern that outgrew the index search's area: the user is told the
  // search is too long and what to do, with the key of where.
  int refuseTooLong(const char* key);
  // A full-text kind's pass gives the body as it normalised it.
  int preparePass(int kind, std::string& pattern, std::string& reported, std::string& catchword,
                  std::optional<std::string>& fulltextBody);
  // A copy of the query with its patterns made ready for the daemon
  // (Latin-1, checked, the body cleaned); nullopt with the error text set
  // when one is refused.
  std::optional<SearchQuery> preparedQuery(const SearchQuery& asked, bool formSearch);
  // What the passes of one collectHits made of the query: the result pages
  // read the body and the last pass so.
  struct PassPatterns {
    bool ran = false;
    std::string lastTyped;                     // the last pass's pattern as typed
    std::optional<std::string> fulltextBody;  // the body as the last full-text pass normalised it
  };
  enum class PassEnd { kRefused, kStopped, kDone };
  // One pass against the session, its hits merged into result; kStopped
  // when the daemon failed (no later pass runs).
  PassEnd runPass(UzSession& session, const SearchPass& pass, const SearchQuery& query, const std::string& databases,
                  const std::string& filter, int databaseCount, UzReplyPtr& result, PassPatterns& searched);
  // A pass the daemon ended with what the user is to read rather than a
  // partial list (a library being updated or removed, a search too large):
  // true with the error text set, so that no result page shows.
  bool refusedPass(const UzReply* reply);
  // The libraries the passes ask, from the query's list, type and library
  // (DB when it names none).
  std::string databaseArgument(const SearchQuery& q) const;
  std::optional<std::string> categoryFilter(UzSession& session, const std::string& databases, int& count);
  void markHits(UzReply& reply, int kind, const std::string& catchwordPattern);
  void merge(UzReplyPtr& result, UzReplyPtr reply);

  const SearchQuery* searching_ = nullptr;  // the query collectHits searches
};

std::unique_ptr<SearchFunctions> newSearchFunctions(SearchState& state, CgiHandler& cgi, const ParamList& params);

// The passes of a search of the type bits, in the order they run. An
// advanced search reads each index's own field; a title pass is followed
// by a folder pass unless a form search has other fields (titlesOnly: a
// second step, which keeps it).
std::vector<SearchPass> searchPasses(int typeBits, bool advanced, bool titlesOnly, bool formSearch,
                                     const SearchQuery& query);

}  // namespace kivo
