// Printing node lists back as markup, and the HTML tag filter that turns a
// loosely nested HTML list into properly closed markup.
#include <cstring>
#include <string>
#include <string_view>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

// Turns a linked list of scanned nodes back into markup on a FILE. writeNodeList drives a whole
// list: it asks the tag filter about a tag name first, then hands the node to printNode, which
// tracks bracket depth and the kind of the current tag in a WriteState. writeNode and writeTagRest
// serve callers that carry only the depth between calls. htmlTagFilter uses the stack held by the
// scanner and closesOpenElement to decide which end tags must come first. characterData stands
// apart: it escapes plain text and leaves existing references alone.
std::string characterData(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '#') ++j;
      const size_t start = j;
      while (j < s.size() && j - start < 32 && isAsciiAlnum(s[j])) ++j;
      // Only the "&" is written here; later rounds copy the name. A reference needs 1 to 32
      // letters or digits and then ";", so "&#65;" stays as it is while "R&D" becomes "R&amp;D".
      out += (j > start && j < s.size() && s[j] == ';') ? "&" : "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

void SgmlScanner::writeValue(SgmlListNode* node, std::FILE* file) {
  const char* text = node->text ? node->text : "";
  char quote = 0;
  if (node->flags & QUOTED) quote = (node->flags & SINGLEQUOTED) ? '\'' : '"';
  else if (node->kind == ATTRVALUE) quote = std::strchr(text, '"') ? '\'' : '"';
  if (quote) std::fputc(quote, file);
  std::fputs(text, file);
  if (quote) std::fputc(quote, file);
}

void SgmlScanner::printNode(SgmlListNode* n, std::FILE* file, WriteState& state) {
  // A deeper node opens a bracket before it; the node that ends a level
  // closes it after its own text (the text before "]" is inside).
  if (n->depth > state.depth) std::fputs(" [", file);
  switch (n->kind) {
    case FREETEXT:
      if (n->text) std::fputs(n->text, file);
      break;
    case TAGNAME:
      std::fputc('<', file);
      if (n->text) std::fputs(n->text, file);
      state.commentStart = n->text && std::strcmp(n->text, "!--") == 0;
      state.pi = n->text && n->text[0] == '?';
      state.slash = n->flags & SLASHEND;
      break;
    case ATTRNAME:
      // Changes the node's own text, so the list keeps the lower-case name after printing.
      if (tagFilter_ == htmlTagFilter) lowerCase(n->text);
      std::fputc(' ', file);
      if (n->text) std::fputs(n->text, file);
      break;
    case ATTRVALUE:
      std::fputc('=', file);
      writeValue(n, file);
      break;
    case COMMENT:
      // After a "!--" tag name the opening dashes are already out; a comment inside another
      // declaration has to write its own.
      if (!state.commentStart) std::fputs("--", file);
      if (n->text) std::fputs(n->text, file);
      std::fputs("--", file);
      break;
    case DECLNAME:
    case DECLTYPENAME:
    case DECLIDNAME:
      if ((n->text && *n->text) || (n->flags & QUOTED)) std::fputc(' ', file);
      writeValue(n, file);
      break;
    default:
      break;
  }
  for (uint8_t d = n->depth; d < state.depth; ++d) std::fputc(']', file);
  state.depth = n->depth;
  if (n->flags & TAGEND) {
    if (state.slash || (n->flags & SLASHEND)) std::fputs(" /", file);
    else if (state.pi) std::fputc('?', file);
    std::fputc('>', file);
    // The depth is kept, since a bracketed subset spans several tags.
    state.commentStart = state.slash = state.pi = false;
  }
}

int SgmlScanner::writeNodeList(SgmlNodeList* list, std::FILE* file) {
  WriteState state;
  for (SgmlListNode* n = list->first; n; n = n->next) {
    if (n->kind == TAGNAME && (n->flags & EMPTYEND)) continue;
    // The filter runs before the tag is printed, so the end tags it writes land in front, and a
    // SLASHEND it sets is still seen by printNode.
    if (n->kind == TAGNAME && tagFilter_ && !tagFilter_(n, *this, file)) {
      // The whole tag is left out, its ">" too.
      while (n->next && !(n->flags & TAGEND)) n = n->next;
      continue;
    }
    printNode(n, file, state);
  }
  std::fflush(file);
  return 1;
}

// A tag name's slash, "?" and comment marks are forgotten between calls, which is why writeTagRest
// derives them again from the tag.
void SgmlScanner::writeNode(SgmlListNode* node, std::FILE* file, uint8_t* depth) {
  WriteState state;
  state.depth = *depth;
  printNode(node, file, state);
  *depth = state.depth;
}

void SgmlScanner::writeTagRest(SgmlListNode* tag, std::FILE* file, uint8_t* depth) {
  WriteState state;
  state.depth = *depth;
  state.commentStart = tag->text && std::strcmp(tag->text, "!--") == 0;
  state.pi = tag->text && tag->text[0] == '?';
  state.slash = tag->flags & SLASHEND;
  if (tag->flags & TAGEND) {
    if (state.slash) std::fputs(" /", file);
    else if (state.pi) std::fputc('?', file);
    std::fputc('>', file);
    return;
  }
  for (SgmlListNode* n = tag->next; n; n = n->next) {
    // A TAGEND deeper than the tag belongs to a declaration inside its brackets: with a DOCTYPE at
    // depth 0, the ">" of an ENTITY at depth 1 does not stop the loop.
    const bool end = (n->flags & TAGEND) && n->depth <= tag->depth;
    printNode(n, file, state);
    if (end) break;
  }
  *depth = state.depth;
}

namespace {

// The comparison is case-sensitive, so names must arrive in lower case; htmlTagFilter lowers the
// tag before asking.
bool inSet(std::string_view name, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (s == name) return true;
  return false;
}

bool isPhrase(std::string_view t) {
  return inSet(t, {"abbr", "acronym", "cite", "code", "dfn", "em", "kbd", "q", "samp", "strong", "sub", "sup", "var"});
}
bool isFontStyle(std::string_view t) {
  return inSet(t, {"b", "basefont", "big", "font", "i", "s", "small", "strike", "tt", "u"});
}
bool isSpecial(std::string_view t) {
  return inSet(t, {"applet", "bdo", "br", "iframe", "img", "map", "object", "span"});
}
bool isFormControl(std::string_view t) { return inSet(t, {"button", "input", "label", "select", "textarea"}); }
bool isInline(std::string_view t) {
  return t == "a" || isPhrase(t) || isFontStyle(t) || isSpecial(t) || isFormControl(t);
}
bool isHeading(std::string_view t) { return t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6'; }
bool isList(std::string_view t) { return t.size() == 2 && t[1] == 'l' && (t[0] == 'd' || t[0] == 'o' || t[0] == 'u'); }
bool isBlockText(std::string_view t) {
  return inSet(t, {"address", "blockquote", "center", "hr", "noframes", "pre"});
}
bool isBlock(std::string_view t) {
  return inSet(t, {"div", "fieldset", "isindex", "p", "table"}) || isHeading(t) || isList(t) || isBlockText(t);
}
bool isMisc(std::string_view t) { return inSet(t, {"del", "ins", "noscript", "script"}); }
// Table parts, "li", "dt" and "dd" belong to none of these groups, which is what lets a new "li"
// end an open "li".
bool isFlow(std::string_view t) { return isBlock(t) || t == "form" || isInline(t) || isMisc(t); }
bool isPreContent(std::string_view t) {
  return inSet(t, {"a", "b", "br", "bdo", "i", "map", "s", "span", "tt", "u"}) || isPhrase(t) || isFormControl(t);
}
bool isEmptyElement(std::string_view t) {
  return inSet(t, {"area", "base", "br", "col", "hr", "img", "input", "link", "meta", "param"});
}

}  // namespace

// Tells whether the coming tag ends the open element. An end tag gives 1 for an element of another
// name and 0 for its own, so a caller walking down the stack stops at the match. For a start tag
// the open element's permitted content decides; an element without a rule here, such as "ul", is
// not ended by a start tag.
int closesOpenElement(const char* open, const char* tag) {
  if (!open || !tag) return 0;
  std::string_view o(open), t(tag);
  if (t.starts_with('/')) return t.substr(1) != o ? 1 : 0;
  if (o == "p" || o == "caption" || o == "dt") return !isInline(t) && !isMisc(t);
  if (o == "pre") return !isPreContent(t);
  if (o == "dd" || o == "li" || o == "td" || o == "th") return !isFlow(t);
  if (o == "dl") return t != "dt" && t != "dd";
  if (o == "tr") return t != "td" && t != "th";
  if (o == "table") {
    if (t.starts_with('c')) return !inSet(t, {"caption", "col", "colgroup"});
    if (t.starts_with('t')) return !inSet(t, {"thead", "tfoot", "tbody", "tr"});
    return 0;
  }
  return 0;
}

// With table, tr and td open, a new "tr" writes "</td></tr>", stops at table and is then stacked
// itself. A result of 1 lets the caller print the tag, 0 drops it.
int htmlTagFilter(SgmlListNode* node, SgmlScanner& scanner, std::FILE* file) {
  char* tag = node->text;
  if (!tag || tag[0] == '!' || tag[0] == '-' || tag[0] == '?') return 1;
  lowerCase(tag);
  auto& stack = scanner.filterStack();
  // Collected first and written only once the match is known, so a dropped end tag leaves output
  // and stack untouched.
  std::string pending;
  size_t open = stack.size();
  while (open > 0 && closesOpenElement(stack[open - 1], tag)) {
    pending += "</";
    pending += stack[open - 1];
    pending += '>';
    --open;
  }
  // An end tag that matches no open element is left out; the open elements
  // stay open.
  if (open == 0 && !stack.empty() && tag[0] == '/') return 0;
  std::fputs(pending.c_str(), file);
  stack.resize(open);
  if (tag[0] == '/') {
    if (!stack.empty()) stack.pop_back();
    return 1;
  }
  // printNode turns the flag into " /", giving "<br />", and the element is not stacked.
  if (isEmptyElement(tag)) node->flags |= SLASHEND;
  // A start tag written "<x .../>" closes itself.
  bool closed = node->flags & SLASHEND;
  // The slash may sit on the tag's last node instead of its name, so the scan runs to TAGEND.
  for (SgmlListNode* p = node; !closed && p && p->kind != ENDOFINPUT; p = p->next) {
    if (p->flags & TAGEND) {
      closed = p->flags & SLASHEND;
      break;
    }
  }
  if (!closed) stack.push_back(tag);
  return 1;
}

}  // namespace kivo::sgml
