// A request of the document server with a page buffer and a result-list
// formatter over it, for the tests of result lists and hit rows.
#pragma once
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/kvohtmlformat.h"
#include "docserver/core/kvooutput.h"
#include "docserver/core/identity.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kivo::test {

class ResultFormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initMessageTable();
    initUiTextTable(false);
  }
  void TearDown() override { ::unsetenv("HTTP_COOKIE"); }

  // A parsed request (and its cookies) with an empty page buffer.
  void request(const std::string& query, const std::string& cookies = "") {
    ::unsetenv("VEXA_ADDR");
    format.reset();
    output.reset();
    seen_ = 0;
    cgi.make(kKivoservIdentity, newDocRequestState);
    ASSERT_TRUE(cgi);
    cgi.settings->configuredDaemonAddress = cgi->state().daemonAddress = "127.0.0.1:" + std::to_string(freePort());
    cgi->beginRequest();
    cgi->setForwardedVariable("QUERY_STRING", query);
    cgi->setForwardedVariable("HTTP_COOKIE", cookies);
    ASSERT_EQ(cgi->CgiEntry(), 1);
    output = newKvoOutput(0);
    output->bind(cgi.get(), KvoOutput::kDocument);
    ASSERT_EQ(output->begin(4096), 0);
    format = newKvoHtmlFormat(*output);
    ASSERT_TRUE(format);
  }
  // What was written since the last call.
  std::string written() {
    std::string text(cgi->state().doc.text());
    std::string out = text.substr(seen_);
    seen_ = text.size();
    return out;
  }
  std::string param(const char* name) {
    const char* v = cgi->state().param(name);
    return v ? v : "<absent>";
  }

  test::PageHandler cgi;
  std::unique_ptr<KvoOutput> output;
  std::unique_ptr<KvoHtmlFormat> format;
  size_t seen_ = 0;
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace kivo::test
