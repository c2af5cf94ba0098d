// The metadata search's form, its query texts and the search with the parts
// of the result page that follow the table (summary, duplicate notice,
// hints, menu). The table itself is in metasearchpage.cpp.
#include "libview/metasearch.h"

#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/libtoolbar.h"
#include "libview/userpref.h"

#include <cstring>
#include <ctime>
#include <new>

namespace kivo {

namespace embedded {
extern const std::string_view searchstyle_html, searchadvhead_js, searchadvproduct_js, searchadvall_js,
    searchadvform_html, searchadvdates_html;
}

namespace {

// The text comes back as stored; each use below escapes it for the place it goes to, be it HTML,
// an attribute or a script string.
const char* ui(int number) { return lookupUiText(number); }

// Why a reply that failed failed, as HTML text.
std::string failureText(const UzReplyPtr& reply, UzSession& session) {
  // The result is already escaped, so it goes into an error text as it is; escaping it again would
  // show the entities to the user.
  return escapeHtml(UzAnswer::why(reply.get(), &session));
}

// Two values mean the whole library: the word "(null)" and a product whose leading number is 1.
// Form, folder list and search all ask here, so they agree on what counts as restricted.
bool restricts(const std::string& prid) { return prid != "(null)" && vez::leadingNumber(prid) != 1; }

// An empty word of the daemon's line: no condition on its field.
std::string wordOrEmpty(const std::string& text) { return text.empty() ? "\"\"" : text; }

// "YYYY", "-MM" and "-DD" of a normalised date, each in bold.
std::string boldDate(const std::string& date) {
  std::string text = "<b>" + date.substr(0, 4) + "</b>";
  if (date.size() > 4) text += "<b>-" + date.substr(4, 2) + "</b>";
  if (date.size() > 6) text += "<b>-" + date.substr(6, 2) + "</b>";
  return text;
}

}  // namespace

// Request data and session are borrowed: reset() drops the pointers without deleting, so both must
// outlive their use here.
MetaSearch::MetaSearch(uint16_t flags_, CgiData* cgi, UzSession* session)
    : flags(flags_), cgi_(cgi), session_(session) {}

MetaSearch::~MetaSearch() { reset(); }

std::unique_ptr<MetaSearch> newMetaSearch(uint16_t flags, CgiData* cgi, UzSession* session) {
  return std::unique_ptr<MetaSearch>(new (std::nothrow) MetaSearch(flags, cgi, session));
}

// Also run by the destructor. Afterwards both pointers are null, and the page methods use them
// without a test, so none may be called until they are set again.
void MetaSearch::reset() {
  flags = 0;
  setError(nullptr);
  cgi_ = nullptr;
  session_ = nullptr;
}

// A missing and an empty PRID both become "(null)". That word is sent to the daemon and written
// into the form's hidden PRID field, so it comes back unchanged with the search request.
std::string MetaSearch::productRestriction() const {
  const char* prid = cgi_->param("PRID");
  return prid && *prid ? prid : "(null)";
}

// ---- Query texts ----

std::string cleanQuery(std::string_view text) {
  // Blanks, control characters and quotes are dropped before operators are compared, so operators
  // with only blanks between them count as neighbours: "a & & b |" becomes "a&b". Of neighbouring
  // operators the first stays, except that "!" is kept after any other, so "a&!b" passes whole. An
  // operator at the start is kept, those at the end are removed, and a text of nothing else
  // becomes empty. Bytes from 128 up are text and pass through.
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 128 && (c <= ' ' || c == 127 || c == '"')) continue;
    if ((c == '&' || c == '|') && !out.empty() && (out.back() == '&' || out.back() == '|' || out.back() == '!'))
      continue;
    out.push_back(ch);
  }
  while (!out.empty() && (out.back() == '&' || out.back() == '|' || out.back() == '!')) out.pop_back();
  return out;
}

// normalizeQuery changes its argument in place, so it works on a copy. The result is both what the
// daemon is asked and what the summary shows, not the text as typed.
std::string preparedQuery(std::string_view text) {
  std::string work(text);
  normalizeQuery(work);
  return cleanQuery(work);
}

// Reads a typed date digit by digit into at most eight digits, year first. "20240305" and
// "2024-03-05" both give "20240305", and "2024" stays a year alone. Characters before the first
// digit are skipped, so a text without digits gives an empty string, which search() treats as no
// condition. Month and day values are not checked against the calendar.
std::string normaliseDate(std::string_view input) {
  enum State { Start, Year, AfterYear, CompactMonth, AfterMonth, CompactDay, Stop };
  char digits[9] = {};
  size_t pos = 0;
  State state = Start;
  auto append = [&](char c) {
    // Digits beyond the eighth are dropped here, which keeps the buffer's ninth byte as the
    // terminator.
    if (pos < 8) digits[pos++] = c;
  };
  // The end of the input counts as a separator.
  for (size_t i = 0; i <= input.size() && state != Stop; ++i) {
    const char c = i < input.size() ? input[i] : '\0';
    const bool digit = isDigit(c);
    switch (state) {
      case Start:
        if (digit) {
          append(c);
          state = Year;
        }
        break;
      case Year:
        if (digit) {
          // A fifth digit without a separator means the month follows directly, as in "202403".
          if (pos == 4) state = CompactMonth;
          append(c);
        } else {
          // Short years are completed once the separator shows that they have ended: "5" becomes
          // 2005, "24" becomes 2024, "70" becomes 1970 and "199" becomes 1990. For two digits the
          // first decides, so 70 to 99 fall in the 1900s and 00 to 69 in the 2000s. The typed
          // digits must be moved to the back before the century is copied over the front.
          if (pos == 1) {
            digits[3] = digits[0];
            std::memcpy(digits, "200", 3);
          } else if (pos == 2) {
            digits[2] = digits[0];
            digits[3] = digits[1];
            std::memcpy(digits, digits[2] > '6' ? "19" : "20", 2);
          } else if (pos == 3) {
            digits[3] = '0';
          }
          pos = 4;
          state = AfterYear;
        }
        break;
      case AfterYear:
      case AfterMonth:
        if (digit) append(c);
        break;
      case CompactMonth:
        if (digit) {
          if (pos == 6) state = CompactDay;
          append(c);
        } else {
          // A single month digit gets a leading zero: "20243" ends as "202403".
          if (pos == 5) {
            digits[5] = digits[4];
            digits[4] = '0';
          }
          pos = 6;
          state = AfterMonth;
        }
        break;
      case CompactDay:
        if (digit) {
          if (pos < 8) append(c);
          else state = Stop;
        } else {
          // The same for a single day digit: "2024035" ends as "20240305".
          if (pos == 7) {
            digits[7] = digits[6];
            digits[6] = '0';
          }
          pos = 8;
          state = Stop;
        }
        break;
      case Stop:
        break;
    }
  }
  return std::string(digits, pos);
}

// Turns "a&b!c" into "a and b and not c" with each word in bold. Words are collected up to the
// next operator and escaped one by one, so the bold tags stay markup while the user's text cannot
// become any.
std::string describeQuery(std::string_view expression) {
  std::string out, word;
  auto flush = [&] {
    if (!word.empty()) out += "<b>" + escapeHtml(word) + "</b>";
    word.clear();
  };
  for (char c : expression) {
    const char* op = c == '&' ? "and" : c == '|' ? "or" : c == '!' ? "and not" : nullptr;
    if (!op) {
      word.push_back(c);
      continue;
    }
    flush();
    if (!out.empty()) out += ' ';
    out += op;
    out += ' ';
  }
  flush();
  return out;
}

// ---- The form ----

void writeSearchPageHead(CgiData& cgi) {
  cgi.puts("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n");
  if (cgi.config.charEncodingSet)
    cgi.printf("<meta http-equiv=\"Content-type\" content=\"text/html; charset=%s\" />\n",
               escapeAttribute(cgi.config.charEncoding).c_str());
}

// Writes two forms: the visible one with the criteria, and queryform, whose hidden fields bear the
// names search() reads. A failure of the folder list returns 0 when part of the page is already in
// the buffer, so the caller must not send it as a finished page.
int MetaSearch::searchForm() {
  CgiData& cgi = *cgi_;
  const kvoConfig& config = cgi.config;
  cgi.freeBuffer();
  const std::string prid = productRestriction();
  const bool restricted = restricts(prid);
  constexpr size_t kFormSize = 30720;
  if (!cgi.allocBuffer(kFormSize)) {
    setError(lookupMessage(41, "metasearch/11"), static_cast<unsigned long>(kFormSize));
    return 0;
  }
  cgi.flags |= kFlagNoCache;
  writeSearchPageHead(cgi);
  // Cut to 80 bytes first and escaped after, so the cut cannot fall inside an entity.
  cgi.printf("<title>%s - [KIVOwin]</title>\n", escapeHtml(std::string_view(ui(135)).substr(0, 80)).c_str());
  cgi.puts(embedded::searchstyle_html);
  cgi.puts(embedded::searchadvhead_js);
  // This text lands inside a script, so it is escaped as a script string and not as HTML.
  const std::string nothing = escapeScriptString(ui(143));
  cgi.puts(fillTemplate(restricted ? embedded::searchadvproduct_js : embedded::searchadvall_js,
                        {{"NOTHING", nothing}}));
  // Ends the script and the head that the pieces above left open; nothing meant for the head can
  // follow.
  cgi.puts("//-->\n</script>\n</head>\n");
  cgi.puts(fillTemplate(embedded::searchadvform_html, {{"HEADING", escapeHtml(ui(135))},
                                                       {"CRITERIA", escapeHtml(ui(136))},
                                                       {"TITLE", escapeHtml(ui(128))}}));

  char today[32] = "";
  std::time_t now = std::time(nullptr);
  // When the local time cannot be had, today stays empty and the page is written without the date.
  std::tm local{};
  if (localtime_r(&now, &local))
    std::snprintf(today, sizeof today, "%04u-%02u-%02u", static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  cgi.puts(fillTemplate(embedded::searchadvdates_html, {{"CLASS", restricted ? "" : " class=\"small\""},
                                                        {"IDENTITY", escapeHtml(ui(129))},
                                                        {"DATE", escapeHtml(ui(130))},
                                                        {"FROM", escapeHtml(ui(137))},
                                                        {"TO", escapeHtml(ui(138))},
                                                        {"TODAY", today}}));
  if (!restricted) {
    // A library folder without top-level folders offers nothing to choose:
    // no list then.
    std::optional<std::string> options = folderOptionText();
    // No value means the daemon's listing failed and the error is set; an empty text is a success
    // that leaves out the list.
    if (!options) return 0;
    if (!options->empty())
      cgi.printf("<tr><td class=\"c2\">%s</td><td>\n<select name='sys' size='5' multiple='multiple'>\n%s"
                 "</select>\n</td></tr>\n",
                 escapeHtml(ui(139)).c_str(), options->c_str());
  }
  cgi.printf("<tr><td></td><td><input type=\"submit\" value=\"%s\" /> <input type=\"reset\" value=\"%s\" />",
             escapeAttribute(ui(140)).c_str(), escapeAttribute(ui(141)).c_str());
  if (config.on(kFlagUseHelp))
    cgi.printf(" <input type=\"button\" value=\"%s\" onclick=\"parent.openHelp('LBadvanced')\" />",
               escapeAttribute(ui(142)).c_str());
  cgi.puts("</td></tr>\n</table>\n</td></tr>\n</table>\n</form>\n");

  cgi.printf("<form method=\"get\" name=\"queryform\" action=\"%s\">\n", escapeAttribute(cgi.fullSelfUrl()).c_str());
  // Written empty here. PRID below carries the restriction on, so the search covers the same
  // product as the form.
  for (const char* name : {"PN", "PI", "PF", "PT", "PS"})
    cgi.printf("<input type=\"hidden\" name=\"%s\" value=\"\" />\n", name);
  cgi.printf("<input type=\"hidden\" name=\"AC\" value=\"SEARCHLIB\" />\n"
             "<input type=\"hidden\" name=\"PRID\" value=\"%s\" />\n",
             escapeAttribute(prid).c_str());
  // The UZ value is passed on only where the configuration allows it on the URL.
  const char* uz = cgi.param("UZ");
  if (uz && *uz && config.on(kFlagAllowUzOnUrl))
    cgi.printf("<input type=\"hidden\" name=\"UZ\" value=\"%s\" />\n", escapeAttribute(uz).c_str());
  return cgi.puts("</form>\n</body>\n</html>\n");
}

// Gives 0 both when the listing fails and when the output does. For a restricted product it writes
// an empty text and never asks the daemon.
int MetaSearch::folderOptions() {
  std::optional<std::string> options = folderOptionText();
  return options && cgi_->puts(*options);
}

std::optional<std::string> MetaSearch::folderOptionText() {
  if (restricts(productRestriction())) return std::string();
  UzAnswer listing(session_->mllist(""), *session_);
  if (!listing) {
    setError(lookupMessage(48, "metasearch/20"), escapeHtml(session_->addressText()).c_str(),
             escapeHtml(listing.why()).c_str());
    return std::nullopt;
  }
  std::string options;
  for (const UzNode& entry : listing->nodes) {
    if (!isFilterFolder(entry)) continue;
    // fieldBetweenBars gets a terminated copy of its own, so the listing's node stays as it was
    // whatever is done to the text.
    std::vector<char> path(entry.pathText.begin(), entry.pathText.end());
    path.push_back('\0');
    options += "<option value='" + escapeAttribute(fieldBetweenBars(path.data())) + "'>&nbsp;" +
               escapeHtml(entry.comment) + "&nbsp;</option>\n";
  }
  return options;
}

// ---- The search ----

int MetaSearch::search() {
  // PA alone decides the kind of search: when it holds text, the title, identity, date and folder
  // fields do not reach the daemon. Errors before the table return 0 with the reason set; once the
  // daemon has accepted the query the result is 1, even when nothing was found.
  CgiData& cgi = *cgi_;
  // The duplicate notice and the select-all box both use this count, so one left from an earlier
  // search would falsify them.
  hiddenDuplicates = 0;
  cgi.freeBuffer();
  const std::string prid = productRestriction();
  const bool restricted = restricts(prid);
  auto value = [&cgi](const char* name) {
    const char* v = cgi.param(name);
    return std::string(v ? v : "");
  };
  const std::string pa = value("PA"), pn = value("PN"), pi = value("PI"), pf = value("PF"), pt = value("PT"),
                    ps = value("PS");
  const bool quickSearch = !pa.empty();
  // The pairs hold references to the strings above, not copies. Lengths are measured on the text
  // as typed, before preparedQuery shortens it, and a text of exactly kMaxSearchText characters is
  // still accepted.
  for (const auto& [text, what] : {std::pair<const std::string&, const char*>{pa, "search"},
                                   {pn, "title"},
                                   {pi, "identity"}})
    if (text.size() > kMaxSearchText) {
      setError("The %s text is too long: at most %zu characters are searched.<br><br>", what, kMaxSearchText);
      return 0;
    }

  std::string quick, title, identity, from, to;
  UzReplyPtr reply;
  if (quickSearch) {
    quick = preparedQuery(pa);
    reply = session_->msrch(quick, prid);
    if (!UzAnswer::accepted(reply.get())) {
      setError(lookupMessage(462, "metasearch/2"), failureText(reply, *session_).c_str());
      return 0;
    }
  } else {
    if (!pn.empty()) title = preparedQuery(pn);
    if (!pi.empty()) identity = preparedQuery(pi);
    if (!pf.empty()) from = normaliseDate(pf);
    if (!pt.empty()) to = normaliseDate(pt);
    // For a restricted product the product itself replaces whatever folders were submitted, so PS
    // cannot widen the search. An empty PS names no folder in either case.
    const std::string folders = ps.empty() ? std::string() : restricted ? prid : ps;
    // A field that cleaning or date reading left empty is sent as a pair of quotes, which keeps
    // the words after it in their places.
    reply = session_->mpsrch(wordOrEmpty(title), wordOrEmpty(identity), wordOrEmpty(from), wordOrEmpty(to), folders,
                             prid);
    if (!UzAnswer::accepted(reply.get())) {
      setError(lookupMessage(462, "metasearch/7"), failureText(reply, *session_).c_str());
      return 0;
    }
  }

  // The reply is moved away here, so nothing below may read it; the parts that follow go by the
  // counts and the duplicate mode. Their order matters, as each continues the table markup that
  // the one before left open.
  const int result = resultPage(std::move(reply));
  writeSummary(quickSearch, quick, title, identity, from, to);
  writeDuplicateNotice();
  if (result == 0) writeHints(prid);
  cgi.puts("</table>\n</form>\n<script type='text/javascript'>\nif (parent.bgMenuList) "
           "document.write(parent.bgMenuList());\n</script>\n");

  // The select-all box: at most 50 libraries can be selected.
  const int visible = duplicateMode == kDuplicatesShown ? listedCount : listedCount - hiddenDuplicates;
  cgi.puts("<script type='text/javascript'>\nif(document && document.getElementById('controlCheck')){\n"
           "var box = document.getElementById('controlCheck');\n");
  // Hidden duplicates do not count towards the limit. With 60 listed and 15 of them hidden, 45 are
  // visible and the box is enabled; with duplicates shown all 60 count and it is disabled. An
  // empty list changes only the box's title.
  if (listedCount > 0 && visible < 51)
    cgi.puts("box.disabled = false;\nbox.title = 'Click to select all listed libraries';\n");
  else if (listedCount == 0)
    cgi.puts("box.title = 'Select all visible libraries';\n");
  else
    cgi.puts("box.disabled = true;\nbox.title = 'Cannot select more than 50 libraries. Refine the search or select "
             "libraries individually.';\n");
  cgi.puts("}\n</script>\n</body>\n</html>\n");
  return 1;
}

void MetaSearch::writeSummary(bool quickSearch, const std::string& quick, const std::string& title, const std::string& identity,
                              const std::string& from, const std::string& to) {
  CgiData& cgi = *cgi_;
  // Used only when nothing was listed, to open the row and the inner table. Otherwise the text
  // goes on in a cell that is already open, and the closing tags at the end serve both cases.
  const char* opening =
      "<tr align=\"left\">\n<td colspan='7'>\n<hr class='hr' size='0' />\n"
      "<table cellspacing=\"0\" cellpadding=\"1\"><tr><td class=\"c10\" colspan=\"2\"><b>&nbsp;No libraries found</b>";
  const bool nothing = listedCount <= 0;
  if (quickSearch) {
    if (nothing) cgi.printf("%s containing \n%s in library %s/%s/%s. </td></tr>", opening, describeQuery(quick).c_str(),
                            "title", "identity", "date");
    else cgi.printf(" matching \n%s in library %s/%s/%s </td></tr>", describeQuery(quick).c_str(), "title",
                    "identity", "date");
  } else {
    if (nothing) cgi.printf("%s matching</td></tr>", opening);
    else cgi.puts(" matching</td></tr>");
    if (!title.empty())
      cgi.printf("<tr><td class=\"c14\">library %s:</td><td class=\"c15\">%s</td></tr>", "title",
                 describeQuery(title).c_str());
    if (!identity.empty())
      cgi.printf("<tr><td class=\"c14\">library %s:</td><td class=\"c15\">%s</td></tr>", "identity",
                 describeQuery(identity).c_str());
    // Both dates share one row, "from date: 2020 to: 2024"; an end date alone gets a row of its
    // own. Without dates there is no row.
    if (!from.empty()) {
      cgi.printf("<tr><td class=\"c14\">from %s:</td><td class=\"c15\">%s", "date", boldDate(from).c_str());
      if (!to.empty()) cgi.printf(" to: %s", boldDate(to).c_str());
      cgi.puts("</td></tr>");
    } else if (!to.empty()) {
      cgi.printf("<tr><td class=\"c14\">to %s:</td><td class=\"c15\">%s</td></tr>", "date", boldDate(to).c_str());
    }
  }
  cgi.puts("\n</table>\n</td></tr>\n");
}

// Both notices are written in either mode. The outer style shows the one that fits the mode, and
// the inner one hides its row when no duplicate was hidden: with 3 hidden, the first reads "3" and
// offers to show them. It closes the result table first and opens a new one at the end, which the
// hints fill with rows and search() closes.
void MetaSearch::writeDuplicateNotice() {
  const bool shown = duplicateMode == kDuplicatesShown;
  const char* rows = hiddenDuplicates > 0 ? "inline" : "none";
  cgi_->printf("</table>\n<div style='display:%s'><table><tr style='display:%s'><td class='c10'><b>%d</b>"
               "&nbsp;%s &nbsp;<a href='javascript:parent.duplicateSummaryAdvShow()' "
               "id='showdup'>Show duplicates &raquo;</a></td></tr></table></div>\n"
               "<div style='display:%s'><table><tr style='display:%s'><td class='c10'>"
               "<a href='javascript:parent.duplicateSummaryAdvHide()' id='hidedup'>Hide duplicates &raquo;</a>"
               "</td></tr></table></div>\n<table>\n",
               shown ? "none" : "inline", rows, hiddenDuplicates,
               countNoun(hiddenDuplicates, "duplicate library was hidden", "duplicate libraries were hidden"),
               shown ? "inline" : "none", rows);
}

// Tells whether the user's preferences may be why libraries are missing from the result. Anything
// that cannot be found out counts as no, so a failure costs only the hint and never the page. The
// folder preference is tested first because it needs no question to the daemon.
bool MetaSearch::limitedView() {
  CgiData& cgi = *cgi_;
  std::unique_ptr<UserPref> pref = newUserPref();
  if (!pref || !pref->readCookies(cgi)) return false;
  if (pref->getFolders()) return true;
  if (!cgi.config.on(kFlagMultipleBlobTypes)) return false;
  UzAnswer types(session_->blobtypes(), *session_);
  if (!types) return false;
  bool offered[16] = {};
  offeredTypes(types->text, offered);
  using F = UserPref;
  // The order is that of the daemon's type numbers, so type 1 is at index 0. If type 3 is offered
  // and the flag LTP is off, the view is limited.
  const F::Flag byType[] = {F::LTA, F::LHL, F::LTP, F::LTD, F::LTS, F::LTG};
  for (int type = 1; type <= 6; ++type)
    if (offered[type] && !pref->flags[byType[type - 1]]) return true;
  return false;
}

void MetaSearch::writeHints(const std::string& prid) {
  CgiData& cgi = *cgi_;
  const kvoConfig& config = cgi.config;
  // The help target is a script string in an event attribute (a javascript:
  // address would decode the product's escapes), and the page it names
  // takes the product as a URL value.
  auto helpLink = [&prid](const char* target) {
    // Three layers, from the inside out: URL value, script string, attribute. The browser removes
    // them from the outside in, so changing their order would let a special character in the
    // product break the call.
    return escapeAttribute("\"" + escapeScriptString(std::string(target) + "&prid=" + encodeUrlComponent(prid)) +
                           "\"");
  };
  if (config.on(kFlagUseHelp)) {
    cgi.printf("<tr>\n<td colspan='7'>\n<br /><b><small class='c2'>&nbsp; %s</small></b>\n</td>\n</tr>\n",
               escapeHtml(ui(157)).c_str());
    cgi.printf("<tr>\n<td colspan='7'>\n<br /><br /><b><small class='c2'>&nbsp; %s <a href='#' "
               "onclick='parent.openHelp(%s); return false;'>%s </a>and <a href='#' "
               "onclick='parent.openHelp(%s); return false;'>%s.</a></small></b>\n</td>\n</tr>\n",
               escapeHtml(ui(144)).c_str(), helpLink("Tips").c_str(), escapeHtml(ui(158)).c_str(),
               helpLink("LBsearching").c_str(), escapeHtml(ui(159)).c_str());
  }
  // This hint does not depend on the help flag. limitedView may send the daemon another query,
  // which happens only here, after a search without result.
  if (limitedView())
    cgi.printf("<tr>\n<td colspan='7'>\n<br /><br /><b><small class='c2'>&nbsp; %s \n<a href='#' "
               "onclick='parent.openHelp(%s); return false;'>user preferences</a> <img src='%s' alt='' "
               "title='User preferences' />.</small></b>\n</td>\n</tr>\n",
               escapeHtml(ui(146)).c_str(), helpLink("LBpreferences").c_str(), libImageUrl(cgi, 72).c_str());
}

}  // namespace kivo
