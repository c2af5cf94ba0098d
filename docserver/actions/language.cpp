// Language change (action CHNGLANG): the same library and document in
// another language, and the entry of a library from an external link or
// search (EXT), both answered by a page that re-targets the frameset.
#include "base/doc/langprefix.h"
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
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

bool flagGiven(const CgiHandler& cgi, const char* name) {
  const char* v = cgi.param(name);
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
  const char* v = cgi.param(name);
  if (!v) return {};
  return std::string("&") + (as ? as : name) + "=" + encodeUrlComponent(v);
}

}  // namespace

int KivoPageHandler::changeLanguage() {
  const bool external = flagGiven(cgi_, "EXT");
  const bool search = flagGiven(cgi_, "SCH");
  const std::string id = paramText(cgi_, "ID");
  const std::string library = !id.empty() ? id : paramText(cgi_, "DB");
  if (library.empty()) {
    setError("%s", lookupMessage(82, "kivohandler/80"));
    return 0;
  }
  std::optional<std::string> fn;
  if (const char* v = cgi_.param("FN"); v && *v) fn = v;
  if (!search && !fn) {
    setError("%s", lookupMessage(5, "kivohandler/81"));
    return 0;
  }
  if (fn && !external) fn = wildcardLanguage(*fn);

  std::string language = paramText(cgi_, "LU");
  if (language.empty()) {
    setError("%s", lookupMessage(5, "kivohandler/82"));
    return 0;
  }
  upperCase(language);
  if (!cgi_.checkServer()) return 0;
  UzSession* session = cgi_.session();
  const std::string shownLanguage = escapeHtml(language);

  UzReplyPtr front = session->contv(library, "kivo2.html");
  const bool secondFront = listed(front.get()) && !front->members.empty() && !front->members.front().member.empty();
  front.reset();

  UzReplyPtr current = session->mllist(library);
  const UzNode* entry = current && current->status == 200 ? lastNamed(*current) : nullptr;
  if (!entry) {
    setLibraryNotAvailable(*this, cgi_, escapeHtml(library),
                           escapeHtml(session->addressText() + " " + session->errorText()));
    return 0;
  }

  std::string value = entry->pathText, number, database, title, label;
  UzReplyPtr target;
  if (!external) {
    std::optional<std::string> key = bracketKey(entry->comment);
    if (!key || key->empty()) {
      setError(lookupMessage(95, "kivohandler/83"), shownLanguage.c_str());
      return 0;
    }
    target = session->mllist("[" + prefixName(*key, language.c_str()) + "]");
    if (!target || target->status != 200 || !lastNamed(*target)) {
      if (language != "EN") {
        setError(lookupMessage(94, "kivohandler/84"), shownLanguage.c_str());
        return 0;
      }
      // English libraries may carry AE/ or no prefix at all; the label
      // without prefix also goes without the prefix's '/'.
      target = session->mllist("[" + prefixName(*key, "AE") + "]");
      if (!target || target->status != 200 || !lastNamed(*target)) {
        std::string plain = prefixName(*key, nullptr);
        if (!plain.empty() && plain.front() == '/') plain.erase(0, 1);
        target = session->mllist("[" + plain + "]");
      }
      if (!target || target->status != 200 || !lastNamed(*target)) {
        setError(lookupMessage(94, "kivohandler/101"), shownLanguage.c_str());
        return 0;
      }
    }
    const UzNode* found = lastNamed(*target);
    value = found->pathText;
    number = numberOfValue(value);
    database = trimmed(found->name);
    splitTitle(found->comment, title, label);
    title = plainAmpersands(title);
    label = bracketKey(found->comment).value_or(std::string());
  } else {
    // The library's number where the listing tells it: ID and the
    // frameset's pd name libraries by number.
    number = !id.empty() ? id : numberOfValue(value);
    if (number.empty()) number = paramText(cgi_, "DB");
    database = trimmed(entry->name);
  }
  current.reset();

  if (!search && !external && fn && fn->find('*') != std::string::npos) {
    UzReplyPtr members = session->contv(number, *fn);
    const UzMember* match = nullptr;
    if (members && members->status == 200)
      for (const UzMember& m : members->members)
        if (!m.database.empty() && !m.member.empty()) {
          match = &m;
          break;
        }
    if (match) {
      std::string name = match->member;
      upperCase(name);
      size_t position = 0, length = 0;
      if (findLanguageSuffix(name, position, length) == 1) {
        std::string letters = name.substr(position, length);
        size_t star = fn->find('*');
        fn = fn->substr(0, star) + "X" + fn->substr(star + 1);
        fn = replaceLanguage(*fn, letters.c_str());
      } else {
        fn = match->member;
      }
    } else if (members && members->status == 577) {
      setError(lookupMessage(7, "kivohandler/105"), escapeHtml(secondWord(members->text)).c_str());
      return 0;
    } else if (members && members->status == 578) {
      setError(lookupMessage(8, "kivohandler/106"), escapeHtml(secondWord(members->text)).c_str());
      return 0;
    } else {
      setError(lookupMessage(93, members && members->status == 200 ? "kivohandler/86" : "kivohandler/85"),
               escapeHtml(*fn).c_str(), shownLanguage.c_str());
      return 0;
    }
  }

  // What the frameset carries over to the library it switches to.
  std::string params;
  for (const char* name : {"ST", "DO", "BA", "OD", "MT", "SP", "LD", "PAT", "PAD", "PAC", "PA", "SL", "MLIDS"})
    params += carried(cgi_, name);
  if (external) params += carried(cgi_, "IX");
  params += carried(cgi_, "LLF");
  params += "&NF=" + (fn ? encodeUrlComponent(*fn) : std::string("SEARCH"));
  params += carried(cgi_, "STB") + carried(cgi_, "CH", "HC") + carried(cgi_, "ORPA") + "&SW=1" + carried(cgi_, "WK");

  // The document itself for a library shown without its own frameset.
  std::string documentQuery;
  if (fn) documentQuery = "&FN=" + encodeUrlComponent(*fn) + carried(cgi_, "CH");
  else documentQuery = "&AC=SEARCH";
  for (const char* name : {"ST", "DO", "BA", "OD", "MT", "SP", "LD", "PAT", "PAD", "PAC", "PA", "SL", "MLIDS", "LLF",
                           "STB", "ORPA"})
    documentQuery += carried(cgi_, name);

  if (!freshDocBuffer(cgi_, *this, kSwitchPageSize, 81, "kivohandler/66")) return 0;
  const bool plusFix = cgi_.request().browser().kind >= 1 && cgi_.request().browser().kind <= 4;
  return writeDoc(
      cgi_, std::string(pages::doctype()) + std::string(pages::htmlElement()) +
                fillTemplate(embedded::chnglang_html,
                         {{"VALUE", js(value)},
                          {"NUMBER", js(number)},
                          {"DATABASE", js(database)},
                          {"FRONTPAGE", secondFront ? "kivo2.html" : "kivo.html"},
                          {"CARRIED", js(params)},
                          {"DOCUMENTQUERY", js(documentQuery)},
                          {"PLUSFIX", plusFix ? "consturl = consturl.split('+').join('%2B');" : ""},
                          {"TITLE", js(title)},
                          {"LABEL", js(label)},
                          {"STANDBY", external ? "" : "<div align=\"center\"><big>Switching to another language, please "
                                                      "stand by for Results!</big></div>\n"}}));
}

}  // namespace kivo
