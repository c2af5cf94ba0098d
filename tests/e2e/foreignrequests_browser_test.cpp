// A page of another site, in a real browser, sends requests to the system's
// inner ports as any page may: no-cors fetches that GET and that POST a
// text/plain body of protocol lines. The daemon, kivo, kivoserv and kivohint
// run none of it, and the note the body would remove stays.
#include "docserver/annotations/annotations.h"
#include "tests/e2e/browsersystem.h"
#include "tests/support/otheruser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {
namespace {

constexpr const char* kDocument = "1_1543-KVO11001Uen.A.html";
constexpr const char* kNote = "1_1543-KVO11001Uen.A.1.2";

// The other site: one page on a loopback port of its own, whatever is asked.
class OtherSite {
 public:
  explicit OtherSite(std::string page) : page_(std::move(page)) {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listening_, 8) == 0) {
      socklen_t length = sizeof a;
      ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &length);
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~OtherSite() {
    stop_ = true;
    thread_.join();
    ::close(listening_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listening_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd r{fd, POLLIN, 0};
        if (::poll(&r, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(page_.size()) + "\r\n\r\n" + page_);
      ::close(fd);
    }
  }
  std::string page_;
  int listening_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ForeignPage : public BrowserOnSystem {
 protected:
  // A refusal's count is told a moment after its first line: the programs
  // take that from the environment at their start (in SetUp).
  ForeignPage() { interval_.set("KIVO_LOG_INTERVAL_MS", "100"); }
  ScopedEnv interval_;
  std::string archive() { return system.annotations.file(kAnnotationArchive); }
  bool noteStored() { return zipMember(archive(), kNote).find("Check the valves.") != std::string::npos; }
  std::string token() {
    HttpReply form = system.get(std::string("/kivoserv?AC=ANNOED&FN=") + kDocument + "&AN=NEW&DB=opsmanual.kvo");
    const std::string field = "name=\"AK\" value=\"";
    size_t at = form.body.find(field);
    if (at == std::string::npos) return std::string();
    size_t end = form.body.find('"', at + field.size());
    return form.body.substr(at + field.size(), end - at - field.size());
  }
};

TEST_F(ForeignPage, ItsFetchesToTheInnerPortsRunNothing) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  HttpReply created = system.get(std::string("/kivoserv?AC=ANNOCR&FN=") + kDocument +
                                 "&AN=1.2&AU=Ann+Smith&AH=Pressure+check&AT=Check+the+valves.&AK=" + tk);
  ASSERT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  ASSERT_TRUE(noteStored());

  std::string blockLines;
  while (blockLines.size() < 3000)
    blockLines += std::string("QUERY_STRING=AC=ANNORM&FN=") + kDocument + "&AN=1.2&AK=" + tk + "\\n";
  const std::string vezLines = std::string("RMFILE ") + kAnnotationArchive + " " + kNote + "\\r\\nVER\\r\\n";
  auto target = [](int port, const std::string& body) {
    return "['http://127.0.0.1:" + std::to_string(port) + "/notes', '" + body + "']";
  };
  // Every fetch ends, answered or failed; the page counts them.
  OtherSite site("<!DOCTYPE html><html><head><title>Other site</title></head><body><script>\n"
                 "var targets = [" + target(system.daemonPort, vezLines) + ", " +
                 target(system.viewPort, blockLines) + ", " + target(system.servPort, blockLines) + ", " +
                 target(system.hintPort, blockLines) + "];\n"
                 "window.settled = 0;\n"
                 "targets.forEach(function (t) {\n"
                 "  fetch(t[0] + '?get', {mode: 'no-cors'}).finally(function () { window.settled++; });\n"
                 "  fetch(t[0], {method: 'POST', mode: 'no-cors', body: t[1]})"
                 ".finally(function () { window.settled++; });\n"
                 "});\n"
                 "</script></body></html>");
  ASSERT_NE(site.port(), 0);
  std::string tab = browser.openPage("http://127.0.0.1:" + std::to_string(site.port()) + "/");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, "window.settled === 8"));

  // Every request reached its server, which ended it.
  // (each in a line of its own or in a count).
  const std::string daemonLog = system.temp.file("vexadaemon.log");
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string text = readFile(daemonLog);
        return countOf(text, "HTTP request from 127.0.0.1 refused") + countedInLog(text, "HTTP requests refused") >= 2;
      },
      kWaitLimit))
      << readFile(daemonLog);
  for (Process* server : {&system.view, &system.serv, &system.hint})
    EXPECT_TRUE(waitUntil(
        [&] {
          const std::string text = server->err();
          return countOf(text, ": not a request block from 127.0.0.1:") +
                     countedInLog(text, "connections without a request block closed") >=
                 2;
        },
        kWaitLimit))
        << server->err();
  EXPECT_TRUE(noteStored());

  // The system goes on serving, the note in its list.
  EXPECT_TRUE(system.daemonKnows("VER"));
  HttpReply list = system.get(std::string("/kivoserv?AC=ANNOTS&FN=") + kDocument + "&DB=opsmanual.kvo");
  EXPECT_NE(list.body.find("Check the valves."), std::string::npos) << list.body;
  EXPECT_EQ(system.get("/kivo?AC=%3Cb%3Exx").statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(system.get("/kivohint?AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx").statusLine, "HTTP/1.0 200 OK");
}

}  // namespace
}  // namespace kivo::test
