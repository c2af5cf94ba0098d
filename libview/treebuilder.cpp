/*
 * Builds the library main page, a frameset whose head carries the script calls that declare the
 * library tree. mainPage gets a listing from the session, looks for the help library, and writes
 * the page into the request's buffer; writeTree turns the listing into cN and cL calls. The tree
 * functions call each other over one shared cursor, so entries are taken in listing order, and
 * they share the counters that number nodes and items. The buffer has to be allocated before text
 * is written, and a failure leaves its message through setError and returns 0.
 */
#include "libview/treebuilder.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/viewtitle.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/userpref.h"

#include <cstring>
#include <new>
#include <string_view>

namespace kivo {

namespace embedded {
extern const std::string_view mainhead_html, mainclose_js, cookiecheck_html;
}

namespace {

// The number between the first two bars of an identifier text.
std::string entryId(const UzNode& entry) {
  // Works on a copy with a closing zero byte, so the listing's own text is not touched:
  // KVO|7|root.kvo| gives 7.
  std::vector<char> text(entry.pathText.begin(), entry.pathText.end());
  text.push_back('\0');
  return fieldBetweenBars(text.data());
}

// An id in a place written without quotes: a number as it is, anything
// else as a quoted string, so that it stays one value of the call.
std::string bareId(const std::string& id) { return allDigits(id) ? id : "\"" + escapeScriptString(id) + "\""; }

bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equalNoCase(text.substr(text.size() - end.size()), end);
}

// A request value that keeps to its limit, else the default.
std::string limitedParam(const CgiData& cgi, const char* name, size_t limit, const char* fallback) {
  const char* value = cgi.param(name);
  if (!value || !*value || std::strlen(value) > limit) return fallback;
  return value;
}

std::string encodedValue(std::string_view value) { return urlEncodeDecode(kUrlEncodeValue, value); }

// Cut to the limit, never inside a %XX escape.
std::string cutQuery(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  text.resize(limit);
  size_t percent = text.rfind('%');
  // An escape takes three characters, so the last percent sign needs two more behind it. Cut to
  // ab%2, the sign is at 2 and 2 + 3 exceeds 4, which leaves ab; in a%22 it is at 1 and 1 + 3 just
  // fits, so the text stays.
  if (percent != std::string::npos && percent + 3 > text.size()) text.resize(percent);
  return text;
}

}  // namespace

// Both pointers are borrowed: reset clears them without freeing anything, so the request and the
// session must outlive the builder's work. writeTree needs only the request; mainPage needs both.
TreeBuilder::TreeBuilder(uint16_t flags_, CgiData* cgi, UzSession* session)
    : flags(flags_), cgi_(cgi), session_(session) {}

TreeBuilder::~TreeBuilder() {
  itemNumber_ = 0;
  folderItemNumber_ = 0;
  reset();
}

std::unique_ptr<TreeBuilder> newTreeBuilder(uint16_t flags, CgiData* cgi, UzSession* session) {
  // With nothrow, a lack of memory gives an empty pointer instead of an exception, so a caller has
  // to test the result.
  return std::unique_ptr<TreeBuilder>(new (std::nothrow) TreeBuilder(flags, cgi, session));
}

void TreeBuilder::reset() {
  flags = 0;
  setError(nullptr);
  cgi_ = nullptr;
  session_ = nullptr;
}

// ---- pieces of the data lines ----

std::string librarySizeText(long bytes) {
  // Anything under a tenth of a megabyte, zero included, shows as 0.1. Below ten there is one
  // decimal, from ten on none. The test is on the unrounded value: 10485759 bytes gives 10.0 and
  // 10485760 gives 10.
  double megabytes = static_cast<double>(bytes) / 1024 / 1024;
  if (megabytes < 0.1) return "0.1";
  char text[64];
  std::snprintf(text, sizeof text, megabytes < 10 ? "%1.1f" : "%.0f", megabytes);
  return text;
}

std::string libraryDateText(int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  return text;
}

std::string mainPageTitle(const std::string& comment, const std::string& portText) {
  return "<title>" + escapeHtml(libraryViewTitle(comment, "localhost" + portText)) + "</title>\n";
}

std::string cookieDomain(const std::string& httpdHost) {
  std::string host = !httpdHost.empty() && httpdHost[0] == '/' ? httpdHost.substr(1) : httpdHost;
  return host.find('.') != std::string::npos ? host : std::string();
}

// Writes the declarations for the whole listing. cursor_ and end_ point into the caller's vector,
// which must not change during the call. Node numbers start again at 0 here, while item numbers
// run on for the life of the builder.
void TreeBuilder::writeTree(const std::vector<UzNode>& listing, bool productView) {
  nodeCounter_ = 0;
  if (listing.empty()) return;
  cursor_ = listing.data();
  end_ = listing.data() + listing.size();
  if (productView) {
    writeFlatTree(*cursor_);
    return;
  }
  // A listing without a root folder (a daemon without a multilevel
  // structure) gets a root of its own: no library's comment is its label.
  if (cursor_->isDatabase || cursor_->level != 0) {
    // Node 0 is taken by the root made here, so the first real folder becomes h1. A parent number
    // of 0 is what the other functions write as fT.
    ++nodeCounter_;
    cgi_->puts("fT=cN(\"Libraries\",0,0);\n");
    while (cursor_ < end_) {
      // A library needs its own step of the cursor; writeTreeNodes has already moved it past the
      // folder and what belongs to it. Either way the loop gets on by at least one entry.
      if (cursor_->isDatabase) writeLibraryLeaf(*cursor_++, 0);
      else writeTreeNodes(*cursor_, 0);
    }
    return;
  }
  // The parent -1 marks the root. A second folder of level 0 is not deeper than the root, so the
  // walk ends there.
  writeTreeNodes(*cursor_, -1);
}

void TreeBuilder::writeTreeNodes(const UzNode& entry, int parent) {
  // Taken before the children are walked, so numbers follow the listing's order. The help folder
  // takes one too, though it writes no line, which leaves a gap: h2 may be followed by h4.
  const int number = nodeCounter_++;
  std::string text = escapeAmpersands(entry.comment);
  if (!text.empty() && text.back() == '.') text.pop_back();
  text = escapeScriptString(text);
  const std::string id = entryId(entry);
  // The children of the help folder, which is not declared, go to the root.
  int childParent = number;
  if (parent < 0) {
    cgi_->printf("fT=cN(\"%s\",0,0);\n", text.c_str());
  } else if (parent == 0) {
    // Under the root: its variable is fT, whatever the level says.
    if (equalNoCase(entry.comment, "kivo_help.ahx")) {
      childParent = 0;
    } else {
      cgi_->printf("h%d=aN(fT,cN(\"%s\",%s,%d));\n", number, text.c_str(), bareId(id).c_str(), entry.level);
      // Folders and libraries draw on the same count. The folder's number is kept, because the
      // library lines after it name it.
      folderItemNumber_ = ++itemNumber_;
    }
  } else {
    cgi_->printf("h%d=aN(h%d,cN(\"%s\",\"%s\",%d));\n", number, parent, text.c_str(), escapeScriptString(id).c_str(),
                 entry.level);
    folderItemNumber_ = ++itemNumber_;
  }
  writeChildren(entry.level, childParent);
}

// Walks on from the entry after a folder: its libraries and its deeper
// folders. A folder that is not deeper ends the folder, and so does a
// library of a higher level (an ancestor's): libraries that follow the
// subfolders at a folder's own level stay that folder's.
void TreeBuilder::writeChildren(int level, int parent) {
  ++cursor_;
  while (cursor_ < end_) {
    if (cursor_->isDatabase) {
      // The cursor stays on this entry, so the caller's loop looks at it again and gives it to the
      // right folder. After a subfolder of level 2, a library of level 1 ends that subfolder here
      // and is then written under the folder of level 1.
      if (cursor_->level < level) break;
      writeLibraryLeaf(*cursor_++, parent);
    } else if (cursor_->level > level) {
      writeTreeNodes(*cursor_, parent);
    } else {
      break;
    }
  }
}

// The product view's top folder. Unlike writeTreeNodes it keeps the label's full stop and takes no
// item number, so the first library is item 1 under folder item 0. Its node number is 0, and its
// children therefore hang on fT even when it is declared as h0.
void TreeBuilder::writeFlatTree(const UzNode& entry) {
  const int number = nodeCounter_++;
  const std::string text = escapeScriptString(escapeAmpersands(entry.comment));
  const std::string id = entryId(entry);
  if (entry.level == 0) cgi_->printf("fT=cN(\"%s\",0,0);\n", text.c_str());
  else
    cgi_->printf("h%d=aNN(fT,cN(\"%s\",\"%s\",%d),1);\n", number, text.c_str(), escapeScriptString(id).c_str(),
                 entry.level);
  writeChildren(entry.level, number);
}

void TreeBuilder::writeLibraryLeaf(const UzNode& entry, int parent) {
  if (endsWithNoCase(entry.name, ".ahx")) return;
  const std::string parentName = parent == 0 ? "fT" : "h" + std::to_string(parent);
  std::string title, identity;
  // A comment without an identity is all title, cut the same way.
  splitTitle(entry.comment.find('[') == std::string::npos ? entry.comment + " []" : entry.comment, title, identity);
  int type = libraryFileType(entry.name);
  // An identity that does not count as released moves the type up by 10, so a plain type 4 is
  // written as 14. A library without an identity keeps its plain type.
  if (!entry.comment.empty() && !identity.empty() && !isReleased(entry.comment, identity)) type += 10;
  // The last two values are the item number of the folder declared last, which after a subfolder
  // need not be the parent, and this library's own. The count itself goes up only after the line
  // is written.
  cgi_->printf("aN(%s,cL(\"%s\",%s,%d,\"%s\",\"%s\",\"%s\",%d,%d,%d,%d));\n", parentName.c_str(),
               escapeScriptString(title).c_str(), bareId(entryId(entry)).c_str(), type,
               escapeScriptString(identity).c_str(), libraryDateText(entry.time).c_str(),
               librarySizeText(entry.size).c_str(), entry.published == "TRUE" ? 1 : 0,
               endsWithPlus(entry.comment) ? 1 : 0, folderItemNumber_, itemNumber_ + 1);
  ++itemNumber_;
}

// ---- the main page ----

int TreeBuilder::cookieCheckPage(const char* name, const char* value) {
  // mainPage calls this with half a page in the buffer; that text is dropped and the check page
  // takes its place.
  cgi_->freeBuffer();
  if (!cgi_->allocBuffer(16384)) {
    setError("%s", lookupMessage(1, "treebuilder/5"));
    return 0;
  }
  const bool path = std::strcmp(name, "PP") == 0;
  const std::string query = std::string(path ? "pp" : name) + "=" + encodedValue(value);
  const std::string action = cgi_->fullSelfUrl() + "?" + query;
  // A form sent with GET puts its own fields in place of the action's query, so the hidden field
  // has to carry the name and value again. The address is percent-encoded first and
  // attribute-escaped as a whole.
  return cgi_->puts(fillTemplate(embedded::cookiecheck_html, {{"ACTION", escapeAttribute(action)},
                                                              {"NAME", name},
                                                              {"VALUE", escapeAttribute(value)}}));
}

int TreeBuilder::mainPage() {
  CgiData& cgi = *cgi_;
  const kvoConfig& config = cgi.config;
  cgi.freeBuffer();
  cgi.flags |= kFlagNoCache;

  const char* uz = cgi.param("UZ");
  const char* action = cgi.param("AC");
  const char* productName = cgi.param("PR") ? "PR" : cgi.param("SF") ? "SF" : nullptr;
  const char* product = productName ? cgi.param(productName) : nullptr;
  const char* path = cgi.param("PP");
  const char* countForCookie = cgi.param("COUNTFORCOOKIE");
  const std::string sortKey = limitedParam(cgi, "BA", 11, "title");
  const std::string sortOrder = limitedParam(cgi, "OD", 7, "0");
  const bool uzOnUrl = uz && *uz && config.on(kFlagAllowUzOnUrl);
  const std::string uzQuery = uzOnUrl ? "&amp;UZ=" + escapeAttribute(encodedValue(uz)) : std::string();

  UzReplyPtr listing;
  if (product || path) {
    std::string value = product ? product : path;
    if (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.pop_back();
    listing = session_->mlslist(value, product ? "name" : "path");
    if (!UzAnswer::accepted(listing.get())) {
      if (product) setError(lookupMessage(49, "treebuilder/1"), escapeHtml(value).c_str());
      else setError(lookupMessage(50, "treebuilder/1"), escapeHtml(value).c_str());
      return 0;
    }
  } else {
    // The help library is looked for in the same listing: asked once.
    session_->rememberListings = true;
    listing = session_->mllist("");
    if (!UzAnswer::accepted(listing.get())) {
      setError(lookupMessage(48, "treebuilder/1"), escapeHtml(session_->addressText()).c_str(),
               escapeHtml(UzAnswer::why(listing.get(), session_)).c_str());
      return 0;
    }
  }
  const size_t count = listing->nodes.size();

  // The help library, from the whole listing (a whole tree has it already).
  UzReplyPtr whole = session_->mllist("");
  int helpCount = 0;
  std::string helpId;
  // A refusal here is no error: the page goes out with a help count of 0. In a product view this
  // is a second command to the daemon. With several matches the last name is kept.
  if (UzAnswer::accepted(whole.get()))
    for (const UzNode& entry : whole->nodes)
      if (entry.name.find("kivo_help.ahx") != std::string::npos) {
        ++helpCount;
        helpId = entry.name;
      }
  whole.reset();

  // An estimate of 150 characters for each entry plus 5000 for the rest of the page: 100 entries
  // ask for 20000.
  const size_t size = count * 150 + 5000;
  if (!cgi.allocBuffer(size)) {
    setError(lookupMessage(41, "treebuilder/2"), static_cast<unsigned long>(size));
    return 0;
  }
  cgi.puts("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n");
  if (config.charEncodingSet)
    cgi.printf("<meta http-equiv=\"Content-type\" content=\"text/html; charset=%s\" />\n",
               escapeAttribute(config.charEncoding).c_str());
  cgi.puts(embedded::mainhead_html);
  cgi.puts(mainPageTitle(serverComment, config.portText));

  const std::string self = cgi.fullSelfUrl();
  const std::string release = escapeAttribute(encodedValue(config.systemRelease));
  const char* scriptRef = "<script type=\"text/javascript\" language=\"JavaScript\" src=\"%s\"></script>\n";
  cgi.printf(scriptRef, escapeAttribute(self).append("?VR=").append(release).append("&amp;AC=MAINFUNC").append(uzQuery).c_str());
  cgi.printf(scriptRef, escapeAttribute(self).append("?VR=").append(release).append("&amp;AC=SEARCHJS").append(uzQuery).c_str());
  cgi.printf(scriptRef, escapeAttribute(self).append("?VR=").append(release).append("&amp;AC=JSBGMENU").c_str());
  cgi.puts("<script type=\"text/javascript\" language=\"JavaScript\">\n");

  const std::string domain = escapeScriptString(cookieDomain(cgi.selfHost));
  if (!product && !path) {
    cgi.printf("setCookieForProduct(\"PRODUCT\",\"%s\", \"1\");\n", domain.c_str());
    cgi.printf("kivopreference(\"%s\");\n", domain.c_str());
    writeTree(listing->nodes, false);
    cgi.puts("var proid = 0;\n");
  } else {
    writeTree(listing->nodes, true);
    const std::string first = count ? escapeScriptString(entryId(listing->nodes.front())) : std::string();
    const char* blank = domain.empty() ? " " : "";
    const bool subfolder = productName && std::strcmp(productName, "SF") == 0;
    const char* set = subfolder ? "SUBFOLDER" : "PRODUCT";
    const char* other = subfolder ? "PRODUCT" : "SUBFOLDER";
    cgi.printf("setCookieForProduct(\"%s\",\"%s\", \"%s\"%s);\n", set, domain.c_str(), first.c_str(), blank);
    cgi.printf("removeCookieForProduct(\"%s\",\"%s\", getCookieForProduct(\"%s\"));\n", other, domain.c_str(), other);
    const char* cookies = cgi.cgiVariable("HTTP_COOKIE");
    // A request without cookies gives a null pointer, from which a string_view must not be made.
    const std::string_view jar = cookies ? cookies : "";
    // Either cookie shows that the browser keeps them. With neither, a request without
    // COUNTFORCOOKIE gets the check page in place of this one; if it comes back with 0, or with
    // text that atoi reads as 0, the page ends in an error, and another number lets it go on.
    if (!cookieValueFrom(jar, "PRODUCT") && !cookieValueFrom(jar, "SUBFOLDER")) {
      if (!countForCookie) return cookieCheckPage(product ? productName : "PP", product ? product : path);
      if (std::atoi(countForCookie) == 0) {
        if (product) setError(lookupMessage(42, "treebuilder/4"), escapeHtml(product).c_str());
        else setError(lookupMessage(43, "treebuilder/4"), escapeHtml(path).c_str());
        return 0;
      }
    }
    cgi.puts("var proid = 1;\n");
  }

  cgi.puts("var disablemul = 0;\nvar prfid = 0;\n");
  std::unique_ptr<UserPref> pref = newUserPref();
  // The defaults written just above stay in force when both a product and a path are given or the
  // cookies cannot be read; otherwise these lines come later in the script and replace them.
  if (!(product && path) && pref && pref->readCookies(cgi)) {
    using F = UserPref;
    cgi.printf("idSet = %d;\nszSet = %d;\n", pref->flags[F::CID], pref->flags[F::CSZ]);
    cgi.puts(pref->flags[F::LTA] == 1 ? "disablemul = 0;\n" : "disablemul = 1;\n");
    // prfid turns 1 when one of these four types is off or a folder list is set. LTP is left out
    // of the test, so that flag alone does not change it.
    const bool allTypes = pref->flags[F::LTA] && pref->flags[F::LTD] && pref->flags[F::LTS] && pref->flags[F::LTG];
    cgi.puts(allTypes && !pref->getFolders() ? "prfid = 0;\n" : "prfid = 1;\n");
  }
  cgi.puts(fillTemplate(embedded::mainclose_js, {{"HELPCOUNT", std::to_string(helpCount)},
                                                 {"HELPID", escapeScriptString(helpId)}}));
  cgi.puts("</script>\n</head>\n");

  cgi.printf("<frameset rows=\"%d,*\" framespacing=\"0\" border=\"3\">\n", cgi.browser().viewKind == BrowserInfo::kMozilla4 ? 41 : 32);
  cgi.printf("<frame src=\"%s?AC=TOOLBAR&amp;VR=%s\" name=\"lib_tbar\" scrolling=\"no\" frameborder=\"0\" "
             "marginheight=\"1\" marginwidth=\"5\" noresize=\"noresize\" />\n",
             escapeAttribute(self).c_str(), release.c_str());
  if (action && equalNoCase(action, "SEARCHEXT")) {
    const char* pattern = cgi.param("PA");
    std::string query;
    std::string frameAction;
    if (pattern && *pattern) {
      frameAction = "NEWSEARCH";
      query = "PA=" + encodedValue(pattern);
    } else {
      frameAction = "SEARCHLIB";
      const char* names[] = {"PF", "PT", "PN", "PI", "PS"};
      for (const char* name : names) {
        if (!query.empty()) query += "&";
        query += std::string(name) + "=";
        if (const char* value = cgi.param(name)) query += encodedValue(value);
      }
    }
    // Cut before the attribute escaping, which makes the text longer: a cut after it could fall
    // inside an entity such as &amp;.
    query = cutQuery(query, 1023);
    cgi.printf("<frame src=\"%s?AC=%s&amp;%s&amp;BA=%s&amp;OD=%s%s\" name=\"lib_main\" marginheight=\"0\" "
               "marginwidth=\"0\" />\n",
               escapeAttribute(self).c_str(), frameAction.c_str(), escapeAttribute(query).c_str(),
               escapeAttribute(encodedValue(sortKey)).c_str(), escapeAttribute(encodedValue(sortOrder)).c_str(),
               uzQuery.c_str());
  } else {
    // The entry page is for a caller without stored preferences, in the whole view, and only when
    // the configuration turns it on. pref is tested first, since newUserPref may have given
    // nothing.
    const bool entryPage = !product && !path && config.on(kFlagUseEntryPage) && pref && !pref->hasCookies(cgi);
    cgi.printf("<frame src=\"%s?AC=%s%s&amp;VR=%s\" name=\"lib_main\" marginheight=\"0\" marginwidth=\"0\" />\n",
               escapeAttribute(self).c_str(), entryPage ? "HELPINTRO" : "LOADTREE", uzQuery.c_str(),
               release.c_str());
  }
  return cgi.puts("</frameset>\n</html>\n");
}

}  // namespace kivo
