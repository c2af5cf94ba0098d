/*
 * Turns the pages of a library into six search indexes and five metadata texts that run line by
 * line in parallel. A page is scanned with plain string searches, not parsed into a tree, and what
 * is found is gathered in an HtmlDocument, which addMember spreads over the index writers and line
 * buffers in one pass. Document numbers and metadata lines follow the order in which members are
 * fed. PDF titles are held back until indexWriters, so feeding must be over before the writers are
 * taken.
 */
#include "tools/vxix/libraryindex.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "daemon/core/helpers.h"
#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"

namespace kivo::tools {

namespace {

using daemon::VxixWriter;

constexpr int kHtmlType = 4;  // file type HTML of the document entries
constexpr int kPdfType = 12;

// The value after the member comment's "TITLE:" token (quoted when it
// holds blanks); none without one.
std::optional<std::string> commentTitle(std::string_view comment) {
  // nextToken works through a pointer to writable characters, so the scan runs on a copy; the
  // title is returned as a string of its own.
  std::string copy(comment);
  char* cursor = copy.data();
  while (char* token = nextToken(&cursor)) {
    // The token must match exactly, in this case. The first one decides: if nothing follows it,
    // there is no title, and later tokens are not looked at.
    if (std::strcmp(token, "TITLE:") != 0) continue;
    char* value = nextToken(&cursor);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  return std::nullopt;
}

// The size check must come first: with a text shorter than the ending, the subtraction would wrap
// around and substr would throw.
bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equalNoCase(text.substr(text.size() - end.size()), end);
}

// Runs of blanks become one.
std::string collapse(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = isBlank(c);
    // Blanks at the start are dropped because out is still empty, later ones because a blank was
    // just written. At most one is left at the end for the pop below: "  a \t b " becomes "a b".
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value of attribute name inside one tag's text, "" when absent.
std::string attribute(std::string_view tag, std::string_view name) {
  // The '=' must follow the name directly, and the first match in the tag counts.
  size_t at = findNoCase(tag, std::string(name) + "=");
  if (at == std::string_view::npos) return "";
  size_t v = at + name.size() + 1;
  // A quoted value ends at the same kind of quote, so the other kind may stand inside it. Without
  // a closing quote it runs to the end of the tag.
  if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
    size_t end = tag.find(tag[v], v + 1);
    return std::string(tag.substr(v + 1, end == std::string_view::npos ? std::string_view::npos : end - v - 1));
  }
  size_t end = tag.find_first_of(" \t\r\n>", v);
  return std::string(tag.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
}

// The text between the '>' of the element opened at `from` and the next
// closing tag `close`.
std::string_view elementInner(std::string_view html, size_t from, std::string_view close) {
  // The result is a view into html and lives no longer than it. Without a '>' it is empty; without
  // the closing tag it runs to the end of html. Callers pass `close` without its '>', so "</title
  // >" is found too.
  size_t gt = html.find('>', from);
  if (gt == std::string_view::npos) return {};
  size_t end = findNoCase(html, close, gt + 1);
  return html.substr(gt + 1, end == std::string_view::npos ? std::string_view::npos : end - gt - 1);
}

// On entry i stands on the '&'. Both ways out move it forward by at least one, which htmlText
// needs for its loop to end.
void decodeEntity(std::string_view html, size_t& i, std::string& out) {
  size_t semi = html.find(';', i);
  // A name has at most nine characters; with the ';' farther off or absent, the '&' is ordinary
  // text, and what follows it is read normally.
  if (semi == std::string_view::npos || semi - i > 10) {
    out += '&';
    ++i;
    return;
  }
  std::string name(html.substr(i + 1, semi - i - 1));
  long code = -1;
  if (name == "lt") code = '<';
  else if (name == "gt") code = '>';
  else if (name == "amp") code = '&';
  else if (name == "quot") code = '"';
  else if (name == "apos") code = '\'';
  else if (name == "nbsp") code = ' ';
  else if (name.size() > 1 && name[0] == '#')
    code = (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, nullptr, 16)
                                              : std::strtol(name.c_str() + 1, nullptr, 10);
  // The numeric forms &#160; and &#xA0; become a plain blank, like &nbsp; above.
  if (code == 0xA0) code = ' ';
  // Unknown names still hold -1 and become a blank, as do codes outside one byte: &#233; gives the
  // byte 0xE9, &#8211; a blank.
  out += code > 0 && code < 256 ? static_cast<char>(code) : ' ';
  i = semi + 1;
}

}  // namespace

std::string htmlText(std::string_view html) {
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      size_t gt = html.find('>', i);
      // A '<' that is never closed ends the text; the rest is dropped.
      if (gt == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, gt - i - 1);
      i = gt + 1;
      for (std::string_view skipped : {"script", "style"}) {
        if (tag.size() >= skipped.size() && equalNoCase(tag.substr(0, skipped.size()), skipped)) {
          // Continues at the closing tag, which the next round reads as an ordinary tag, since
          // "/script" does not start with "script". Without one, the rest of the page is skipped.
          size_t end = findNoCase(html, "</" + std::string(skipped), i);
          i = end == std::string_view::npos ? html.size() : end;
        }
      }
      // The blank keeps words apart that only a tag separates: "a<br>b" gives "a b".
      out += ' ';
    } else if (c == '&') {
      decodeEntity(html, i, out);
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

HtmlDocument readHtmlDocument(std::string_view html) {
  HtmlDocument doc;
  size_t title = findNoCase(html, "<title");
  if (title != std::string_view::npos) doc.title = collapse(htmlText(elementInner(html, title, "</title")));

  // A tag without '>' reaches to the end of the page, as substr cuts the oversized length. With
  // several DOCNO tags the last one wins, while a single mention of euc-jp is enough to set euc.
  for (size_t at = findNoCase(html, "<meta"); at != std::string_view::npos; at = findNoCase(html, "<meta", at + 1)) {
    std::string_view tag = html.substr(at, html.find('>', at) - at);
    std::string name = attribute(tag, "name"), content = attribute(tag, "content");
    if (equalNoCase(name, "DOCNO")) doc.docno = content;
    if (findNoCase(content, "euc-jp") != std::string_view::npos) doc.euc = true;
  }

  for (size_t at = html.find("name=\"KW:"); at != std::string_view::npos; at = html.find("name=\"KW:", at + 1)) {
    // 9 is the length of the searched text name="KW: so start is the first character of the word:
    // name="KW:power_supply" gives "power supply".
    size_t start = at + 9, end = html.find('"', start);
    // With no quote left in the page, no later anchor can be closed either, so the search ends.
    if (end == std::string_view::npos) break;
    std::string word(html.substr(start, end - start));
    for (char& ch : word)
      if (ch == '_') ch = ' ';
    if (!word.empty()) doc.catchwords.push_back(word);
  }

  // Chapter numbers and titles: a CHAPNUMBER span followed by a CHAPTITLE span.
  for (size_t at = html.find("class=\"CHAPNUMBER\""); at != std::string_view::npos;
       at = html.find("class=\"CHAPNUMBER\"", at + 1)) {
    std::string number = collapse(htmlText(elementInner(html, at, "</span")));
    size_t titleAt = html.find("class=\"CHAPTITLE\"", at);
    size_t nextNumber = html.find("class=\"CHAPNUMBER\"", at + 1);
    // A title beyond the next number belongs to that next chapter, so this number is left out. For
    // the last chapter nextNumber is npos, the largest value, and the comparison lets its title
    // through.
    if (titleAt == std::string_view::npos || titleAt > nextNumber) continue;
    // The title span holds an anchor: its text runs to the span's end.
    std::string_view inner = elementInner(html, titleAt, "</span");
    std::string heading = collapse(htmlText(inner));
    if (!number.empty() && !heading.empty()) doc.topics.emplace_back(number, heading);
  }

  size_t body = html.find("<!--@BODY-->");
  size_t bodyEnd = html.find("<!--@/BODY-->");
  // Both markers are needed, in this order; otherwise the text starts at the body tag, or takes in
  // the whole page if there is none.
  if (body != std::string_view::npos && bodyEnd != std::string_view::npos && bodyEnd > body) {
    doc.text = htmlText(html.substr(body, bodyEnd - body));
  } else {
    size_t b = findNoCase(html, "<body");
    doc.text = htmlText(b == std::string_view::npos ? html : html.substr(b));
  }
  return doc;
}

bool isFolderPage(std::string_view member) {
  // Eight is the shortest possible name: "h_", one digit and ".html". The digits are what remains
  // without these seven characters, "12" for "h_12.html". The prefix must be lower case, the
  // ending need not be.
  if (member.size() < 8 || member.substr(0, 2) != "h_" || !endsWithNoCase(member, ".html")) return false;
  std::string_view digits = member.substr(2, member.size() - 7);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

LibraryIndexBuilder::LibraryIndexBuilder()
    : fulltext_(daemon::kVxixFulltext, 3),
      title_(daemon::kVxixNoCase, 2),
      ctw_(daemon::kVxixGeneral, 2),
      docno_(daemon::kVxixRuns, 2),
      topictitle_(daemon::kVxixTopic, 2),
      folder_(daemon::kVxixNoCase, 2) {}

namespace {

// A metadata line holds no line end: every member has the same line count.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// "1_1543-KVO11001Uen.A.html" -> type '|' number '|' revision:
// "1|1/1543-KVO11001Uen|A".
std::string docnoLine(std::string_view member) {
  const bool htm = endsWithNoCase(member, ".htm");
  std::string_view base = member.substr(0, member.rfind('.'));
  size_t dot = base.rfind('.');
  // Without a second dot, dot is npos and the whole base is the number, with an empty revision:
  // "abc.htm" gives "4|abc|".
  std::string number(base.substr(0, dot));
  std::string revision = dot == std::string_view::npos ? std::string() : std::string(base.substr(dot + 1));
  for (char& c : number)
    if (c == '_') c = '/';
  return std::string(htm ? "4" : "1") + "|" + number + "|" + revision;
}

}  // namespace

// A folder page or document adds exactly one line to each of the five metadata buffers, even an
// empty one. All returns for other members come before the first line is added; a change must keep
// this, or the texts fall out of step.
void LibraryIndexBuilder::addMember(std::string_view name, std::string_view data, std::string_view comment) {
  if (endsWithNoCase(name, ".pdf")) {
    // A PDF is found by its title (the member comment's), after the pages.
    if (std::optional<std::string> title = commentTitle(comment); title && !title->empty())
      pdfTitles_.emplace_back(std::string(name), *title);
    return;
  }
  if (!endsWithNoCase(name, ".html") && !endsWithNoCase(name, ".htm")) return;
  const std::string member(name);
  HtmlDocument doc = readHtmlDocument(data);
  // Once set it stays set; the PDF titles, which declare no encoding, are keyed with it at the
  // end.
  anyEuc_ = anyEuc_ || doc.euc;
  auto upper = [&doc](const std::string& text) { return wordKey(text, doc.euc); };
  const std::string bitmap = oneLine(daemon::categoryFromComment(comment).value_or(""));
  // Folder pages have numbers in the folder index only, yet take up metadata lines. If h_1.html
  // comes before a.html, then a.html has the second metadata line but is the first document of the
  // other indexes.
  if (isFolderPage(name)) {
    uint32_t n = folder_.addDocument(member, kHtmlType, 0);
    if (!doc.title.empty()) folder_.addWord(upper(doc.title), n);
    ctwLines_ += "\n";
    topicLines_ += "\n";
    titleLines_ += oneLine(doc.title) + "\n";
    bitmapLines_ += bitmap + "\n";
    // The 0 marks a folder where documents have 1 or 4, and the title takes the place of the
    // revision. isFolderPage has made sure of the five characters of ".html": h_12.html gives
    // "0|h_12|" and the title.
    docnoLines_ += "0|" + member.substr(0, member.size() - 5) + "|" + oneLine(doc.title) + "\n";
    return;
  }
  // The library's start pages (the document frame's first page too) lead to
  // documents; they are none.
  if (equalNoCase(name, "index.html") || equalNoCase(name, "kivomain.html") || equalNoCase(name, "kivodoc.html"))
    return;
  std::string ctwLine, names, anchors;
  for (const std::string& word : doc.catchwords) ctwLine += (ctwLine.empty() ? "" : "|") + word;
  for (const auto& [number, heading] : doc.topics) {
    // Headings and anchors are joined in the same order, so the n-th anchor belongs to the n-th
    // heading: chapters 1 Intro and 2 Setup give "Intro|Setup|$|CHAPTER1|CHAPTER2".
    names += (names.empty() ? "" : "|") + heading;
    anchors += (anchors.empty() ? "" : "|") + ("CHAPTER" + number);
  }
  ctwLines_ += oneLine(ctwLine) + "\n";
  topicLines_ += doc.topics.empty() ? "\n" : oneLine(names + "|$|" + anchors) + "\n";
  titleLines_ += oneLine(doc.title) + "\n";
  bitmapLines_ += bitmap + "\n";
  docnoLines_ += docnoLine(name) + "\n";
  // The same document numbers in every index.
  uint32_t n = fulltext_.addDocument(member, kHtmlType, 0);
  // The page is added here even if it has no title, catchword or number to index. The words below
  // all use n from the full-text index, so leaving a page out of one index would shift its later
  // numbers.
  title_.addDocument(member, kHtmlType, 0);
  ctw_.addDocument(member, kHtmlType, 0);
  docno_.addDocument(member, kHtmlType, 0);
  topictitle_.addDocument(member, kHtmlType, 0);

  fulltext_.addText(n, doc.text, doc.euc);
  if (!doc.title.empty()) title_.addWord(upper(doc.title), n);
  for (const std::string& word : doc.catchwords) ctw_.addWord(upper(word), n);
  if (!doc.docno.empty()) {
    // As the search form sends them: '/' as '_', without blanks.
    std::string key;
    // "1/1543-KVO 11001" becomes "1_1543-KVO11001".
    for (char c : doc.docno)
      if (c != ' ') key += c == '/' ? '_' : c;
    docno_.addWord(upper(key), n);
  }
  // The heading goes in as it stands, without wordKey, and carries its number along: "Intro|1|".
  for (const auto& [number, heading] : doc.topics) topictitle_.addWord(heading + "|" + number + "|", n);
}

// The pointers lead into the builder and are valid only as long as it lives. A page fed after this
// call would get a higher number in the title index than in the others once PDFs have been added.
std::vector<std::pair<std::string, const VxixWriter*>> LibraryIndexBuilder::indexWriters() {
  // The PDFs follow the pages, so that the pages have the same document
  // numbers in every index.
  for (const auto& [member, title] : pdfTitles_)
    title_.addWord(wordKey(title, anyEuc_), title_.addDocument(member, kPdfType, 0));
  // Emptied so that a second call does not add the same PDFs again.
  pdfTitles_.clear();
  return {{"fulltext.vxx", &fulltext_}, {"title.vxx", &title_},           {"ctw.vxx", &ctw_},
          {"docno.vxx", &docno_},       {"topictitle.vxx", &topictitle_}, {"folder.vxx", &folder_}};
}

// The line buffers are moved from, so this is to be called once, after the last addMember.
std::map<std::string, std::string> LibraryIndexBuilder::takeMetadata() {
  std::map<std::string, std::string> members;
  members["ctw_metadata.txt"] = std::move(ctwLines_);
  members["topictitle_metadata.txt"] = std::move(topicLines_);
  members["title_metadata.txt"] = std::move(titleLines_);
  members["btm_metadata.txt"] = std::move(bitmapLines_);
  members["docno_metadata.txt"] = std::move(docnoLines_);
  return members;
}

std::map<std::string, std::string> LibraryIndexBuilder::build() {
  // Taking the metadata before the writers are finished loses nothing, because the PDF titles
  // added there reach the title index only.
  std::map<std::string, std::string> members = takeMetadata();
  for (const auto& [name, writer] : indexWriters()) members.emplace(name, writer->build());
  return members;
}

std::map<std::string, std::string> buildLibraryIndexes(
    const std::vector<std::pair<std::string, std::string>>& members) {
  LibraryIndexBuilder builder;
  // No comments are passed here, so PDF members have no title to be indexed by.
  for (const auto& [name, data] : members) builder.addMember(name, data);
  return builder.build();
}

}  // namespace kivo::tools
