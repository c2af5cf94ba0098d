// A test client of the page servers: sends a request block as the front
// server does and reads the reply frame that answers it.
#pragma once
#include "base/web/cgienvblock.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <string>
#include <vector>

namespace kivo::test {

struct PageReply {
  bool ok = false;             // a whole reply frame came
  std::string raw;             // the whole reply
  std::vector<std::string> headers;  // lines before the empty line
  std::string body;
  bool complete = false;       // the file held the empty line that ends the headers

  // The value of the first header of that name (any case), "" when none.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

// Splits a reply into header lines and body.
PageReply parseReplyFile(const std::string& raw);

// Reads one reply frame from the connection.
PageReply readReplyFrame(int fd, std::chrono::milliseconds timeout = kWaitLimit);

// Sends the block to 127.0.0.1:port and reads its reply frame, on the
// connection this thread keeps to the port while the server keeps it open
// (the temp folder is not needed any more; it stays for the callers).
PageReply requestPage(int port, const std::string& tempFolder, const CgiEnvFields& fields,
                      std::chrono::milliseconds timeout = kWaitLimit);

// The same for a query with a common browser's agent and host.
PageReply requestQuery(int port, const std::string& tempFolder, const std::string& query);

// Sends raw bytes (any length) and waits for the answer; for malformed blocks.
PageReply requestRaw(int port, const std::string& tempFolder, const std::string& bytes, bool closeSending,
                     std::chrono::milliseconds timeout = kWaitLimit);

}  // namespace kivo::test
