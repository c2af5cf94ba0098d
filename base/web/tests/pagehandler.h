// A page handler with settings of its own, for a test to set up as a
// server's main does: the test writes `settings`, the handler reads them.
#pragma once
#include "base/web/cgihandler.h"
#include "base/web/cgisettings.h"

#include <memory>
#include <utility>

namespace kivo::test {

struct PageHandler {
  PageHandler() = default;
  explicit PageHandler(const PageServerIdentity& identity, CgiHandler::StateMaker makeState = newCgiRequestState) {
    make(identity, makeState);
  }
  PageHandler(PageHandler&&) = default;
  PageHandler& operator=(PageHandler&& other) noexcept {
    cgi = std::move(other.cgi);  // first: the handler goes before the settings it reads
    settings = std::move(other.settings);
    return *this;
  }

  // A fresh handler and settings (the identity's flags, else the defaults).
  PageHandler& make(const PageServerIdentity& identity, CgiHandler::StateMaker makeState = newCgiRequestState) {
    cgi.reset();
    settings = std::make_unique<CgiSettings>(identity.flags);
    cgi = newCgiHandler(identity, *settings, nullptr, makeState);
    return *this;
  }
  void reset() {
    cgi.reset();
    settings.reset();
  }

  CgiHandler* operator->() const { return cgi.get(); }
  CgiHandler& operator*() const { return *cgi; }
  CgiHandler* get() const { return cgi.get(); }
  explicit operator bool() const { return cgi != nullptr; }

  std::unique_ptr<CgiSettings> settings;  // outlives the handler
  std::unique_ptr<CgiHandler> cgi;
};

}  // namespace kivo::test
