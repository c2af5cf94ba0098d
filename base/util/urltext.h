// The texts between request data and pages: URL encoding and decoding, the
// escaping helpers for each context of a page, the fixed table heads, the
// meta attributes of a document, cookies, category items, chapter anchors,
// library labels, the member "library-references.xml", and the filling of
// page templates.
//
// Every value from a request, a cookie, an archive or the daemon that goes
// into a page passes one of the context helpers below; pages call these and
// never escape on their own.
#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// ---- Context escaping helpers ----------------------------------------------

// HTML text and attribute values (quoted with " or '): & < > " ' as entities.
std::string escapeHtml(std::string_view text);
inline std::string escapeAttribute(std::string_view text) { return escapeHtml(text); }

// The inside of a JavaScript string literal in either quote, safe inside a
// <script> element and inside an event attribute: quotes, backslash, control
// characters, '<', '>' and '&' become backslash escapes.
std::string escapeScriptString(std::string_view text);

// One URL component (a query value or a path segment): every byte but ASCII
// letters, digits and "-_.~" as '%' and two upper-case hex digits.
std::string encodeUrlComponent(std::string_view text);

// Data placed into a text that is later used as a printf format: every '%'
// doubled, so that it prints as itself.
std::string escapePercent(std::string_view text);

// Every '&' that does not begin "&amp;" (the letters in any case) as "&amp;".
std::string escapeAmpersands(std::string_view text);

// ---- URL encoding -----------------------------------------------------------

inline constexpr int kUrlEncode = 0;         // query text: keeps '&' and '+'
inline constexpr int kUrlEncodeValue = 1;    // also encodes '&' and '+'
inline constexpr int kUrlDecode = 2;
inline constexpr size_t kNoLimit = static_cast<size_t>(-1);

// Modes 0 and 1 encode: a blank becomes '+', bytes 0x20-0x7F outside the
// reserved set "=;/#%?:{}[]\\^~<>\"" (mode 1 adds "&+") stay, any other byte
// becomes '%' and two upper-case hex digits. Encoding stops once the output
// holds limit bytes; an escape begun below the limit is written whole.
// Mode 2 decodes at most limit bytes: '+' is a blank, '%' and two hex digits
// (either case) the byte; a '%' without two hex digits behind it stays as it
// is. Any other mode gives "".
std::string urlEncodeDecode(int mode, std::string_view source, size_t limit = kNoLimit);
inline std::string urlDecode(std::string_view text) { return urlEncodeDecode(kUrlDecode, text); }

// ---- Script texts -------------------------------------------------------------

// Link texts of the table-of-contents script (inside "..." or '...'): a
// newline becomes a blank, CR goes, '"', '\'' and '\\' get a backslash, and
// "</" becomes "<\/" so that the text cannot close the script element.
std::string escapeForScript(std::string_view text);

// The current page's URL before it goes into apostrophe-quoted page text:
// each apostrophe as "%27", its percent-encoding.
std::string escapeQuotes(std::string_view text);

// The characters between the first '>' of the text and the first '<' after
// it, at most 254 (for the rest of a "<title" tag). False, out untouched,
// when the text lacks either.
bool textBetweenTags(std::string_view text, std::string& out);

// ---- Table heads --------------------------------------------------------------
// Each result is a printf format without conversions: the width reads
// "100%%" and a '%' of the title is doubled, so printing it as a format
// shows the title as it is. The title is HTML text: escape data first.

std::string tableHeadHtml(std::string_view title);
std::string boxHeadHtml(std::string_view title);
// Leaves its table, row and cell elements open for the caller to close.
std::string searchHeadHtml(std::string_view title, int columns);

// ---- Document meta attributes -----------------------------------------------

inline constexpr size_t kMetaSlotCount = 33;
using MetaAttributes = std::array<std::string, kMetaSlotCount>;
// Slot positions callers read by name.
enum MetaSlot : size_t {
  kMetaAppr = 0, kMetaChecked = 2, kMetaCompany = 3, kMetaConfidentiality = 5,
  kMetaCright = 6, kMetaCtw = 7, kMetaDate = 8, kMetaDocName = 9, kMetaDocNo = 10,
  kMetaEngTitle = 12, kMetaInfo = 13, kMetaLang = 14, kMetaPrep = 15, kMetaRef = 16,
  kMetaRev = 17, kMetaSubResp = 21, kMetaSubTitle = 22, kMetaUser = 23, kMetaTitle = 25,
  kMetaSrcDocType = 26, kMetaSrcDtd = 27, kMetaFilterPrg = 28, kMetaFilterArt = 29,
  kMetaFilterRev = 30, kMetaFilterTime = 31, kMetaGenerator = 32,
};

// Reads the values of the named meta attributes of a page (a name counts
// after '"', '\'' or '='; the value follows the next '=' before any '>', at
// most 255 characters); empty and unnamed slots hold "&nbsp;". True when the
// document is Japanese (DOCNO holds "Uja" or LANG "JA", regardless of case).
bool parseMetaAttributes(MetaAttributes& slots, std::string_view document);
// The value of one of them, as parseMetaAttributes would read it ("&nbsp;"
// when empty); a look for one name is much cheaper than for all.
std::string metaAttribute(std::string_view document, MetaSlot slot);

// ---- Cookies and category items ---------------------------------------------

// The value of the cookie with exactly this name in a Cookie header text
// ("a=1; b=2"); nullopt when there is none. A page server reads the
// cookies of its request value, never a process-wide copy.
std::optional<std::string> cookieValueFrom(std::string_view cookies, std::string_view name);

// A category item "CAT:" <separator> name "," default "STA:" state. The
// category is the name, the default text what stands between the comma and
// "STA:"; each stays unset when the item lacks its parts. Returns 1.
int parseCategoryStatus(std::string_view item, std::optional<std::string>& category,
                        std::optional<std::string>& defaultText);

// The category's cookie among the cookies when it is set, else the item's
// default text.
std::optional<std::string> categoryCookieValue(std::string_view cookies, std::string_view item);

// ---- Chapter anchors ---------------------------------------------------------

struct ChapterAnchor {
  std::string title;   // link text without tags, escaped for a script string
  std::string number;  // "3.2", at most 20 characters
  std::string node;    // tree node identifier, "dh3_2"
  std::string parent;  // its parent, "dh3", or the tree root "dfT"
};

// Reads an anchor "<a name=CHAPTER3.2>text</a>": 1 when read; 0 when it is
// no chapter anchor, or when "</a>" is missing (number and identifiers are
// then already set).
int chapterAnchor(std::string_view tag, ChapterAnchor& out);

// ---- Library labels and references -----------------------------------------

// A label "title [id]": the title before the '[' without the blank in front
// of it, longer than 80 characters cut to 77 and "...", '&' escaped; the id
// between '[' and the next ']'. Both empty without '['. Returns 1.
int splitTitle(std::string_view label, std::string& title, std::string& id);

// A reference entry "prodno|rstate|title": the identity is prodno and
// rstate run together, the title what follows the last '|' (at most 255
// characters, "No Title" when empty). Returns 1.
int splitPathTitle(std::string_view entry, std::string& identity, std::string& title);

// The "<library>" elements of "<library-references>" as reference entries,
// product number and revision state without white space; at most 255.
std::vector<std::string> readLibraryReferences(std::string_view text);

// ---- Page templates ----

// Replaces each "@NAME@" of the template by its value, inserted as it is (the
// caller escapes it for its place); unknown places stay. One pass: a value is
// never searched for places again.
using TemplateValue = std::pair<std::string_view, std::string_view>;
std::string fillTemplate(std::string_view page, std::span<const TemplateValue> values);
inline std::string fillTemplate(std::string_view page, std::initializer_list<TemplateValue> values) {
  return fillTemplate(page, std::span<const TemplateValue>(values.begin(), values.size()));
}

// A header value without CR and LF, so that it stays one header line.
std::string stripLineEnds(std::string_view value);
// The same appended to `out`, without a text of its own.
void appendWithoutLineEnds(std::string& out, std::string_view value);

}  // namespace kivo
