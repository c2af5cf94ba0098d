// The session's commands: each sends its line and reads its reply into a
// UzReply through the parsers of uzparsers.h.
#include "base/vez/uzsession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "base/texts/messages.h"
#include "base/util/text.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzparsers.h"

namespace kivo {

using uzparse::afterCode;
using uzparse::firstWordStatus;
using uzparse::hasWord;
using uzparse::wordAt;

namespace {

// A database argument: sent through the argument encoder like every
// argument, so a name with a point goes in double quotes.
std::string dbArg(std::string_view db) { return std::string(db); }

// The local file name of a member: the part after the last '/' or '\';
// never empty, "." or "..", so it cannot leave the folder.
bool plainMemberName(std::string_view member, std::string& name) {
  size_t cut = member.find_last_of("/\\");
  // Both separators count on every platform: "a/b\c.txt" gives "c.txt". A member ending in '/'
  // leaves an empty name and returns false, so callers must test the result before they use the
  // name.
  name = std::string(cut == std::string_view::npos ? member : member.substr(cut + 1));
  return !(name.empty() || name == "." || name == "..");
}

// The CRC line of these transfers does not describe the bytes sent: the
// generated main page has 0, a PDF wait page carries the PDF's CRC.
bool crcMeaningless(std::string_view pattern) {
  // The test looks at the pattern asked for, not at the member that comes back, and finds ".fdp"
  // anywhere in it.
  return pattern == vez::kMainPageMember || pattern.find(".fdp") != std::string_view::npos;
}

}  // namespace

// ---- Listings --------------------------------------------------------------

UzReplyPtr UzSession::readListing(UzReplyPtr r, int64_t seconds, int endMsg, const char* endKey, int shortMsg,
                                  const char* shortKey, int memMsg, const char* memKey) {
  (void)memMsg;
  (void)memKey;  // entries are std::vector elements: no allocation failure to report
  // From here on the caller gets a reply and not null: a missing, short or unreadable line is
  // reported through failReply. For the listing commands null therefore means that the command
  // could not be sent. Each line overwrites the status, so a finished listing carries the status
  // of its End line.
  for (;;) {
    if (readFor(seconds) < 1) {
      failReply(*r, formatMessage(endMsg, endKey));
      return r;
    }
    const std::string& line = reader_.line();
    switch (vez::classifyLine(line)) {
      case vez::LineKind::Short:
        failReply(*r, formatMessage(shortMsg, shortKey));
        return r;
      case vez::LineKind::End:
        r->status = static_cast<int>(vez::leadingNumber(line));
        r->text = afterCode(line);
        return r;
      case vez::LineKind::Head:
        r->status = static_cast<int>(vez::leadingNumber(line));
        break;
      case vez::LineKind::Data:
        r->status = static_cast<int>(vez::leadingNumber(line));
        // The three status characters are cut off and the rest goes to the parser. substr throws
        // on a line shorter than three, so this relies on classifyLine not answering Data for one.
        if (!uzparse::parseListingLine(*r, std::string_view(line).substr(3))) {
          failReply(*r, formatMessage(407, "uzsession/25"));
          return r;
        }
        break;
    }
  }
}

UzReplyPtr UzSession::list(std::string_view pattern) {
  std::vector<std::string> args;
  if (!pattern.empty()) args.push_back(dbArg(pattern));
  if (!sendArgs("LIST", args)) return nullptr;
  return readListing(newReply(kUzList), 0, 395, "uzsession/16", 396, "uzsession/17", 397, "uzsession/18");
}

// The library number of a listing that shows one library alone, as MLLIST
// answers for a library's name or its number; empty otherwise.
static std::string soleLibraryNumber(const UzReply& r) {
  if (r.nodes.size() != 1 || !r.nodes[0].isDatabase || r.nodes[0].level != 0) return {};
  // The number is the second field of the path: "lib|12|x" gives "12", and so does "lib|12", where
  // no second bar is found and the rest of the text is taken. A path without a bar has no number.
  const std::string& path = r.nodes[0].pathText;
  size_t bar = path.find('|');
  if (bar == std::string::npos) return {};
  size_t next = path.find('|', bar + 1);
  return path.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
}

UzReplyPtr UzSession::mllist(std::string_view name) {
  // A kept listing is answered as a copy without asking the daemon, so the caller may change what
  // it gets. The name is compared first; only a name made of digits alone is then also compared
  // with the library numbers of the kept listings.
  if (rememberListings) {
    for (const auto& [kept, reply] : listings_)
      if (kept == name) return std::make_unique<UzReply>(reply);
    // A library listed by its name lists the same by its number.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos)
      for (const auto& [kept, reply] : listings_)
        if (soleLibraryNumber(reply) == name) return std::make_unique<UzReply>(reply);
  }
  std::vector<std::string> args;
  if (!name.empty()) args.push_back(dbArg(name));
  if (!sendArgs("MLLIST", args)) return nullptr;
  UzReplyPtr r = readListing(newReply(kUzMlList), 0, 398, "uzsession/19", 399, "uzsession/20", 402, "uzsession/21");
  // Only a 200 is kept, so a listing that failed is asked for again the next time. The key is the
  // name as it was asked, which is empty for the list of all.
  if (rememberListings && UzAnswer::accepted(r.get())) listings_.emplace_back(std::string(name), *r);
  return r;
}

UzReplyPtr UzSession::mlnlist(std::string_view hashId, std::string_view userId) {
  if (!sendArgs("MLNLIST", {std::string(hashId), std::string(userId)})) return nullptr;
  // Shares the reply type and messages of MLLIST, but the answer does not go into listings_.
  return readListing(newReply(kUzMlList), 0, 398, "uzsession/19", 399, "uzsession/20", 402, "uzsession/21");
}

UzReplyPtr UzSession::mlslist(std::string_view node, std::string_view path) {
  if (!sendArgs("MLSLIST", {dbArg(node), std::string(path)})) return nullptr;
  return readListing(newReply(kUzMlsList), 0, 400, "uzsession/19", 401, "uzsession/20", 403, "uzsession/21");
}

UzReplyPtr UzSession::vxdt(std::string_view word, std::string_view database, std::string_view word3) {
  if (!sendArgs("VXDT", {std::string(word), dbArg(database), std::string(word3)})) return nullptr;
  return readListing(newReply(kUzVxdt), timeouts.search, 404, "uzsession/22", 405, "uzsession/23", 406,
                     "uzsession/24");
}

UzReplyPtr UzSession::vxsrchsgs(std::string_view pattern, std::string_view database, std::string_view indexMember,
                                long maximum) {
  if (!sendArgs("VXSRCHSGS", {std::string(pattern), dbArg(database), std::string(indexMember),
                              std::to_string(maximum)}))
    return nullptr;
  return readListing(newReply(kUzVxsrchsgs), timeouts.search, 416, "uzsession/27", 417, "uzsession/28", 418,
                     "uzsession/29");
}

UzReplyPtr UzSession::pusrch(std::string_view database, std::string_view pattern,
                             const std::vector<std::string>& fields) {
  std::vector<std::string> args{dbArg(database), std::string(pattern)};
  // An empty field still goes as a pair of quotes, so the fields after it keep their positions:
  // "a", "", "b" go as three arguments after the database and the pattern.
  for (const std::string& f : fields) args.push_back(f.empty() ? std::string("\"\"") : f);
  if (!sendArgs("PUSRCH", args)) return nullptr;
  return readListing(newReply(kUzPusrch), timeouts.pusrch, 408, "uzsession/30", 409, "uzsession/31", 410,
                     "uzsession/32");
}

UzReplyPtr UzSession::slist() {
  if (!sendArgs("SLIST", {})) return nullptr;
  return readListing(newReply(kUzSlist), 0, 412, "uzsession/36", 413, "uzsession/37", 414, "uzsession/38");
}

UzReplyPtr UzSession::srch(std::string_view pattern, std::string_view database, std::string_view member,
                           std::string_view context, std::string_view anchor) {
  if (!sendArgs("SRCH", {std::string(pattern), dbArg(database), std::string(member), std::string(context),
                         std::string(anchor)}))
    return nullptr;
  return readListing(newReply(kUzSrch), timeouts.longSearch, 425, "uzsession/40", 428, "uzsession/41", 429,
                     "uzsession/42");
}

UzReplyPtr UzSession::parseSystems(UzReplyPtr r) {
  // The next command would take a line left in the stream for its own answer, which is why a
  // second failure line is read before the reply is handed on. When that second line does not
  // come, the reply stays as it is.
  r = readListing(std::move(r), 0, 458, "uzsession/68", 459, "uzsession/69", 1, "uzsession/70");
  // A pattern's syntax error line is followed by the command's failure
  // line, which belongs to this reply; the reply keeps the syntax error.
  if (r && r->status >= 400 && r->text.rfind("Invalid syntax of ", 0) == 0 && readFor(0) >= 1) {
    // Anything else leaves the stream out of step: start afresh.
    if (reader_.line().rfind("500-", 0) != 0) disconnect();
  }
  return r;
}

// A product restriction of "(null)" or the number 1 restricts nothing.
static bool restricts(std::string_view productId) {
  if (productId.empty() || productId == "(null)") return false;
  // The leading number decides, so "1" is left out and "12" is sent. The restriction is the last
  // argument of both commands, so leaving it out moves no other argument.
  return vez::leadingNumber(productId) != 1;
}

UzReplyPtr UzSession::msrch(std::string_view pattern, std::string_view productId) {
  std::vector<std::string> args{std::string(pattern)};
  if (restricts(productId)) args.emplace_back(productId);
  if (!sendArgs("MSRCH", args)) return nullptr;
  return parseSystems(newReply(kUzSystems));
}

UzReplyPtr UzSession::mpsrch(std::string_view pattern, std::string_view product, std::string_view dateFrom,
                             std::string_view dateTo, std::string_view system, std::string_view productId) {
  std::vector<std::string> args{std::string(pattern), std::string(product), std::string(dateFrom),
                                std::string(dateTo), std::string(system)};
  if (restricts(productId)) args.emplace_back(productId);
  if (!sendArgs("MPSRCH", args)) return nullptr;
  return parseSystems(newReply(kUzSystems));
}

// ---- CONT and CONTV --------------------------------------------------------

UzReplyPtr UzSession::parseContents(UzReplyPtr r, int mode) {
  // The caller has already read the first line. The outer loop takes a head in the 300s, which
  // names a database; the inner loop collects that database's members until a line with '-' as its
  // fourth character, and hands that line back to the outer loop as the next head or the end. The
  // line is copied because the next read replaces the reader's own.
  std::string line = reader_.line();
  for (;;) {
    if (line.size() < 3) {
      failReply(*r, formatMessage(435, "uzsession/46"));
      return r;
    }
    r->status = static_cast<int>(vez::leadingNumber(line));
    // A status outside 300 to 399 ends the reply whether it is good or bad: 200 closes a complete
    // listing, a 500 a refused one. The caller tells them apart by the status.
    if (r->status < 300 || r->status > 399) {
      r->text = afterCode(line);
      return r;
    }
    std::optional<std::string> database = uzparse::contentsDatabase(line);
    if (!database) {
      failReply(*r, formatMessage(436, "uzsession/47"));
      return r;
    }
    for (;;) {
      if (readFor(0) < 1) {
        failReply(*r, formatMessage(437, "uzsession/48"));
        return r;
      }
      line = reader_.line();
      // A line of exactly three characters passes, since substr(3) is then empty and not out of
      // range.
      if (line.size() <= 2) {
        failReply(*r, formatMessage(438, "uzsession/49"));
        return r;
      }
      if (line.size() >= 4 && line[3] == '-') break;  // next head or the end
      r->members.push_back(uzparse::parseMemberLine(std::string_view(line).substr(3), *database, mode == 1));
    }
  }
}

UzReplyPtr UzSession::cont(std::string_view database, std::string_view pattern) {
  std::vector<std::string> args{dbArg(database)};
  if (!pattern.empty()) args.emplace_back(pattern);
  if (!sendArgs("CONT", args)) return nullptr;
  // No first line gives null here, where the listings above give a failed reply; once
  // parseContents has started, each failure comes back as a reply.
  if (readFor(0) < 1) return nullptr;
  return parseContents(newReply(kUzContents), 0);
}

UzReplyPtr UzSession::contv(std::string_view database, std::string_view pattern) {
  std::vector<std::string> args{dbArg(database)};
  if (!pattern.empty()) args.emplace_back(pattern);
  if (!sendArgs("CONTV", args)) return nullptr;
  if (readFor(0) < 1) return nullptr;
  return parseContents(newReply(kUzContents), 1);
}

// ---- RETR, GET and fetchFile ---------------------------------------------

UzReplyPtr UzSession::retrToDir(std::string_view database, std::string_view pattern, const char* directory) {
  // A null directory becomes an empty text, because to retr and readRetr a null directory means
  // that the member goes to memory.
  return retr(database, pattern, directory ? directory : "", nullptr);
}

UzReplyPtr UzSession::retrToMemory(std::string_view database, std::string_view pattern, char* buffer,
                                   size_t capacity, size_t* received) {
  return retr(database, pattern, nullptr, buffer, capacity, received);
}

UzReplyPtr UzSession::retrToFile(std::string_view database, std::string_view pattern, int fd, size_t capacity,
                                 size_t* received) {
  if (received) *received = 0;
  if (fd < 0) {
    setError("%s", formatMessage(440, "uzsession/51").c_str());
    return nullptr;
  }
  // The capacity limits the descriptor too: readRetr refuses a larger first member before a byte
  // is written. The descriptor is not closed here and stays the caller's.
  return retrSent(database, pattern, [&] { return readRetr(pattern, nullptr, nullptr, capacity, received, nullptr, fd); });
}

UzReplyPtr UzSession::retr(std::string_view database, std::string_view pattern, const char* directory,
                           char* buffer, size_t capacity, size_t* received) {
  if (received) *received = 0;
  // The test is for a null pointer, not for a size. A buffer of capacity 0 is accepted, as
  // fetchFile passes it for a member of length 0.
  if (!directory && !buffer) {
    setError("%s", formatMessage(440, "uzsession/51").c_str());
    return nullptr;
  }
  return retrSent(database, pattern, [&] { return readRetr(pattern, directory, buffer, capacity, received); });
}

UzReplyPtr UzSession::retrSent(std::string_view database, std::string_view pattern,
                               const std::function<UzReplyPtr()>& read) {
  // ahead_ holds the RETR that retrAhead announced, and the built command lines are compared, so
  // database and pattern must both match. When that line has gone out, only its reply has to be
  // read; when it has not, the note is dropped and the command takes the ordinary way below. A
  // different one is left in ahead_ for sendArgs to meet.
  if (ahead_) {
    std::optional<std::string> line = vez::buildCommandLine("RETR", {dbArg(database), std::string(pattern)});
    if (line && *line == ahead_->line && ahead_->sent) {
      ahead_.reset();  // its reply is the next in the stream
      return read();
    }
    if (line && *line == ahead_->line) ahead_.reset();  // not sent yet: it goes now
  }
  if (!sendArgs("RETR", {dbArg(database), std::string(pattern)})) return nullptr;
  return read();
}

void UzSession::retrAhead(std::string_view database, std::string_view pattern, size_t capacity) {
  std::optional<std::string> line = vez::buildCommandLine("RETR", {dbArg(database), std::string(pattern)});
  // A line that cannot be built is passed over without an error: this call only prepares, and a
  // later retr with the same arguments goes the ordinary way and reports for itself.
  if (!line || (ahead_ && ahead_->line == *line)) return;  // this one is on its way already
  // Another one gone out is read away first: its reply comes before any other.
  if (ahead_ && ahead_->sent && !dropAhead()) return;
  // Nothing is sent here, so sent starts as false, and an announced command that has not gone out
  // is simply replaced. The capacity is kept because dropAhead may have to read the reply without
  // its caller.
  ahead_ = Ahead{*line, std::string(pattern), capacity, false};
}

bool UzSession::dropAhead() {
  // True means that no reply stands in the way of the next command. An announced command that was
  // not sent stays in place.
  if (!ahead_ || !ahead_->sent) return true;
  Ahead was = std::move(*ahead_);
  ahead_.reset();
  // The reply carries raw bytes that must be taken off the stream, so it is read like any other,
  // into memory that is thrown away. The capacity is the announced one: a larger member makes
  // readRetr close the connection.
  std::string scratch(was.capacity, '\0');
  size_t received = 0;
  UzReplyPtr r = readRetr(was.pattern, nullptr, scratch.data(), scratch.size(), &received);
  // A refusal from the daemon still counts as read away; only a missing reply or a lost connection
  // gives false.
  return r && connected();
}

UzReplyPtr UzSession::readRetr(std::string_view pattern, const char* directory, char* buffer, size_t capacity,
                               size_t* received, std::string* sized, int fd) {
  // Each member arrives as a head line with its length, that many raw bytes, a line with its CRC,
  // and then the next head or the end line. The bytes go to one of four places: a file in the
  // directory, the caller's buffer, the string sized, or the descriptor fd. Several members can
  // match a pattern, and the loop runs once for each.
  size_t filled = 0;
  const bool mainPage = pattern == vez::kMainPageMember;
  // Null is returned only when not even the first line comes. Later failures give a reply, with
  // the members entered so far.
  if (readFor(mainPage ? timeouts.mainPage : timeouts.retr) <= 0) return nullptr;

  UzReplyPtr r = newReply(kUzRetr);
  std::string line = reader_.line();
  r->status = firstWordStatus(line);
  if (r->status != 300 || (mainPage && r->status == 514)) {
    r->text = afterCode(line);
    return r;
  }
  const std::string dirPath = directory ? setDirPath(directory) : std::string();
  const bool skipCrc = crcMeaningless(pattern);
  // The raw bytes have their own time limit, the session's reply timeout when it is positive and
  // kRawTimeout otherwise.
  const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
  bool first = true;
  for (;;) {
    auto head = vez::parseLengthHead(line);
    if (!head || head->member.empty()) {
      failReply(*r, formatMessage(441, "uzsession/52"));
      disconnect();  // the data of a head we cannot read would follow
      return r;
    }
    r->firstNumber = head->folderId;
    UzRetrieved entry;
    entry.database = head->database;
    entry.member = head->member;
    entry.length = head->length;

    FILE* file = nullptr;
    // Further members still pass through readExact without being stored and without a check
    // against capacity, because their bytes have to leave the stream before the next line can be
    // read.
    bool keep = directory || first;  // in memory only the first member is kept
    if (directory) {
      std::string name;
      if (!plainMemberName(head->member, name)) {
        failReply(*r, formatMessage(442, "uzsession/53", head->member.c_str()));
        disconnect();
        return r;
      }
      // The path takes the plain name, while entry.member keeps the name as the daemon sent it.
      entry.localPath = dirPath + name;
      file = std::fopen(entry.localPath.c_str(), "wb");
      if (!file) {
        failReply(*r, formatMessage(442, "uzsession/53", entry.localPath.c_str()));
        // The member's bytes are already on their way and the next command would read them as
        // lines. For this reason each return between a head and the end of its bytes closes the
        // connection.
        disconnect();
        return r;
      }
    } else if (keep && sized) {
      try {
        // The length in the head sizes the string, so the caller needs no CONTV beforehand. A
        // length that memory or the string type cannot hold throws and is reported like a buffer
        // that is too small. The string must not be resized again while bytes arrive, since buffer
        // points into it.
        sized->resize(static_cast<size_t>(head->length));
      } catch (const std::exception&) {
        r->retrieved.push_back(std::move(entry));
        failReply(*r, formatMessage(452, "uzsession/60"));
        disconnect();
        return r;
      }
      buffer = sized->data();
      capacity = sized->size();
    } else if (keep && head->length > capacity) {
      // Larger than the buffer the caller sized: refuse rather than overrun;
      // the incomplete entry tells the caller the member's length.
      r->retrieved.push_back(std::move(entry));
      failReply(*r, formatMessage(452, "uzsession/60"));
      disconnect();
      return r;
    }

    uint32_t crc = 0;
    bool writeFailed = false;
    uint64_t got = 0;
    vez::Io io = vez::readExact(
        fd_, reader_, head->length, rawMs,
        [&](const char* p, size_t n) {
          // The sum is carried from piece to piece, so the result covers the whole member however
          // the bytes are split on the way.
          crc = vez::crc32Of(p, n, crc);
          if (file) {
            if (std::fwrite(p, 1, n, file) != n) {
              writeFailed = true;
              return false;
            }
          } else if (keep && fd >= 0) {
            // write may take less than it was given: of 100 bytes it may take 60, and the next
            // turn sends the 40 from p + 60. An interrupted call is repeated; a result of 0 counts
            // as a failure, or the loop might not end.
            for (size_t done = 0; done < n;) {
              ssize_t w = ::write(fd, p + done, n - done);
              if (w < 0 && errno == EINTR) continue;
              if (w <= 0) {
                writeFailed = true;
                return false;
              }
              done += static_cast<size_t>(w);
            }
            filled += n;
            // Updated with each piece, so after a break the caller still knows how many bytes
            // arrived.
            if (received) *received = filled;
          } else if (keep) {
            std::memcpy(buffer + filled, p, n);  // the head's length was checked against capacity
            filled += n;
            if (received) *received = filled;
          }
          return true;
        },
        &got);
    if (file && std::fclose(file) != 0) writeFailed = true;
    if (io != vez::Io::Ok) {
      // A failed write on this side also stops readExact, but says nothing about the connection,
      // so lost_ is left alone then. The message below follows the same split: local write, socket
      // error with its text, or an end without one.
      if (!writeFailed) lost_ = true;  // the member broke off on the way
      if (writeFailed)
        failReply(*r, formatMessage(443, "uzsession/54", fd >= 0 ? "(temporary)" : entry.localPath.c_str()));
      else if (io == vez::Io::Error && errno != 0)
        failReply(*r, formatMessage(450, "uzsession/61", std::strerror(errno)));
      else
        failReply(*r, formatMessage(460, "uzsession/61"));
      // A part of a member must not stay behind under the member's name.
      if (directory) std::remove(entry.localPath.c_str());
      disconnect();
      return r;
    }

    if (readFor(0) < 1) {
      failReply(*r, formatMessage(444, "uzsession/55"));
      if (directory) std::remove(entry.localPath.c_str());
      return r;
    }
    line = reader_.line();
    std::vector<std::string> w = vez::splitWords(line);
    // The second word of the line is the CRC in hexadecimal. A 300 line without a readable one is
    // refused even where the CRC is not compared, and therefore *claimed below is read only when
    // it has a value.
    bool crcLine = vez::leadingNumber(line) == 300;
    auto claimed = vez::parseHexWord(wordAt(w, 1));
    if (crcLine && !claimed) {
      failReply(*r, formatMessage(445, "uzsession/56"));
      if (directory) std::remove(entry.localPath.c_str());
      disconnect();
      return r;
    }
    // A line other than 300 may carry no CRC; the entry then gets 0 and counts as incomplete.
    entry.crc32 = claimed.value_or(0);
    // Complete only with its CRC line and, where the CRC means something,
    // when it matches the bytes received.
    entry.complete = crcLine && (skipCrc || *claimed == crc);
    if (!entry.complete && directory) std::remove(entry.localPath.c_str());
    if (keep) r->retrieved.push_back(std::move(entry));
    first = false;

    if (readFor(0) < 1) {
      failReply(*r, formatMessage(446, "uzsession/57"));
      return r;
    }
    line = reader_.line();
    // A code in the 300s is the next member's head and goes to the top of the loop as it stands.
    // Any other code ends the transfer and replaces the 300 in the status, so a good transfer
    // carries the code of its end line. Whether a member arrived whole is told by its entry's
    // complete, not by this status.
    int code = static_cast<int>(vez::leadingNumber(line));
    if (code < 300 || code > 399) {
      r->status = code;
      r->text = afterCode(line);
      return r;
    }
  }
}

std::unique_ptr<std::string> UzSession::fetchFile(std::string_view database, std::string_view pattern) {
  // Set to 0 first, so that the value is not left over from an earlier member when this fetch
  // fails.
  fetchedLength_ = 0;
  UzAnswer listing(contv(database, pattern), *this);
  if (!listing) return nullptr;
  // CONTV is asked first for the length, and the buffer is made to fit. Only the first member
  // counts, as readRetr keeps only the first in memory. If the member has grown in between,
  // readRetr refuses it; if it has shrunk, the resize after the transfer cuts the buffer to what
  // came.
  uint64_t length = listing->members.empty() ? 0 : listing->members.front().length;
  auto buffer = std::make_unique<std::string>();
  size_t received = 0;
  try {
    buffer->resize(static_cast<size_t>(length));
  } catch (const std::exception&) {
    return nullptr;
  }
  UzAnswer r(retrToMemory(database, pattern, buffer->data(), buffer->size(), &received), *this);
  // A null reply has to leave here: the test below is also true for a reply with another status,
  // and its branch reads r->text.
  if (!r.reply()) return nullptr;
  buffer->resize(received);
  if (!r || r->retrieved.empty() || !r->retrieved.front().complete) {
    setError("%s", r->text.c_str());
    return nullptr;
  }
  fetchedLength_ = buffer->size();
  return buffer;
}

void UzSession::fetchFiles(const std::vector<std::pair<std::string_view, std::string_view>>& members,
                           const std::function<void(size_t, std::unique_ptr<std::string>)>& take) {
  // Commands go out ahead of the replies read, at most this many bytes of
  // them: small beside the socket's buffers, so the daemon never waits for
  // this side to read while this side still writes. A page's hits mostly go
  // out in one write, and the daemon answers them without a turn between.
  constexpr size_t kAheadBytes = 8192;
  // A RETR waiting to go ahead would answer between these.
  cancelAhead();
  // The first group goes through sendBuffer, which may open the connection. Later groups write
  // straight to the socket, and a failure there closes the session, since the replies still due
  // can no longer be matched to members.
  auto send = [&](size_t i, const std::string& lines) {
    if (i == 0) return sendBuffer(lines) != 0;
    // Replies are due on this connection: no check for its end, and never
    // a new connection for the rest.
    if (vez::sendAll(fd_, lines) == vez::Io::Ok) return true;
    setError("%s", formatMessage(457, "uzsession/66", std::strerror(errno)).c_str());
    disconnect();
    return false;
  };
  std::vector<size_t> sentBytes(members.size(), 0);  // 0: not sent
  size_t next = 0;   // the first member not sent yet
  size_t ahead = 0;  // bytes of the commands not answered yet
  bool lost = false;
  for (size_t i = 0; i < members.size(); ++i) {
    // With commands of 40 bytes the first group holds 204 of them, 8160 bytes. After 102 replies
    // 4080 bytes are outstanding, below the mark of 4096, and 102 more commands go out. If next
    // has come down to i, each earlier command is answered and ahead is 0, so a sendable member is
    // sent before its reply is awaited.
    if (!lost && next < members.size() && ahead <= kAheadBytes / 2) {
      // The next group goes out while the daemon still answers this one;
      // the member due now goes whatever its size.
      std::string lines;
      for (; next < members.size(); ++next) {
        std::optional<std::string> line =
            vez::buildCommandLine("RETR", {dbArg(members[next].first), std::string(members[next].second)});
        if (!line) continue;  // not sendable: that one comes back null
        if (next > i && ahead + lines.size() + line->size() > kAheadBytes) break;
        lines += *line;
        sentBytes[next] = line->size();
      }
      ahead += lines.size();
      if (!lines.empty() && !send(i, lines)) lost = true;
    }
    // take is called once for each member, in order, with null for one that failed, could not be
    // sent or came after the loss of the connection. Callers can rely on the index running through
    // without gaps.
    if (lost || !sentBytes[i]) {
      take(i, nullptr);
      continue;
    }
    ahead -= sentBytes[i];
    auto buffer = std::make_unique<std::string>();
    size_t received = 0;
    // The capacity of 0 does not matter here: with a string given, readRetr sizes it from the head
    // and sets the capacity itself.
    UzReplyPtr r = readRetr(members[i].second, nullptr, nullptr, 0, &received, buffer.get());
    // A reply cut short closed the session, and the replies behind it with it.
    if (!r || !connected()) lost = true;
    buffer->resize(received);
    // All conditions are needed: a 200 alone does not say that the CRC matched, and a refused
    // member leaves the retrieved list empty.
    const bool whole = !lost && UzAnswer::accepted(r.get()) && !r->retrieved.empty() && r->retrieved.front().complete;
    take(i, whole ? std::move(buffer) : nullptr);
  }
}

UzReplyPtr UzSession::get(std::string_view database, std::string_view directory) {
  if (!sendArgs("GET", {dbArg(database)})) return nullptr;
  if (readFor(timeouts.get) <= 0) return nullptr;
  UzReplyPtr r = newReply(kUzGet);
  std::string line = reader_.line();
  int code = firstWordStatus(line);
  // The daemon's refusals get a prefix; other codes than 300 pass on with the daemon's own text.
  // Both leave before a file is opened.
  if (code > 399) {
    r->status = code;
    r->text = "Failed to get, " + afterCode(line);
    return r;
  }
  if (code != 300) {
    r->status = code;
    r->text = afterCode(line);
    return r;
  }
  const std::string dirPath = setDirPath(directory);
  const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
  for (;;) {
    auto head = vez::parseLengthHead(line);
    std::string name;
    // The file is named after the database in the head, which comes from the daemon, so it passes
    // the same name test as a member in readRetr.
    if (!head || head->database.empty() || !plainMemberName(head->database, name)) {
      failReply(*r, formatMessage(385, "uzsession/6"));
      disconnect();
      return r;
    }
    UzFile f;
    f.database = head->database;
    f.length = head->length;
    f.localPath = dirPath + name;
    FILE* file = std::fopen(f.localPath.c_str(), "wb");
    if (!file) {
      failReply(*r, formatMessage(386, "uzsession/7", f.localPath.c_str()));
      disconnect();
      return r;
    }
    bool writeFailed = false;
    vez::Io io = vez::readExact(fd_, reader_, head->length, rawMs, [&](const char* p, size_t n) {
      if (std::fwrite(p, 1, n, file) != n) {
        writeFailed = true;
        return false;
      }
      return true;
    });
    // fclose writes out what fwrite still held, so a full disk may show only here. The result is
    // therefore checked even when all bytes were received.
    if (std::fclose(file) != 0) writeFailed = true;
    if (io != vez::Io::Ok || writeFailed) {
      // An errno of 0, as after an orderly end of the connection, is reported as ECONNRESET,
      // because its own text would read like a success.
      if (writeFailed)
        failReply(*r, formatMessage(387, "uzsession/8"));
      else
        failReply(*r, formatMessage(392, "uzsession/13", std::strerror(errno ? errno : ECONNRESET)));
      std::remove(f.localPath.c_str());
      disconnect();
      return r;
    }
    if (readFor(timeouts.get) < 1) {
      failReply(*r, formatMessage(388, "uzsession/9"));
      std::remove(f.localPath.c_str());
      return r;
    }
    line = reader_.line();
    code = static_cast<int>(vez::leadingNumber(line));
    // The line after the bytes speaks for the file just written: 300 confirms it and is also the
    // head of the next file, 200 confirms it as the last. Any other code removes the file, but its
    // entry is still listed, with complete false.
    f.complete = code == 300 || code == 200;
    if (!f.complete) std::remove(f.localPath.c_str());
    r->files.push_back(f);
    r->status = code;
    if (code != 300) {
      r->text = afterCode(line);
      return r;
    }
  }
}

// ---- VXSRCH ----------------------------------------------------------------

// A filter selects something when, before its 32nd '|', it holds a
// hexadecimal digit other than '0'.
static bool filterSelects(std::string_view filter) {
  if (filter.empty() || filter == "null") return false;
  int bars = 0;
  for (char c : filter) {
    // The 32nd bar ends the look, so only the first 32 fields count. "0|0|4" selects by its 4 and
    // "0|0|0" does not; characters that are not hexadecimal digits are passed over.
    if (c == '|' && ++bars >= 32) break;
    if ((c >= '1' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
  }
  return false;
}

// The words of the first word of a text (a quoted list is one word).
static std::vector<std::string> innerWords(std::string_view text) {
  // The text is split twice: "g1 g2" in quotes is one outer word and gives g1 and g2, while the
  // same text without quotes gives only g1. nextToken takes a writable pointer, hence the copy.
  std::vector<std::string> outer = vez::splitWords(text);
  if (outer.empty()) return {};
  std::vector<std::string> inner;
  std::string copy = outer.front();
  char* cursor = copy.data();
  while (char* w = nextToken(&cursor)) inner.emplace_back(w);
  return inner;
}

UzReplyPtr UzSession::vxsrch(std::string_view pattern, std::string_view groups, std::string_view indexMember,
                             long maxHits, std::string_view filters, int groupCount) {
  // One VXSRCH goes out for each group, group i together with filter i, and the hits of all of
  // them collect in one reply. An end line in the 200s or 300s moves on to the next group.
  std::vector<std::string> groupWords = innerWords(groups);
  std::vector<std::string> filterWords = innerWords(filters);
  UzReplyPtr r = newReply(kUzVxsrch);
  filterSelected_ = false;
  const std::string server = addressText();
  int count = groupCount > 0 ? groupCount : 1;
  for (int i = 0; i < count; ++i) {
    // With two groups and a count of 3 the loop stops at i = 2. Index 0 is exempt, so a search
    // that names no group still goes out once.
    if (static_cast<size_t>(i) >= groupWords.size() && i > 0) break;  // fewer groups than counted
    std::string group = wordAt(groupWords, static_cast<size_t>(i));
    std::string filter = wordAt(filterWords, static_cast<size_t>(i));
    // The pattern is quoted as a whole, so that a phrase keeps its own
    // quotes on the way to the daemon's expression reader.
    std::optional<std::string> quoted = quoteArgument(pattern);
    std::vector<std::string> args{quoted ? *quoted : std::string(pattern), group, std::string(indexMember)};
    // A selecting filter changes the command: "0" stands in the place of maxHits and the filter
    // follows it, so the caller's limit does not reach the daemon for this group. filterSelected_
    // stays true for the whole search once one group had such a filter.
    if (filterSelects(filter)) {
      filterSelected_ = true;
      args.emplace_back("0");
      args.push_back(filter);
    } else {
      args.push_back(std::to_string(maxHits));
    }
    // If a later group cannot be sent, the result is null and the hits of the groups before it are
    // lost with the reply.
    if (!sendArgs("VXSRCH", args)) return nullptr;
    for (;;) {
      long n = readFor(timeouts.search);
      // A time-out and a broken connection give the same message; secondNumber set to 1 is how a
      // caller recognises the time-out.
      if (n == kTimedOut) {
        r->secondNumber = 1;
        failReply(*r, formatMessage(416, "uzsession/27"));
        return r;
      }
      if (n < 1) {
        failReply(*r, formatMessage(416, "uzsession/27"));
        return r;
      }
      const std::string& line = reader_.line();
      vez::LineKind kind = vez::classifyLine(line);
      if (kind == vez::LineKind::Short) {
        failReply(*r, formatMessage(417, "uzsession/28"));
        return r;
      }
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (kind == vez::LineKind::End) {
        r->text = afterCode(line);
        if (line[0] != '2' && line[0] != '3') return r;  // an error ends the whole search
        break;                                           // this group is done
      }
      if (kind == vez::LineKind::Head) continue;
      SearchHit hit = uzparse::parseHit(line, indexMember);
      hit.server = server;
      r->hits.push_back(std::move(hit));
    }
  }
  return r;
}

// ---- IDRETR ------------------------------------------------------------------

UzReplyPtr UzSession::idretr(std::string_view pattern, std::string_view database, std::string_view member,
                             std::string_view mode) {
  constexpr size_t kSectionLimit = 500000;
  if (!sendArgs("IDRETR", {std::string(pattern), dbArg(database), std::string(member), std::string(mode)}))
    return nullptr;
  UzReplyPtr r = newReply(kUzIdretr);
  if (readFor(timeouts.longSearch) < 1) {
    failReply(*r, formatMessage(427, "uzsession/40"));
    return r;
  }
  bool skipEmpty = false;
  // The first line is the head; the listing rules below skip it.
  for (;;) {
    // A copy, because readExact below works on the same reader while the parsed section is still
    // being filled.
    const std::string line = reader_.line();
    if (line.empty() && skipEmpty) {
      skipEmpty = false;  // the line end after a section's raw bytes
    } else {
      skipEmpty = false;
      vez::LineKind kind = vez::classifyLine(line);
      if (kind == vez::LineKind::Short) {
        failReply(*r, formatMessage(430, "uzsession/41"));
        return r;
      }
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (kind == vez::LineKind::End) {
        r->text = afterCode(line);
        return r;
      }
      if (kind == vez::LineKind::Data) {
        UzSection s = uzparse::parseSectionLine(line);
        // A length text without digits reads as 0, and the section is then just what its line
        // holds.
        uint64_t declared = static_cast<uint64_t>(std::strtoull(s.lengthText.c_str(), nullptr, 10));
        // Checked before any raw byte is read, so a large declared length cannot make the text
        // grow past the limit. The rest of the section would still follow, hence the disconnect.
        if (declared > kSectionLimit) {
          failReply(*r, formatMessage(448, "uzsession/59"));
          disconnect();
          return r;
        }
        // The line reader took off a line end that belongs to the section, so it is put back and
        // counted. With 10 declared and "abcd" on the line, the text becomes 5 bytes with the line
        // end, and 5 more are read raw. With 5 declared the line end alone completes it and
        // nothing is read.
        if (s.text.size() < declared) {
          // The section runs on past the line end.
          s.text.push_back('\n');
          if (s.text.size() < declared) {
            const int64_t rawMs = vez::toMillis(replyTimeout > 0 ? replyTimeout : vez::kRawTimeout);
            vez::Io io = vez::readExact(fd_, reader_, declared - s.text.size(), rawMs, [&](const char* p, size_t n) {
              s.text.append(p, n);
              return true;
            });
            if (io != vez::Io::Ok) {
              failReply(*r, formatMessage(427, "uzsession/40"));
              disconnect();
              return r;
            }
          }
          skipEmpty = true;
        }
        r->sections.push_back(std::move(s));
      }
    }
    // A result of 0 is not a failure here while the connection stands, unlike in the other read
    // loops. The top of the loop then judges the line, which may be the empty one that skipEmpty
    // is set for.
    if (readFor(timeouts.longSearch) < 0 || !connected()) {
      failReply(*r, formatMessage(427, "uzsession/40"));
      return r;
    }
  }
}

// ---- One-line commands -------------------------------------------------------

UzReplyPtr UzSession::oneLine(int type, int emptyMsg, const char* emptyKey) {
  if (readFor(0) < 1) return nullptr;
  UzReplyPtr r = newReply(type);
  const std::string& line = reader_.line();
  // A line without a word gives a failed reply with the caller's message, while null is left for
  // no line at all.
  if (!hasWord(line)) {
    failReply(*r, formatMessage(emptyMsg, emptyKey));
    return r;
  }
  r->status = firstWordStatus(line);
  r->text = afterCode(line);
  return r;
}

UzReplyPtr UzSession::quit() {
  // Nothing to end; never connect for QUIT, not even in place of a
  // connection the daemon has dropped.
  if (!connected()) return nullptr;
  // The reply to a RETR sent ahead comes first in the stream and would be taken for the answer to
  // QUIT. Reading it away can close the connection, so the state is tested again afterwards.
  dropAhead();
  if (!stillConnected()) return nullptr;
  if (!sendArgs("QUIT", {})) return nullptr;
  UzReplyPtr r = oneLine(kUzQuit, 411, "uzsession/33");
  // Closes whether or not the daemon answered; the reply holds its own text and outlives the
  // connection.
  disconnect();
  return r;
}

UzReplyPtr UzSession::langlist() {
  if (!sendArgs("LANGLIST", {})) return nullptr;
  return oneLine(kUzLanglist, 411, "uzsession/67");
}

UzReplyPtr UzSession::blobtypes() {
  if (!sendArgs("BLOBTYPES", {})) return nullptr;
  return oneLine(kUzBlobtypes, 461, "uzsession/71");
}

UzReplyPtr UzSession::updateLine() {
  if (readFor(0) < 1) {
    // The command did go out, so the daemon may have made the change without its answer arriving.
    // Null alone would look like a command that was not sent; this flag tells the two apart.
    updateUnanswered_ = true;
    return nullptr;
  }
  UzReplyPtr r = newReply(kUzUpdate);
  const std::string& line = reader_.line();
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  r->text = afterCode(line);
  return r;
}

UzReplyPtr UzSession::rmfile(std::string_view database, std::string_view pattern) {
  // Emptied before sending, here and in updfile, because a change that stays unanswered may also
  // have altered what the daemon lists.
  listings_.clear();
  if (!sendArgs("RMFILE", {dbArg(database), std::string(pattern)})) return nullptr;
  return updateLine();
}

UzReplyPtr UzSession::updfile(std::string_view database, std::string_view member,
                              const std::vector<std::string>& pieces) {
  listings_.clear();
  // The data is built first because the head states its size.
  const std::string data = vez::buildUpdfileData(pieces);
  std::string error;
  auto head = vez::buildUpdfileHead(database, member, data.size(), &error);
  if (!head) {
    // The builder's own reason is used when it gives one, the catalogue text otherwise. Nothing
    // has been sent at this point.
    setError("UPDFILE: %s", error.empty() ? formatMessage(456, "uzsession/65").c_str() : error.c_str());
    return nullptr;
  }
  // Line, data and end line go out as one command.
  std::string all = *head + data;
  all.append(vez::kUpdfileEnd);
  if (!sendBuffer(all)) return nullptr;
  return updateLine();
}

UzReplyPtr UzSession::ver() {
  if (!sendArgs("VER", {})) return nullptr;
  if (readFor(0) <= 0) return nullptr;
  UzReplyPtr r = newReply(kUzGreeting);
  const std::string& line = reader_.line();
  if (line.size() >= 3) r->status = static_cast<int>(vez::leadingNumber(line));
  r->text = afterCode(line);
  std::vector<std::string> w = vez::splitWords(r->text);
  // Without words after the code, identity keeps its defaults and serverComment its earlier value.
  if (w.empty()) return r;
  r->identity = uzparse::identityOf(w);
  // The fifth word is the comment; with four words or fewer a single blank stands in for it. This
  // changes the session as well as the reply.
  serverComment = w.size() > 4 ? w[4] : " ";
  return r;
}

UzReplyPtr UzSession::help(const char* command) {
  std::vector<std::string> args;
  if (command && *command) args.emplace_back(command);
  if (!sendArgs("HELP", args)) return nullptr;
  UzReplyPtr r = newReply(kUzHelp);
  for (;;) {
    if (readFor(0) < 1) {
      r->text = formatMessage(393, "uzsession/14");
      return r;
    }
    const std::string& line = reader_.line();
    if (line.size() >= 4 && line[3] == '-') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (r->status >= 300) continue;
      r->text = afterCode(line);
      return r;
    }
    // The first line without '-' as its fourth character is taken as the whole help text and ends
    // the reading; the status stays that of the last head before it.
    r->helpText = afterCode(line);
    r->text = r->helpText;
    return r;
  }
}

UzReplyPtr UzSession::info() {
  if (!sendArgs("INFO", {})) return nullptr;
  UzReplyPtr r = newReply(kUzInfo);
  for (;;) {
    if (readFor(0) < 1) {
      r->text = formatMessage(394, "uzsession/15");
      return r;
    }
    const std::string& line = reader_.line();
    // Heads and the end line have '-' as their fourth character: "300-" is passed over and "200-"
    // ends the reply. Of the other lines, one that starts with neither 2 nor 3 is an error and
    // ends it too, and the rest go to parseInfoLine, an empty line included.
    if (line.size() >= 4 && line[3] == '-') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      if (r->status < 300) {
        r->text = afterCode(line);
        return r;
      }
      continue;
    }
    if (line.size() >= 1 && line[0] != '2' && line[0] != '3') {
      r->status = static_cast<int>(vez::leadingNumber(line));
      r->text = afterCode(line);
      return r;
    }
    uzparse::parseInfoLine(line, *r);
  }
}

// ---- USER --------------------------------------------------------------------

UzReplyPtr UzSession::sendUser(const std::vector<std::string>& extra, bool useAuth, bool emptyIsUnset) {
  std::string name;
  bool have = false;
  // The portal's name comes before every other source. have is kept apart from name because a
  // variable that is set but empty counts as given in user(), which then looks no further, while
  // userWithArgs passes emptyIsUnset and goes on to the other sources.
  if (const char* portal = std::getenv("HTTP_ZUB_CWS_PORTAL_NAME"); portal && !(emptyIsUnset && !*portal)) {
    name = portal;
    have = true;
  }
  if (!have) {
    if (useAuth) {
      if (client_ && client_->libstate == "Publish") {
        // No publishing user configured (or one refused for its length):
        // the daemon is not asked as a user without a name.
        if (client_->superusername.empty()) {
          setError("%s", formatMessage(419, nullptr).c_str());
          return nullptr;
        }
        name = client_->superusername;
      } else {
        const char* group = std::getenv("HTTP_KIVO_GROUP_USER");
        if (!group || !*group) {
          setError("%s", formatMessage(470, nullptr).c_str());
          return nullptr;
        }
        name = group;
      }
    } else if (const char* v = std::getenv(userVariable.c_str())) {
      name = v;
    }
  }
  // An empty name goes out only when the name of the variable begins with the 11 characters
  // REMOTE_USER, whatever follows them. This holds for each source above, so an empty portal name
  // is also refused here under another variable.
  if (name.empty() && userVariable.compare(0, 11, "REMOTE_USER") != 0) {
    setError("%s", formatMessage(419, nullptr).c_str());
    return nullptr;
  }
  std::vector<std::string> args{name};  // an empty name goes as ""
  args.insert(args.end(), extra.begin(), extra.end());
  // The kept listings were fetched under the former user, and the daemon may show the new one
  // other libraries.
  listings_.clear();
  if (!sendArgs("USER", args)) return nullptr;
  // From here on the daemon may run this connection as the named user.
  userSent_ = true;
  if (readFor(0) <= 0) return nullptr;
  const std::string line = reader_.line();
  int status = firstWordStatus(line);
  // These codes, and 589 below, become null with a text from the catalogue. Other failures come
  // back as a reply, so a caller must look at the status even when it gets one.
  if (status == 500 || status == 550) {
    setError("%s", formatMessage(useAuth ? 422 : 423, nullptr).c_str());
    return nullptr;
  }
  if (status == 589) {
    setError("%s", formatMessage(useAuth ? 420 : 421, nullptr).c_str());
    return nullptr;
  }
  UzReplyPtr r = newReply(kUzUser);
  r->status = status;
  r->text = afterCode(line);
  // A 300 line with the session's user is followed by its end line.
  if (line.size() >= 4 && status == 300 && line[3] == ' ' && readFor(0) > 0) {
    // The end line's status and text replace those of the first line. If no second line comes, the
    // reply keeps the 300.
    r->status = firstWordStatus(reader_.line());
    r->text = afterCode(reader_.line());
  }
  return r;
}

UzReplyPtr UzSession::user(bool useAuth) { return sendUser({}, useAuth, false); }

UzReplyPtr UzSession::userWithArgs(long number, std::string_view text, bool useAuth) {
  return sendUser({std::to_string(number), std::string(text)}, useAuth, true);
}

}  // namespace kivo
