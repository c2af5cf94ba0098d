/*
 * Hands out the embedded page pieces and joins them into whole pages. The plain accessors return
 * views of the embedded text, with its @NAME@ places still unfilled. errorPageReply fills the
 * error head, then appends table head, message and closing part in page order and moves the
 * finished text into the reply.
 */
#include "base/web/cgipages.h"

#include "base/util/urltext.h"

namespace kivo {

namespace embedded {
extern const std::string_view doctype_html, htmlelement_html, emptywhite_html, emptyback_html, beginpage_html,
    errorhead_html, errorstyle_html, fallbackerror_html;
}

namespace pages {
std::string_view doctype() { return embedded::doctype_html; }
std::string_view htmlElement() { return embedded::htmlelement_html; }
std::string emptyWhitePage() {
  return std::string(doctype()) + std::string(htmlElement()) + std::string(embedded::emptywhite_html);
}
std::string emptyBackPage() {
  return std::string(doctype()) + std::string(htmlElement()) + std::string(embedded::emptyback_html);
}
std::string_view beginPage() { return embedded::beginpage_html; }
std::string_view errorHead() { return embedded::errorhead_html; }
std::string_view errorStyle() { return embedded::errorstyle_html; }
std::string_view fallbackErrorPage() { return embedded::fallbackerror_html; }
}  // namespace pages

// The message and the text below it go in as they stand, so the caller must already have escaped
// any request value in them.
PageReply errorPageReply(const ErrorPage& page) {
  std::string body(pages::doctype());
  body += pages::htmlElement();
  body += fillTemplate(
      pages::errorHead(),
      {{"TITLE", page.title},
       {"CHARSET", page.euc ? "\n<meta http-equiv=\"Content-type\" content=\"text/html; charset=euc-jp\">" : ""},
       {"STYLE", pages::errorStyle()},
       {"BODY", page.bodyAttributes}});
  // The table head is a format without conversions: its "%%" stands for "%".
  std::string tableHead = tableHeadHtml(page.title);
  // Each pair loses one sign and the search resumes behind the one kept: "100%%" becomes "100%",
  // and "%%%%" becomes "%%" rather than a single sign.
  for (size_t at = tableHead.find("%%"); at != std::string::npos; at = tableHead.find("%%", at + 1))
    tableHead.erase(at, 1);
  body += tableHead;
  if (page.smallPrint)
    body += "<!--@error-->\n<font class=\"c2\"><small>" + page.message + "<!--@/error-->\n</small></font></p>";
  else
    body += "<pre>\n\n</pre><p>\n<!--@error-->\n" + page.message + "<!--@/error-->\n</p>";
  body += "<div align= \"center\">\n" + page.below + "</div></body></html>\n";
  PageReply reply;
  reply.contentType = page.contentType;
  // The flag that adds the meta line above also picks this name, so the two cannot disagree.
  reply.charset = page.euc ? "EUC-JP" : "ISO-8859-1";
  reply.withLength = false;
  reply.setBody(std::move(body));
  return reply;
}

}  // namespace kivo
