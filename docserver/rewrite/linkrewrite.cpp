/*
 * Completes the link placeholders of a page in the output and builds the URL of the current
 * request. rewriteLinks starts just after a link's protocol text, writes the server's own URL and
 * the parameters that the link lacks, and leaves the link's own query at position. Two kinds of
 * link go another way: an export cuts back output already written and puts a file name there, and
 * a toolbar image gets a new query in place of its old one. The label for LI links comes from the
 * session and stays with the request, so later links reuse it. buildCurrentUrl stands apart and
 * writes nothing to the output.
 */
#include "docserver/rewrite/linkrewrite.h"

#include "base/util/address.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"
#include "docserver/core/docrequest.h"
#include "docserver/rewrite/highlight.h"
#include "docserver/rewrite/treescript.h"

#include <cstring>
#include <vector>

namespace kivo {

namespace {

// The labels of the request's library for links to other libraries (LI):
// looked up once per request, kept in the request's state.
const LinkLabels& requestLabels(CgiHandler& cgi) {
  PageFlags& page = cgi.pageFlags();
  LinkLabels& labels = docRequest(cgi).linkLabels;
  if (page.labelLookedUp && labels.library == cgi.state().libraryNumber) return labels;
  // Set before the lookup, so a failed one counts too: the empty labels are returned for later
  // links of the same library without asking the server again.
  page.labelLookedUp = true;
  labels = LinkLabels();
  labels.library = cgi.state().libraryNumber;
  if (!cgi.checkServer() || !cgi.session()) return labels;
  std::string number = std::to_string(cgi.state().libraryNumber);
  UzReplyPtr reply = cgi.session()->mllist(number);
  if (!UzAnswer::accepted(reply.get()) || reply->nodes.empty()) return labels;
  std::string title, id;
  splitTitle(reply->nodes.front().comment, title, id);
  // Without a label no SL can be written, so the references file is then not fetched.
  labels.label = removeBlanks(id, 256);
  if (labels.label.empty()) return labels;
  if (std::unique_ptr<std::string> refs = cgi.session()->fetchFile(number, "library-references.xml"))
    labels.references = readLibraryReferences(*refs);
  return labels;
}

// "SL=<label>" when the library of the LI value is one of the request
// library's references.
std::string libraryLabelParam(CgiHandler& cgi, std::string_view liValue) {
  if (liValue.empty()) return {};
  const LinkLabels& labels = requestLabels(cgi);
  if (labels.label.empty()) return {};
  for (const std::string& entry : labels.references) {
    std::string identity, title;
    splitPathTitle(entry, identity, title);
    // The LI value need only be the beginning of the identity, in any case; the caller cuts it to
    // 16 characters, and a longer identity still matches.
    if (startsWithNoCase(identity, liValue)) return "SL=" + encodeUrlComponent(labels.label);
  }
  return {};
}

}  // namespace

namespace {

// Export: the link becomes the bare file name of its target (FN of the
// query after the placeholder), the written "href=" kept.
void exportLink(CgiHandler& cgi, std::string_view text, size_t& position, char quote) {
  std::string_view written = cgi.state().output.text();
  // Only the last 16 characters are searched, so that the "href=" of an earlier link is not cut.
  size_t from = written.size() > 16 ? written.size() - 16 : 0;
  size_t href = findNoCase(written, "href=", from);
  if (href != std::string_view::npos) {
    size_t cut = href + 5;
    if (cut < written.size() && written[cut] == '"') ++cut;
    cgi.state().output.length = cut;
    cgi.state().output.bytes[cut] = '\0';
  }
  if (position >= text.size() || text[position] != '?') return;
  size_t end = text.find('>', position);
  if (end == std::string_view::npos) end = text.size();
  std::string_view query = text.substr(position + 1, end - position - 1);
  // The rest of the tag is dropped and position stays on its '>'. With ?AC=x&FN=a.html"> the text
  // written is a.html and a closing quote.
  position = end;
  std::string name;
  for (size_t at = 0; (at = findNoCase(query, "FN=", at)) != std::string_view::npos; ++at) {
    // FN must begin a parameter, so a name that merely ends in FN is passed over; the ';' admits
    // one after "&amp;".
    if (at == 0 || query[at - 1] == '&' || query[at - 1] == ';' || query[at - 1] == '?') {
      size_t stop = at + 3;
      while (stop < query.size() && query[stop] != '&' && query[stop] != (quote ? quote : '"')) ++stop;
      name = std::string(query.substr(at + 3, stop - at - 3));
      break;
    }
  }
  cgi.outWriter().append(name + "\"");
}

// A link to a built-in toolbar image becomes an image request; false when
// the query names none.
bool toolbarImageLink(CgiHandler& cgi, std::string_view query, std::string_view separator, size_t& position) {
  if (!startsWithNoCase(query, "ac=image&")) return false;
  // 9 is the length of "ac=image&". An "amp;" after it is skipped, then three characters for the
  // next parameter's name and '=', which are not compared.
  size_t at = 9;
  if (startsWithNoCaseAt(query, at, "amp;")) at += 4;
  at += 3;
  if (at > query.size()) return false;
  size_t stop = at;
  while (stop < query.size() && query[stop] != '\'' && query[stop] != '"') ++stop;
  std::string_view name = query.substr(at, stop - at);
  // A name over 14 characters is not looked up. On 0 nothing has been written and position is
  // unchanged, so the caller can treat the link as an ordinary one.
  int number = name.size() <= 14 ? toolbarImageNumber(name) : 0;
  if (!number) return false;
  cgi.outWriter().append(std::string("VR=") + kReleaseCode + std::string(separator) + "AC=TBIMG" +
                         std::string(separator) + "IM=" + std::to_string(number));
  // Moves past the old query to its closing quote, as the new one replaces it.
  position += stop;
  return true;
}

// What the link carries of the request that its query lacks: the daemon
// (UZ), the options (OP), the library (ID, DB) and the label of LI.
std::string addedParams(CgiHandler& cgi, std::string_view query, std::string_view upToTag,
                        std::string_view separator) {
  // A plain substring test without regard to case: "SID=" also counts as "ID=". These tests read
  // up to the tag's end, while the one for ID stops at the link's quote.
  auto has = [&](std::string_view name) { return findNoCase(upToTag, name) != std::string_view::npos; };
  const bool hasId = findNoCase(query, "ID=") != std::string_view::npos;
  const bool hasDb = has("DB="), hasIm = has("IM="), hasLi = has("LI="), hasOp = has("OP="), hasSl = has("SL="),
             hasUz = has("UZ=");
  std::string added;
  auto add = [&](const std::string& param) {
    added += param;
    // The separator follows each parameter, because the link's own query comes right after the
    // last one.
    added += separator;
  };
  if (!hasUz && (cgi.state().flags & kFlagAllowUzOnUrl) && cgi.session())
    add("UZ=" + encodeUrlComponent(cgi.session()->addressText()));
  if (!hasOp && cgi.state().optionBits) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", cgi.state().optionBits);
    add(std::string("OP=") + hex);
  }
  // An IM parameter keeps both ID and DB away, even when the request has a library.
  if (!hasId && !hasIm && cgi.state().libraryNumber != 0) add("ID=" + std::to_string(cgi.state().libraryNumber));
  if (!hasDb && !hasIm && !cgi.state().libraryFile.empty()) add("DB=" + encodeUrlComponent(cgi.state().libraryFile));
  if (hasLi && !hasSl && cgi.state().libraryNumber != 0) {
    size_t li = findNoCase(upToTag, "LI=");
    size_t stop = li + 3;
    while (stop < upToTag.size() && stop < li + 3 + 16 && upToTag[stop] != '&' && upToTag[stop] != '"' &&
           upToTag[stop] != '\'' && !isBlank(upToTag[stop]))
      ++stop;
    std::string label = libraryLabelParam(cgi, upToTag.substr(li + 3, stop - li - 3));
    if (!label.empty()) add(label);
  }
  return added;
}

}  // namespace

void rewriteLinks(CgiHandler& cgi, size_t& position, bool insideScript) {
  std::string_view text = cgi.state().doc.text();
  // substr throws for a start beyond the end of the text.
  if (position > text.size()) return;
  // The link's quote stands right before its placeholder.
  size_t prefixLength = position >= 5 && equalNoCase(text.substr(position - 5, 5), "voz:/") ? 5 : 6;
  char quote = 0;
  if (position > prefixLength) {
    char c = text[position - prefixLength - 1];
    if (c == '"' || c == '\'') quote = c;
  }
  // Any other target is left alone: nothing is written and position does not move.
  if (text.substr(position, 4) != "kivo") return;
  position += 4;
  // Inside a script '&' is written raw; in markup it has to be the entity.
  const std::string_view separator = insideScript ? "&" : "&amp;";

  // Must come before the self URL is written, since the export cuts the output back to the
  // "href=".
  if (cgi.state().optionBits & 0x100) {
    exportLink(cgi, text, position, quote);
    return;
  }

  cgi.outWriter().append(cgi.state().selfUrl);
  if (position >= text.size() || text[position] != '?') return;
  ++position;

  // A quoted query ends at the same quote, so a '>' inside it does not cut it short; an unquoted
  // one ends at the tag.
  size_t queryEnd = quote ? text.find(quote, position) : text.find('>', position);
  if (queryEnd == std::string_view::npos) queryEnd = text.size();
  std::string_view query = text.substr(position, queryEnd - position);
  size_t tagEnd = text.find('>', position);
  std::string_view upToTag = text.substr(position, (tagEnd == std::string_view::npos ? text.size() : tagEnd) - position);
  cgi.outWriter().append("?");

  if (toolbarImageLink(cgi, query, separator, position)) return;
  if (startsWithNoCase(query, "ac=toolbar")) return;
  // Position still points at the query's start. For library 7 and FN=a.html, with nothing else to
  // add, ID=7&amp; is written and FN=a.html remains to follow it.
  cgi.outWriter().append(addedParams(cgi, query, upToTag, separator));
}

std::string buildCurrentUrl(const CgiHandler& cgi, std::string_view fileName) {
  if (cgi.state().selfUrl.empty()) return {};
  const char* query = cgi.state().cgiVariable("QUERY_STRING");
  std::string current = cgi.settings().protocol + cgi.state().selfUrl + "?" + (query ? query : "");
  std::string destination;
  if (fileName.empty()) {
    destination = current;
  } else {
    size_t fn = current.find("FN=");
    if (fn == std::string::npos) return {};
    destination = current.substr(0, fn + 3);
    // The search starts after the first character of the FN value.
    size_t dot = current.find('.', fn + 4);
    if (dot != std::string::npos && startsWithNoCase(std::string_view(current).substr(dot + 1), "html")) {
      destination += fileName;
      // Skips the five characters of ".html" and keeps what follows: FN=old.html&ID=3 with
      // new.html becomes FN=new.html&ID=3.
      destination += current.substr(dot + 5);
    }
  }
  // A URL never holds these raw: written as their percent-encoding they
  // cannot end a script string or an attribute.
  std::string safe;
  for (char c : escapeQuotes(destination)) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for 0x20 and
    // below; as unsigned it is kept as it is. '%' is kept too, so existing escapes are not encoded
    // twice.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '`' || u <= 0x20 || u == 0x7F)
      safe += encodeUrlComponent(std::string_view(&c, 1));
    else
      safe += c;
  }
  return safe;
}

}  // namespace kivo
