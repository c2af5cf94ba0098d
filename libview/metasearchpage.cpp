// The table of a metadata search's result page: the heading, one row per
// library (sorted, duplicates hidden or shown, search terms in bold) and
// the count that the summary continues.
#include "base/doc/docnum.h"
#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/newestlibrary.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/libtoolbar.h"
#include "libview/metasearch.h"
#include "libview/treebuilder.h"
#include "libview/userpref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

namespace embedded {
extern const std::string_view searchstyle_html, searchresult_js;
}

namespace {

// Caps the bolding only: terms beyond the 25th are left out of the list and stay unmarked on the
// page.
constexpr size_t kMaxTerms = 25;

// Judged by the last dot, in any case: "a.b.AHX" is one, "a.ahx.txt" and a name without a dot are
// not.
bool isHelpLibrary(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && equalNoCase(name.substr(dot), ".ahx");
}

// The words are matched with regard to case. A request without the header counts as a desktop
// browser.
bool isMobile(const char* agent) {
  if (!agent) return false;
  for (const char* word : {"Mobile", "IEMobile", "Opera Mobi", "Android"})
    if (std::strstr(agent, word)) return true;
  return false;
}

// The plus only changes the image of type 1; an unlisted type gets image 3.
int typeImage(int type, bool plus) {
  switch (type) {
    case 1: return plus ? 64 : 2;
    case 2: return 29;
    case 3: return 30;
    case 4: return 28;
    case 5: return 31;
    case 6: return 35;
    default: return 3;
  }
}

// Null for a type without a hint. The row code tests for that, both for the image's title and for
// the id of the check box.
const char* typeHint(int type) {
  switch (type) {
    case 1: return "Click to open the library";
    case 4: return "Click to open the document";
    case 5: return "Click to view the package description";
    default: return nullptr;
  }
}

// A date's year, month and day in bold, as the heading shows it.
std::string headingDate(const std::string& date) {
  // Copes with fewer than eight digits: "2001" gives the year alone, "200101" year and month,
  // "20010105" reads 2001-01-05.
  std::string text = "<b>" + date.substr(0, 4) + "</b>";
  if (date.size() > 4) text += "-<b>" + date.substr(4, 2) + "</b>";
  if (date.size() > 6) text += "-<b>" + date.substr(6, 2) + "</b>";
  return text;
}

// Matches the term at the place: the end of the match, or 0.
size_t matchAt(std::string_view text, size_t start, std::string_view term) {
  // The start must lie inside the text, as it is read without a check. Zero can mean "no match"
  // because a real end is at least start + 1.
  if (term.empty() || text[start] == '&' || isBlank(text[start])) return 0;
  size_t j = start;
  // Only a matching letter advances k, while j also steps over blanks. The term "redbook" in "Red
  // Book 2" consumes the blank and returns 8, just past the "k", so a blank after the match stays
  // outside.
  for (size_t k = 0; k < term.size(); ++j) {
    if (j >= text.size() || text[j] == '&') return 0;
    if (isBlank(text[j])) continue;
    if (latin1Lower(text[j]) != latin1Lower(term[k])) return 0;
    ++k;
  }
  return j;
}

// An id as a script string inside an event attribute.
std::string scriptId(const std::string& id) { return escapeAttribute("\"" + escapeScriptString(id) + "\""); }

}  // namespace

// ---- Pieces ----

SortKey sortKeyOf(const char* ba) {
  // The names are those that writeColumnHeads puts into its sort links, compared in any case. A
  // missing or unknown name sorts by title.
  if (!ba) return SortKey::Title;
  if (equalNoCase(ba, "IDENTITY")) return SortKey::Identity;
  if (equalNoCase(ba, "SIZE")) return SortKey::Size;
  if (equalNoCase(ba, "DATE")) return SortKey::Date;
  return SortKey::Title;
}

// Only the first character of the value counts: "1" and "10" both show duplicates, while "0" and
// an empty value hide them. A missing cookie keeps its own value, although resultPage hides
// duplicates then too.
int duplicateModeOf(const char* cookies) {
  std::optional<std::string> value = cookieValueFrom(cookies ? cookies : "", "KIVO_DUPLIB");
  if (!value) return kNoDuplicateCookie;
  return !value->empty() && (*value)[0] == '1' ? kDuplicatesShown : kDuplicatesHidden;
}

namespace {

// The identity of a library as the key of its duplicates: "" when none.
std::string identityKey(const UzSystem& library) {
  // Lower case lets identities that differ only in case meet under one key.
  std::string title, identity;
  titleAndIdentity(library.comment, title, identity);
  return lowerCase(identity);
}

}  // namespace

bool newerLibrary(const UzSystem& a, const UzSystem& b) { return newerLibrary(a.time, a.comment, b.time, b.comment); }

// Keeps the address of the library, not a copy, so the entries must neither move nor go away while
// this object is in use.
void DuplicateKeys::add(const UzSystem& library) {
  std::string key = identityKey(library);
  if (key.empty()) return;
  // emplace leaves an existing entry alone and returns it with fresh false. The newer library then
  // takes its place; of two where neither is newer, the one added first stays.
  auto [at, fresh] = newest_.emplace(std::move(key), &library);
  if (!fresh && newerLibrary(library, *at->second)) at->second = &library;
}

// Compares addresses, so it must be given the very object that add() saw; a copy of the newest
// would count as a duplicate. An empty identity was never added and is therefore not found.
bool DuplicateKeys::isDuplicate(const UzSystem& library) const {
  auto at = newest_.find(identityKey(library));
  return at != newest_.end() && at->second != &library;
}

int compareResults(const UzSystem& a, const UzSystem& b, SortKey key) {
  // Worked out first because it is also the tie-break of the other keys: libraries of the same
  // date or size come in the order of their comments.
  const int byComment = compareNoCase(a.comment, b.comment);
  switch (key) {
    case SortKey::Title:
      return byComment;
    case SortKey::Identity: {
      size_t ia = a.comment.find('['), ib = b.comment.find('[');
      if (ia == std::string::npos || ib == std::string::npos) return byComment;
      int c = compareNoCase(std::string_view(a.comment).substr(ia), std::string_view(b.comment).substr(ib));
      return c ? c : byComment;
    }
    case SortKey::Date: {
      // Compares the dates as displayed, so two times that give the same text are a tie and the
      // comment decides.
      int c = libraryDateText(a.time).compare(libraryDateText(b.time));
      return c ? c : byComment;
    }
    case SortKey::Size: {
      // As the page shows them: sizes that read the same are equal.
      double sa = std::atof(librarySizeText(a.size).c_str()), sb = std::atof(librarySizeText(b.size).c_str());
      // Compared as numbers, not as text: 9.5 comes before 10.2, which a text comparison would
      // turn round.
      if (sa != sb) return sa < sb ? -1 : 1;
      return byComment;
    }
  }
  return byComment;
}

std::vector<std::string> distinctTerms(std::string_view query) {
  std::vector<std::string> terms;
  std::string term;
  // Runs one step past the end so that the last term is stored as well; the size test comes first
  // and keeps query[i] within bounds. "red&blue!old" gives red, blue and old.
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i == query.size() || query[i] == '&' || query[i] == '|' || query[i] == '!') {
      if (!term.empty() && terms.size() < kMaxTerms) terms.push_back(term);
      term.clear();
    } else {
      term.push_back(query[i]);
    }
  }
  // Needed because highlightTerms leaves a match alone when it starts in bold text. With "red"
  // before "redbook", the text "Redbook" would get only "Red" in bold; after the swap the whole
  // word is marked. A repeated term stays in the list and merely marks the same places again.
  for (size_t i = 0; i < terms.size(); ++i)
    for (size_t j = i + 1; j < terms.size(); ++j)
      if (terms[j].find(terms[i]) != std::string::npos) std::swap(terms[i], terms[j]);
  return terms;
}

// Works in two passes: the first flags characters, the second writes the runs. Tags therefore
// never nest, and matches that touch or overlap share one pair of tags.
std::string highlightTerms(std::string_view text, const std::vector<std::string>& terms) {
  std::vector<bool> bold(text.size(), false);
  for (const std::string& term : terms) {
    for (size_t s = 0; s < text.size();) {
      size_t end = matchAt(text, s, term);
      if (!end) {
        ++s;
        continue;
      }
      // A match inside bold text stays as it is.
      if (!bold[s]) std::fill(bold.begin() + static_cast<long>(s), bold.begin() + static_cast<long>(end), true);
      // Goes on behind the match, so matches of one term do not overlap.
      s = end;
    }
  }
  std::string out;
  // Escapes run by run, after the matching. Escaping first would shift the flags and let a term
  // match inside an entity. "<Red>" with the term "red" becomes "&lt;<b>Red</b>&gt;".
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && bold[j] == bold[i]) ++j;
    const std::string run = escapeHtml(text.substr(i, j - i));
    out += bold[i] ? "<b>" + run + "</b>" : run;
    i = j;
  }
  return out;
}

// resultPage prints the result without escaping it again, so a request value may enter only as the
// HTML of describeQuery or as the digits of normaliseDate.
std::string headingDescription(const CgiData& cgi) {
  auto value = [&cgi](const char* name) {
    const char* v = cgi.param(name);
    return std::string(v ? v : "");
  };
  std::string text;
  bool ellipsis = false;
  // Has a side effect: the first refusal appends the dots. Callers therefore test for an empty
  // value first, so the dots appear only when something is really left out. The text never
  // shrinks, so once one part is refused the later identity and date parts are refused too.
  auto overBudget = [&] {
    // Counts the markup as well. "matching from date " with year and month in bold is 40
    // characters and leaves room for the end date; with the day it is 50, and the dots take the
    // end date's place.
    if (text.size() < 45) return false;
    if (!ellipsis) text += "<b>...</b>";
    ellipsis = true;
    return true;
  };
  bool titleOrIdentity = false, fromDate = false;
  const std::string title = preparedQuery(value("PN"));
  if (!title.empty()) {
    const std::string described = describeQuery(title);
    if (text.empty() && described.size() > 7) text += "matching ";
    text += described + " in title";
    titleOrIdentity = true;
  }
  const std::string identity = preparedQuery(value("PI"));
  if (!identity.empty() && !overBudget()) {
    text += text.empty() ? "matching " : ", and ";
    text += describeQuery(identity) + " in identity";
    titleOrIdentity = true;
  }
  auto date = [](std::string typed) {
    normalizeQuery(typed);
    return normaliseDate(typed);
  };
  const std::string from = date(value("PF"));
  if (!from.empty() && !overBudget()) {
    text += text.empty() ? "matching from date " : ", and from date ";
    text += headingDate(from);
    // Set only when the date was really written, as the bare " to " below needs a start date in
    // front of it.
    fromDate = true;
  }
  const std::string to = date(value("PT"));
  if (!to.empty() && !overBudget()) {
    if (fromDate) text += " to ";
    else if (titleOrIdentity) text += ", and to date ";
    else text += "matching to date ";
    text += headingDate(to);
  }
  // The quick search text is added without regard to the length limit.
  const std::string quick = preparedQuery(value("PA"));
  if (!quick.empty()) {
    const std::string described = describeQuery(quick);
    if (text.empty() && described.size() > 7) text += "matching ";
    text += described;
  }
  return text;
}

// ---- The sort ----

bool MetaSearch::descending() const {
  // Anything but "0" means descending, even an empty value; a missing parameter means ascending.
  const char* od = cgi_->param("OD");
  return od && std::strcmp(od, "0") != 0;
}

int MetaSearch::sort(std::vector<const UzSystem*>& entries) {
  if (entries.size() < 2) return 1;
  try {
    const SortKey key = sortKey;
    // Comparing by date or size builds texts on each call, so memory can run out inside the
    // comparison as well as in the sort itself.
    std::stable_sort(entries.begin(), entries.end(),
                     [key](const UzSystem* a, const UzSystem* b) { return compareResults(*a, *b, key) < 0; });
  } catch (const std::bad_alloc&) {
    setError("%s", lookupMessage(87, "metasearch/10"));
    return 0;
  }
  // Reversing, rather than turning the comparison round, also reverses ties: the descending page
  // is the exact mirror of the ascending one.
  if (descending()) std::reverse(entries.begin(), entries.end());
  return 1;
}

// ---- The page ----

void MetaSearch::writeColumnHeads(bool stateColumn, const char* idDisplay, const char* sizeDisplay,
                                  const char* boxDisplay) {
  CgiData& cgi = *cgi_;
  const bool down = descending();
  auto sortLink = [&](SortKey key, const char* name, const char* label) {
    std::string link;
    // The current sort column gets the arrow and a link with the opposite direction, "0" when
    // descending now and "1" when ascending. The other columns start with "0", ascending.
    if (key == sortKey) {
      link = std::string("<a href=\"javascript:sortDisplay('") + name + "','" + (down ? "0" : "1") + "')\">" + label +
             " <img src='" + libImageUrl(cgi, down ? 68 : 67) + "' alt='' id='sortarrow' /></a>";
    } else {
      link = std::string("<a href=\"javascript:sortDisplay('") + name + "','0')\">" + label + "</a>";
    }
    return link;
  };
  cgi.printf("<tr class='c11'%s>\n", stateColumn ? "" : " onmousedown='parent.unhighlight(this, event)'");
  cgi.printf("<td><img src='%s' alt='Folder' title='Open folder containing this library' /></td>\n",
             libImageUrl(cgi, 65).c_str());
  cgi.printf("<td width='%s'><img src='%s' alt='' /> %s</td>\n", stateColumn ? "65%" : "66%",
             libImageUrl(cgi, 92).c_str(), sortLink(SortKey::Title, "TITLE", "Title").c_str());
  // Uses listedCount, which must be set by now. It includes hidden duplicates, so 50 libraries
  // found with 5 of them hidden still disable the box. The replacement text also supplies the
  // blank before onclick.
  cgi.printf("<td style='display:%s'><input type='checkbox' name='controlCheck' id='controlCheck'%s"
             "onclick='parent.selectAllVisible(this.checked)' /></td>\n",
             boxDisplay, listedCount >= 50 ? " disabled='disabled' " : " ");
  if (stateColumn) {
    // resultPage asks for this column only for Publish and Download, so anything but Publish is
    // Download here.
    const bool publish = equalNoCase(cgi.config.libstate, "Publish");
    const std::string hint = escapeAttribute(lookupUiText(publish ? 147 : 148));
    cgi.printf("<td width='20'><img src='%s' alt='%s' title='%s' /></td>\n", libImageUrl(cgi, publish ? 89 : 88).c_str(),
               hint.c_str(), hint.c_str());
  }
  cgi.printf("<td style='display:%s'>%s</td>\n", idDisplay, sortLink(SortKey::Identity, "IDENTITY", "Identity").c_str());
  cgi.printf("<td>%s</td>\n", sortLink(SortKey::Date, "DATE", "Date").c_str());
  cgi.printf("<td style='display:%s'>%s</td>\n</tr>\n", sizeDisplay, sortLink(SortKey::Size, "SIZE", "Size").c_str());
}

// Sorts and gets the buffer before it writes any page text, so a failure leaves no half page
// behind. The entries and the duplicate keys point into reply->systems, which must not change
// until the last row is written.
int MetaSearch::resultPage(UzReplyPtr reply) {
  CgiData& cgi = *cgi_;
  const kvoConfig& config = cgi.config;
  std::unique_ptr<UserPref> pref = newUserPref();
  if (!pref) return 0;
  pref->readCookies(cgi);
  duplicateMode = duplicateModeOf(cgi.cgiVariable("HTTP_COOKIE"));
  // Columns switched off by preference or device are still written and only hidden by style, so
  // the cells of a row stay the same in number.
  const char* idDisplay = pref->flags[UserPref::CID] ? "table-cell" : "none";
  const char* sizeDisplay = pref->flags[UserPref::CSZ] ? "table-cell" : "none";
  const char* boxDisplay = isMobile(cgi.cgiVariable("HTTP_USER_AGENT")) ? "none" : "table-cell";
  const std::string description = headingDescription(cgi);
  sortKey = sortKeyOf(cgi.param("BA"));

  std::vector<const UzSystem*> entries;
  listedCount = 0;
  try {
    for (const UzSystem& entry : reply->systems) {
      // An entry without a file name is neither counted nor listed.
      if (entry.fileName.empty()) continue;
      // Help libraries are not counted but stay in the entries, so entries can be longer than
      // listedCount; the loops below have to skip them.
      if (!isHelpLibrary(entry.fileName)) ++listedCount;
      entries.push_back(&entry);
    }
  } catch (const std::bad_alloc&) {
    setError("%s", lookupMessage(1, "metasearch/1"));
    return 0;
  }
  if (!sort(entries)) {
    setError("%s", lookupMessage(463, "metasearch/8"));
    return -1;
  }
  // 3072 bytes for each counted library plus 15000 for the rest: 10 libraries give 45720. The cast
  // comes before the multiplication so that it is not done in int.
  const size_t size = static_cast<size_t>(listedCount) * 3072 + 15000;
  if (!cgi.allocBuffer(size)) {
    // Here the message is itself the format, so its text has to take one unsigned long; the other
    // messages go through "%s".
    setError(lookupMessage(41, "metasearch/9"), static_cast<unsigned long>(size));
    return -1;
  }
  cgi.flags |= kFlagNoCache;

  writeSearchPageHead(cgi);
  cgi.puts("<meta http-equiv='Pragma' content='no-cache' />\n<meta http-equiv='expires' content='0' />\n");
  cgi.printf("<title>%s - [KIVOwin]</title>\n", escapeHtml(lookupUiText(127)).c_str());
  cgi.puts(embedded::searchstyle_html);
  cgi.puts(embedded::searchresult_js);
  cgi.puts("</head>\n<body onload='pageLoaded()' onmousedown='if(parent.whichElement)parent.whichElement(event)' "
           "oncontextmenu='return parent.showBgMenu ? parent.showBgMenu(event) : true' "
           "onclick='if(parent.hideBgMenu)parent.hideBgMenu()'>\n<form name=\"kivo\" action=\"\" "
           "onsubmit=\"return false;\">\n<table width='100%' cellspacing='0' cellpadding='2' border='0' "
           "id='results'>\n");
  // Goes through printf, hence the doubled per cent signs; the table tag above goes through puts
  // and has a single one.
  cgi.printf("<tr><th colspan='7' align='left' class='head'><table width='100%%' cellspacing='0' cellpadding='0'>"
             "<tr><td class='c8'><b>Search Results</b></td>\n<td class='c7'><b>%d</b> %s found %s</td></tr>"
             "</table></th></tr>\n",
             listedCount, countNoun(listedCount, "library", "libraries"), description.c_str());

  const bool stateColumn = equalNoCase(config.libstate, "Publish") || equalNoCase(config.libstate, "Download");
  if (listedCount > 0) writeColumnHeads(stateColumn, idDisplay, sizeDisplay, boxDisplay);

  // The search terms: a quick search's in every column, else the title's
  // and the identity's in theirs.
  const char* pa = cgi.param("PA");
  // An empty PA counts as no quick search. A filled one overrides PN and PI for the highlighting.
  const bool quick = pa && *pa;
  const std::vector<std::string> quickTerms = quick ? distinctTerms(preparedQuery(pa)) : std::vector<std::string>();
  const char* pn = cgi.param("PN");
  const char* pi = cgi.param("PI");
  const std::vector<std::string> titleTerms = quick ? quickTerms : distinctTerms(preparedQuery(pn ? pn : ""));
  const std::vector<std::string> identityTerms = quick ? quickTerms : distinctTerms(preparedQuery(pi ? pi : ""));

  // Needs a loop of its own: in ascending date order the older copy comes first and would pass for
  // the newest if asked about before the newer one was added. Help libraries are kept out, as one
  // that is never listed could otherwise hide a listed library.
  DuplicateKeys duplicates;
  for (const UzSystem* entry : entries)
    if (!isHelpLibrary(entry->fileName)) duplicates.add(*entry);
  int row = 0;
  for (const UzSystem* entry : entries) {
    if (isHelpLibrary(entry->fileName)) continue;
    std::string title, identity;
    titleAndIdentity(entry->comment, title, identity);
    if (duplicates.isDuplicate(*entry)) {
      // Counted in both modes, so with duplicates shown it is the number of duplicate rows on the
      // page.
      ++hiddenDuplicates;
      if (duplicateMode != kDuplicatesShown) continue;
    }
    // Counts written rows only, which keeps the two row styles alternating across hidden
    // duplicates.
    ++row;
    const bool plus = endsWithPlus(entry->comment);
    const int type = libraryFileType(entry->fileName);
    const bool preliminary = !entry->comment.empty() && !identity.empty() && !isReleased(entry->comment, identity);
    // Must be exactly "TRUE"; any other value, in whatever case, counts as not published.
    const bool extranet = entry->published == "TRUE";
    const std::string date = libraryDateText(entry->time);
    const std::string path = entry->path.empty() ? " " : entry->path;
    // Already quoted and escaped for a script inside an attribute, so it fits event handlers only.
    // Plain attributes such as data-id take entry->idText through escapeAttribute instead.
    const std::string id = scriptId(entry->idText);

    cgi.printf("<tr class='%s' onmousedown='parent.highlight(this, event)' data-id='%s'>\n", row % 2 ? "b1" : "b2",
               escapeAttribute(entry->idText).c_str());
    const std::string folderHint = escapeAttribute("Click to open folder " + path);
    cgi.printf("<td><a href='#' onclick='openFolder(%s); return false;'><img src='%s' alt='%s' title='%s' /></a></td>\n",
               scriptId(path).c_str(), libImageUrl(cgi, 69).c_str(), folderHint.c_str(), folderHint.c_str());
    // Types 2 and 6 get neither a link on the icon nor one on the title.
    const bool linked = type != 2 && type != 6;
    const char* hint = typeHint(type);
    const std::string image = "<img src='" + libImageUrl(cgi, typeImage(type, plus)) + "' alt='" +
                              (hint ? hint : "") + "'" + (hint ? std::string(" title='") + hint + "'" : "") + " />";
    cgi.puts("<td>");
    if (linked)
      cgi.printf("<a href='#' onclick='parent.vL(%s,%d); return false;'>%s</a>", id.c_str(), type, image.c_str());
    else cgi.puts(image);
    // The title opens the library as the icon does, as in the quick search.
    std::string shownTitle = highlightTerms(title, titleTerms);
    if (linked)
      shownTitle = "<a href='#' onclick='parent.vL(" + id + "," + std::to_string(type) + "); return false;'>" +
                   shownTitle + "</a>";
    cgi.printf("&nbsp;&nbsp;%s%s</td>\n", shownTitle.c_str(),
               preliminary ? "<span class='c4'> &nbsp;<font color='#ee4444'>[Preliminary] </font>&nbsp;</span>"
                           : " &nbsp;");
    // The field names carry the type. Without a state column, the id goes to linked rows that have
    // no hint: of types 1 to 6 that is type 3 alone.
    cgi.printf("<td style='display:%s'%s><input type='checkbox' name='cl%d' value='%s' "
               "onclick='return pick(this,%s,%d,%d)' /><input type='hidden' name='isCol%d' value='%d' /></td>\n",
               boxDisplay, !stateColumn && linked && !hint ? " id='as_pfcb'" : "", type,
               escapeAttribute(entry->idText).c_str(), id.c_str(), type, plus ? 1 : 0, type, plus ? 1 : 0);
    // The temporary string lives until printf returns, so its c_str() may be passed here but not
    // kept in a variable.
    if (stateColumn)
      cgi.printf("<td>%s</td>\n",
                 extranet ? ("<img src='" + libImageUrl(cgi, 63) + "' alt='Published' />").c_str() : "");
    cgi.printf("<td style='display:%s'>%s</td>\n", idDisplay, highlightTerms(identity, identityTerms).c_str());
    // Form searches leave the date unmarked, since PF and PT are limits and not terms to be found
    // in the text.
    cgi.printf("<td nowrap='nowrap'>%s</td>\n", quick ? highlightTerms(date, quickTerms).c_str() : date.c_str());
    cgi.printf("<td style='display:%s' nowrap='nowrap'>%s MB &nbsp;", sizeDisplay,
               librarySizeText(entry->size).c_str());
    if (stateColumn) cgi.printf("<input type='hidden' name='rowNo%d' value='%s' />", type, extranet ? "true" : "false");
    cgi.puts("</td>\n</tr>\n");
  }
  // Leaves the inner table, its row and its cell open for the summary to continue after "found".
  // With nothing listed they are not opened at all, so whatever follows has to tell the two cases
  // apart.
  if (listedCount > 0)
    cgi.printf("<tr align=\"left\" onmousedown='parent.unhighlight(this, event)'>\n<td colspan='7'>\n"
               "<hr class='hr' size='0' />\n<table cellspacing=\"0\" cellpadding=\"1\"><tr><td class=\"c10\" "
               "colspan=\"2\"><b> %d </b> %s found",
               listedCount, countNoun(listedCount, "library", "libraries"));
  return listedCount;
}

}  // namespace kivo
