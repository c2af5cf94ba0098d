// The road of a search: the request's type bits become VXSRCH passes, one
// index member each, over one library, a list of them or all; their hits
// are merged into one list marked with the kind of pass that found them.
#include <cctype>
#include <cstring>

#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/util/address.h"
#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchfunctions.h"

namespace kivo {

// A reset state asks for no search: typeBits 1 lies in the two low bits that searchPasses masks
// off, so the pass list stays empty until the bit of a kind is set.
void SearchState::reset() {
  mergeDuplicates = 1;
  typeBits = 1;
  mode = 0;
  pattern.clear();
  passes = 0;
  advanced = 0;
  resultOption = 0;
  query.reset();
  searched.reset();
}

// These kinds share the default branches of indexMember and preparePass, so they search
// fulltext.vxx and skip the addWildcards step. runPass asks here whether a quoted phrase may be
// built and whether contextStep runs. A new full-text kind has to be listed here and in
// kPassOrder.
bool isFulltextKind(int kind) {
  switch (kind) {
    case kSearchFulltext: case kSearchOpi: case kSearchCod: case kSearchPod: case kSearchAdi: case kSearchAi:
    case kSearchMan:
      return true;
    default:
      return false;
  }
}

// Null for kinds without a number, kSearchFulltext among them although isFulltextKind accepts it,
// so a caller has to test the result before using it as text.
const char* kindClassNumber(int kind) {
  switch (kind) {
    case kSearchOpi: return "15431";
    case kSearchCod: return "19082";
    case kSearchPod: return "19083";
    case kSearchAdi: return "15542";
    case kSearchAi: return "15518";
    case kSearchMan: return "19080";
    default: return nullptr;
  }
}

SearchFunctions::SearchFunctions(SearchState& s, CgiHandler& c, const ParamList& p)
    : ErrorRecord(511),
      state(s),
      cgi(c),
      params(p),
      euc(c.settings().charEncodingSet && namesEucJp(c.settings().charEncoding)) {}

std::unique_ptr<SearchFunctions> newSearchFunctions(SearchState& state, CgiHandler& cgi, const ParamList& params) {
  return std::make_unique<SearchFunctions>(state, cgi, params);
}

namespace {

// The pass order: one bit taken a pass.
constexpr int kPassOrder[] = {kSearchAi,  kSearchAdi,   kSearchPod,   kSearchCod,   kSearchMan, kSearchOpi,
                              kSearchCatchword, kSearchTitle, kSearchTopic, kSearchDocno, kSearchFulltext};

const char* indexMember(int kind) {
  switch (kind) {
    case kSearchDocno: return "docno.vxx";
    case kSearchTitle: return "title.vxx";
    case kSearchTopic: return "topictitle.vxx";
    case kSearchFolder: return "folder.vxx";
    case kSearchCatchword: return "ctw.vxx";
    default: return "fulltext.vxx";
  }
}

// Finds the part anywhere in the text and in any case, so a type made of several words still
// matches one of them.
bool holds(const std::string& text, const char* part) { return findNoCase(text.c_str(), part) != nullptr; }

// A line end or NUL in a value would end or split a daemon command.
bool sendable(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Before the daemon sees a pattern, runs of one repeated blank, '*', '+', '-' or '|'
// become one, leading punctuation goes, and a trailing operator after a
// blank goes. Nothing copied: the text stays as it was. A Japanese word at
// the start is a search word like any other and stays.
std::string cleanPattern(const std::string& pa, bool euc) {
  std::string out;
  for (size_t i = 0; i < pa.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(pa[i]);
    unsigned char next = i + 1 < pa.size() ? static_cast<unsigned char>(pa[i + 1]) : 0;
    // In EUC text these two bytes are one character. They are copied together and bypass the tests
    // below, which would drop such a byte at the start of the pattern.
    if (euc && (c == 0x8E || c >= 0xA1) && next >= 0xA1) {
      out.append(pa, i, 2);
      ++i;
      continue;
    }
    // Applies only until the first byte is kept; the same marks later in the text stay. The zero
    // test is needed because strchr also finds the NUL that ends its list.
    if (out.empty()) {
      bool allowed = c != 0 && (std::strchr("()\"*?", c) != nullptr || (c < 0x80 && std::isalnum(c)) ||
                                (!euc && isWordByte(c, false)));
      if (!allowed) continue;
    }
    // Compares with the last byte kept: "a  ++ b" becomes "a + b", while "a +- b" stays because
    // the two operators differ.
    if (!out.empty() && out.back() == static_cast<char>(c) && std::strchr(" *+-|", c)) continue;
    out += static_cast<char>(c);
  }
  if (out.empty()) return pa;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // "abc +" loses its '+' here and the blank in the next loop, but "c+" keeps the '+' because no
  // blank stands before it.
  if (out.size() >= 2 && std::strchr("+-|&", out.back()) && out[out.size() - 2] == ' ') out.pop_back();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// The type decides first: a DOCSEARCH list, then an ADVSEARCH list, then a single library in mode
// 1, and otherwise all of them. collectHits compares the result with "*.kvo" to decide whether a
// category filter is built, so that text has to stay the same in both places.
std::string SearchFunctions::databaseArgument(const SearchQuery& q) const {
  const std::string& st = q.type;
  const std::string &libids = q.libraries, &mlids = q.multiLibraries;
  if (!libids.empty() && holds(st, "DOCSEARCH")) {
    // A list is one argument of VXSRCH: in quotes, as MLIDS.
    if (libids.find(' ') != std::string::npos && libids.front() != '"') return "\"" + libids + "\"";
    return libids;
  }
  if (!mlids.empty() && holds(st, "ADVSEARCH")) return "\"" + mlids + " \"";
  std::string id = q.library;
  bool fromDb = false;
  if (id.empty()) {
    id = paramText(params, "DB");
    fromDb = true;
  }
  // Outside mode 1 a named library is passed over. Only a name from the DB parameter is completed:
  // DB "abc" becomes "abc.kvo", while q.library is used as it stands.
  if (state.mode == 1 && !id.empty()) {
    if (fromDb && id.find('.') == std::string::npos) id += ".kvo";
    return id;
  }
  return "*.kvo";
}

// Builds one value per library, in the order of the names, with "null" holding the place of a
// library that has no category or no cookie. Two libraries of which only the first has a cookie
// value, say x, give x null inside one pair of quotes and a count of 2. An empty optional means
// that a value could not go into a command.
std::optional<std::string> SearchFunctions::categoryFilter(UzSession& session, const std::string& databases,
                                                           int& count) {
  // databaseArgument may have put the list in quotes; they come off here so that they do not
  // become part of the first and last name.
  std::string list = databases;
  if (!list.empty() && list.front() == '"') list.erase(0, 1);
  if (!list.empty() && list.back() == '"') list.pop_back();
  std::string filter;
  count = 0;
  for (const std::string& name : splitFields(list, ' ')) {
    // An empty field is no library and must neither raise the count nor take a place in the
    // filter.
    if (name.empty()) continue;
    ++count;
    std::string value = "null";
    UzReplyPtr r = session.mllist(name);
    if (UzAnswer::accepted(r.get())) {
      const UzNode* found = nullptr;
      for (const UzNode& n : r->nodes) {
        if (!n.isDatabase) continue;
        // The first database node is taken for now and only one at level 0 replaces it: of the
        // levels 2, 1, 0 the first is picked, then the last.
        if (!found || (found->level != 0 && n.level == 0)) found = &n;
        if (n.level == 0) break;
      }
      if (found && found->comment.find("CAT:") != std::string::npos) {
        std::optional<std::string> v = categoryCookieValue(cgi.state().request().cookies(), found->comment);
        if (v && !v->empty()) value = *v;
      }
    }
    // A filter value is one word of the command: a cookie cannot add another.
    if (!sendable(value) || value.find_first_of(" \"") != std::string::npos) return std::nullopt;
    // A value is never empty here, so an empty filter means the first library and the blank falls
    // between values only.
    if (!filter.empty()) filter += ' ';
    filter += value;
  }
  return "\"" + filter + "\"";
}

// A catchword hit gets one of two kinds: kSearchCatchword when the word after CTW: in its comment
// matches an alternative of the pattern, otherwise kSearchOtherCatchword. Hits of other passes
// simply take the kind of their pass. runPass derives the ranks from these marks.
void SearchFunctions::markHits(UzReply& reply, int kind, const std::string& catchwordPattern) {
  std::vector<std::string> alternatives;
  if (kind == kSearchCatchword) {
    // Brings the alternatives into the form the catchword gets below, upper case, and drops quotes
    // and outer blanks: "open"| close gives OPEN and CLOSE.
    for (std::string alt : splitFields(catchwordPattern, '|')) {
      std::string bare;
      for (char c : alt)
        if (c != '"') bare += c;
      upperCase(bare);
      size_t a = bare.find_first_not_of(' '), b = bare.find_last_not_of(' ');
      alternatives.push_back(a == std::string::npos ? std::string() : bare.substr(a, b - a + 1));
    }
  }
  for (SearchHit& hit : reply.hits) {
    if (kind != kSearchCatchword) {
      hit.hitType = kind;
      continue;
    }
    // nextToken works through a writable pointer, so it gets a copy and the hit keeps its comment.
    std::string copy = hit.comment;
    char* cursor = copy.data();
    std::string catchword;
    bool titleFirst = false, found = false;
    while (char* w = nextToken(&cursor)) {
      // A TITLE: that comes first ends the scan, so a "CTW:" inside the text after it is not taken
      // for the mark.
      if (std::strcmp(w, "TITLE:") == 0 && !found) {
        titleFirst = true;
        break;
      }
      if (std::strcmp(w, "CTW:") == 0) {
        if (char* next = nextToken(&cursor)) catchword = next;
        upperCase(catchword);
        found = true;
        break;
      }
    }
    hit.hitType = kSearchOtherCatchword;
    if (found && !titleFirst) {
      for (const std::string& alt : alternatives)
        if (wildMatch(alt.c_str(), catchword.c_str(), 0)) hit.hitType = kSearchCatchword;
    }
  }
}

// The first reply becomes the result itself. Later ones give up only their hits, and their other
// fields are dropped with them. Once there is a result, the reply must not be null.
void SearchFunctions::merge(UzReplyPtr& result, UzReplyPtr reply) {
  if (!result) {
    result = std::move(reply);
    return;
  }
  for (SearchHit& hit : reply->hits) {
    if (hit.server.empty()) hit.server = cgi.state().daemonAddress;
    result->hits.push_back(std::move(hit));
  }
}

// Steps of one pass before its VXSRCH: 1, or 0 with the error text set.
int SearchFunctions::preparePass(int kind, std::string& p, std::string& reported, std::string& catchword,
                                 std::optional<std::string>& fulltextBody) {
  // Each branch rewrites p in place and stores its end form in the state's field for that kind.
  // reported stays empty unless the pattern kept in state.pattern has to differ from the one
  // searched; runPass then falls back on p.
  const std::string& st = query().type;
  const bool external = equalNoCase(paramText(params, "SC"), "External");
  const bool quoted = state.quoted != 0;
  switch (kind) {
    case kSearchDocno: {
      const bool joined = holds(st, "DOCNO");
      if (joined) joinDocnoWords(p);
      if (!quoted) {
        normalizeQuery(p);
        // The blank left by joinDocnoWords parts number and revision: it is
        // no "and" to group.
        if (!joined) normalizeQuerySpaces(p);
      }
      // Taken before '/' becomes '_' and before the wildcards, so "12/34" is kept for
      // state.pattern while "12_34" is searched. This holds only when the whole type is DOCNO.
      if (equalNoCase(st, "DOCNO")) reported = p;
      for (char& c : p)
        if (c == '/') c = '_';
      // The last word's wildcard goes inside the groups that close after it:
      // a '*' behind a ')' would be a word of its own, one that matches
      // every word of the index.
      if (starLastBlank(p)) p.insert(p.find_last_not_of(')') + 1, 1, '*');
      if (!normalisePattern(p)) return 0;
      if (!equalNoCase(st, "DOCNO") && !external && !addWildcards(p, 0)) return 0;
      state.docnoPattern = p;
      return 1;
    }
    case kSearchTitle:
    case kSearchTopic: {
      // A title pattern with listFlag set skips both steps; a topic pattern skips them only when
      // it was quoted.
      if (!quoted && (kind == kSearchTopic || !query().listFlag)) {
        normalizeQuery(p);
        normalizeQuerySpaces(p);
      }
      if (!normalisePattern(p) || !checkParentheses(p)) return 0;
      if (!external && !addWildcards(p, 0)) return 0;
      (kind == kSearchTitle ? state.titlePattern : state.topicPattern) = p;
      return 1;
    }
    case kSearchFolder: {
      if (!quoted) {
        normalizeQuery(p);
        normalizeQuerySpaces(p);
      }
      if (!normalisePattern(p) || !checkParentheses(p)) return 0;
      // Taken before addWildcards, so state.pattern holds the folder pattern without the wildcards
      // added for the search.
      reported = p;
      if (!addWildcards(p, 0)) return 0;
      state.folderPattern = p;
      return 1;
    }
    case kSearchCatchword: {
      if (!prepareCatchword(p)) return 0;
      state.catchwordPattern = p;
      // Handed back for markHits, which has to compare the hits with the prepared pattern and not
      // with the typed one.
      catchword = p;
      return 1;
    }
    default: {
      quotedFullText = state.quoted;
      if (!quoted) {
        normalizeQuery(p);
        normalizeQuerySpaces(p);
      }
      if (!normalisePattern(p) || !checkParentheses(p)) return 0;
      // Outlives the pass: contextStep reads it, and collectHits stores the last one as the body
      // of state.searched.
      fulltextBody = p;
      state.fulltextPattern = p;
      return 1;
    }
  }
}

// While the passes run, searching_ points to the prepared query, so code that asks here sees the
// same checked text as the passes. Otherwise the state's own query is used, or an empty static
// one, so there is always an object to refer to.
const SearchQuery& SearchFunctions::query() const {
  static const SearchQuery kNone;
  if (searching_) return *searching_;
  return state.query ? *state.query : kNone;
}

// Takes the bits of one kind out per round until none is left. The title bit can be set again
// once, and the next round then makes it a folder pass. Title and full-text bits outside a form
// search thus give three passes: title, folder, full text.
std::vector<SearchPass> searchPasses(int typeBits, bool advanced, bool titlesOnly, bool formSearch,
                                     const SearchQuery& q) {
  using Field = SearchPass::Field;
  std::vector<SearchPass> passes;
  int bits = typeBits & ~0x3;
  // A folder search alone searches the folder index with PA.
  const bool folderAlone = bits == kSearchFolder;
  bool titleTaken = false;
  while (bits) {
    SearchPass pass;
    // Settled before the loop: a folder bit left over after, say, a document number pass does not
    // come here but ends the loop at the test for an empty kind.
    if (folderAlone) {
      pass = {kSearchFolder, Field::kBody};
      bits = 0;
    } else if (titleTaken && (bits & kSearchTitle)) {
      pass = {kSearchFolder, advanced ? Field::kTitle : Field::kBody};
      // One folder pass serves both the title bit set again and a folder bit asked for, so both
      // go. A title bit left standing would repeat this branch without end.
      bits &= ~(kSearchTitle | kSearchFolder);
    } else {
      for (int b : kPassOrder) {
        if (bits & b) {
          pass.kind = b;
          break;
        }
      }
      if (!pass.kind) break;  // only bits no pass takes (the folder bit beside others)
      bits &= ~pass.kind;
      switch (pass.kind) {
        case kSearchCatchword: pass.field = advanced ? Field::kCatchword : Field::kBody; break;
        case kSearchDocno: pass.field = advanced ? Field::kDocno : Field::kBody; break;
        case kSearchTitle: {
          pass.field = advanced ? Field::kTitle : Field::kBody;
          titleTaken = true;
          bool others = q.body.empty() && q.catchword.empty() && q.docno.empty();
          // A form search follows the title with the folder index only when the title is the sole
          // pattern filled in or titlesOnly is set: title "pump" with body "oil" gives no folder
          // pass.
          bool stays = (others || titlesOnly) && !q.title.empty();
          if (stays || !formSearch) bits |= kSearchTitle;
          break;
        }
        default: break;
      }
    }
    passes.push_back(pass);
  }
  return passes;
}

// Works on a copy, so the asked query stays as it came; an empty optional means that the refusal
// is already recorded. The order matters: the Latin-1 conversion comes first because the tests
// must see the bytes that would be sent.
std::optional<SearchQuery> SearchFunctions::preparedQuery(const SearchQuery& asked, bool formSearch) {
  SearchQuery q = asked;
  std::string* const patterns[] = {&q.body, &q.title, &q.catchword, &q.docno, &q.alternatives};
  // A browser may send the patterns as UTF-8; a Latin-1 library's words are
  // Latin-1.
  if (!euc)
    for (std::string* value : patterns) *value = latin1FromBrowser(*value);
  // Nothing of the request may add a daemon command.
  auto refused = [this](int message, const char* key) -> std::optional<SearchQuery> {
    refuse(message, key);
    return std::nullopt;
  };
  for (const std::string* value : patterns)
    if (!sendable(*value)) return refused(98, nullptr);
  for (const std::string* value : {&q.library, &q.libraries, &q.multiLibraries})
    if (!sendable(*value)) return refused(98, nullptr);
  if (!sendable(paramText(params, "DB"))) return refused(98, nullptr);
  for (const std::string* value : {&q.body, &q.title, &q.catchword, &q.docno}) {
    // More words than the daemon takes would come back as a search that
    // matches too many words, which it is not.
    if (value->size() > kMaxPattern || searchWordCount(*value) > vez::kMaxSearchWords) {
      refuseTooLong("SearchFunctions/2");
      return std::nullopt;
    }
  }
  if (formSearch && (state.typeBits & kSearchFulltext)) {
    if (findHiragana(q.body) != std::string::npos || findKanji(q.body) != std::string::npos)
      return refused(99, "SearchFunctions/8");
  }
  // Only the body is cleaned, and only after the limits were tested on its full text; the other
  // patterns keep their leading and trailing marks.
  if (!q.body.empty()) q.body = cleanPattern(q.body, euc);
  return q;
}

// Tells a failure that must end the whole search from one that only stops the passes of a server.
// On true the error text is set; on false the hits found so far stay in use.
bool SearchFunctions::refusedPass(const UzReply* reply) {
  if (!reply) return false;
  // A library of the search being written or gone: what came back is not
  // the whole answer, so none is shown as if it were.
  if (reply->status == 577 || reply->status == 578) {
    // The name is the second word of the reply text: "x abc.kvo y" gives "abc.kvo". Without a
    // blank the first min yields the text's end and so an empty name, where substr from npos would
    // throw.
    std::string name = reply->text.substr(std::min(reply->text.find(' '), reply->text.size()));
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    name = name.substr(0, name.find(' '));
    setError(lookupMessage(reply->status == 577 ? 7 : 8, "SearchFunctions/9"), escapeHtml(name).c_str());
    return true;
  }
  if (reply->status == 500 && reply->text == vez::kTooManyWordsText) {
    setError("%s", escapeHtml(reply->text).c_str());
    return true;
  }
  return false;
}

// Takes one pass from the typed field to the merged hits. kRefused ends the whole search, kStopped
// the remaining passes of this server, and kDone goes on, with or without hits. Later steps depend
// on the right form of the pattern: lastTyped still has its quotes, passPattern has been through
// stripQuotes, and p is what preparePass made of it.
SearchFunctions::PassEnd SearchFunctions::runPass(UzSession& session, const SearchPass& pass, const SearchQuery& q,
                                                  const std::string& databases, const std::string& filter,
                                                  int databaseCount, UzReplyPtr& result, PassPatterns& searched) {
  using Field = SearchPass::Field;
  const int kind = pass.kind;
  const std::string& source = pass.field == Field::kTitle       ? q.title
                              : pass.field == Field::kCatchword ? q.catchword
                              : pass.field == Field::kDocno     ? q.docno
                                                                : q.body;
  ++state.passes;
  std::string p = euc ? breakEucText(source) : source;
  if (source.size() > kMaxPattern || p.size() > kMaxPattern) {
    refuseTooLong("SearchFunctions/2");
    return PassEnd::kRefused;
  }
  searched.ran = true;
  searched.lastTyped = p;
  if (!stripQuotes(p)) return PassEnd::kRefused;
  // Kept because preparePass rewrites p, while extractContext is given the text as it stood before
  // that.
  const std::string passPattern = p;
  std::string reported, catchword;
  if (!preparePass(kind, p, reported, catchword, searched.fulltextBody)) return PassEnd::kRefused;
  state.pattern = reported.empty() ? p : reported;
  patternPresent = p.empty() ? 0 : 1;

  const char* index = indexMember(kind);
  long maximum = 500;
  if (state.advanced) maximum = 0;
  if (!paramText(params, "DO").empty() && (kind == kSearchCatchword || kind == kSearchTitle)) maximum = 0;
  // A quoted phrase of plain words is matched by the daemon in the
  // full-text index's word order.
  std::optional<std::string> phrase;
  if (state.quoted && isFulltextKind(kind)) phrase = phraseExpression(p);
  UzAnswer reply(
      session.vxsrch(commandWords(phrase ? *phrase : p, euc), databases, index, maximum, filter, databaseCount),
      session);
  ++searchCount;
  if (session.filterSelected()) docRequest(cgi).searchFilterSelected = true;
  if (!reply) return refusedPass(reply.reply()) ? PassEnd::kRefused : PassEnd::kStopped;
  // An accepted reply may hold nothing but blank hits; one counts when it has a file name or a
  // count. Without such a hit nothing is merged, so a null result can still be null after the
  // search.
  bool any = false;
  for (const SearchHit& h : reply->hits)
    if (!h.fileName.empty() || h.count) any = true;
  if (!any) return PassEnd::kDone;

  markHits(*reply, kind, catchword);
  // The count of the first hit decides for the whole reply. extractContext may leave no hits,
  // hence the second test.
  if (state.quoted && !reply->hits.empty() && reply->hits.front().count == 0) {
    extractContext(session, reply->hits, passPattern, phrase.has_value());
    if (reply->hits.empty()) return PassEnd::kDone;
  }
  // Needs the marks set by markHits and must come before merge, which moves the hits away. A
  // kSearchCatchword hit gets the ranks "0" and "2", a topic hit "2" and "1".
  for (SearchHit& h : reply->hits) {
    h.catchwordRank = h.hitType == kSearchCatchword ? "0" : h.hitType == kSearchOtherCatchword ? "1" : "2";
    h.topicRank = h.hitType == kSearchTopic ? "1" : "2";
  }
  if (isFulltextKind(kind))
    contextStep(session, reply->hits, kind, searched.lastTyped, searched.fulltextBody.value_or(q.body));
  merge(result, reply.take());
  return PassEnd::kDone;
}

// Returns 1 when the search ran through, even without a hit, and 0 when it was refused or no
// session could be opened. A 0 can leave hits of earlier passes in result, so the return value has
// to be tested first. Without a server list the passes run once over cgi's own session; with one,
// each usable entry gets an added session.
int SearchFunctions::collectHits(UzReplyPtr& result, const std::vector<std::string>* servers) {
  quotedFullText = catchwordPhrase = patternPresent = 0;
  for (std::string& w : contextWords) w.clear();
  docRequest(cgi).searchFilterSelected = false;

  const SearchQuery& asked = query();
  const std::string& st = asked.type;
  const bool titlesOnly = asked.secondStep();
  const bool formSearch = holds(st, "ADVSEARCH") || holds(st, "DOCSEARCH");

  // The search's query as its action settled it, made ready once; every
  // pass of every server derives its pattern from it as a local.
  std::optional<SearchQuery> prepared = preparedQuery(asked, formSearch);
  if (!prepared) return 0;
  const SearchQuery& q = *prepared;
  searching_ = &q;
  // searching_ points to a local, so it is cleared on each way out, early returns included;
  // otherwise query() would later follow a dead pointer.
  struct Done {
    const SearchQuery*& current;
    ~Done() { current = nullptr; }
  } done{searching_};
  // Shared by the passes of all servers, so after the loops it holds the typed text of the last
  // pass and the last prepared full-text pattern.
  PassPatterns searched;

  searchCount = 0;
  serverCount = 1;
  // A single empty entry makes the loop run once when there is no list; its text is not read then.
  std::vector<std::string> own{std::string()};
  const std::vector<std::string>& list = servers ? *servers : own;
  for (const std::string& server : list) {
    UzSession* session = cgi.session();
    // A session added for a server of the list ends with its passes.
    struct Added {
      UzClient* client = nullptr;
      UzSession* session = nullptr;
      ~Added() {
        if (session) client->removeSession(session);
      }
    } added;
    if (servers) {
      uint32_t address = 0;
      int port = 0;
      // An address that does not parse, or a session that cannot be added, skips this server only,
      // and the search goes on with the next.
      if (!parseAddress(server, address, port)) continue;
      UzClient* client = cgi.daemonClient();
      uint16_t flags = client->flags();
      // The flag is meant for this one addSession, so the old flags are put back before the result
      // is tested.
      client->setFlags(flags | UzClient::kNoReuse);
      session = client->addSession(server.c_str(), address, port);
      client->setFlags(flags);
      if (!session) continue;
      added.client = client;
      added.session = session;
      ++serverCount;
    } else if (!session && !cgi.openSession()) {
      setError("%s", cgi.state().errorText());
      return 0;
    } else {
      // Fetched again because openSession in the condition above may only just have made it.
      session = cgi.session();
    }

    const std::string databases = databaseArgument(q);
    std::string filter = "\"null\"";
    int databaseCount = 0;
    if (databases != "*.kvo") {
      std::optional<std::string> f = categoryFilter(*session, databases, databaseCount);
      if (!f) return refuse(98, nullptr);
      filter = *f;
    }

    // Starts anew for each server, so after the search it counts the passes of the last server
    // searched.
    state.passes = 0;
    for (const SearchPass& pass : searchPasses(state.typeBits, state.advanced != 0, titlesOnly, formSearch, q)) {
      const PassEnd end = runPass(*session, pass, q, databases, filter, databaseCount, result, searched);
      if (end == PassEnd::kRefused) return 0;
      if (end == PassEnd::kStopped) break;
    }
  }
  // A copy, because the prepared query ends with this method. Its body becomes the prepared
  // full-text pattern and lastPass the typed one. A refused search returns earlier and leaves
  // state.searched as it was.
  SearchQuery& pages = state.searched.emplace(q);
  if (searched.fulltextBody) pages.body = *searched.fulltextBody;
  if (searched.ran) pages.lastPass = searched.lastTyped;
  return 1;
}

// Searches one index outside the pass flow, without marks, ranks or merging, and takes the library
// straight from the request. The reply passes to the caller; null means that no accepted answer
// came and an error was recorded. In this body the parameter hides the indexMember function.
UzReplyPtr SearchFunctions::searchIndex(const char* indexMember, const std::string& pattern) {
  std::string database = paramText(params, "ID").substr(0, 255);
  if (database.empty()) {
    database = paramText(params, "DB");
    // Only DB is completed, "abc" to "abc.kvo"; ID is cut to 255 characters and otherwise used as
    // it stands. With neither, all libraries are searched.
    if (!database.empty() && database.find('.') == std::string::npos) database += ".kvo";
  }
  if (database.empty()) database = "*.kvo";
  std::string p = pattern;
  // Tested before addWildcards, so the limit applies to the pattern as the caller gave it.
  if (p.size() > kMaxPattern) {
    refuseTooLong("SearchFunctions/5");
    return nullptr;
  }
  if (!addWildcards(p, 1)) return nullptr;
  if (!cgi.session() && !cgi.openSession()) {
    setError("%s", cgi.state().errorText());
    return nullptr;
  }
  UzSession* session = cgi.session();
  UzReplyPtr r = session->vxsrch(p, database, indexMember, 500, "", 1);
  if (UzAnswer::accepted(r.get())) return r;
  // The pattern and library come from the request: escaped for the page.
  setError("%s", formatMessage(86, "SearchFunctions/7", escapeHtml(p).c_str(), cgi.state().daemonAddress.c_str(),
                               escapeHtml(database).c_str(), indexMember,
                               escapeHtml(r && !r->text.empty() ? r->text : std::string(session->errorText())).c_str())
                     .c_str());
  return nullptr;
}

}  // namespace kivo
