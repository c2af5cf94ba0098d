// Language change (action CHNGLANG): the same library and document in
// another language, and the entry of a library from an external link or
// search (EXT), both answered by a page that re-targets the frameset.
#include "base/doc/langprefix.h"
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/web/cgipages.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/pagetext.h"

#include <optional>

namespace kivo::embedded {
extern const std::string_view chnglang_html;
}

namespace kivo {

namespace {

constexpr size_t kSwitchPageSize = 5000;

// Where the frameset switches to and what it carries over; the texts are
// as found, the writer escapes them for the page's script.
struct LanguageSwitch {
  std::string value, number, database;  // the library's listing value, number and file
  std::string title, label;             // the library's title and identity; empty: unknown
  bool secondFront = false;             // the library's front page is kivo2.html
  std::string carried;                  // the parameters for the library's frameset
  std::string documentQuery;            // the document for a library without frameset
  bool plusFix = false;                 // the browser reads '+' in the address as a blank
  bool external = false;                // nothing switched: no stand-by text
};

bool flagGiven(const CgiHandler& cgi, const char* name) {
  const char* v = cgi.state().param(name);
  return v && *v;
}

bool listed(const UzReply* r) { return r && (r->status == 200 || r->status == 577 || r->status == 578); }

// The last entry of a listing that has a name.
const UzNode* lastNamed(const UzReply& r) {
  const UzNode* found = nullptr;
  for (const UzNode& n : r.nodes)
    if (!n.name.empty()) found = &n;
  return found;
}

// The last named entry of a listing that succeeded; null: none.
const UzNode* found(const UzReplyPtr& r) { return UzAnswer::accepted(r.get()) ? lastNamed(*r) : nullptr; }

// The second word of a reply text (the library of a 577 or 578 line).
std::string secondWord(std::string_view text) {
  size_t a = text.find_first_not_of(' ');
  a = a == std::string_view::npos ? a : text.find(' ', a);
  a = a == std::string_view::npos ? a : text.find_first_not_of(' ', a);
  if (a == std::string_view::npos) return {};
  size_t b = text.find(' ', a);
  return std::string(text.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
}

std::string js(std::string_view text) { return escapeScriptString(text); }

// "&NAME=value" for a parameter that is present, the value URL-encoded.
std::string carried(const CgiHandler& cgi, const char* name, const char* as = nullptr) {
  const char* v = cgi.state().param(name);
  if (!v) return {};
  return std::string("&") + (as ? as : name) + "=" + encodeUrlComponent(v);
}

// The library of the same document set in the language: its label with
// the language's prefix; English libraries may carry AE/ or no prefix at
// all (and then no '/' either). The listing, or null with the error set.
UzReplyPtr otherLanguage(UzSession& session, ErrorRecord& errors, const std::string& key, const std::string& language,
                         const std::string& shownLanguage) {
  UzReplyPtr target = session.mllist("[" + prefixName(key, language.c_str()) + "]");
  if (found(target)) return target;
  if (language != "EN") {
    errors.setError(lookupMessage(94, "kivohandler/84"), shownLanguage.c_str());
    return nullptr;
  }
  target = session.mllist("[" + prefixName(key, "AE") + "]");
  if (!found(target)) {
    std::string plain = prefixName(key, nullptr);
    if (!plain.empty() && plain.front() == '/') plain.erase(0, 1);
    target = session.mllist("[" + plain + "]");
  }
  if (found(target)) return target;
  errors.setError(lookupMessage(94, "kivohandler/101"), shownLanguage.c_str());
  return nullptr;
}

// The library to switch to, from the current one's entry; false with the
// error set.
bool targetLibrary(UzSession& session, ErrorRecord& errors, const UzNode& entry, const std::string& language,
                   const std::string& shownLanguage, LanguageSwitch& m) {
  std::optional<std::string> key = bracketKey(entry.comment);
  if (!key || key->empty()) {
    errors.setError(lookupMessage(95, "kivohandler/83"), shownLanguage.c_str());
    return false;
  }
  UzReplyPtr target = otherLanguage(session, errors, *key, language, shownLanguage);
  if (!target) return false;
  const UzNode* library = lastNamed(*target);
  m.value = library->pathText;
  m.number = numberOfValue(m.value);
  m.database = trimmed(library->name);
  splitTitle(library->comment, m.title, m.label);
  m.title = plainAmpersands(m.title);
  m.label = bracketKey(library->comment).value_or(std::string());
  return true;
}

// The document's name in the library switched to, from its name with the
// language letters as a wildcard; false with the error set.
bool counterpart(UzSession& session, ErrorRecord& errors, const std::string& library, const std::string& shownLanguage,
                 std::string& fn) {
  UzReplyPtr members = session.contv(library, fn);
  const UzMember* match = nullptr;
  if (UzAnswer::accepted(members.get()))
    for (const UzMember& m : members->members)
      if (!m.database.empty() && !m.member.empty()) {
        match = &m;
        break;
      }
  if (match) {
    std::string name = match->member;
    upperCase(name);
    size_t position = 0, length = 0;
    if (findLanguageSuffix(name, position, length) != 1) {
      fn = match->member;
      return true;
    }
    const std::string letters = name.substr(position, length);
    const size_t star = fn.find('*');
    fn = replaceLanguage(fn.substr(0, star) + "X" + fn.substr(star + 1), letters.c_str());
    return true;
  }
  if (members && members->status == 577) {
    errors.setError(lookupMessage(7, "kivohandler/105"), escapeHtml(secondWord(members->text)).c_str());
  } else if (members && members->status == 578) {
    errors.setError(lookupMessage(8, "kivohandler/106"), escapeHtml(secondWord(members->text)).c_str());
  } else {
    errors.setError(lookupMessage(93, UzAnswer::accepted(members.get()) ? "kivohandler/86" : "kivohandler/85"),
                    escapeHtml(fn).c_str(), shownLanguage.c_str());
  }
  return false;
}

// What the frameset carries over to the library it switches to, and the
// document itself for a library shown without its own frameset.
void carriedParameters(const CgiHandler& cgi, const std::optional<std::string>& fn, LanguageSwitch& m) {
  for (const char* name : {"ST", "DO", "BA", "OD", "MT", "SP", "LD", "PAT", "PAD", "PAC", "PA", "SL", "MLIDS"})
    m.carried += carried(cgi, name);
  if (m.external) m.carried += carried(cgi, "IX");
  m.carried += carried(cgi, "LLF");
  m.carried += "&NF=" + (fn ? encodeUrlComponent(*fn) : std::string("SEARCH"));
  m.carried += carried(cgi, "STB") + carried(cgi, "CH", "HC") + carried(cgi, "ORPA") + "&SW=1" + carried(cgi, "WK");

  m.documentQuery = fn ? "&FN=" + encodeUrlComponent(*fn) + carried(cgi, "CH") : std::string("&AC=SEARCH");
  for (const char* name : {"ST", "DO", "BA", "OD", "MT", "SP", "LD", "PAT", "PAD", "PAC", "PA", "SL", "MLIDS", "LLF",
                           "STB", "ORPA"})
    m.documentQuery += carried(cgi, name);
}

std::string switchPageHtml(const LanguageSwitch& m) {
  return std::string(pages::doctype()) + std::string(pages::htmlElement()) +
         fillTemplate(embedded::chnglang_html,
                      {{"VALUE", js(m.value)},
                       {"NUMBER", js(m.number)},
                       {"DATABASE", js(m.database)},
                       {"FRONTPAGE", m.secondFront ? "kivo2.html" : "kivo.html"},
                       {"CARRIED", js(m.carried)},
                       {"DOCUMENTQUERY", js(m.documentQuery)},
                       {"PLUSFIX", m.plusFix ? "consturl = consturl.split('+').join('%2B');" : ""},
                       {"TITLE", js(m.title)},
                       {"LABEL", js(m.label)},
                       {"STANDBY", m.external ? "" : "<div align=\"center\"><big>Switching to another language, please "
                                                     "stand by for Results!</big></div>\n"}});
}

}  // namespace

int KivoPageHandler::changeLanguage() {
  LanguageSwitch m;
  m.external = flagGiven(cgi_, "EXT");
  const bool search = flagGiven(cgi_, "SCH");
  const std::string id = paramText(cgi_, "ID");
  const std::string library = !id.empty() ? id : paramText(cgi_, "DB");
  if (library.empty()) {
    setError("%s", lookupMessage(82, "kivohandler/80"));
    return 0;
  }
  std::optional<std::string> fn;
  if (const char* v = cgi_.state().param("FN"); v && *v) fn = v;
  if (!search && !fn) {
    setError("%s", lookupMessage(5, "kivohandler/81"));
    return 0;
  }
  if (fn && !m.external) fn = wildcardLanguage(*fn);

  std::string language = paramText(cgi_, "LU");
  if (language.empty()) {
    setError("%s", lookupMessage(5, "kivohandler/82"));
    return 0;
  }
  upperCase(language);
  if (!cgi_.checkServer()) return 0;
  UzSession& session = *cgi_.session();
  const std::string shownLanguage = escapeHtml(language);

  UzReplyPtr front = session.contv(library, "kivo2.html");
  m.secondFront = listed(front.get()) && !front->members.empty() && !front->members.front().member.empty();
  front.reset();

  UzReplyPtr current = session.mllist(library);
  const UzNode* entry = found(current);
  if (!entry) {
    setLibraryNotAvailable(errors(), cgi_, escapeHtml(library),
                           escapeHtml(session.addressText() + " " + session.errorText()));
    return 0;
  }
  if (!m.external) {
    if (!targetLibrary(session, errors(), *entry, language, shownLanguage, m)) return 0;
  } else {
    // The library's number where the listing tells it: ID and the
    // frameset's pd name libraries by number.
    m.value = entry->pathText;
    m.number = !id.empty() ? id : numberOfValue(m.value);
    if (m.number.empty()) m.number = paramText(cgi_, "DB");
    m.database = trimmed(entry->name);
  }
  current.reset();

  if (!search && !m.external && fn && fn->find('*') != std::string::npos &&
      !counterpart(session, errors(), m.number, shownLanguage, *fn))
    return 0;
  carriedParameters(cgi_, fn, m);
  m.plusFix = cgi_.state().request().browser().isOldMozilla();
  if (!freshDocBuffer(cgi_, errors(), kSwitchPageSize, 81, "kivohandler/66")) return 0;
  return cgi_.docWriter().append(switchPageHtml(m));
}

}  // namespace kivo
