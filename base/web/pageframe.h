// What every page server's request goes through, from request block to
// reply: the frame runs it, the server registers its actions by name.
#pragma once
#include "base/util/latin1.h"
#include "base/web/httpdserver.h"
#include "base/web/pageserver.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// A page server's actions by the name the AC parameter gives, in any case.
// An entry marked as a prefix takes every name that begins with it (one
// action behind ANNOTS, ANNOED, ...); the first entry that matches runs.
template <class Handler>
class PageActions {
 public:
  // 1 when the action produced its page or reply, 0 with its error set.
  // The name handed on is the entry's, never the request's text.
  using Run = int (*)(Handler& handler, const char* name);
  struct Entry {
    const char* name;
    Run run;
    bool prefix = false;
  };

  PageActions(std::initializer_list<Entry> entries) : entries_(entries) {}
  // A table put together from the entries that several parts give.
  explicit PageActions(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  const Entry* find(std::string_view action) const {
    for (const Entry& e : entries_) {
      std::string_view name(e.name);
      if (e.prefix ? action.size() >= name.size() && equalNoCase(action.substr(0, name.size()), name)
                   : equalNoCase(action, name))
        return &e;
    }
    return nullptr;
  }

 private:
  std::vector<Entry> entries_;
};

// The steps of one request of a server: where its handler writes the reply,
// how a request begins from its block, runs, and ends.
struct PageRequestSteps {
  std::FILE** replyStream;
  std::function<void(std::string_view block)> begin;
  std::function<void()> run;
  // Forgets everything of the request, so nothing of it reaches the next.
  std::function<void()> end;
};

// The request runner of a server: the handler writes to the request's own
// reply stream while that request runs, and to what it had before after.
RequestRunner pageRequestRunner(PageRequestSteps steps);

// The command line of a page server: -ver or --version as the first
// argument prints the version lines; --install does nothing where the
// program takes it; with a usage text the options -d and -v are accepted
// (nothing reads them) and any other prints the version and the usage. The
// exit status when the program ends here, else nullopt.
std::optional<int> pageServerCommandLine(int argc, char** argv, const PageServerIdentity& identity,
                                         const char* usage, bool takesInstall);

}  // namespace kivo
