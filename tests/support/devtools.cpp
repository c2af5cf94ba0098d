/*
 * Launches a headless Chromium as a child process and drives it with JSON commands over a pair of
 * pipes. Every command goes through call, which writes one message and then reads until the answer
 * with its own id arrives, handing whatever comes in between to noteEvent. start must succeed
 * first; the session id from openPage or attachToPage then names the tab a command is meant for.
 * Answers are not parsed as JSON but searched as text, for a quoted field or for the word "error".
 * One command is under way at a time and no state is locked, so an object belongs to one thread.
 */
#include "tests/support/devtools.h"
#include "tests/support/testsupport.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The browser inherits the test process's whole environment through this.
extern char** environ;

namespace kivo::test {

namespace {

using Clock = std::chrono::steady_clock;

// The text of a JSON string that starts at text[pos] (after its quote).
std::string readJsonString(const std::string& text, size_t pos) {
  // Reading stops at the closing quote or at the end of the text, so a string that was cut off
  // yields what is there.
  std::string out;
  while (pos < text.size() && text[pos] != '"') {
    char c = text[pos++];
    // A backslash that is the last character has nothing after it to decode and is kept as it
    // stands.
    if (c != '\\' || pos >= text.size()) {
      out += c;
      continue;
    }
    char e = text[pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned code = static_cast<unsigned>(std::stoul(text.substr(pos, 4), nullptr, 16));
        pos += 4;
        // Latin-1 is all the tests need; others as UTF-8.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      // An escaped quote, backslash or slash stands for itself.
      default: out += e;
    }
  }
  return out;
}

// The string value of "key":"..." after pos, or nullopt.
std::optional<std::string> stringField(const std::string& json, const std::string& key, size_t from = 0) {
  // The opening quote is part of the pattern, so a number, null or object under the same key is
  // passed over. The match is purely textual: the first hit after the start position wins, however
  // deeply it is nested.
  std::string pattern = "\"" + key + "\":\"";
  size_t at = json.find(pattern, from);
  if (at == std::string::npos) return std::nullopt;
  return readJsonString(json, at + pattern.size());
}

}  // namespace

std::string DevToolsBrowser::jsonString(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, fall
  // below 0x20 and be escaped. As it is, bytes from 0x80 up pass through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Connects two pipes to the child's descriptors 3 and 4, spawns it, and counts it as started only
// once a first command has been answered. When that answer fails to come, pid_ stays set, so the
// destructor still ends and reaps the process.
bool DevToolsBrowser::start(const std::string& chromium, const std::string& profileFolder) {
  int commands[2], answers[2];
  // With close-on-exec on every pipe end, the child gets only the two copies placed for it below.
  // A stray copy of the command pipe's write end in the child would keep it from ever seeing that
  // pipe close.
  if (::pipe2(commands, O_CLOEXEC) != 0) return false;
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return false;
  }
  // The child's ends move above 3 and 4 first, so that placing them there
  // cannot overwrite one with the other.
  int childIn = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
  int childOut = ::fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
  ::close(commands[0]);
  ::close(answers[1]);
  // Stored before the spawn, so the destructor closes both ends even if the spawn fails.
  toBrowser_ = commands[1];
  fromBrowser_ = answers[0];

  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-popup-blocking",
                                   "--user-data-dir=" + profileFolder,
                                   "--remote-debugging-pipe",
                                   "about:blank"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made at 3 and 4 do not carry the close-on-exec flag, which is why they survive into
  // the browser while the originals vanish.
  posix_spawn_file_actions_adddup2(&actions, childIn, 3);
  posix_spawn_file_actions_adddup2(&actions, childOut, 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid_, chromium.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent now gives up its copies of the child's ends. If it kept the write end of the answer
  // pipe, readMessage would never see end of file after the browser exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(childIn);
  ::close(childOut);
  if (rc != 0) {
    // After a failed spawn the value of pid_ is unspecified; -1 keeps the destructor from waiting
    // for or killing some other process.
    pid_ = -1;
    return false;
  }
  // A loaded machine can take well over the usual limit to start a browser.
  return !call("Browser.getVersion", "{}", "", std::chrono::milliseconds(180000)).empty();
}

// Ends the browser in stages: a close command with up to three seconds for its answer, then about
// five seconds for the process to exit, then SIGKILL. The pipes are closed last, because the close
// command still needs them.
DevToolsBrowser::~DevToolsBrowser() {
  if (pid_ > 0) {
    call("Browser.close", "{}", "", std::chrono::milliseconds(3000));
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid gives 0 only while the child is running; its pid (now reaped) or an error ends the
    // loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

// Hands out one message without its closing zero byte. A single read may bring half a message or
// several, so the surplus stays in pending_ for the next call.
bool DevToolsBrowser::readMessage(std::string& message, Clock::time_point deadline) {
  for (;;) {
    // The buffer is searched before the clock is checked, so a message that has already arrived is
    // delivered even after the deadline.
    size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fromBrowser_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    // An interrupted poll goes round again, and the time left is worked out afresh from the fixed
    // deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buffer[65536];
    ssize_t got = ::read(fromBrowser_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the browser closed its end, which counts as a failure just like a read
    // error.
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

// An empty result covers a browser that was not started, a failed write, a closed pipe and a
// timeout alike. A refusal by the browser is not empty: it comes back as an answer with an "error"
// field, which callers check for themselves.
std::string DevToolsBrowser::call(const std::string& method, const std::string& params, const std::string& session,
                                  std::chrono::milliseconds limit) {
  if (toBrowser_ < 0) return std::string();
  const int id = nextId_++;
  // params goes in as it is, so it must already be a valid JSON object; method and session are
  // quoted here.
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonString(method) +
                        ",\"params\":" + params;
  if (!session.empty()) message += ",\"sessionId\":" + jsonString(session);
  message += "}";
  message.push_back('\0');
  size_t sent = 0;
  // A pipe may accept only part of a long message, so the rest is sent in further rounds.
  while (sent < message.size()) {
    ssize_t n = ::write(toBrowser_, message.data() + sent, message.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string();
    sent += static_cast<size_t>(n);
  }
  // Answers begin with their id; events carry none at the top.
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  auto deadline = Clock::now() + limit;
  std::string answer;
  while (readMessage(answer, deadline)) {
    // The comma in the prefix keeps id 1 from matching an answer to id 12. A late answer to an
    // earlier command that timed out does not match either, so it cannot be taken for this one.
    if (answer.rfind(prefix, 0) == 0) return answer;
    noteEvent(answer);
  }
  return std::string();
}

// Messages without a method, and events that report no error, are dropped; each remaining event
// adds one entry to consoleErrors_.
void DevToolsBrowser::noteEvent(const std::string& message) {
  std::optional<std::string> method = stringField(message, "method");
  if (!method) return;
  std::string text;
  if (*method == "Runtime.exceptionThrown") {
    // The description is preferred, then the plain text, then a fixed word, so an exception always
    // leaves an entry.
    text = stringField(message, "description").value_or(stringField(message, "text").value_or("exception"));
  } else if (*method == "Runtime.consoleAPICalled") {
    if (stringField(message, "type").value_or("") != "error") return;
    // Takes the first string value among the logged arguments; an Error object has none, so its
    // description is used.
    text = "console.error: " + stringField(message, "value").value_or(stringField(message, "description").value_or(""));
  } else if (*method == "Log.entryAdded") {
    if (stringField(message, "level").value_or("") != "error") return;
    text = stringField(message, "text").value_or("") + " " + stringField(message, "url").value_or("");
  } else {
    return;
  }
  consoleErrors_.push_back(text);
}

bool DevToolsBrowser::watchConsole(const std::string& session) {
  // Exceptions and console calls come from the Runtime domain, failed loads from Log, so both have
  // to be on.
  for (const char* method : {"Runtime.enable", "Log.enable"}) {
    std::string answer = call(method, "{}", session);
    if (answer.empty() || answer.find("\"error\"") != std::string::npos) return false;
  }
  return true;
}

std::vector<std::string> DevToolsBrowser::consoleErrors() {
  call("Browser.getVersion", "{}");  // reads the events that came meanwhile
  std::vector<std::string> out;
  // The swap empties the member as well, so each error is handed out once.
  out.swap(consoleErrors_);
  return out;
}

// Creates the tab, then attaches to it. Flat mode is what lets later commands name the tab by a
// sessionId in the message itself. The method neither waits for the page to load nor turns on
// error reporting; that takes waitFor and watchConsole.
std::string DevToolsBrowser::openPage(const std::string& url) {
  std::string created = call("Target.createTarget", "{\"url\":" + jsonString(url) + "}");
  std::optional<std::string> target = stringField(created, "targetId");
  if (!target) return std::string();
  std::string attached =
      call("Target.attachToTarget", "{\"targetId\":" + jsonString(*target) + ",\"flatten\":true}");
  return stringField(attached, "sessionId").value_or(std::string());
}

// The text becomes the body of a function, so it needs its own return: "return 1+1;" gives "2",
// while "1+1" gives "undefined". String() makes the result a JSON string, the only kind
// stringField can read.
std::optional<std::string> DevToolsBrowser::evaluate(const std::string& session, const std::string& expression) {
  std::string answer = call("Runtime.evaluate",
                            "{\"expression\":" + jsonString("String((function(){" + expression + "})())") +
                                ",\"returnByValue\":true}",
                            session);
  // A value that contains the quoted word "error" does not trip this test: its quotes arrive
  // escaped, so a backslash stands before the closing one.
  if (answer.empty() || answer.find("\"exceptionDetails\"") != std::string::npos ||
      answer.find("\"error\"") != std::string::npos)
    return std::nullopt;
  size_t result = answer.find("\"result\":{\"result\":");
  if (result == std::string::npos) return std::nullopt;
  return stringField(answer, "value", result);
}

// Unlike evaluate, this takes a bare expression without return. A page that is gone or a script
// that throws counts as not yet true, so polling carries on through a page change.
bool DevToolsBrowser::waitFor(const std::string& session, const std::string& expression,
                              std::chrono::milliseconds limit) {
  return waitUntil([&] {
    std::optional<std::string> value = evaluate(session, "return !!(" + expression + ");");
    return value && *value == "true";
  }, limit, std::chrono::milliseconds(50));
}

bool DevToolsBrowser::addScriptOnNewDocument(const std::string& session, const std::string& source) {
  // Without the page domain on, the browser keeps the script and never runs it.
  std::string enabled = call("Page.enable", "{}", session);
  if (enabled.empty() || enabled.find("\"error\"") != std::string::npos) return false;
  std::string answer = call("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + jsonString(source) + "}", session);
  return !answer.empty() && answer.find("\"error\"") == std::string::npos;
}

// True means that the browser took the command, not that the page has loaded; follow it with
// waitFor on something in the new page.
bool DevToolsBrowser::navigate(const std::string& session, const std::string& url) {
  std::string answer = call("Page.navigate", "{\"url\":" + jsonString(url) + "}", session);
  return !answer.empty() && answer.find("\"error\"") == std::string::npos;
}

bool DevToolsBrowser::reload(const std::string& session) {
  std::string answer = call("Page.reload", "{}", session);
  return !answer.empty() && answer.find("\"error\"") == std::string::npos;
}

bool DevToolsBrowser::setViewport(const std::string& session, int width, int height) {
  // A scale factor of 1 makes one CSS pixel one pixel of the screenshot.
  const std::string params = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                             ",\"deviceScaleFactor\":1,\"mobile\":false}";
  std::string answer = call("Emulation.setDeviceMetricsOverride", params, session);
  return !answer.empty() && answer.find("\"error\"") == std::string::npos;
}

bool DevToolsBrowser::disableCache(const std::string& session) {
  // The Network domain is switched on first, because the cache setting belongs to it.
  for (auto [method, params] : {std::pair{"Network.enable", "{}"}, {"Network.setCacheDisabled", "{\"cacheDisabled\":true}"}}) {
    std::string answer = call(method, params, session);
    if (answer.empty() || answer.find("\"error\"") != std::string::npos) return false;
  }
  return true;
}

bool DevToolsBrowser::click(const std::string& session, double x, double y, const std::string& button) {
  const std::string at = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                         ",\"button\":" + jsonString(button) + ",\"clickCount\":1";
  // The move comes first so that the page sees the pointer arrive, with its hover effects, before
  // the press. Each event is answered before the next is sent, which keeps them in order.
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    std::string answer = call("Input.dispatchMouseEvent", "{\"type\":\"" + std::string(type) + "\"," + at + "}", session);
    if (answer.empty() || answer.find("\"error\"") != std::string::npos) return false;
  }
  return true;
}

bool DevToolsBrowser::type(const std::string& session, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    // One key per character: a UTF-8 lead byte brings its continuation bytes.
    std::size_t len = 1;
    while (at + len < text.size() && (static_cast<unsigned char>(text[at + len]) & 0xC0) == 0x80) ++len;
    // For "é", the bytes C3 A9, len is 2, so both go out as one key and at moves on by two.
    const std::string c = text.substr(at, len);
    at += len;
    const bool enter = c == "\n";
    // This is a piece of JSON rather than a plain value: for Enter it also brings in the code
    // field.
    const std::string key = enter ? "\"Enter\",\"code\":\"Enter\"" : jsonString(c);
    // Letters, digits and the blank have their own key codes; others none.
    const unsigned char u = static_cast<unsigned char>(c[0]);
    // Letters use the code of their capital: "a" gives 65, "7" gives 55 and a blank 32.
    const std::string code =
        enter ? "13" : len == 1 && (std::isalnum(u) || u == ' ') ? std::to_string(std::toupper(u)) : "0";
    for (const char* type : {"keyDown", "keyUp"}) {
      std::string params = "{\"type\":\"" + std::string(type) + "\",\"key\":" + key +
                           ",\"windowsVirtualKeyCode\":" + code;
      // The text on keyDown is what inserts the character. Enter sends a carriage return, as the
      // real key does, not the newline from the caller's string.
      if (std::string(type) == "keyDown") params += ",\"text\":" + (enter ? std::string("\"\\r\"") : jsonString(c));
      std::string answer = call("Input.dispatchKeyEvent", params + "}", session);
      if (answer.empty() || answer.find("\"error\"") != std::string::npos) return false;
    }
  }
  return true;
}

// Sends rawKeyDown without a text field, so the page sees the key but no character is typed. A key
// that is neither in the table nor a single letter returns false before anything is sent.
bool DevToolsBrowser::pressKey(const std::string& session, const std::string& key, int modifiers) {
  static const struct {
    const char* key;
    int code;
  } kKeys[] = {{"Backspace", 8},  {"Tab", 9},         {"Enter", 13},        {"Escape", 27},       {"Delete", 46},
               {"ArrowLeft", 37}, {"ArrowUp", 38},    {"ArrowRight", 39},   {"ArrowDown", 40},    {"Home", 36},
               {"End", 35}};
  std::string code, name;
  int virtualKey = 0;
  for (const auto& k : kKeys)
    if (key == k.key) {
      code = key;
      virtualKey = k.code;
    }
  // "a" becomes key code 65 and code "KeyA", while the key field keeps the caller's spelling.
  if (!virtualKey && key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    virtualKey = std::toupper(static_cast<unsigned char>(key[0]));
    code = std::string("Key") + static_cast<char>(virtualKey);
  }
  if (!virtualKey) return false;
  for (const char* type : {"rawKeyDown", "keyUp"}) {
    std::string params = "{\"type\":\"" + std::string(type) + "\",\"key\":" + jsonString(key) +
                         ",\"code\":" + jsonString(code) + ",\"windowsVirtualKeyCode\":" + std::to_string(virtualKey) +
                         ",\"modifiers\":" + std::to_string(modifiers) + "}";
    std::string answer = call("Input.dispatchKeyEvent", params, session);
    if (answer.empty() || answer.find("\"error\"") != std::string::npos) return false;
  }
  return true;
}

std::string DevToolsBrowser::attachToPage(const std::string& urlPart) {
  std::string targets = call("Target.getTargets", "{}");
  // Goes through the listed targets and takes the first page whose URL contains the part.
  for (size_t at = targets.find("\"targetId\":\""); at != std::string::npos;
       at = targets.find("\"targetId\":\"", at + 1)) {
    // The slice runs from the targetId to the next closing brace, so stringField cannot pick up
    // the type or URL of the following target.
    size_t end = targets.find('}', at);
    std::string info = targets.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (stringField(info, "type").value_or("") != "page") continue;
    if (stringField(info, "url").value_or("").find(urlPart) == std::string::npos) continue;
    std::string attached = call("Target.attachToTarget",
                                "{\"targetId\":" + jsonString(stringField(info, "targetId").value_or("")) +
                                    ",\"flatten\":true}");
    std::string session = stringField(attached, "sessionId").value_or(std::string());
    // A tab whose errors cannot be watched is reported as not found, so that a test does not go on
    // without seeing them.
    if (session.empty() || !watchConsole(session)) return std::string();
    return session;
  }
  return std::string();
}

std::string DevToolsBrowser::screenshot(const std::string& session) {
  std::string answer = call("Page.captureScreenshot", "{\"format\":\"png\"}", session);
  std::optional<std::string> data = stringField(answer, "data");
  if (!data) return std::string();
  // Base64 to bytes.
  std::string out;
  unsigned value = 0;
  int bits = 0;
  // Each character adds six bits, and a byte is taken as soon as eight are there. For "TW" the
  // values 19 and 22 make 1238 with 12 bits; shifted right by 4 that gives 77, the letter M, and 4
  // bits wait for the next character. The "=" padding is skipped.
  for (char c : *data) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    // Bits already used are never cleared; they move up and fall off the top of the unsigned
    // value, and the mask below hides them until then.
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace kivo::test
