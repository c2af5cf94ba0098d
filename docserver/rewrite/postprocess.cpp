#include "docserver/rewrite/postprocess.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"
#include "base/web/pagebuffer.h"
#include "docserver/core/docname.h"
#include "docserver/core/docrequest.h"
#include "docserver/rewrite/linkrewrite.h"
#include "docserver/rewrite/pagekinds.h"
#include "docserver/rewrite/pagetags.h"
#include "docserver/rewrite/treescript.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

AnnotationFactory& annotationFactory() {
  static AnnotationFactory factory;
  return factory;
}

std::unique_ptr<PageRewrites>& pageRewrites() {
  static std::unique_ptr<PageRewrites> rewrites = std::make_unique<PageRewrites>();
  return rewrites;
}

constexpr std::string_view kBodyMarker = "<!--@BODY-->";
constexpr std::string_view kExelFrameset = "<html><FRAMESET rows='*,0'>  <FRAME NAME=\"KIVOEXEL\" SRC=\"";
constexpr size_t kExelPrefix = 51;  // without " SRC=\""
constexpr std::string_view kPhraseStart = "<font style=\"background-color:#ffeeaa\">";
constexpr std::string_view kPhraseEnd = "</font>";

// The line-drawing substitute of the bytes 0x80 to 0x8A.
char lineDrawing(unsigned char c) {
  switch (c & 0x0F) {
    case 0: return '|';
    case 1: case 6: case 8: return '+';
    case 2: case 3: return '\\';
    case 9: case 10: return '/';
    default: return '-';
  }
}

// The bytes a rule of the page pass may start at or turn on; any other byte
// is copied as it is. A link placeholder is found by its colon, which is
// much rarer in text than its first letter.
constexpr std::array<bool, 256> kRuleBytes = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\0', '<', '>', ':', '/'}) t[c] = true;
  for (int c = 0x80; c <= 0x8A; ++c) t[c] = true;
  return t;
}();

using Block = unsigned char __attribute__((vector_size(16)));

// The rule bytes of sixteen bytes: all ones where one stands.
template <bool kSlashIsRule, bool kCloseIsRule>
inline auto ruleBytesOf(const char* p) {
  using Signed = signed char __attribute__((vector_size(16)));
  Block b;
  std::memcpy(&b, p, sizeof b);
  // The line-drawing bytes 0x80 to 0x8A are the signed ones below -117.
  auto rule = (b == 0) | (b == '<') | (b == ':') | (reinterpret_cast<Signed>(b) < static_cast<signed char>(-117));
  if constexpr (kSlashIsRule) rule |= b == '/';
  if constexpr (kCloseIsRule) rule |= b == '>';
  return rule;
}

// The first byte in [p, stop) where a rule may start, or stop. Kept out of
// line: inlined into the page pass, its pointers lived on the stack. Pages
// are mostly plain text: thirty-two bytes are tested at once (the same bytes as
// kRuleBytes), and the first of a block that holds one is taken from the
// blocks' mask, not looked for byte by byte. A '/' (once the page's first
// "/h2" was looked for) and a '>' (when nothing is marked) are plain where
// the pass says so: most pages hold several of them to a line. Each of the
// four kinds of scan has its own loop, which tests only the bytes it needs.
template <bool kSlashIsRule, bool kCloseIsRule>
[[gnu::noinline]] const char* skipPlainOf(const char* p, const char* stop) {
#if defined(__SSE2__)
  auto mask = [](const char* at) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(reinterpret_cast<__m128i>(ruleBytesOf<kSlashIsRule, kCloseIsRule>(at))));
  };
  // Two blocks a step: runs of plain text are mostly longer.
  while (stop - p >= 32) {
    if (const unsigned both = mask(p) | mask(p + 16) << 16) return p + std::countr_zero(both);
    p += 32;
  }
  if (stop - p >= 16) {
    if (const unsigned one = mask(p)) return p + std::countr_zero(one);
    p += 16;
  }
#else
  using Words = uint64_t __attribute__((vector_size(16)));
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest of a word");
  while (stop - p >= 16) {
    const Words words = reinterpret_cast<Words>(ruleBytesOf<kSlashIsRule, kCloseIsRule>(p));
    if (words[0]) return p + std::countr_zero(words[0]) / 8;
    if (words[1]) return p + 8 + std::countr_zero(words[1]) / 8;
    p += 16;
  }
#endif
  for (; p < stop; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (kRuleBytes[c] && (c != '/' || kSlashIsRule) && (c != '>' || kCloseIsRule)) break;
  }
  return p;
}

const char* skipPlain(const char* p, const char* stop, bool slashIsRule, bool closeIsRule) {
  if (slashIsRule) return closeIsRule ? skipPlainOf<true, true>(p, stop) : skipPlainOf<true, false>(p, stop);
  return closeIsRule ? skipPlainOf<false, true>(p, stop) : skipPlainOf<false, false>(p, stop);
}

// Found by the marker's '@', which few pages hold: memchr passes over the
// rest much faster than memmem, and find would stop at every '<'.
bool holdsBodyMarker(std::string_view in) {
  constexpr size_t kAt = 4;
  static_assert(kBodyMarker[kAt] == '@');
  for (size_t at = in.find('@', kAt); at != std::string_view::npos; at = in.find('@', at + 1))
    if (in.substr(at - kAt, kBodyMarker.size()) == kBodyMarker) return true;
  return false;
}

bool isEucLead(unsigned char c) { return c == 0x8E || c == 0x8F || (c >= 0xA1 && c <= 0xFE); }

// The first byte of the names a tag rule looks for, '<' and '/' aside:
// bit 1 for a start tag, bit 2 for an end tag. A rule's name is ASCII, which
// no other Latin-1 byte folds to, so both cases of a letter stand for it.
constexpr std::array<uint8_t, 256> kRuleNames = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : std::string_view("abdfhst")) t[c] |= 1;
  for (unsigned char c : std::string_view("abdhst")) t[c] |= 2;
  for (unsigned char c = 'a'; c <= 'z'; ++c) t[c - 0x20] = t[c];
  t['!'] = 1;
  return t;
}();

// The tag at a '<': whether it ends an element, and the first byte of its
// name (0 past the end of the page).
struct TagName {
  bool end = false;
  char first = 0;
  // Letters in lower case.
  bool opens(char c) const { return !end && (first | 0x20) == c; }
  bool closes(char c) const { return end && (first | 0x20) == c; }
};

TagName tagNameAt(std::string_view in, size_t pos) {
  TagName t;
  size_t at = pos + 1;
  if (at < in.size() && in[at] == '/') {
    t.end = true;
    ++at;
  }
  if (at < in.size()) t.first = in[at];
  return t;
}

class Pass {
 public:
  explicit Pass(PagePass& p)
      : p_(p), cgi_(p.cgi), rw_(*pageRewrites()), page_(p.cgi.pageFlags()), out_(p.cgi.outWriter()) {}
  int run();

 private:
  // Whether any rule looks at the tag: most tags of a page are none.
  bool rulesLookAt(const TagName& t) const {
    return (kRuleNames[static_cast<unsigned char>(t.first)] & (t.end ? 2 : 1)) || p_.kinds.tree ||
           p_.titleAnchorWaitingAt != std::string_view::npos;
  }
  int tagRules(const TagName& t);
  bool beforeBody();
  bool titleAndDeletions();
  bool pageRewrite(const TagName& t);
  void scriptTag();
  void anchor();
  bool heading();
  bool headingEnd();
  void writeHeadEnd(const HeadEnd& end);
  bool writeBodyEnd(const BodyEnd& end);
  void toolbarAnnotations();
  void libraryMeta();
  void markHit(const WordHit& hit);
  bool copyTracked(size_t count);
  bool room(size_t extra);
  size_t ruleStart(size_t at, size_t from, bool translateLines) const;
  size_t plainEnd(size_t from, bool translateLines) const;
  // A '>' goes with the plain bytes before it: nothing is marked in the
  // page and no body tag waits for its end.
  bool closeIsPlain() const { return !wordMarking_ && !bodyJustWritten_; }

  static constexpr size_t kPlainRun = 4096;

  PagePass& p_;
  CgiHandler& cgi_;
  PageRewrites& rw_;
  PageFlags& page_;
  // The output, for the pass's own writes of plain text (the rewrites
  // write through the handler).
  PageWriter out_;
  bool bodyJustWritten_ = false;
  bool wordMarking_ = false;
  size_t toolbarImagesAt_ = std::string_view::npos;
  size_t toolbarButtonAt_ = std::string_view::npos;
};

bool Pass::room(size_t extra) { return out_.reserve(extra) != 0; }

// Copies input as it is, keeping track of the tags and anchors it passes.
bool Pass::copyTracked(size_t count) {
  std::string_view chunk = p_.in.substr(p_.pos, count);
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (chunk[i] == '<') {
      p_.inTag = true;
      if (startsWithNoCaseAt(chunk, i, "</a>")) p_.inAnchor = false;
      else if (anchorStartAt(chunk, i)) p_.inAnchor = true;
    } else if (chunk[i] == '>') {
      p_.inTag = false;
    }
  }
  return p_.copy(count);
}

// "<META" lines of the library for the library-title filter.
void Pass::libraryMeta() {
  const char* library = p_.param("LI");
  if (!library || !*library) library = p_.param("DB");
  if (!library || !*library) library = p_.param("ID");
  if (!library || !*library || !cgi_.checkServer() || !cgi_.session()) return;
  UzAnswer reply(cgi_.session()->mllist(library), cgi_.session());
  if (!reply || reply->nodes.empty()) return;
  std::string title, identity;
  splitTitle(reply->nodes.front().comment, title, identity);
  // splitTitle wrote '&' as "&amp;": the attribute escape does that again.
  for (size_t at; (at = title.find("&amp;")) != std::string::npos;) title.replace(at, 5, "&");
  p_.write("\n<META NAME=LIBID CONTENT=\"" + escapeAttribute(identity) + "\">");
  p_.write("\n<META NAME=LIBTIT CONTENT=\"" + escapeAttribute(title) + "\">");
}

// The rules at a '<' follow a page's order. One that has written the text
// at the position returns 1 (-1 when the output has no room left); the
// others let the later ones look at it too. Each looks only at the tags
// whose name begins as it wants.
int Pass::tagRules(const TagName& t) {
  const PageKinds& k = p_.kinds;
  const bool titleWaits = p_.titleAnchorWaitingAt != std::string_view::npos;
  if (!p_.bodySeen && (t.opens('h') || t.opens('b')) && beforeBody()) return 1;
  // In a frame set only after its first script.
  if (!k.tree && (!k.frameset || p_.firstScriptEndSeen) && (t.opens('d') || t.closes('d') || t.closes('t')) &&
      titleAndDeletions())
    return 1;
  if (pageRewrite(t)) return 1;
  if (t.opens('s') || t.closes('s')) scriptTag();
  if (t.opens('a') && anchorStartAt(p_.in, p_.pos)) anchor();
  if (p_.inAnchor && t.closes('a') && p_.at("</a>")) p_.inAnchor = false;
  if (t.opens('h') && headingStartAt(p_.in, p_.pos) && heading()) return 1;
  if ((titleWaits || t.closes('h')) && headingEnd()) return 1;
  // AC is looked up only at the two tags that need it, not at every tag.
  if (t.closes('h') && p_.at("</head>")) {
    const char* ac = p_.param("AC");
    writeHeadEnd(headEnd(k, page_, p_.annotationsWanted, ac && equalNoCase(ac, "CHNGLANG")));
  }
  if (t.closes('b') && p_.at("</body>")) {
    const char* ac = p_.param("AC");
    if (!(ac && equalNoCase(ac, "SEARCHMSG")) && !writeBodyEnd(bodyEnd(k, page_))) return -1;
  }
  if (k.toolbar && p_.annotations && (t.opens('s') || t.opens('t'))) toolbarAnnotations();
  if (!p_.inScript && t.closes('h') && p_.at("</html")) {
    // The end of the page: the document's table of contents.
    copyTracked(tagEnd(p_.in, p_.pos) - p_.pos);
    if (k.documentPage) rw_.documentToc(p_);
    return 1;
  }
  return 0;
}

// Before the body: the KIVOEXEL frame set, the body tag's script.
bool Pass::beforeBody() {
  if (p_.at(kExelFrameset)) {
    p_.write(exelFramesetOpening(cgi_.state().retrievalNumber));
    p_.write(p_.in.substr(p_.pos + kExelPrefix, kExelFrameset.size() - kExelPrefix));
    p_.pos += kExelFrameset.size();
    return true;
  }
  if (p_.at("<body")) {
    p_.copy(5);
    cgi_.bodyTagScript(p_.pos);
    p_.bodySeen = true;
    bodyJustWritten_ = true;
    return true;
  }
  return false;
}

// The title anchor, deleted spans and the library meta lines.
bool Pass::titleAndDeletions() {
  if (!p_.titleAnchorPlaced && p_.at("<div class=\"DOCTITLE\"")) {
    copyTracked(tagEnd(p_.in, p_.pos) - p_.pos);
    p_.write("<a name=\"_H\"></a>");
    p_.titleAnchorPlaced = true;
    return true;
  }
  if (p_.bodyMarkerReached && !p_.kinds.documentFrame) {
    if (p_.at("</del>")) {
      if (p_.deletedDepth > 0) --p_.deletedDepth;
    } else if (p_.at("<del class=\"atictdel\"")) {
      ++p_.deletedDepth;
    }
  }
  if (p_.at("</title>") && !p_.at(p_.pos + 8, "<script")) {
    copyTracked(8);
    const char* ix = p_.param("IX");
    if (ix && equalNoCase(ix, "FILTER_LIBTIT")) libraryMeta();
    return true;
  }
  return false;
}

// Rewrites of the document, frame-set and tree pages, and template tags.
bool Pass::pageRewrite(const TagName& t) {
  const PageKinds& k = p_.kinds;
  if (k.documentPage && t.opens('t') && p_.at("<title")) rw_.titleLine(p_);
  if (k.frameset && t.opens('f') && p_.at("<frameset") && rw_.framesetTag(p_)) return true;
  if (k.tree && rw_.treeBody(p_)) return true;
  if (t.first == '!' && !t.end && p_.in.substr(p_.pos, 6) == "<!--@@") {
    p_.copy(6);
    p_.pos = cgi_.commentOutTag(p_.pos);
    p_.inTag = false;
    return true;
  }
  return false;
}

// Scripts: no word inside one is marked; after the end of the first come
// the tree and contents scripts.
void Pass::scriptTag() {
  if (p_.at("<script")) p_.inScript = true;
  if (!p_.at("</script")) return;
  if (!p_.firstScriptEndSeen) {
    p_.firstScriptEndSeen = true;
    if (docRequest(cgi_).collectionFlag) collectionTreeScript(cgi_, p_.pos);
    if (p_.kinds.frameset) {
      cgi_.tocScripts();
      cgi_.treeStatusScript();
    }
  }
  p_.inScript = false;
}

// An anchor: in a heading it carries the chapter line and opens an
// annotation section.
void Pass::anchor() {
  p_.inAnchor = true;
  if (p_.inHeading && (p_.kinds.documentPage || p_.kinds.resultPage)) {
    if (!p_.titleAnchorPlaced && p_.at("<a name=\"TITLE\"") && !p_.at(p_.pos + 25, "<div class=\"DOCTITLE\"")) {
      p_.write("<a name=\"_H\"></a>");
      p_.titleAnchorPlaced = true;
      p_.titleAnchorWaitingAt = p_.pos;
    }
    rw_.chapterLine(p_);
  }
  if (p_.annotationsWanted && p_.inHeading && !p_.annotationOpen &&
      p_.annotations->sectionStart(p_.in.substr(p_.pos, tagEnd(p_.in, p_.pos) - p_.pos)) == 1)
    p_.annotationOpen = true;
}

// A heading, with its chapter anchor after the body marker.
bool Pass::heading() {
  p_.inHeading = true;
  // Notes of no section show at the title anchor; a page without one
  // shows them at its first heading, unless that is a chapter's.
  if (p_.annotationsWanted && !p_.annotationOpen && !p_.firstHeadingSeen) {
    p_.firstHeadingSeen = true;
    if (showsUnsectionedNotes(headingAt(p_.in, p_.pos)) &&
        p_.annotations->sectionStart("<a name=\"TITLE\">") == 1)
      p_.annotationOpen = true;
  }
  if (!p_.bodyMarkerReached) return false;
  const ChapterMark mark = chapterMark(headingAt(p_.in, p_.pos));
  if (mark.at == std::string_view::npos) return false;
  copyTracked(mark.at);
  ++p_.chaptersMarked;
  if (p_.deletedDepth > 0) {
    p_.write(chapterAnchor(p_.chaptersMarked, true));
  } else {
    ++p_.chaptersLive;
    if (mark.afterStartTag) copyTracked(tagEnd(p_.in, p_.pos) - p_.pos);
    p_.write(chapterAnchor(p_.chaptersLive, false));
  }
  return true;
}

// The end of a heading closes its annotation section.
bool Pass::headingEnd() {
  const bool end = (p_.inHeading && headingEndAt(p_.in, p_.pos)) ||
                   (p_.titleAnchorWaitingAt != std::string_view::npos && p_.titleAnchorWaitingAt != p_.pos);
  if (!end) return false;
  const bool closesHeading = p_.inHeading && headingEndAt(p_.in, p_.pos);
  p_.inHeading = false;
  p_.titleAnchorWaitingAt = std::string_view::npos;
  if (!p_.annotationOpen || !p_.annotationsWanted || p_.at(p_.pos + 5, "<h2")) return false;
  p_.annotationOpen = false;
  const char* an = p_.param("AN");
  // The icon's link follows the heading, in the text's size, not inside it.
  if (closesHeading) copyTracked(tagEnd(p_.in, p_.pos) - p_.pos);
  p_.write(p_.annotations->sectionIcon(an ? an : ""));
  if (!an) return closesHeading;
  if (!closesHeading) copyTracked(tagEnd(p_.in, p_.pos) - p_.pos);
  const char* fn = p_.param("FN");
  p_.write(p_.annotations->sectionBox(fn ? fn : "", an));
  return true;
}

// The end of the head: annotation scripts and styles.
void Pass::writeHeadEnd(const HeadEnd& end) {
  if (end.annotationScript) p_.write(p_.annotations->headScript());
  for (int i = 0; i < end.notesStyles; ++i) rw_.notesStyle(p_);
  if (end.notesScript) rw_.notesScript(p_);
}

// The end of the body: document and notes menus; false when the output
// has no room for them.
bool Pass::writeBodyEnd(const BodyEnd& end) {
  if (end.documentMenu) rw_.documentMenu(p_);
  if (!room(30720)) return false;
  if (end.notesMenu) rw_.notesMenu(p_);
  return true;
}

// The annotation images and button of the toolbar page.
void Pass::toolbarAnnotations() {
  const size_t pos = p_.pos;
  if (p_.at("<script") && toolbarImagesAt_ == std::string_view::npos) {
    size_t z = p_.in.find("zmainchg", pos);
    if (z != std::string_view::npos) toolbarImagesAt_ = z;
  }
  if (toolbarButtonAt_ == std::string_view::npos && p_.at("<td width=\"34\"") &&
      findNoCase(p_.in, "<td ", pos + 1) == std::string_view::npos) {
    toolbarButtonAt_ = pos;
    p_.write(p_.annotations->toolbarButton());
  }
}

void Pass::markHit(const WordHit& hit) {
  std::string_view in = p_.in;
  size_t start = hit.start;
  std::string marked = hit.marked;
  if (start < p_.pos) {
    // A wildcard word: its beginning is already in the output; it is
    // written again from there.
    size_t back = p_.pos - start;
    std::string_view written = cgi_.state().output.text();
    if (written.size() >= back && written.substr(written.size() - back) == in.substr(start, back)) {
      cgi_.state().output.length -= back;
    } else {
      start = p_.pos;
      marked = std::string(in.substr(start, hit.end - start));
    }
  }
  p_.write(in.substr(start, hit.end - start));
  p_.pos = hit.end;
  cgi_.state().flags |= kFlagMarkingHit;
  highlightText(cgi_, p_.query, hit.end - start, p_.hitCounter, p_.inAnchor, cgi_.state().output.length - 1, {marked});
  cgi_.state().flags &= ~kFlagMarkingHit;
}

int Pass::run() {
  std::string_view in = p_.in;
  p_.hasBodyMarker = holdsBodyMarker(in);
  const bool translateLines = !(cgi_.state().optionBits & 0x80);
  const bool wordMarking = p_.words.any() && !p_.words.phrase;
  wordMarking_ = wordMarking;
  bool eucTrail = false;
  while (p_.pos < in.size()) {
    size_t& pos = p_.pos;
    if (!p_.kanaChecked && in.substr(pos, 3) == "/h2") {
      p_.kanaChecked = true;
      if (p_.words.kanaKanji) p_.kanaMode = true;
    }
    if (!room(10240)) return 0;
    if (p_.kinds.frameset && rw_.framesetText(p_)) continue;
    if (p_.hasBodyMarker && !p_.bodyMarkerReached && in.substr(pos, kBodyMarker.size()) == kBodyMarker)
      p_.bodyMarkerReached = true;
    if (pos == toolbarImagesAt_ && p_.annotations) p_.write(p_.annotations->toolbarImages());

    const char c = in[pos];
    if (c == '\0') break;
    if (c == '<') {
      p_.inTag = true;
      if (const TagName t = tagNameAt(in, pos); rulesLookAt(t)) {
        const int r = tagRules(t);
        if (r < 0) return 0;
        if (r > 0) continue;
      }
    } else if (c == '>') {
      p_.write(">");
      ++pos;
      p_.inTag = false;
      if (bodyJustWritten_) {
        bodyJustWritten_ = false;
        cgi_.identityBlock(pos);
      }
      continue;
    } else if (p_.at("HTTP:/") || p_.at("VOZ:/")) {
      if (p_.at("HTTP:/")) {
        p_.copy(6);
      } else {
        p_.write(cgi_.settings().protocol);
        pos += 5;
      }
      rewriteLinks(cgi_, pos, p_.inScript);
      continue;
    }

    // Search words, outside tags after the body tag; a script's text is no
    // page text (a mark there would break the script).
    const unsigned char u = static_cast<unsigned char>(c);
    const bool marking = wordMarking && !p_.inTag && !p_.inScript && p_.bodySeen && !p_.kanaMode;
    if (marking) {
      if (c == '&') {
        // An entity is copied without matching.
        size_t semi = in.find(';', pos);
        size_t stop = in.find_first_of(" \t\r\n<&", pos + 1);
        if (semi != std::string_view::npos && semi - pos <= 32 && (stop == std::string_view::npos || stop > semi)) {
          p_.copy(semi + 1 - pos);
          eucTrail = false;
          continue;
        }
      } else if (eucTrail) {
        eucTrail = false;
      } else {
        std::optional<WordHit> hit = matchSearchWords(p_.words, in, pos);
        if (hit && (!p_.hasBodyMarker || p_.bodyMarkerReached)) {
          markHit(*hit);
          continue;
        }
        eucTrail = p_.words.euc && isEucLead(u);
      }
    }
    if (translateLines && u >= 0x80 && u <= 0x8A) {
      const char substitute = lineDrawing(u);
      p_.write(std::string_view(&substitute, 1));
    } else {
      // The bytes after it that no rule would look at go with it in one
      // write (within the room checked above).
      size_t end = pos + 1;
      if (!marking && !p_.kinds.frameset)
        end = plainEnd(end, translateLines);
      const std::string_view run = in.substr(pos, end - pos);
      out_.append(run);
      pos = end - 1;
    }
    ++pos;
  }
  return 1;
}

// Where the plain bytes from `from` on end, at most kPlainRun bytes after
// the byte before it. The scan looks a few bytes past that limit, so that a
// placeholder across it is not cut.
size_t Pass::plainEnd(size_t from, bool translateLines) const {
  std::string_view in = p_.in;
  size_t limit = std::min(in.size(), from - 1 + kPlainRun);
  if (toolbarImagesAt_ >= from && toolbarImagesAt_ < limit) limit = toolbarImagesAt_;
  const char* const begin = in.data();
  const char* const stop = begin + std::min(in.size(), limit + 5);
  const char* p = begin + from;
  for (;;) {
    p = skipPlain(p, stop, !p_.kanaChecked, !closeIsPlain());
    if (p == stop) break;
    size_t rule = ruleStart(static_cast<size_t>(p - begin), from, translateLines);
    if (rule != std::string_view::npos) return std::min(rule, limit);
    ++p;
  }
  return limit;
}

// Where a rule of the loop of run() starts that the byte at `at` is part
// of (at or before it, not before `from`), or npos for a plain byte.
size_t Pass::ruleStart(size_t at, size_t from, bool translateLines) const {
  std::string_view in = p_.in;
  const char c = in[at];
  switch (c) {
    case '\0':
      return at;
    case '<':
      // A tag no rule looks at goes with the plain text around it, while
      // nothing is marked (the '>' of a body tag is a rule of its own; a
      // comment, the body marker among them, is always looked at).
      return closeIsPlain() && !rulesLookAt(tagNameAt(in, at)) ? std::string_view::npos : at;
    case '>':
      return closeIsPlain() ? std::string_view::npos : at;
    case ':':
      if (at >= from + 4 && p_.at(at - 4, "HTTP:/")) return at - 4;
      if (at >= from + 3 && p_.at(at - 3, "VOZ:/")) return at - 3;
      return std::string_view::npos;
    case '/':
      return !p_.kanaChecked && in.substr(at, 3) == "/h2" ? at : std::string_view::npos;
    default:
      break;
  }
  const unsigned char u = static_cast<unsigned char>(c);
  return translateLines && u >= 0x80 && u <= 0x8A ? at : std::string_view::npos;
}

}  // namespace

void setAnnotationFactory(AnnotationFactory factory) { annotationFactory() = std::move(factory); }

void setPageRewrites(std::unique_ptr<PageRewrites> rewrites) {
  pageRewrites() = rewrites ? std::move(rewrites) : std::make_unique<PageRewrites>();
}

bool PagePass::write(std::string_view text) {
  if (text.empty()) return true;
  return cgi.outWriter().append(text);
}

bool PagePass::copy(size_t count) {
  if (pos >= in.size()) return true;
  count = std::min(count, in.size() - pos);
  bool ok = write(in.substr(pos, count));
  pos += count;
  return ok;
}

const char* PagePass::param(const char* name) const { return cgi.pageParam(name); }

void nameTextCharset(CgiHandler& cgi) {
  cgi.state().contentType = namedContentType(cgi.state().contentType, cgi.settings().textCharset());
}

int postprocess(CgiHandler& cgi, const SearchQuery& search) {
  return postprocess(cgi, [&search]() -> const SearchQuery& { return search; });
}

int postprocess(CgiHandler& cgi, const std::function<const SearchQuery&()>& searchOf) {
  nameTextCharset(cgi);
  // A member sent from its file goes as it is.
  if (cgi.state().memberFile.exists() && !cgi.state().doc.exists()) return 1;
  if (!cgi.state().doc.exists()) {
    cgi.state().setError("%s", lookupMessage(210, "cgihandler/12"));
    return 0;
  }
  // The document's length bounds the pass: its last byte stays.
  cgi.freeOutBuffer();
  if (!startsWithNoCase(cgi.state().contentType, "text") && !startsWithNoCase(cgi.state().contentType, "image/svg+xml"))
    return 1;
  const size_t capacity = cgi.state().doc.length + 522240;
  if (!cgi.allocOutBuffer(capacity)) {
    cgi.state().setError(lookupMessage(211, "cgihandler/13"), static_cast<unsigned long>(capacity));
    return 0;
  }
  PageFlags& page = cgi.pageFlags();
  page.contextMenuOff = true;
  if (findNoCase(cgi.state().doc.text(), "swf_file_name") != std::string_view::npos) page.swfPage = true;

  const SearchQuery& search = searchOf();
  PagePass pass(cgi, cgi.state().doc.text(), search);
  pass.kinds = requestKinds(cgi.pageParam("FN"));
  if (!pageRewrites()->prepare(pass)) return 0;
  pass.in = cgi.state().doc.text();

  const char* fn = cgi.pageParam("FN");
  const char* ac = cgi.pageParam("AC");
  bool wanted = fn && !(ac && !equalNoCase(ac, "LINK")) && std::strcmp(fn, "kvo_ml_sub_main_page") != 0;
  const bool mayShowNotes = wanted && (cgi.state().flags & kFlagUseAnnotation) && isDocumentFileName(fn);
  if (wanted || pass.kinds.toolbar) {
    std::unique_ptr<PageAnnotations> annotations =
        annotationFactory() ? annotationFactory()(fn ? fn : "", cgi) : std::make_unique<PageAnnotations>();
    if (!annotations) {
      cgi.state().setError("%s", lookupMessage(212, "cgihandler/14"));
      return 0;
    }
    if (annotations->state() == -2) {
      cgi.state().setError("%s", lookupMessage(213, "cgihandler/15"));
      return 0;
    }
    if (annotations->state() == -1 && !pass.kinds.toolbar) {
      wanted = false;
    } else {
      if (annotations->state() == -1) wanted = false;
      pass.annotations = std::move(annotations);
    }
  }
  pass.annotationsWanted = wanted && pass.annotations != nullptr;
  // A document page may show notes: one made or removed a moment ago must
  // show on the next visit, and the browser cannot know when that happens.
  if (mayShowNotes) cgi.state().noStore = true;

  pass.words = prepareSearchWords(cgi, search);
  classifyPage(pass, page);
  Pass run(pass);
  if (!run.run()) return 0;

  if (pass.words.any() && pass.words.phrase) {
    std::optional<std::string> marked =
        anchorSearchHits(cgi.state().output.text(), pass.words.text, kPhraseStart, kPhraseEnd, "SearchMatch");
    if (!marked) return 0;
    cgi.freeOutBuffer();
    if (!cgi.allocOutBuffer(marked->size() + 1)) {
      cgi.state().setError(lookupMessage(211, "cgihandler/15.2"), static_cast<unsigned long>(marked->size() + 1));
      return 0;
    }
    cgi.outWriter().append(*marked);
  }
  return 1;
}

}  // namespace kivo
