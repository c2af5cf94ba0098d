// What any web page can make the user's browser send to the system's inner
// ports: a cross-site GET, a no-cors POST or text/plain form whose body holds
// protocol lines, a preflight. The daemon, kivo, kivoserv and kivohint run
// none of it (a stored note stays), close the connection, and go on serving
// their real peers.
#include "docserver/annotations/annotations.h"
#include "tests/e2e/sharedsystem.h"
#include "tests/support/otheruser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kivo::test {
namespace {

constexpr const char* kDocument = "1_1543-KVO11001Uen.A.html";
constexpr const char* kNote = "1_1543-KVO11001Uen.A.1.2";

class ForeignRequests : public SharedSystemTest<ForeignRequests> {
 public:
  // A refusal's count is told a moment after its first line: the programs
  // take that from the environment at their start.
  static std::vector<std::string> prepare(RunningSystem&) {
    interval_ = std::make_unique<ScopedEnv>();
    interval_->set("KIVO_LOG_INTERVAL_MS", "100");
    return {};
  }
  static void TearDownTestSuite() {
    SharedSystemTest<ForeignRequests>::TearDownTestSuite();
    interval_.reset();
  }
  static inline std::unique_ptr<ScopedEnv> interval_;

 protected:
  static std::string archive() { return system_->annotations.file(kAnnotationArchive); }
  static bool noteStored() { return zipMember(archive(), kNote).find("Check the valves.") != std::string::npos; }
  // The form token, as the edit form carries it.
  static std::string token() {
    HttpReply form = system_->get(std::string("/kivoserv?AC=ANNOED&FN=") + kDocument + "&AN=NEW&DB=opsmanual.kvo");
    const std::string field = "name=\"AK\" value=\"";
    size_t at = form.body.find(field);
    if (at == std::string::npos) return std::string();
    size_t end = form.body.find('"', at + field.size());
    return form.body.substr(at + field.size(), end - at - field.size());
  }
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The bytes Chromium sends for a page's request to another origin.
std::string browserBytes(const std::string& method, int port, const std::string& body, bool crlf) {
  std::string head = method + " /notes?x=1 HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\nConnection: keep-alive\n";
  if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\n";
  head += "sec-ch-ua-platform: \"Linux\"\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like "
          "Gecko) Chrome/120.0.0.0 Safari/537.36\n";
  if (method == "OPTIONS") head += "Access-Control-Request-Method: PUT\n";
  if (!body.empty()) head += "Content-Type: text/plain;charset=UTF-8\n";
  head += "Accept: */*\nOrigin: http://pages.example\nSec-Fetch-Site: cross-site\nSec-Fetch-Mode: no-cors\n"
          "Sec-Fetch-Dest: empty\nReferer: http://pages.example/\nAccept-Encoding: gzip, deflate, br\n"
          "Accept-Language: en-US,en;q=0.9\n\n";
  if (crlf) {
    std::string withCr;
    for (char c : head) withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
    head = withCr;
  }
  return head + body;
}

TEST_F(ForeignRequests, RunNothingAndEndTheirConnection) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  HttpReply created = system_->get(std::string("/kivoserv?AC=ANNOCR&FN=") + kDocument +
                                   "&AN=1.2&AU=Ann+Smith&AH=Pressure+check&AT=Check+the+valves.&AK=" + tk);
  ASSERT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  ASSERT_TRUE(noteStored());

  // The page's bodies: the daemon's commands, and request blocks that ask
  // for the note's removal as kivoweb would.
  std::string vezLines = std::string("RMFILE ") + kAnnotationArchive + " " + kNote + "\r\nVER\r\n";
  std::string blockLines;
  while (blockLines.size() < 3000)
    blockLines += std::string("QUERY_STRING=AC=ANNORM&FN=") + kDocument + "&AN=1.2&AK=" + tk + "\n";

  struct Port {
    const char* name;
    int port;
    const std::string& body;
    bool greets;  // the daemon greets before it reads
  };
  const Port ports[] = {{"kivovexa", system_->daemonPort, vezLines, true},
                        {"kivo", system_->viewPort, blockLines, false},
                        {"kivoserv", system_->servPort, blockLines, false},
                        {"kivohint", system_->hintPort, blockLines, false}};
  for (const Port& p : ports) {
    for (const char* method : {"GET", "POST", "OPTIONS"}) {
      for (bool crlf : {true, false}) {
        SCOPED_TRACE(std::string(p.name) + " " + method + (crlf ? " with CR" : " without CR"));
        int fd = connectTcp(p.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, browserBytes(method, p.port, std::string(method) == "POST" ? p.body : "", crlf)));
        // Nothing is answered (the daemon's greeting went before), and the
        // server ends the connection.
        std::string came = recvAll(fd);
        ::close(fd);
        if (p.greets) {
          EXPECT_EQ(came.rfind("200 VEZ ", 0), 0u) << came;
        }
        EXPECT_EQ(came.substr(p.greets ? came.find('\n') + 1 : 0), "");
        EXPECT_TRUE(noteStored());
      }
    }
  }

  // Each server goes on serving its real peer.
  EXPECT_TRUE(system_->daemonKnows("VER"));
  struct Page {
    const char* target;
    const char* text;
  } pages[] = {
      {"/kivoserv?AC=EMPTY", "<body bgcolor=\"#FFFFFF\"></body></html>"},
      {"/kivo?AC=%3Cb%3Exx", "no valid action code specified on URL."},
      {"/kivohint?AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "Could not find library identifier in the incoming URL."},
  };
  for (const Page& page : pages) {
    HttpReply r = system_->get(page.target);
    EXPECT_EQ(r.statusLine, "HTTP/1.0 200 OK") << page.target;
    EXPECT_NE(r.body.find(page.text), std::string::npos) << page.target << "\n" << r.body;
  }
  HttpReply list = system_->get(std::string("/kivoserv?AC=ANNOTS&FN=") + kDocument + "&DB=opsmanual.kvo");
  EXPECT_NE(list.body.find("Check the valves."), std::string::npos) << list.body;

  // Each said so in its log, once a connection: in a line of its own or in
  // a count.
  const std::string daemonLog = system_->temp.file("vexadaemon.log");
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string text = readFile(daemonLog);
        return countOf(text, "HTTP request from 127.0.0.1 refused") + countedInLog(text, "HTTP requests refused") == 6;
      },
      kWaitLimit))
      << readFile(daemonLog);
  for (Process* server : {&system_->view, &system_->serv, &system_->hint})
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string text = server->err();
          return countOf(text, ": not a request block from 127.0.0.1:") +
                     countedInLog(text, "connections without a request block closed") ==
                 6;
        },
        kWaitLimit))
        << server->err();
}

}  // namespace
}  // namespace kivo::test
