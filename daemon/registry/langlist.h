// The counted set of language codes of the registered libraries, which
// LANGLIST reports. The registry counts codes in and out on its thread,
// sessions read under the list's own lock.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

// True when the text has at least two characters and the first two are letters.
bool isLanguageCode(std::string_view text);
// The two leading letters upper-cased when the path begins with two letters
// and a '/'; otherwise "EN".
std::string languageOfPath(std::string_view path);

class LangList {
 public:
  struct Entry {
    unsigned count = 0;
    std::string code;  // lower case
  };

  LangList() = default;
  LangList(const LangList&) = delete;
  LangList& operator=(const LangList&) = delete;

  void clear();
  // Lower-cased; a text that is no language code counts as "EN".
  void add(std::string_view code);
  void remove(std::string_view code);
  // 1 when some code does not begin with "EN" (in any case).
  int hasNonEnglish();

  // Waits up to the time for the list; true when taken (callers repeat).
  bool lock(std::chrono::milliseconds timeout = std::chrono::seconds(100));
  void unlock();
  // Only under lock(): the first entry or null, and the whole list in order.
  const Entry* first() const { return entries_.empty() ? nullptr : &entries_.front(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // A copy of the entries, taken under the lock.
  std::vector<Entry> snapshot();

 private:
  static std::string normalise(std::string_view code);
  std::timed_mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kivo::daemon
