// A request of the library view server without its socket: the
// configuration, the request data and one forwarded block.
#pragma once
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/cgienvblock.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"

#include <memory>
#include <string>

namespace kivo::test {

struct ViewRequest {
  ViewRequest() {
    initMessageTable();
    initUiTextTable(true);
    config = newKvoConfig(0, nullptr, "kivo", "KVX 1", "R1A", "KVO 2", "R19A");
    cgi = newCgiData(0, *config);
  }
  // Begins a request with the query and cookie and parses it.
  bool request(const std::string& query, const std::string& cookie = "", const std::string& host = "localhost:9032") {
    cgi = newCgiData(0, *config);
    if (!cgi) return false;
    auto block = CgiEnvBlock::build({query, "Mozilla/5.0 (X11)", "close", host, cookie});
    if (!block) return false;
    cgi->takeRequestBlock(std::string_view(block->data(), block->size()));
    return cgi->parse() == 1;
  }
  std::string page() const { return std::string(cgi->page()); }

  std::unique_ptr<kvoConfig> config;
  std::unique_ptr<CgiData> cgi;
};

}  // namespace kivo::test
