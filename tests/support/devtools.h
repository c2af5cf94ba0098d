// Headless Chromium driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands on fd 3, answers on fd 4, each message
// ended by a zero byte), for browser tests that fill in forms and click.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace kivo::test {

class DevToolsBrowser {
 public:
  DevToolsBrowser() = default;
  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  // Starts the browser with a fresh profile in the folder; false when it
  // does not answer.
  bool start(const std::string& chromium, const std::string& profileFolder);
  // A new tab at the URL; its session id, or "" on failure.
  std::string openPage(const std::string& url);
  // The expression's value as a string (String(...) of it), or nullopt when
  // the page is gone or the expression threw.
  std::optional<std::string> evaluate(const std::string& session, const std::string& expression);
  // Polls until the expression is true; false when the time runs out.
  bool waitFor(const std::string& session, const std::string& expression,
               std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

  // Runs the script in every new document of the tab (frames too) before
  // the page's own; false when the browser refused.
  bool addScriptOnNewDocument(const std::string& session, const std::string& source);
  // Loads the URL in the tab; false when the browser refused.
  bool navigate(const std::string& session, const std::string& url);
  // Reloads the tab's page as the browser's Reload does; false when the
  // browser refused.
  bool reload(const std::string& session);
  // Every later request of the tab goes to the server, none is answered
  // from the browser's cache; false when the browser refused.
  bool disableCache(const std::string& session);
  // The tab's viewport set to the size in CSS pixels, as a window of that
  // size shows pages; false when the browser refused.
  bool setViewport(const std::string& session, int width, int height);
  // A press and release of the mouse button ("left" or "right") at the
  // point of the tab's viewport, as a user's click; false when refused.
  bool click(const std::string& session, double x, double y, const std::string& button = "left");
  // Types the text (UTF-8) into the focused element, key by key (keydown,
  // input, keyup for each character; "\n" is the Enter key); false when refused.
  bool type(const std::string& session, const std::string& text);
  // Presses and releases one key that types no text, as "Backspace",
  // "Delete", "Escape", "Tab", "ArrowLeft" .. "ArrowDown", or a letter with
  // modifiers (2 Ctrl, 8 Shift; "a" with 2 selects all); false when refused.
  bool pressKey(const std::string& session, const std::string& key, int modifiers = 0);
  // A page that a script of a tab opened (window.open), found by a part of
  // its URL, attached and watched as openPage's: its errors go to
  // consoleErrors(); its session id, or "" when there is none.
  std::string attachToPage(const std::string& urlPart);
  // The tab as a PNG image, or "" on failure.
  std::string screenshot(const std::string& session);

  // Reports the tab's uncaught exceptions (of every frame), console.error
  // calls and error log entries (failed loads too) to consoleErrors() from
  // now on; false when the browser refused.
  bool watchConsole(const std::string& session);
  // What the watched tabs reported since the last call, one line each.
  std::vector<std::string> consoleErrors();

  // A JSON string literal of the text.
  static std::string jsonString(const std::string& text);

 private:
  // Sends one command and waits for its answer (the whole message), or "".
  std::string call(const std::string& method, const std::string& params, const std::string& session = "",
                   std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
  bool readMessage(std::string& message, std::chrono::steady_clock::time_point deadline);
  // Keeps an event that reports an error.
  void noteEvent(const std::string& message);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string pending_;
  std::vector<std::string> consoleErrors_;
};

}  // namespace kivo::test
