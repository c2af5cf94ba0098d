// A raw VEZ session for the benchmarks: what the daemon costs is measured
// without the page servers' client around it.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/vez/vezprotocol.h"
#include "tests/support/testsupport.h"

namespace kivo::bench {

class DaemonSession {
 public:
  explicit DaemonSession(int port) : fd_(kivo::test::connectTcp(port)) { reader_.readLine(fd_, 10000); }
  ~DaemonSession() { ::close(fd_); }
  DaemonSession(const DaemonSession&) = delete;
  DaemonSession& operator=(const DaemonSession&) = delete;

  // RETR with `args`: the bytes of every member sent, each CRC-checked;
  // -1 on a broken reply.
  long retr(const std::string& args) {
    vez::sendAll(fd_, "RETR " + args + "\n");
    long total = 0;
    for (;;) {
      if (reader_.readLine(fd_, 30000) != vez::LineReader::Result::Line) return -1;
      auto head = vez::parseLengthHead(reader_.line());
      if (!head) return total;
      uint32_t crc = 0;
      vez::readExact(fd_, reader_, head->length, 30000, [&](const char* p, size_t n) {
        crc = vez::crc32Of(p, n, crc);
        return true;
      });
      reader_.readLine(fd_, 30000);
      if (vez::parseCrcLine(reader_.line()) != crc) return -1;
      total += static_cast<long>(head->length);
    }
  }

  // Sends `line` and reads its reply to the end line ("200-", or an error
  // line); the count of the lines before it that begin with `prefix`, -1
  // when the reply breaks off.
  int command(const std::string& line, std::string_view prefix) {
    vez::sendAll(fd_, line + "\n");
    for (int count = 0;;) {
      if (reader_.readLine(fd_, 60000) != vez::LineReader::Result::Line) return -1;
      const std::string& l = reader_.line();
      if (l.rfind("200-", 0) == 0 || l[0] == '4' || l[0] == '5') return count;
      if (l.rfind(prefix, 0) == 0) ++count;
    }
  }
  // The last line read: the end line of the last command.
  std::string lastLine() const {
    std::string l = reader_.line();
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return l;
  }

 private:
  int fd_;
  vez::LineReader reader_;
};

}  // namespace kivo::bench
