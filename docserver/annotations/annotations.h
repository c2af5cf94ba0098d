// The annotation store: annotations of document sections kept as members of
// the daemon's annotation archive annot.anx, listed, read, written and
// removed through the request's daemon session.
//
// Member name: the document's file name name.revision.extension with the
// extension replaced by the section ("0" for the whole document, else a
// chapter number such as 3.10). Member content: ten texts, each followed by
// one zero byte: header, author, comment, section, date, time, revision,
// version "1.0", format "HTMLTEXT", class "G".
#pragma once
#include "docserver/core/docname.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CgiHandler;

inline constexpr const char* kAnnotationArchive = "annot.anx";
// The separator between the stored and the newly typed comment of a merge.
inline constexpr std::string_view kMergeSeparator = "\r\n- - - - -\r\n";
// The lock file in the temp folder that makes a new note's look for a
// stored one and its write one step among the server's workers.
inline constexpr const char* kNoteLockFile = "kivoserv.notelock";
// Longest section text of a member.
inline constexpr size_t kMaxSectionLength = 11;

// One annotation (the member content).
struct AnnotationEntry {
  std::string header, author, comment, section, date, time, revision;
  std::string version = "1.0";
  std::string format = "HTMLTEXT";
  std::string entryClass = "G";
};

// One listed member of annot.anx.
struct AnnotationMember {
  std::string name;
  std::string section;
  uint64_t size = 0;
};

// ---- The member layout ----

// A section text: digits in groups separated by single points ("0", "3",
// "3.10"), at most kMaxSectionLength characters.
bool isSectionText(std::string_view text);
// abc.B.html and 3.2 give abc.B.3.2.
std::string annotationMemberName(std::string_view documentName, std::string_view section);
// The listing pattern: abc.B.* for this revision, abc.* for all of them.
std::string annotationPattern(std::string_view documentName, bool allRevisions);
// The text after the member name's second point, "0" when it has fewer.
std::string memberSection(std::string_view memberName);
// Numbers between the points compared as integers (a missing part counts as
// 0): 3.9 < 3.10, 3 == 3.0. -1, 0 or 1.
int compareSections(std::string_view a, std::string_view b);
// The ten texts of an entry's member, in their order (version, format and
// class as stored); UPDFILE ends each with a zero byte.
std::vector<std::string> annotationTexts(const AnnotationEntry& entry);
// The entry of a member content; nullopt when it holds fewer than ten texts.
// Version and class are always "1.0" and "G".
std::optional<AnnotationEntry> parseAnnotationContent(std::string_view content);

// ---- The store ----

class Annotation {
 public:
  explicit Annotation(CgiHandler& cgi) : cgi_(cgi) {}

  // The member into the store's buffer; 1, or 0 with the handler's error
  // text set. size is the member's size as listed (-1: unknown, refused).
  int fetchMember(std::string_view database, std::string_view member, int64_t size);
  // The document's members sorted by section; nullopt with the handler's
  // error text on failure, empty when there are none.
  std::optional<std::vector<AnnotationMember>> listMembers(std::string_view documentName, bool allRevisions);
  // The annotation of the document's section; nullopt when there is none or
  // it cannot be read.
  std::optional<AnnotationEntry> readSection(std::string_view documentName, std::string_view section);
  // A member by name; size -1 when it is not known yet (it is looked up).
  std::optional<AnnotationEntry> read(std::string_view memberName, int64_t size);
  // The document's annotations, higher revisions first, within one revision
  // by section; nullopt when there are none or one cannot be read.
  std::optional<std::vector<AnnotationEntry>> mergedList(std::string_view documentName, bool allRevisions);
  // 0 written; -1 failed (error text set); 101 merged: a member exists for
  // the section, and entry.comment now holds the stored comment, the merge
  // separator and the new comment (nothing written). With merge, the look
  // and the write hold the lock file kNoteLockFile.
  int write(std::string_view documentName, AnnotationEntry& entry, bool merge);
  // 0 removed (or found gone: a removal done at the same time took it),
  // -1 failed (error text set).
  int remove(std::string_view documentName, const AnnotationEntry& entry);
  // The last write or remove failed without an answer from the daemon to a
  // command it received whole: it may or may not have been done.
  bool outcomeUnknown() const { return outcomeUnknown_; }

  // Now, local time: "%04u-%02u-%02u" and "%02u:%02u:%02u".
  static std::string date();
  static std::string time();

  std::string_view memberData() const { return std::string_view(buffer_.data(), received_); }

 private:
  // Checks the daemon (once per request); false with message number set.
  bool haveSession(int message, const char* key);
  // A member by exact name: its size, nullopt when it is not listed; failed
  // is set when the daemon could not tell.
  std::optional<uint64_t> memberSize(std::string_view memberName, bool& failed);

  CgiHandler& cgi_;
  bool outcomeUnknown_ = false;
  std::vector<char> buffer_;
  size_t received_ = 0;
};

}  // namespace kivo
