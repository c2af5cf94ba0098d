/*
 * Puts texts into the forms that HTML, scripts, URLs and printf formats need, and takes values
 * back out of pages, cookies and catalogue entries. The escaping functions build a new string in
 * one pass, and the readers further down finish their results with them: chapterAnchor uses
 * escapeForScript, splitTitle uses escapeAmpersands, and fillHead uses escapePercent.
 * readLibraryReferences joins its fields with bars in the shape that splitPathTitle takes apart.
 * The functions share only constant tables, so no order of calls is needed.
 */
#include "base/util/urltext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the prefix and exactly two upper-case digits, high half first: prefix '%' and '/' (0x2F)
// give "%2F". The byte has to come in unsigned, since a negative char would index outside kHex.
void appendHexEscape(std::string& out, char prefix, unsigned char c) {
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Accepts both cases, although appendHexEscape writes upper case only. The -1 for other characters
// lets the decoder tell a real escape from a stray '%'.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Context escaping helpers ----------------------------------------------

std::string escapeHtml(std::string_view text) {
  // With both kinds of quote replaced, the result fits into element text and into an attribute
  // quoted either way. Escape a text once only: a second pass turns "&lt;" into "&amp;lt;".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escapeScriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      // out += '\\' hands back out itself, so the backslash lands before the 'x' and the digits:
      // '<' becomes \x3C. Written like this, the text cannot form a closing script tag or an HTML
      // entity.
      case '&': appendHexEscape(out += '\\', 'x', u); break;
      default:
        // The remaining control characters take the same \x form, NUL becoming \x00. Bytes of 0x80
        // and above pass unchanged.
        if (u < 0x20 || u == 0x7F) {
          appendHexEscape(out += '\\', 'x', u);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string encodeUrlComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only these characters stay as they are. A blank becomes %20 here, whereas urlEncodeDecode
    // writes '+' for it.
    if (isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      appendHexEscape(out, '%', static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string escapePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Doubling lets the text pass through one round of printf formatting and come out as it was:
    // "50%" becomes "50%%".
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

std::string escapeAmpersands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '&') continue;
    std::string_view rest = text.substr(i + 1);
    // Only a finished "&amp;", in any case, is left alone, so running this twice adds nothing.
    // Other entities are treated as plain text: "&lt;" becomes "&amp;lt;".
    bool entity = rest.size() >= 4 && equalNoCase(rest.substr(0, 3), "amp") && rest[3] == ';';
    if (!entity) out += "amp;";
  }
  return out;
}

// ---- URL encoding -----------------------------------------------------------

std::string urlEncodeDecode(int mode, std::string_view source, size_t limit) {
  // A mode that is none of the three known ones falls through both branches and returns the empty
  // text.
  std::string out;
  if (mode == kUrlEncode || mode == kUrlEncodeValue) {
    // The two encoding modes differ in '&' and '+' alone. kUrlEncode lets both through, so an '&'
    // can go on separating fields; kUrlEncodeValue escapes them, so a '+' within a value is not
    // read back as a blank.
    const char* reserved = mode == kUrlEncode ? "=;/#%?:{}[]\\^~<>\"" : "=;/#%?:{}[]\\^~<>\"&+";
    // The limit is tested before each character and an escape is never split, so the result may
    // run up to two bytes over: with limit 4, "abc/" gives the six bytes "abc%2F".
    for (size_t i = 0; i < source.size() && out.size() < limit; ++i) {
      char c = source[i];
      unsigned char u = static_cast<unsigned char>(c);
      if (c == ' ') {
        out += '+';
      } else if (u >= 0x20 && u <= 0x7F && !std::strchr(reserved, c)) {
        out += c;
      } else {
        appendHexEscape(out, '%', u);
      }
    }
  } else if (mode == kUrlDecode) {
    // Every request's fields come through here: runs with nothing to decode
    // go in whole.
    out.reserve(std::min(source.size(), limit));
    for (size_t i = 0; i < source.size() && out.size() < limit; ++i) {
      size_t plain = i;
      while (plain < source.size() && source[plain] != '+' && source[plain] != '%') ++plain;
      if (plain > i) {
        // The loop condition holds out.size() below the limit here, so the subtraction cannot
        // wrap.
        out.append(source.substr(i, std::min(plain - i, limit - out.size())));
        // Steps back one because the loop's ++i follows; the next round then starts on the '+' or
        // '%' that ended the run.
        i = plain - 1;
        continue;
      }
      char c = source[i];
      if (c == '+') {
        out += ' ';
      } else if (c == '%' && i + 2 < source.size() && hexValue(source[i + 1]) >= 0 &&
                 hexValue(source[i + 2]) >= 0) {
        // "a%2Fb+c" decodes to "a/b c". A '%' without two hexadecimal digits after it, as in "5%"
        // or "%zz", is kept as written by the last branch.
        out += static_cast<char>(hexValue(source[i + 1]) * 16 + hexValue(source[i + 2]));
        i += 2;
      } else {
        out += c;
      }
    }
  }
  return out;
}

// ---- Script texts -------------------------------------------------------------

std::string escapeForScript(std::string_view text) {
  // Unlike escapeScriptString, this one flattens the text to a single line: LF becomes a blank and
  // CR goes. Other control characters, '&' and '>' stay.
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\n': out += ' '; break;
      case '\r': break;
      case '"':
      case '\'':
      case '\\': out += '\\'; out += c; break;
      case '<':
        out += c;
        // "</" becomes "<\/", which a script string reads as the same text but which no longer
        // closes the surrounding script element.
        if (i + 1 < text.size() && text[i + 1] == '/') out += '\\';
        break;
      default: out += c;
    }
  }
  return out;
}

std::string escapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      out += "%27";
    } else {
      out += c;
    }
  }
  return out;
}

bool textBetweenTags(std::string_view text, std::string& out) {
  // Takes what lies between the first '>' and the next '<': "<b>Hi</b>" gives "Hi". When either is
  // absent, out keeps its old content.
  size_t close = text.find('>');
  if (close == std::string_view::npos) return false;
  size_t open = text.find('<', close + 1);
  if (open == std::string_view::npos) return false;
  out.assign(cut(text.substr(close + 1, open - close - 1), 254));
  return true;
}

// ---- Table heads --------------------------------------------------------------

namespace {

// The heads are kept as the formats they are filled from; the title goes in
// as an argument with its '%' doubled, and "%%%%" comes out as "%%".
std::string fillHead(const char* format, std::string_view title, int columns = -1) {
  std::string escaped = escapePercent(title);
  // The 32 spare bytes cover the digits of the column count and the closing NUL.
  size_t size = std::strlen(format) + escaped.size() + 32;
  std::string out(size, '\0');
  // A negative count means that the format has no %d. A format with one must place it before %s,
  // because the arguments go in that order.
  int n = columns < 0 ? std::snprintf(out.data(), size, format, escaped.c_str())
                      : std::snprintf(out.data(), size, format, columns, escaped.c_str());
  // snprintf returns the length it wanted to write, so the value is held to what the buffer can
  // contain. The resize also drops the NUL and the unused tail; a formatting error gives an empty
  // text.
  out.resize(n > 0 ? std::min(static_cast<size_t>(n), size - 1) : 0);
  return out;
}

}  // namespace

std::string tableHeadHtml(std::string_view title) {
  return fillHead(
      "<table width=\"100%%%%\" cellspacing=\"1\" cellpadding=\"1\">\n<tr><th bgcolor=\"#e5e5e5\" "
      "height=\"30\"><font color='#666666'><center><b><small>%s</small></b></center></font></th>\n"
      "</tr></table><br />\n",
      title);
}

std::string searchHeadHtml(std::string_view title, int columns) {
  // columns must be 0 or more here: a negative number would make fillHead choose the call without
  // a column argument, while this format expects one.
  return fillHead(
      "<div id=\"search_head\">\n<div id=\"search_head_table\">\n<table width=\"100%%%%\" "
      "cellspacing=\"1\" cellpadding=\"1\">\n<tr><th class=\"c5\" colspan=\"%d\"><table "
      "width=\"100%%%%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td "
      "style='padding-left:0px;margin-left:0px'><b>%s</b></td>\n",
      title, columns);
}

std::string boxHeadHtml(std::string_view title) {
  return fillHead(
      "<table width=\"100%%%%\" border=\"0\" cellspacing=\"2\" cellpadding=\"0\">\n<tr><th "
      "colspan=\"2\" height=\"30\"><table width=\"100%%%%\" border=\"0\" cellspacing=\"0\" "
      "cellpadding=\"2\"><tr><td class=\"c4\" align=\"center\"><b>%s</b></td></tr></table></th>"
      "</tr>\n",
      title);
}

// ---- Document meta attributes -----------------------------------------------

namespace {
// Indexed by MetaSlot, so the order must follow that type. An empty string marks a slot without a
// name, which is never searched for. No slot may lack an entry, because the loops below read
// through each pointer.
constexpr const char* kMetaNames[kMetaSlotCount] = {
    "APPR",     "",          "CHECKED",   "COMPANY", "",       "CONFIDENTIALITY", "CRIGHT",
    "CTW",      "DATE",      "DOCNAME",   "DOCNO",   "",       "ENGTITLE",        "INFO",
    "LANG",     "PREP",      "REF",       "REV",     "",       "",                "",
    "SUBRESP",  "SUBTITLE",  "USER",      "",        "TITLE",  "SRCDOCTYPE",      "SRCDTD",
    "FILTERPRG", "FILTERART", "FILTERREV", "FILTERTIME", "GENERATOR"};

// A name counts where a quote or '=' comes just before it (name="DOCNO"
// or name=DOCNO); its value is the attribute value after the next '='.
bool metaNameAt(std::string_view doc, size_t at, std::string_view name) {
  // The comparison is case-sensitive. The position must not lie beyond the end of doc, or compare
  // throws.
  if (doc.compare(at, name.size(), name) != 0) return false;
  char before = at > 0 ? doc[at - 1] : '\0';
  return before == '"' || before == '\'' || before == '=';
}

std::string metaValueAt(std::string_view doc, size_t at, std::string_view name) {
  // Stopping at '>' as well keeps the search inside the tag: a tag that ends before any '=' has no
  // value. In name="DOCNO" content="12/3" the first '=' after the name is the one of content,
  // giving 12/3.
  size_t eq = doc.find_first_of("=>", at + name.size());
  if (eq == std::string_view::npos || doc[eq] == '>') return "";
  std::string_view rest = doc.substr(eq + 1);
  size_t end;
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    rest.remove_prefix(1);
    // Looks for the same quote that opened the value, so the other kind may appear inside it. An
    // unquoted value ends at a blank or '>', and one that is never closed runs to the end of the
    // document.
    end = rest.find(doc[eq + 1]);
  } else {
    end = rest.find_first_of("> ");
  }
  if (end == std::string_view::npos) end = rest.size();
  return std::string(cut(rest.substr(0, end), 255));
}

// Lets the page scan dismiss most bytes with one lookup. It must list the same characters that
// metaNameAt accepts before a name; one missing here would hide names from parseMetaAttributes
// while metaAttribute still found them.
constexpr std::array<bool, 256> kMetaNameLead = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '\'', '='}) t[c] = true;
  return t;
}();
}  // namespace

bool parseMetaAttributes(MetaAttributes& slots, std::string_view document) {
  // One pass over the page for all names: the first place each name counts
  // decides its value. A name only counts after a quote or '=', so only
  // those places are looked at.
  std::array<size_t, kMetaSlotCount> found;
  found.fill(std::string_view::npos);
  size_t missing = 0;
  // Counts the named slots, so that the scan can stop as soon as the last of them has been found.
  for (size_t i = 0; i < kMetaSlotCount; ++i) missing += *kMetaNames[i] != '\0';
  const char* const begin = document.data();
  const char* const end = begin + document.size();
  for (const char* p = begin; p < end && missing > 0; ++p) {
    // A lead character at the very end has no name after it, and p[1] below would read past the
    // document.
    if (!kMetaNameLead[static_cast<unsigned char>(*p)] || p + 1 == end) continue;
    const size_t at = static_cast<size_t>(p + 1 - begin);
    for (size_t i = 0; i < kMetaSlotCount; ++i) {
      // Skipping slots already found makes the first place win, and comparing the first letter
      // spares most of the full comparisons.
      if (!*kMetaNames[i] || found[i] != std::string_view::npos || kMetaNames[i][0] != p[1]) continue;
      if (metaNameAt(document, at, kMetaNames[i])) {
        found[i] = at;
        --missing;
      }
    }
  }
  for (size_t i = 0; i < kMetaSlotCount; ++i) {
    slots[i] = found[i] != std::string_view::npos ? metaValueAt(document, found[i], kMetaNames[i]) : "";
    if (slots[i].empty()) slots[i] = "&nbsp;";
  }
  // Judged from the document number and the language only. The "&nbsp;" filler contains neither
  // text, so a page without both attributes gives false.
  return findNoCase(slots[kMetaDocNo].c_str(), "Uja") || findNoCase(slots[kMetaLang].c_str(), "JA");
}

std::string metaAttribute(std::string_view document, MetaSlot slot) {
  const std::string_view name = kMetaNames[slot];
  std::string value;
  if (!name.empty()) {
    // Starts at 1 because a name at position 0 has no quote or '=' before it. As in
    // parseMetaAttributes, the first place that counts decides, even when its value turns out
    // empty.
    for (size_t at = document.find(name, 1); at != std::string_view::npos; at = document.find(name, at + 1)) {
      if (!metaNameAt(document, at, name)) continue;
      value = metaValueAt(document, at, name);
      break;
    }
  }
  return value.empty() ? "&nbsp;" : value;
}

// ---- Cookies and category items ---------------------------------------------

std::optional<std::string> cookieValueFrom(std::string_view cookies, std::string_view name) {
  if (name.empty()) return std::nullopt;
  size_t at = 0;
  // The last pair sets at to size + 1, which ends the loop. An at equal to the size, after a
  // closing ';', is still valid and yields an empty pair.
  while (at <= cookies.size()) {
    size_t end = cookies.find(';', at);
    if (end == std::string_view::npos) end = cookies.size();
    std::string_view pair = cookies.substr(at, end - at);
    while (!pair.empty() && (pair[0] == ' ' || pair[0] == '\t')) pair.remove_prefix(1);
    // The '=' must follow the name directly, so "a" does not match "ab=1". The size test comes
    // first to keep that index inside the pair. The first match wins, and an empty value is
    // returned as "", not as nullopt.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The result is always 1; what was found shows only in the two optionals, which stay untouched
// otherwise. "CAT: news,openSTA:" gives the category "news" and the default "open". Without "STA:"
// only the category is set.
int parseCategoryStatus(std::string_view item, std::optional<std::string>& category,
                        std::optional<std::string>& defaultText) {
  size_t cat = item.find("CAT:");
  if (cat == std::string_view::npos) return 1;
  size_t start = cat + 5;  // behind "CAT:" and its separator character
  size_t comma = item.find(',', cat + 4);
  // A comma directly after "CAT:" lies before start, and the length below would wrap around.
  if (comma == std::string_view::npos || comma < start) return 1;
  category = std::string(item.substr(start, comma - start));
  size_t sta = item.find("STA:", comma + 1);
  if (sta != std::string_view::npos) defaultText = std::string(item.substr(comma + 1, sta - comma - 1));
  return 1;
}

std::optional<std::string> categoryCookieValue(std::string_view cookies, std::string_view item) {
  std::optional<std::string> category, defaultText;
  parseCategoryStatus(item, category, defaultText);
  if (category) {
    // A cookie that is present wins even with an empty value. An empty category name finds no
    // cookie and so leads to the default text.
    if (auto value = cookieValueFrom(cookies, *category)) return value;
  }
  return defaultText;
}

// ---- Chapter anchors ---------------------------------------------------------

namespace {
// Dots and dashes cannot stand in a script identifier, so "1.2-3" becomes "dh1_2_3".
std::string treeIdentifier(std::string_view number) {
  std::string id = "dh";
  for (char c : number) id += (c == '.' || c == '-') ? '_' : c;
  return id;
}

// A '>' outside a tag is kept as text, while a '<' that is never closed drops everything after it.
std::string withoutTags(std::string_view text) {
  std::string out;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>' && inTag) {
      inTag = false;
    } else if (!inTag) {
      out += c;
    }
  }
  return out;
}
}  // namespace

// Returns 1 only when the whole anchor could be read. On 0 the fields of out may already be partly
// filled, as a missing "</a>" is noticed last.
int chapterAnchor(std::string_view tag, ChapterAnchor& out) {
  const std::string_view text = tag;
  size_t close = text.find('>');
  if (close == std::string::npos) return 0;
  size_t name = findNoCase(text, "name=");
  if (name == std::string::npos || name > close) return 0;
  size_t at = name + 5;
  if (at < close && text[at] == '"') ++at;
  // The match of "name=" contains no '>', so at cannot have passed close and the subtraction does
  // not wrap.
  if (close - at < 7 || !equalNoCase(text.substr(at, 7), "CHAPTER")) return 0;
  at += 7;
  size_t end = at;
  while (end < text.size() && end - at < 20 &&
         (isDigit(text[end]) || text[end] == '.' || text[end] == '-')) {
    ++end;
  }
  out.number = std::string(text.substr(at, end - at));

  std::string_view number = out.number;
  // The view points into out.number, which must therefore stay unchanged until parent is set. Only
  // what follows the first dash names the node: "2-3.4" stays the number, while node becomes
  // "dh3_4" and parent "dh3". A number without a further '.' or '-' hangs under "dfT".
  if (size_t dash = number.find('-'); dash != std::string_view::npos) number.remove_prefix(dash + 1);
  out.node = treeIdentifier(number);
  size_t last = number.find_last_of(".-");
  out.parent = last == std::string_view::npos ? "dfT" : treeIdentifier(number.substr(0, last));

  size_t endLink = findNoCase(text, "</a>", close + 1);
  if (endLink == std::string::npos) return 0;
  std::string link = withoutTags(text.substr(close + 1, endLink - close - 1));
  // Cut before escaping, since a cut afterwards could separate a backslash from the character it
  // protects.
  out.title = escapeForScript(cut(link, 256));
  return 1;
}

// ---- Library labels and references -----------------------------------------

int splitTitle(std::string_view label, std::string& title, std::string& id) {
  title.clear();
  id.clear();
  size_t open = label.find('[');
  if (open == std::string_view::npos) return 1;
  // Drops the one character before '[', normally the blank: "Guide [X1]" gives "Guide" and "X1". A
  // label that begins with '[' has no such character, and open - 1 would wrap.
  std::string_view head = label.substr(0, open == 0 ? 0 : open - 1);
  std::string shortTitle(head);
  // 77 characters and three dots make 80 again. Ampersands are escaped only afterwards, so the cut
  // cannot fall inside an "&amp;".
  if (shortTitle.size() > 80) shortTitle = shortTitle.substr(0, 77) + "...";
  title = escapeAmpersands(shortTitle);
  size_t close = label.find(']', open + 1);
  if (close != std::string_view::npos) id = label.substr(open + 1, close - open - 1);
  return 1;
}

int splitPathTitle(std::string_view entry, std::string& identity, std::string& title) {
  size_t bar = entry.find('|');
  size_t last = entry.rfind('|');
  if (bar == std::string_view::npos) {
    identity = entry;
    title = "No Title";
    return 1;
  }
  size_t second = entry.find('|', bar + 1);
  if (second == std::string_view::npos) second = entry.size();
  // An entry such as "AB1|R2|Guide" gives the identity "AB1R2" and the title "Guide". The title is
  // what follows the last bar, so fields between the second and the last bar are ignored.
  identity = std::string(entry.substr(0, bar)) + std::string(entry.substr(bar + 1, second - bar - 1));
  title = cut(entry.substr(last + 1), 255);
  if (title.empty()) title = "No Title";
  return 1;
}

std::vector<std::string> readLibraryReferences(std::string_view text) {
  std::vector<std::string> entries;
  size_t begin = text.find("<library-references>");
  if (begin == std::string_view::npos) return entries;
  size_t end = findNoCase(text, "</library-references>", begin);
  if (end == std::string_view::npos) end = text.size();
  // Starts at 0 and not at begin, so that positions found in text are valid in body too.
  const std::string_view body = text.substr(0, end);

  // The text of one element inside [from, to): opening tag as written,
  // closing tag in any case. Nullopt when it is not closed.
  auto field = [body](size_t from, size_t to, const char* open, const char* close)
      -> std::optional<std::string> {
    size_t start = body.find(open, from);
    if (start == std::string_view::npos || start >= to) return std::nullopt;
    start += std::strlen(open);
    size_t stop = findNoCase(body, close, start);
    // Both ends must lie before the next library, or an element missing here would be filled from
    // the following one.
    if (stop == std::string_view::npos || stop > to) return std::nullopt;
    return std::string(cut(body.substr(start, stop - start), 255));
  };

  size_t at = body.find("<library>", begin);
  while (at != std::string_view::npos && entries.size() < 255) {
    size_t next = body.find("<library>", at + 9);
    size_t to = next == std::string_view::npos ? body.size() : next;
    // A library without a title is left out. A missing number or state only leaves its field
    // empty; the bars stay, so the title remains the third field.
    if (auto title = field(at, to, "<title>", "</title>")) {
      std::string prodNo = field(at, to, "<prod-no>", "</prod-no>").value_or("");
      std::string rstate = field(at, to, "<rstate>", "</rstate>").value_or("");
      entries.push_back(removeBlanks(prodNo, 255) + "|" + removeBlanks(rstate, 255) + "|" + *title);
    }
    at = next;
  }
  return entries;
}

// ---- Page templates ----

std::string fillTemplate(std::string_view page, std::span<const TemplateValue> values) {
  std::string out;
  out.reserve(page.size());
  size_t i = 0;
  while (i < page.size()) {
    size_t at = page.find('@', i);
    if (at == std::string_view::npos) break;
    out.append(page.substr(i, at - i));
    size_t end = page.find('@', at + 1);
    bool replaced = false;
    if (end != std::string_view::npos) {
      std::string_view name = page.substr(at + 1, end - at - 1);
      for (const auto& [n, v] : values) {
        if (n == name) {
          out.append(v);
          // Goes on behind the closing '@' in the page, so an '@' inside an inserted value is
          // never taken for a placeholder.
          i = end + 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += '@';
      i = at + 1;
    }
  }
  if (i < page.size()) out.append(page.substr(i));
  return out;
}

// Joins the pieces with nothing between them: "a\r\nb" is appended as "ab". The value must not be
// a view into out, which may move its storage while growing.
void appendWithoutLineEnds(std::string& out, std::string_view value) {
  // Most values hold none: the runs between line ends go in whole.
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n') continue;
    out.append(value.substr(run, i - run));
    run = i + 1;
  }
  out.append(value.substr(run));
}

std::string stripLineEnds(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  appendWithoutLineEnds(out, value);
  return out;
}

}  // namespace kivo
