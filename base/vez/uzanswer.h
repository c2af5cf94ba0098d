// A daemon's reply taken once as a value or an error: the reply when the
// daemon answered 200, otherwise only why it did not.
//
//   UzAnswer list(session->mllist(""), session);
//   if (!list) return setError("... %s", list.why().c_str());
//   for (const UzNode& n : list->nodes) ...
#pragma once
#include <string>
#include <utility>

#include "base/vez/uzreply.h"
#include "base/vez/uzsession.h"

namespace kivo {

class UzAnswer {
 public:
  // session: the one that asked, for why(); may be null.
  UzAnswer(UzReplyPtr reply, const UzSession* session) : reply_(std::move(reply)), session_(session) {}
  UzAnswer(UzReplyPtr reply, const UzSession& session) : UzAnswer(std::move(reply), &session) {}

  // True when the daemon answered 200: the one test of a reply, also for
  // a reply that stays a plain UzReplyPtr.
  static bool accepted(const UzReply* reply) { return reply && reply->status == 200; }
  explicit operator bool() const { return accepted(reply_.get()); }
  UzReply* operator->() const { return reply_.get(); }
  UzReply& operator*() const { return *reply_; }
  // The reply whatever its status, null when none came: for the status
  // lines a caller answers on its own (577, 578).
  const UzReply* reply() const { return reply_.get(); }
  UzReplyPtr take() { return std::move(reply_); }

  // Why: the daemon's own text when it gave one, else the session's error
  // (no reply came, or the daemon said nothing).
  std::string why() const { return why(reply_.get(), session_); }
  static std::string why(const UzReply* reply, const UzSession* session) {
    if (reply && !reply->text.empty()) return reply->text;
    return session ? session->errorText() : "";
  }

 private:
  UzReplyPtr reply_;
  const UzSession* session_;
};

}  // namespace kivo
