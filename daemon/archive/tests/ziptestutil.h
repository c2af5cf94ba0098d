// Shared pieces of the zip reader tests: a log sink that keeps every line,
// and small helpers.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/util/text.h"
#include "daemon/archive/unzip.h"
#include "daemon/archive/zipstructure.h"
#include "daemon/core/log.h"
#include "tests/support/testsupport.h"
#include "tools/zipwriter.h"

namespace kivo::daemon {

class LogCapture {
 public:
  ZipLog function() {
    return [this](int level, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(level, text);
    };
  }
  size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& l : lines_) n += l.second == text;
    return n;
  }
  int levelOf(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& l : lines_)
      if (l.second == text) return l.first;
    return -1;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (auto& l : lines_) all += std::to_string(l.first) + ": " + l.second + "\n";
    return all;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};

inline std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string formatString(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vformatText(format, ap).value_or(std::string());
  va_end(ap);
  return s;
}

inline std::string pageName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%05d.html", i);
  return name;
}

inline std::string pageText(int i) {
  return "<html><p>Page " + std::to_string(i) + " of the big library.</p></html>\n";
}

// A library of `count` pages p00000.html ... written by libzip, which adds
// the ZIP64 end record past 65,535 members; every other member stored, the
// others deflated.
inline bool writeBigLibrary(const std::string& path, int count) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  std::vector<std::string> texts(static_cast<size_t>(count));  // until zip_close has written them
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    texts[static_cast<size_t>(i)] = pageText(i);
    const std::string& t = texts[static_cast<size_t>(i)];
    zip_source_t* s = zip_source_buffer(z, t.data(), t.size(), 0);
    zip_int64_t at = s ? zip_file_add(z, pageName(i).c_str(), s, ZIP_FL_ENC_RAW) : -1;
    ok = at >= 0 && (i % 2 == 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0) == 0);
    if (at < 0 && s) zip_source_free(s);
  }
  const std::string comment = "Big library [KVO 70000]";
  ok = ok && zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
  if (!ok) {
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0;
}

inline bool haveProgram(const char* path) { return ::access(path, X_OK) == 0; }

// The archive at path is read with that many members, or (not ok) refused
// with the one error line message, whose %s stands for the path.
inline void expectReadOrRefused(const std::string& path, bool ok, size_t members, std::string message) {
  LogCapture log;
  auto zip = NewZipFile(path, 0, log.function());
  if (ok) {
    ASSERT_TRUE(zip) << log.text();
    EXPECT_EQ(zip->members.size(), members);
    EXPECT_EQ(zip->totalEntries, members);
    return;
  }
  EXPECT_FALSE(zip);
  message.replace(message.find("%s"), 2, path);
  EXPECT_EQ(log.count(message), 1u) << log.text();
  EXPECT_EQ(log.levelOf(message), kErr);
}

}  // namespace kivo::daemon
