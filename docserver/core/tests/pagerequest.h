// A parsed request of the document server for in-process page tests: no
// daemon runs, the handler's daemon address is a closed port, so every
// daemon look-up fails at once; or one that talks to a fake daemon.
#pragma once
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kivo::test {

inline test::PageHandler pageRequest(const std::string& query, uint32_t flags) {
  unsetenv("VEXA_ADDR");
  test::PageHandler h(kKivoservIdentity.withFlags(flags), newDocRequestState);
  EXPECT_TRUE(h);
  h.settings->configuredDaemonAddress = h->state().daemonAddress = "127.0.0.1:" + std::to_string(freePort());
  h->beginRequest();
  h->setForwardedVariable("QUERY_STRING", query);
  EXPECT_EQ(h->CgiEntry(), 1);
  h->specialAction();
  return h;
}

// A request to the started fake daemon (query parsed when given).
inline test::PageHandler daemonRequest(FakeDaemon& daemon, const std::string& query = "") {
  daemon.start();
  unsetenv("VEXA_ADDR");
  test::PageHandler h(kKivoservIdentity, newDocRequestState);
  EXPECT_TRUE(h);
  h->state().daemonAddress = h.settings->configuredDaemonAddress = daemon.address();
  h.settings->commandTimeout = 5;
  if (!query.empty()) {
    h->beginRequest();
    h->setForwardedVariable("QUERY_STRING", query);
    EXPECT_EQ(h->CgiEntry(), 1);
  }
  return h;
}

}  // namespace kivo::test
