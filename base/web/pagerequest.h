// One request of a page server as a value: made once from the front
// server's request block and read through typed accessors. Nothing of it
// goes into the process environment, so a request never sees another's
// query or cookies and child programs inherit none of them.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class ErrorRecord;

// What the pages need to know of the browser, from its User-Agent text.
struct BrowserInfo {
  std::string name;     // before the first '/', at most 31 characters
  std::string version;  // after it, up to a blank, '/' or '(', at most 15
  bool windows = false;
  bool trident = false;  // an Internet Explorer 11 style agent (Trident with rv:NN)
  bool msie10 = false;
  // The browser classes, as the pages' scripts number them.
  enum Kind : int {
    kUnknown = 0,
    kMozilla1 = 1,
    kMozilla2 = 2,
    kMozilla3 = 3,
    kMozilla4 = 4,
    kNetscape6 = 6,  // Mozilla 5 or later naming Netscape
    kNetscape7 = 7,
    kCompatible2 = 13,  // Mozilla 2 "compatible"
    kMsie = 14,         // Internet Explorer of a version not told
    kMsie5 = 15,
    kMsie6 = 16,  // 6 or later, and Internet Explorer 11 style agents
    kFirefox1 = 25,
  };

  // The class of the document and hint servers' pages (a Kind).
  int kind = kUnknown;
  // The class kivo's library pages use: any Mozilla 5 or later agent is
  // kNetscape6 (their tree scripts work alike), Firefox and Netscape are not
  // told apart.
  int viewKind = kUnknown;

  // The classes whose pages get the newer scripts (the DOM of Netscape 6
  // and Internet Explorer 5 on): the toolbar's button handling, the sliding
  // filter panel, the PDF button of the onload script.
  bool hasModernScripts() const { return kind == kNetscape6 || kind == kMsie5 || kind == kMsie6; }
  // The Mozilla 1 to 4 classes, whose script URLs need '+' escaped.
  bool isOldMozilla() const { return kind >= kMozilla1 && kind <= kMozilla4; }
  // kivo's library pages: a Mozilla 5 or later agent that is not Internet
  // Explorer, whose tree frame keeps its state when the user goes back.
  bool viewsAsMozilla5() const { return viewKind >= kNetscape6 && viewKind < kCompatible2; }

  static BrowserInfo detect(std::string_view agent);
};

// One field of a query (or of a path split at '/'), decoded ('+' a blank,
// "%XX" its byte; a zero byte ends it) and split at its first '='.
struct QueryField {
  std::string name, value;
  bool hasEquals = false;
};
// The fields of the text in order; empty fields are kept.
std::vector<QueryField> decodeQueryFields(std::string_view text, char separator);

// What a UZ field (another daemon's address) does to a split: kivo always
// asks the configured daemon, so UZ ends its query; kivoserv and kivohint
// skip it unless their configuration allows UZ on the URL.
enum class UzField { kEnds, kSkipped, kTaken };

// The parameters of a query (or of a path split at '/') as the page servers
// take them. An empty name ends the split; a field "X,Y" of digits without
// '=' is an image-map click, no parameter; a decoded field is at most
// kCgiEnvBlockSize - 1 bytes long, as a value of the request block.
struct QuerySplit {
  std::vector<QueryField> params;
  bool imageMap = false;
  int imageX = 0, imageY = 0;
};
QuerySplit splitQuery(std::string_view text, char separator, UzField uz);

// The parameter text of a request by its method: the query for GET and
// HEAD, the body on standard input for POST. Method, body type and length
// are variables only of a program run by hand (from the process); without a
// method a request is a GET. A POST body is read at most 1 MB far and waited
// for at most 3 s: its announced length is not trusted.
struct RequestInput {
  std::string text;
  bool head = false;
};
// Nullopt with the error set (messages 215-219 under the keys
// "<keys>/17" to "<keys>/21"); values of the request in them are escaped.
std::optional<RequestInput> readRequestInput(const std::function<const char*(const char*)>& variable,
                                             ErrorRecord& error, const char* keys);

class PageRequest {
 public:
  PageRequest() = default;
  // The request of a block: its five names; lines of other names are not
  // taken, and a missing name reads as unset.
  static PageRequest fromBlock(std::string_view block);

  // One of the five block names set by hand (requests built in place of a
  // block); other names are ignored. False when the name is not a block name.
  bool set(std::string_view name, std::string value);

  // The value of a block name, or null when the block did not carry it (or
  // the name is not one of the five). HTTP_HOST only picks the self host
  // prefix (selfHost) and is no variable of the request.
  const char* variable(std::string_view name) const;
  // "NAME=value" of each variable the request carries, in block order (the
  // test servers' environment pages list them before the process's).
  std::vector<std::string> variableLines() const;
  // One of the five names a request block carries.
  static bool isBlockName(std::string_view name);

  const std::string& query() const { return query_; }
  const std::string& userAgent() const { return userAgent_; }
  const std::string& connection() const { return connection_; }
  const std::string& host() const { return host_; }
  const std::string& cookies() const { return cookie_; }
  // The value of the cookie with exactly this name.
  std::optional<std::string> cookie(std::string_view name) const;

  const BrowserInfo& browser() const { return browser_; }
  // The host prefix of the URLs a page names itself by: "/127.0.0.1" when
  // the browser asked for that address, "/localhost" for any other host it
  // named, the configured prefix when the block had no host.
  std::string selfHost(const std::string& configured) const;
  // The action (AC) and the library selector (DB) of the query, decoded; the
  // action upper-cased and without a '#' part. Empty when absent.
  std::string action() const;
  std::string librarySelector() const;

 private:
  std::string* field(std::string_view name);
  const std::string* field(std::string_view name) const;

  std::string query_, userAgent_, connection_, host_, cookie_;
  unsigned present_ = 0;  // bit i: the i-th block name was set
  BrowserInfo browser_;
};

}  // namespace kivo
