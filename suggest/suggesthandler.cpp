/*
 * Turns the parameters of one request into a daemon query and leaves the answer in the request
 * object's document buffer, from which the response is written. Control runs from dispatch through
 * the parameter checks to suggest, which relies on those checks having passed. Outcomes travel as
 * 1 or 0, with the reason for a 0 kept in error_; that text must be cleared between requests,
 * because one handler serves them all.
 */
#include "suggest/suggesthandler.h"

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/wordchars.h"
#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"
#include "base/web/pageframe.h"
#include "suggest/hintrequest.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

SuggestHandler::SuggestHandler(CgiHandler& cgi) : cgi_(cgi) {
  // Suggestions are plain text: no template tag is ever expanded.
  cgi_.setTagFilter([](const std::string&) { return 1; });
}

SuggestHandler::~SuggestHandler() { cgi_.setTagFilter(nullptr); }

// A null format clears the text. If formatting fails the text is empty too, and the server then
// shows the request object's own error instead.
void SuggestHandler::setError(const char* format, ...) {
  if (!format) {
    error_.clear();
    return;
  }
  va_list args;
  va_start(args, format);
  error_ = vformatText(format, args).value_or(std::string());
  va_end(args);
  if (error_.size() > 511) error_.resize(511);
}

int SuggestHandler::dispatch(const char* action) {
  static const PageActions<SuggestHandler> kActions{
      {"GETSS", [](SuggestHandler& h, const char*) { return h.getSuggestions(); }},
  };
  // A null action is looked up as the empty name and refused like an unknown one. The server
  // passes LINK when AC is absent, which is not in the table either, so nothing runs by default.
  const auto* a = kActions.find(action ? action : "");
  if (!a) {
    setError("%s", "Could not find valid action identifier in the incoming URL.");
    return 0;
  }
  return a->run(*this, a->name);
}

int SuggestHandler::getSuggestions() {
  if (!cgi_.state().param("ID")) {
    setError("%s", "Could not find library identifier in the incoming URL.");
    return 0;
  }
  if (!cgi_.state().param("PA")) {
    setError("%s", "Could not find search pattern in the incoming URL.");
    return 0;
  }
  const char* fn = cgi_.state().param("FN");
  if (!fn) {
    setError("%s", "Could not find VXIX file name in the incoming URL.");
    return 0;
  }
  if (!equalNoCase(fn, "fulltext.vxx")) {
    setError("%s", "Could not find valid VXIX file name in the incoming URL.");
    return 0;
  }
  const char* ct = cgi_.state().param("CT");
  if (!ct) {
    setError("%s", "Could not find the number of suggestions to provide in the incoming URL.");
    return 0;
  }
  // Leading digits are enough: 12abc counts as 12, while abc gives 0 and is refused.
  int count = std::atoi(ct);
  if (count <= 0) {
    setError("Suggestions are not provided for the input value '%d' ", count);
    return 0;
  }
  std::optional<std::string> answer = suggest();
  // The text can be dropped here, since suggest has already copied it into the document buffer.
  if (!answer) return 0;
  return 1;
}

std::optional<std::string> SuggestHandler::suggest() {
  std::string id = cgi_.state().param("ID"), pattern = cgi_.state().param("PA"), index = cgi_.state().param("FN");
  // The search field sends UTF-8; the prefix is looked up as the index keys
  // its words.
  const bool euc = hintTextIsEuc(cgi_);
  pattern = commandWords(euc ? pattern : latin1FromBrowser(pattern), euc);
  long count = std::strtol(cgi_.state().param("CT"), nullptr, 10);
  // A CT of 250 asks for 100.
  if (count > kMaxSuggestions) count = kMaxSuggestions;
  std::string answer;
  // The daemon's status is not looked at: a refusal is an empty answer,
  // which the search field shows as no match.
  UzSession* session = cgi_.session();
  if (!session) {
    setError("%s", cgi_.state().errorText());
    return std::nullopt;
  }
  UzReplyPtr reply = session->vxsrchsgs(pattern, id, index, count);
  // No reply at all: the daemon could not be reached or broke off.
  if (!reply) {
    setError("%s", session->errorText());
    return std::nullopt;
  }
  // A reply without entries leaves the answer empty and is still no error.
  if (!reply->suggestions.empty()) answer = reply->suggestions.front().suggestion;
  if (!cgi_.allocDocBuffer(answer.size())) {
    setError("%s", "Could not find enough memory for the response.");
    return std::nullopt;
  }
  std::memcpy(cgi_.state().doc.data(), answer.data(), answer.size());
  return answer;
}

std::unique_ptr<SuggestHandler> newSuggestHandler(CgiHandler& cgi) {
  return std::unique_ptr<SuggestHandler>(new (std::nothrow) SuggestHandler(cgi));
}

}  // namespace kivo
