/*
 * Stores notes on document sections as members of one daemon archive and brings them back as
 * entries. Free functions build and take apart member names and the ten-text content; the
 * Annotation class sends the commands through the request's session. A read goes from a look-up or
 * listing, which gives the size, through fetchMember, which fills the object's one buffer, to
 * parseAnnotationContent, so a view from memberData must not be kept over the next fetch. Listings
 * and reads are asked again while the archive is being updated; write and remove commands are sent
 * once. Daemon errors become text in the handler's state.
 */
#include "docserver/annotations/annotations.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "platform/folders.h"
#include "platform/namedmutex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <thread>

namespace kivo {

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// How long a listing or a read waits for an update of annot.anx in progress
// (577: the daemon has not read the new archive yet), and how long a new
// note waits for another one being saved.
constexpr auto kUpdateWait = std::chrono::seconds(5);
// Longer than kUpdateWait because the holder of the lock may itself wait about five seconds in the
// look-up and again in the read before it lets go.
constexpr auto kCreateWait = std::chrono::seconds(15);

// The daemon's answer to a listing or a read, asked again while the archive
// is being updated, until the wait is over.
template <class Ask>
UzReplyPtr askWhileUpdated(Ask ask) {
  // Pauses double from 20 ms: 20, 40, 80, 160, 320, then 400 each time. The wait ends early when
  // the next pause would run past the deadline, so the caller can still get a 577 and must check
  // for it.
  const auto deadline = std::chrono::steady_clock::now() + kUpdateWait;
  auto pause = std::chrono::milliseconds(20);
  for (;;) {
    UzReplyPtr r = ask();
    // A missing reply ends the loop at once as well: it is no sign of an update in progress.
    if (!r || r->status != 577 || std::chrono::steady_clock::now() + pause > deadline) return r;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(400));
  }
}

// The next dotted part of a section as a number; the position moves past it.
unsigned long sectionPart(std::string_view s, size_t& pos) {
  // Other characters are passed over. Digits stop counting once the value reaches 100000000, so
  // the result is at most 999999999 and fits a 32-bit unsigned long.
  unsigned long value = 0;
  while (pos < s.size() && s[pos] != '.') {
    if (isDigitChar(s[pos]) && value < 100000000UL) value = value * 10 + static_cast<unsigned long>(s[pos] - '0');
    ++pos;
  }
  if (pos < s.size()) ++pos;  // the point
  return value;
}

}  // namespace

// ---- The member layout ----

bool isSectionText(std::string_view text) {
  // A point is accepted only straight after a digit, and the text must end in a digit: "3.10"
  // passes, while ".3", "3..1" and "3." do not. This also keeps pattern characters such as * out
  // of the member names that write and remove send.
  if (text.empty() || text.size() > kMaxSectionLength) return false;
  bool digitBefore = false;
  for (char c : text) {
    if (isDigitChar(c)) {
      digitBefore = true;
    } else if (c == '.' && digitBefore) {
      digitBefore = false;
    } else {
      return false;
    }
  }
  return digitBefore;
}

// The section is taken unchecked, so write and remove test it with isSectionText before they send
// a command. A name without a point is kept whole: abc and 0 give abc.0.
std::string annotationMemberName(std::string_view documentName, std::string_view section) {
  size_t dot = documentName.rfind('.');
  std::string name(dot == std::string_view::npos ? documentName : documentName.substr(0, dot));
  return name + "." + std::string(section);
}

std::string annotationPattern(std::string_view documentName, bool allRevisions) {
  std::string_view base = documentName;
  if (allRevisions) {
    size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
  }
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return std::string(base) + ".*";
  return std::string(base.substr(0, dot)) + ".*";
}

// Later points belong to the section: abc.B.3.10 gives 3.10, while abc.B gives 0.
std::string memberSection(std::string_view memberName) {
  size_t first = memberName.find('.');
  size_t second = first == std::string_view::npos ? first : memberName.find('.', first + 1);
  if (second == std::string_view::npos) return "0";
  return std::string(memberName.substr(second + 1));
}

int compareSections(std::string_view a, std::string_view b) {
  size_t pa = 0, pb = 0;
  do {
    unsigned long x = sectionPart(a, pa);
    unsigned long y = sectionPart(b, pb);
    if (x != y) return x < y ? -1 : 1;
  } while (pa < a.size() || pb < b.size());
  return 0;
}

// The order is the storage format: parseAnnotationContent picks the texts by position, so the two
// must change together.
std::vector<std::string> annotationTexts(const AnnotationEntry& e) {
  return {e.header, e.author, e.comment, e.section, e.date, e.time, e.revision, e.version, e.format, e.entryClass};
}

// A text counts only when its zero byte is found, so a content cut short gives nullopt and not a
// half-filled entry. Bytes after the tenth text are ignored.
std::optional<AnnotationEntry> parseAnnotationContent(std::string_view content) {
  std::string texts[10];
  size_t pos = 0;
  for (std::string& text : texts) {
    size_t end = content.find('\0', pos);
    if (end == std::string_view::npos) return std::nullopt;
    text = std::string(content.substr(pos, end - pos));
    pos = end + 1;
  }
  AnnotationEntry e;
  e.header = texts[0];
  e.author = texts[1];
  e.comment = texts[2];
  e.section = texts[3];
  e.date = texts[4];
  e.time = texts[5];
  e.revision = texts[6];
  e.format = texts[8];
  return e;
}

// ---- The store ----

bool Annotation::haveSession(int message, const char* key) {
  if (cgi_.checkServer() && cgi_.session()) return true;
  // The looked-up text is passed as an argument and not as the format, so a percent sign in it
  // stays plain text.
  cgi_.state().setError("%s", lookupMessage(message, key));
  return false;
}

// received_ is cleared first and set only on success, so memberData is empty after a failed fetch.
// The buffer is kept between calls and replaced only when it is too small for the next member.
int Annotation::fetchMember(std::string_view database, std::string_view member, int64_t size) {
  received_ = 0;
  if (size < 0) return 0;
  // For a member of 100 bytes a new buffer gets 116, and the call below offers the daemon 115 of
  // them, which leaves a zero byte at the end.
  const size_t need = static_cast<size_t>(size) + 16;
  if (buffer_.size() < need) {
    try {
      buffer_.assign(need, '\0');
    } catch (const std::bad_alloc&) {
      buffer_.clear();
      cgi_.state().setError(lookupMessage(147, "annotation/8"), static_cast<unsigned long>(need));
      return 0;
    }
  } else {
    std::fill(buffer_.begin(), buffer_.end(), '\0');
  }
  if (!haveSession(140, "annotation/1")) return 0;
  UzSession* s = cgi_.session();
  size_t received = 0;
  UzAnswer r(askWhileUpdated(
                 [&] { return s->retrToMemory(database, member, buffer_.data(), buffer_.size() - 1, &received); }),
             s);
  // A member that arrived only in part counts as a failure, so its bytes do not reach the parser.
  if (!r || r->retrieved.empty() || !r->retrieved.front().complete) {
    cgi_.state().setError(lookupMessage(148, "annotation/9"), escapeHtml(r.why()).c_str(), escapeHtml(database).c_str(),
                          escapeHtml(member).c_str());
    return 0;
  }
  received_ = received;
  return 1;
}

// Each member is inserted at its sorted place; upper_bound puts it behind those of an equal
// section, which keeps the daemon's order among them. Sorting looks at the section alone, so with
// allRevisions the revisions are mixed and mergedList has to sort again.
std::optional<std::vector<AnnotationMember>> Annotation::listMembers(std::string_view documentName,
                                                                     bool allRevisions) {
  const std::string pattern = annotationPattern(documentName, allRevisions);
  if (!haveSession(140, "annotation/1")) return std::nullopt;
  UzSession* s = cgi_.session();
  UzAnswer r(askWhileUpdated([&] { return s->contv(kAnnotationArchive, pattern); }), s);
  if (!r) {
    cgi_.state().setError(lookupMessage(141, "annotation/2"), escapeHtml(s->addressText()).c_str(),
                          escapeHtml(r.why()).c_str());
    return std::nullopt;
  }
  std::vector<AnnotationMember> members;
  for (const UzMember& m : r->members) {
    if (m.database.empty() || m.member.empty()) continue;
    AnnotationMember a{m.member, memberSection(m.member), m.length};
    // A section that no form could have made has no place in the page.
    if (a.section.size() > kMaxSectionLength) continue;
    try {
      auto at = std::upper_bound(members.begin(), members.end(), a, [](const auto& x, const auto& y) {
        return compareSections(x.section, y.section) < 0;
      });
      members.insert(at, std::move(a));
    } catch (const std::bad_alloc&) {
      cgi_.state().setError(lookupMessage(142, "annotation/3"), escapeHtml(s->errorText()).c_str(),
                            escapeHtml(m.database).c_str(), escapeHtml(m.member).c_str());
      return std::nullopt;
    }
  }
  return members;
}

// Both "not stored" and "cannot tell" give nullopt; the failed flag is what separates them. write
// depends on it so as not to overwrite a note it could not see, and remove so as not to take an
// unanswered look-up for a deletion.
std::optional<uint64_t> Annotation::memberSize(std::string_view memberName, bool& failed) {
  failed = false;
  if (!haveSession(140, "annotation/1")) {
    failed = true;
    return std::nullopt;
  }
  UzSession* s = cgi_.session();
  UzAnswer r(askWhileUpdated([&] { return s->contv(kAnnotationArchive, memberName); }), s);
  if (r) {
    for (const UzMember& m : r->members)
      // The store lists its members in lower case.
      if (equalNoCase(m.member, memberName)) return m.length;
    return std::nullopt;
  }
  // No archive yet, or no such member: nothing stored. The archive in the
  // middle of a change, or no answer: unknown.
  if (!r.reply() || r->status == 577 || r->status == 578) {
    failed = true;
    cgi_.state().setError(lookupMessage(141, "annotation/2"), escapeHtml(s->addressText()).c_str(),
                          escapeHtml(r.why()).c_str());
  }
  return std::nullopt;
}

// A listed size saves a daemon command. With -1 the size is looked up first, and nullopt then
// stands for a missing note as well as for a failed look-up; the caller is not told which.
std::optional<AnnotationEntry> Annotation::read(std::string_view memberName, int64_t size) {
  if (size < 0) {
    bool failed = false;
    std::optional<uint64_t> listed = memberSize(memberName, failed);
    if (!listed) return std::nullopt;
    size = static_cast<int64_t>(*listed);
  }
  if (!fetchMember(kAnnotationArchive, memberName, size)) return std::nullopt;
  return parseAnnotationContent(memberData());
}

std::optional<AnnotationEntry> Annotation::readSection(std::string_view documentName, std::string_view section) {
  return read(annotationMemberName(documentName, section), -1);
}

std::optional<std::vector<AnnotationEntry>> Annotation::mergedList(std::string_view documentName,
                                                                   bool allRevisions) {
  auto members = listMembers(documentName, allRevisions);
  if (!members || members->empty()) return std::nullopt;
  std::vector<AnnotationEntry> entries;
  for (const AnnotationMember& m : *members) {
    std::optional<AnnotationEntry> e = read(m.name, static_cast<int64_t>(m.size));
    if (!e) return std::nullopt;
    entries.push_back(std::move(*e));
  }
  // Revisions are compared as plain text, so B comes before A. Entries equal in revision and
  // section keep the order of the listing.
  std::stable_sort(entries.begin(), entries.end(), [](const AnnotationEntry& a, const AnnotationEntry& b) {
    if (a.revision != b.revision) return a.revision > b.revision;
    return compareSections(a.section, b.section) < 0;
  });
  return entries;
}

// With merge false the member is written without a look for a stored one. After a 101 that is how
// the joined comment gets saved: a second call with merge true would find the stored note and join
// it in once more.
int Annotation::write(std::string_view documentName, AnnotationEntry& entry, bool merge) {
  // A name the store cannot make a member name of is refused, not
  // reported as written.
  if (!isDocumentFileName(documentName) || !formatDocNumber(documentName, nullptr, nullptr, nullptr) ||
      !isSectionText(entry.section)) {
    const std::string member = escapeHtml(annotationMemberName(documentName, entry.section));
    cgi_.state().setError(lookupMessage(144, "annotation/5"), member.c_str(), kAnnotationArchive,
                          "not a document section");
    return -1;
  }
  const std::string member = annotationMemberName(documentName, entry.section);
  // Declared outside the block so that it lives until write returns; inside it, the lock would end
  // before updfile is sent.
  platform::FileLock creating;
  if (merge) {
    // Two new notes of one section: the second must find the first and
    // merge with it, so the look and the write are one step for all the
    // server's workers.
    if (creating.lock(platform::tempFolder() + "/" + kNoteLockFile,
                      std::chrono::duration_cast<std::chrono::milliseconds>(kCreateWait)) !=
        platform::FileLock::kLocked) {
      cgi_.state().setError(lookupMessage(144, "annotation/5"), escapeHtml(member).c_str(), kAnnotationArchive,
                            "another note is being saved");
      return -1;
    }
    bool failed = false;
    std::optional<uint64_t> size = memberSize(member, failed);
    // When the daemon cannot tell whether one is stored, nothing is
    // overwritten.
    if (failed) return -1;
    if (size) {
      std::optional<AnnotationEntry> stored = read(member, static_cast<int64_t>(*size));
      // A stored note that is listed but cannot be read stops the write too, since its comment
      // would be lost.
      if (!stored) return -1;
      std::string joined = stored->comment;
      // The separator stands only between two comments that both have text: "old" and an empty one
      // give just "old".
      if (!stored->comment.empty() && !entry.comment.empty()) joined += kMergeSeparator;
      joined += entry.comment;
      // Only the comment is joined; header, author and the other fields stay those of the new
      // note.
      entry.comment = std::move(joined);
      return 101;
    }
  }
  if (!haveSession(143, "annotation/4")) return -1;
  UzSession* s = cgi_.session();
  UzAnswer r(s->updfile(kAnnotationArchive, member, annotationTexts(entry)), s);
  if (r) return 0;
  // With a reply in hand the outcome is known, and the flag is cleared.
  outcomeUnknown_ = !r.reply() && s->updateUnanswered();
  cgi_.state().setError(lookupMessage(144, "annotation/5"), escapeHtml(member).c_str(), kAnnotationArchive,
                        escapeHtml(r.why()).c_str());
  return -1;
}

// Only the section of entry is used; its other fields need not be filled.
int Annotation::remove(std::string_view documentName, const AnnotationEntry& entry) {
  const std::string member = annotationMemberName(documentName, entry.section);
  // The member name is a pattern to the daemon: only a plain one is sent.
  if (!isDocumentFileName(documentName) || !isSectionText(entry.section)) {
    cgi_.state().setError(lookupMessage(146, "annotation/7"), "not a document section", escapeHtml(member).c_str(),
                          kAnnotationArchive);
    return -1;
  }
  if (!haveSession(145, "annotation/6")) return -1;
  UzSession* s = cgi_.session();
  UzAnswer r(s->rmfile(kAnnotationArchive, member), s);
  if (r) return 0;
  outcomeUnknown_ = !r.reply() && s->updateUnanswered();
  // The daemon refused: when the note is not stored (any more), the removal
  // asked for is what happened, as for one removed by another request.
  if (r.reply() && r->status != 577 && r->status != 578) {
    // The look-up must itself succeed to prove the note gone. With failed set it may still be
    // stored, and the error is reported.
    bool failed = false;
    if (!memberSize(member, failed) && !failed) return 0;
  }
  cgi_.state().setError(lookupMessage(146, "annotation/7"), escapeHtml(r.why()).c_str(), escapeHtml(member).c_str(),
                        kAnnotationArchive);
  return -1;
}

std::string Annotation::date() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024 and 01.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(t.tm_year + 1900),
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday));
  return text;
}

// Reads the clock on its own, independently of date().
std::string Annotation::time() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
  return text;
}

}  // namespace kivo
