/*
 * Fills the fixed search script with values from the request and the configuration and puts it
 * into the request data's output. writeSearchScript replaces the output buffer first, then derives
 * the image address, the domain, the optional state column and the footer, and hands them to
 * fillTemplate. Some of these values are script source that builds HTML in the browser, so the
 * kind and order of escaping differ from value to value.
 */
#include "libview/searchscript.h"

#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"

#include <string>
#include <string_view>

namespace kivo {

namespace embedded {
extern const std::string_view librarysearch_js;
}

namespace {

// A prefix test: longer values that begin with the word match too.
bool beginsNoCase(const std::string& text, std::string_view word) {
  return text.size() >= word.size() && equalNoCase(std::string_view(text).substr(0, word.size()), word);
}

// The footer that points to the service's own search, for ZUB Store.
std::string serviceFooter(const CgiData& cgi, const kvoConfig& config) {
  // An empty result makes the footer vanish from the script.
  if (!equalNoCase(config.serviceName, "ZUB Store") || config.showHome.empty()) return std::string();
  const std::string title = config.useTooltip.empty() ? "Go to service home page" : config.useTooltip;
  const std::string go = "parent.location.href='" + escapeScriptString(config.showHome) + "'";
  const std::string image = cgi.fullSelfUrl() + "?VR=" + config.systemRelease + "&AC=TBIMG&IM=75";
  // Escaped from the inside out: the address for its own script string, the handler for the
  // attribute, then all of it for the script string around it.
  return "rows += '<p>You can also use the Quillmet Global Search Tool to <b>Search all content on ZUB "
         "Store</b>:</p>\\n<table cellpadding=\"2\"><tr><td>1. Go to the " +
         escapeScriptString(escapeHtml(config.serviceName)) + " home page</td><td><button type=\"button\" title=\"" +
         escapeScriptString(escapeAttribute(title)) + "\" onclick=\"" + escapeScriptString(escapeAttribute(go)) +
         "\"><img src=\"" + escapeScriptString(escapeAttribute(image)) +
         "\" alt=\"\" /></button></td></tr>\\n<tr><td>2. Use the search field at the top right</td><td></td></tr>"
         "</table>\\n';\n";
}

}  // namespace

int writeSearchScript(CgiData& cgi, const kvoConfig& config) {
  cgi.freeBuffer();
  if (!cgi.allocBuffer(182000)) {
    cgi.setError(nullptr);
    return 0;
  }
  cgi.contentType = "text/javascript";
  // Cached copies keep the configuration values filled in here until they expire.
  cgi.expiry = kLongExpiry;
  const bool publish = beginsNoCase(config.libstate, "publish");
  const bool download = !publish && beginsNoCase(config.libstate, "download");
  const std::string& host = cgi.selfHost;
  // Drops the first character of the host; the test is needed because substr(1) throws on an empty
  // string.
  std::string domain = host.empty() ? "" : host.substr(1);
  std::string stateHead, stateCell;
  if (publish || download) {
    stateHead = publish ? "row += '<td class=\"srhead\"><img src=\"' + publsh + '\" title=\"Library published on ZUB "
                          "Extranet\" alt=\"\" /></td>';"
                        : "row += '<td class=\"srhead\"><img src=\"' + dwnld + '\" title=\"Library available for "
                          "download\" alt=\"\" /></td>';";
    // An empty or '0' fifth field of a result gives the blank image. Head, cell and the column
    // count of 6 below belong together.
    stateCell = "rows += '<td width=\"21\"><img src=\"' + (r[4] && r[4] != '0' ? tickMark : whiteSpace) + "
                "'\" alt=\"\" /></td>';";
  }
  // Has "&amp;" written out because only script escaping follows; serviceFooter uses a plain "&"
  // and calls escapeAttribute.
  std::string imageUrl = cgi.fullSelfUrl() + "?VR=" + config.systemRelease + "&amp;AC=TBIMG&amp;IM=";
  std::string script = fillTemplate(embedded::librarysearch_js,
                                    {{"IMGURL", escapeScriptString(imageUrl)},
                                     {"DOMAIN", escapeScriptString(domain)},
                                     {"NOCOLUMNS", publish || download ? "no_columns=6;\n" : "no_columns=5;\n"},
                                     {"STATEHEAD", stateHead},
                                     {"STATECELL", stateCell},
                                     {"SERVICEFOOTER", serviceFooter(cgi, config)}});
  return cgi.puts(script);
}

}  // namespace kivo
