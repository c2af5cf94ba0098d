/*
 * Builds the message text for requests that are refused or that a page server fails to answer, and
 * works out from a query whether it changes stored data. forwardRequest puts the result of
 * changeOf into the connection before the request is queued; if forwarding then fails, faultText
 * reads it back to choose its wording and whether to show the typed text. faultStatus gives the
 * status that goes with the same fault. Nothing is sent or kept here: the input comes from the
 * arguments.
 */
#include "front/errorpages.h"

#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/web/pagerequest.h"

namespace kivo::embedded {
extern const std::string_view badrequest_html, badversion_html, busy_html, forbidden_html, noanswer_html,
    notanswering_html, notfound_html, toolarge_html, toolong_html, typedtext_html, unsaved_html;
}

namespace kivo::web {

namespace {

// Longer addresses are shown cut, with "...".
constexpr size_t kShownAddress = 120;

std::string shortened(std::string_view text) {
  if (text.size() <= kShownAddress) return std::string(text);
  // The limit counts the kept bytes alone: 121 bytes come back as 123, dots included.
  return std::string(text.substr(0, kShownAddress)) + "...";
}

// The first value of the query's parameter (decoded), "" when none.
std::string queryValue(std::string_view query, std::string_view name) {
  for (const QueryField& field : decodeQueryFields(query, '&'))
    if (field.hasEquals && equalNoCase(field.name, name)) return field.value;
  return std::string();
}

const char* faultWhy(PageFault fault) {
  switch (fault) {
    case PageFault::NoAnswer: return "ended the request without an answer";
    case PageFault::Late: return "did not answer in time";
    case PageFault::Broken: return "sent a broken reply";
    case PageFault::Empty: return "left no reply";
    // NotAnswering and Busy end here; faultText has pages for them that take no WHY.
    default: return "";
  }
}

}  // namespace

int faultStatus(PageFault fault) {
  return fault == PageFault::NotAnswering || fault == PageFault::Busy ? 503 : 502;
}

RequestChange changeOf(std::string_view query) {
  RequestChange change = RequestChange::None;
  // Most requests change nothing: a query that holds no "ANNO", written
  // out or encoded, is not decoded field by field.
  bool maybe = false;
  // One '%' is enough to go on to decoding, since "AC=%41NNORM" spells the action without a plain
  // "ANNO".
  for (size_t i = 0; i < query.size() && !maybe; ++i)
    maybe = query[i] == '%' ||
            ((query[i] | 0x20) == 'a' && i + 4 <= query.size() && equalNoCase(query.substr(i, 4), "ANNO"));
  if (!maybe) return change;
  // All fields are looked at, not just the first AC, and Save outranks Removal:
  // "AC=ANNORM&AC=ANNOUP" gives Save in either order, so faultText still returns the typed text.
  for (const QueryField& field : decodeQueryFields(query, '&')) {
    if (!field.hasEquals || !equalNoCase(field.name, "AC") || !startsWithNoCase(field.value, "ANNO")) continue;
    const std::string& action = field.value;
    // These are compared whole, so a longer action that merely begins with one of them counts as a
    // Save.
    if (equalNoCase(action, "ANNOTS") || equalNoCase(action, "ANNOED") || equalNoCase(action, "ANNOXML") ||
        equalNoCase(action, "ANNOEXP"))
      continue;
    if (equalNoCase(action, "ANNORM")) {
      if (change == RequestChange::None) change = RequestChange::Removal;
    } else {
      change = RequestChange::Save;
    }
  }
  return change;
}

std::string shownAddress(const WebConnection& c) {
  if (!c.path.empty()) return shortened(c.path);
  // Refused before its target was read: the request line's second word.
  std::string_view line = c.requestLine;
  // "GET /a HTTP/1.0" gives start 3, then 4 past the blank, and end 6: "/a". A line with no second
  // word gives "/".
  size_t start = line.find_first_of(" \t");
  if (start != std::string_view::npos) start = line.find_first_not_of(" \t", start);
  if (start == std::string_view::npos) return "/";
  size_t end = line.find_first_of(" \t", start);
  return shortened(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string refusalText(const WebConnection& c, int status, uint16_t port) {
  const std::string portText = std::to_string(port);
  switch (status) {
    case 400:
      return fillTemplate(embedded::badrequest_html, {{"WHY", c.refusalWhy ? c.refusalWhy : "it is malformed"}});
    case 403: {
      // Cut first, then escaped: the other way round, the cut could split an entity such as
      // "&amp;".
      const std::string host = escapeHtml(shortened(c.refusedHost));
      return fillTemplate(embedded::forbidden_html, {{"PORT", portText}, {"HOST", host}});
    }
    case 404: return std::string(embedded::notfound_html);
    case 413: return std::string(embedded::toolarge_html);
    case 414:
      return fillTemplate(embedded::toolong_html,
                          {{"MAXQUERY", std::to_string(kMaxQuery)}, {"MAXPATH", std::to_string(kMaxPath)}});
    case 505: return std::string(embedded::badversion_html);
    // Any other status has no text of its own and gives an empty string.
    default: return std::string();
  }
}

std::string faultText(const WebConnection& c, PageFault fault, std::string_view server, uint16_t port) {
  const std::string name = escapeHtml(server);
  std::string text;
  // Busy and NotAnswering are settled before c.change is looked at, so the "may or may not"
  // wording is left to the other faults.
  if (fault == PageFault::Busy) {
    text = embedded::busy_html;
  } else if (fault == PageFault::NotAnswering) {
    text = fillTemplate(embedded::notanswering_html, {{"SERVER", name}, {"PORT", std::to_string(port)}});
  } else if (c.change == RequestChange::None) {
    text = fillTemplate(embedded::noanswer_html, {{"SERVER", name}, {"WHY", faultWhy(fault)}});
  } else {
    // It may have reached the page server: whether it was done is not known.
    const char* change = c.change == RequestChange::Removal ? "The note may or may not have been removed"
                                                            : "The save may or may not have been stored";
    text = fillTemplate(embedded::unsaved_html, {{"SERVER", name}, {"WHY", faultWhy(fault)}, {"CHANGE", change}});
  }
  // What was typed goes back to the user, whatever failed.
  if (c.change == RequestChange::Save) {
    // Decoded afresh from c.query, which must therefore still hold the request's query when the
    // fault is reported.
    const std::string author = queryValue(c.query, "AU"), header = queryValue(c.query, "AH"),
                      comment = queryValue(c.query, "AT");
    // A request that never reached its page server was surely not done.
    const char* lead = fault == PageFault::NotAnswering ? "Your note was not saved. Your text, to copy:"
                                                 : "Your text, to copy in case it was not stored:";
    // A save that carries none of the three fields gets no empty copy block.
    if (!author.empty() || !header.empty() || !comment.empty())
      text += fillTemplate(embedded::typedtext_html, {{"LEAD", lead},
                                                      {"AUTHOR", escapeHtml(author)},
                                                      {"HEADER", escapeHtml(header)},
                                                      {"COMMENT", escapeHtml(comment)}});
  }
  return text;
}

}  // namespace kivo::web
