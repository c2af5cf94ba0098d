// Annotations end to end: a browser's requests through kivoweb to kivoserv
// and the real daemon, which keeps them in annot.anx in its AnnotationDb
// folder; the archive is checked with unzip after each step.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "docserver/annotations/annotpages.h"
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kivo::test {
namespace {

// Texts as a member holds them, each followed by a zero byte.
std::string texts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p + std::string(1, '\0');
  return out;
}

class Annotations : public SharedSystemTest<Annotations> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }

 protected:
  void SetUp() override {
    SharedSystemTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(system_->daemonKnows("UPDFILE")) << "the daemon does not update archives";
  }

  static std::string archive() { return system_->annotations.file("annot.anx"); }

  // The members of annot.anx as unzip lists them (none when it is missing).
  static std::vector<std::string> members() {
    std::vector<std::string> names;
    if (!fileExists(archive())) return names;
    RunResult r = run("/usr/bin/unzip", {"-Z1", archive()});
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      if (end == std::string::npos) end = r.out.size();
      if (end > start) names.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  static bool listed(const std::string& member) {
    for (const std::string& m : members())
      if (m == member) return true;
    return false;
  }
  static std::string unzipList() { return run("/usr/bin/unzip", {"-l", archive()}).out; }

  static HttpReply get(const std::string& query) { return system_->get("/kivoserv?" + query); }
  // The form token, as the edit form carries it.
  static std::string token() {
    HttpReply form = get("AC=ANNOED&FN=1_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
    const std::string field = "name=\"AK\" value=\"";
    size_t at = form.body.find(field);
    if (at == std::string::npos) return std::string();
    size_t end = form.body.find('"', at + field.size());
    return form.body.substr(at + field.size(), end - at - field.size());
  }

};

TEST_F(Annotations, CreateListEditRemove) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);

  HttpReply empty = get("AC=ANNOTS&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo");
  EXPECT_NE(empty.body.find("No annotations made for this document."), std::string::npos) << empty.body;

  // Create: the member 1_1543-KVO11001Uen.A.1.2 with the ten texts.
  HttpReply created =
      get("AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&AN=1.2&AU=Ann+Smith&AH=Pressure+check&AT=Check+the+valves.&AK=" + tk);
  EXPECT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  ASSERT_TRUE(listed("1_1543-KVO11001Uen.A.1.2")) << unzipList();
  std::string stored = zipMember(archive(), "1_1543-KVO11001Uen.A.1.2");
  EXPECT_EQ(stored.rfind(texts({"Pressure check", "Ann Smith", "Check the valves.", "1.2"}), 0), 0u)
      << stored;
  EXPECT_NE(stored.find(std::string(1, '\0') + texts({"A", "1.0", "HTMLTEXT", "G"})), std::string::npos);

  // A second one for the whole document; the list holds both, section order.
  HttpReply whole = get("AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&AN=&AU=Bo&AH=General&AT=&AK=" + tk);
  EXPECT_NE(whole.body.find("Action done"), std::string::npos) << whole.body;
  EXPECT_TRUE(listed("1_1543-KVO11001Uen.A.0")) << unzipList();
  HttpReply list = get("AC=ANNOTS&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo");
  size_t general = list.body.find(">General</a>");
  size_t pressure = list.body.find(">Pressure check</a>");
  ASSERT_NE(general, std::string::npos) << list.body;
  ASSERT_NE(pressure, std::string::npos);
  EXPECT_LT(general, pressure);
  EXPECT_NE(list.body.find("Ann Smith"), std::string::npos);
  EXPECT_NE(list.body.find("Check the valves."), std::string::npos);
  EXPECT_NE(list.body.find("AC=ANNOED&amp;AN=1.2"), std::string::npos) << list.body;

  // Edit: the form of the stored annotation updates it.
  HttpReply form = get("AC=ANNOED&FN=1_1543-KVO11001Uen.A.html&AN=1.2&DB=opsmanual.kvo");
  EXPECT_NE(form.body.find("name=\"AC\" value=\"ANNOUP\""), std::string::npos) << form.body;
  EXPECT_NE(form.body.find("value=\"Ann Smith\""), std::string::npos);
  EXPECT_NE(form.body.find("value=\"Remove\""), std::string::npos);
  HttpReply updated =
      get("AC=ANNOUP&FN=1_1543-KVO11001Uen.A.html&AN=1.2&AU=Ann+Smith&AH=Pressure+check&AT=Valves+checked.&AK=" + tk);
  EXPECT_NE(updated.body.find("Action done"), std::string::npos) << updated.body;
  EXPECT_NE(zipMember(archive(), "1_1543-KVO11001Uen.A.1.2").find("Valves checked."), std::string::npos);

  // A create on the same section shows both comments for editing and
  // writes nothing.
  HttpReply merged = get("AC=ANNOCR&FN=1_1543-KVO11001Uen.A.html&AN=1.2&AU=Cy&AH=More&AT=Also+the+seals.&AK=" + tk);
  EXPECT_NE(merged.body.find("An annotation already exists for this chapter/document."), std::string::npos)
      << merged.body;
  EXPECT_NE(merged.body.find("Valves checked.\r\n- - - - -\r\nAlso the seals."), std::string::npos);
  EXPECT_NE(merged.body.find("value=\"Replace\""), std::string::npos);
  EXPECT_NE(merged.body.find("name=\"AC\" value=\"ANNOUP\""), std::string::npos);
  EXPECT_EQ(zipMember(archive(), "1_1543-KVO11001Uen.A.1.2").find("Also the seals."), std::string::npos);

  // The document page: the icon at the section, the box with AN.
  HttpReply page = get("AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html");
  EXPECT_NE(page.body.find("alt=\"Show this annotation\""), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("AN=1.2#CHAPTER1.2"), std::string::npos);
  EXPECT_NE(page.body.find("function openAnEd"), std::string::npos);
  EXPECT_EQ(page.body.find("#fffce9"), std::string::npos);
  HttpReply boxed = get("AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html&AN=1.2");
  size_t box = boxed.body.find("#fffce9");
  ASSERT_NE(box, std::string::npos) << boxed.body;
  EXPECT_NE(boxed.body.find("<b>Pressure check</b>", box), std::string::npos);
  EXPECT_NE(boxed.body.find("Valves checked.", box), std::string::npos);
  EXPECT_GT(box, boxed.body.find("name=\"CHAPTER1.2\""));

  // Remove both.
  HttpReply removed = get("AC=ANNORM&FN=1_1543-KVO11001Uen.A.html&AN=1.2&AK=" + tk);
  EXPECT_NE(removed.body.find("Action done"), std::string::npos) << removed.body;
  EXPECT_FALSE(listed("1_1543-KVO11001Uen.A.1.2")) << unzipList();
  EXPECT_TRUE(listed("1_1543-KVO11001Uen.A.0"));
  get("AC=ANNORM&FN=1_1543-KVO11001Uen.A.html&AN=0&AK=" + tk);
  EXPECT_FALSE(listed("1_1543-KVO11001Uen.A.0")) << unzipList();
  HttpReply none = get("AC=ANNOTS&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo");
  EXPECT_NE(none.body.find("No annotations made for this document."), std::string::npos) << none.body;
  // A note already gone is removed: what was asked for holds, as when
  // another removal took it a moment before.
  HttpReply again = get("AC=ANNORM&FN=1_1543-KVO11001Uen.A.html&AN=1.2&AK=" + tk);
  EXPECT_NE(again.body.find("Action done"), std::string::npos) << again.body;
}

// Many removals of one note at once are answered alike: each "done", and
// the note is gone.
TEST_F(Annotations, RemovalsOfOneNoteAtOnceAreAllDone) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  HttpReply created = get("AC=ANNOCR&FN=11_1543-KVO11001Uen.A.html&AN=3&AU=Gus&AH=Once&AT=Remove+me&AK=" + tk);
  ASSERT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  constexpr int kRemovals = 20;
  std::vector<HttpReply> replies(kRemovals);
  std::vector<std::thread> removers;
  for (int n = 0; n < kRemovals; ++n)
    removers.emplace_back([&, n] { replies[n] = get("AC=ANNORM&FN=11_1543-KVO11001Uen.A.html&AN=3&AK=" + tk); });
  for (std::thread& t : removers) t.join();
  for (int n = 0; n < kRemovals; ++n)
    EXPECT_NE(replies[n].body.find("Action done"), std::string::npos) << n << ": " << replies[n].body.substr(0, 1500);
  EXPECT_FALSE(listed("11_1543-KVO11001Uen.A.3")) << unzipList();
}

// The lock files of the notes are their user's alone.
TEST_F(Annotations, LockFilesAreTheUsersAlone) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  HttpReply created = get("AC=ANNOCR&FN=12_1543-KVO11001Uen.A.html&AN=1&AU=Hal&AH=Locks&AT=Private&AK=" + tk);
  ASSERT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  for (const std::string& lock : {archive() + ".lock", system_->temp.file(kNoteLockFile)}) {
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0) << lock;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << lock;
  }
  get("AC=ANNORM&FN=12_1543-KVO11001Uen.A.html&AN=1&AK=" + tk);
}

// The daemon's side of its connections: the most bytes waiting unread on
// one, and how many wait in its backlog, not yet taken (no inode).
struct AtDaemon {
  size_t unread = 0;
  int unaccepted = 0;
};

AtDaemon atDaemon(int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", static_cast<unsigned>(port));
  std::istringstream table(readFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  AtDaemon at;
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string slot, l, r, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(row >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode) ||
        state != "01" || l.size() < 5 || l.compare(l.size() - 5, 5, local) != 0)
      continue;
    at.unread = std::max<size_t>(at.unread, std::strtoul(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16));
    if (inode == "0") ++at.unaccepted;
  }
  return at;
}

// The daemon ends while a save waits for its answer. A save whose update
// went out whole and was never answered may have been stored: the page
// says so. One that never reached the daemon says it was not saved, and is
// not stored. Whatever the round, a page that says "not saved" never
// stands beside a stored note.
TEST_F(Annotations, ASaveTheDaemonNeverAnsweredIsToldAsUnknown) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  HttpReply created = get("AC=ANNOCR&FN=13_1543-KVO11001Uen.A.html&AN=1&AU=Ida&AH=Kept&AT=Before&AK=" + tk);
  ASSERT_NE(created.body.find("Action done"), std::string::npos) << created.body;
  bool unknownSeen = false;
  for (int round = 0; round < 8 && !unknownSeen; ++round) {
    SCOPED_TRACE(round);
    // Every worker's kept session has been checked, mostly: the save then
    // sends its update at once.
    for (int i = 0; i < 8; ++i) get("AC=ANNOTS&FN=13_1543-KVO11001Uen.A.html&DB=opsmanual.kvo");
    const std::string text = "Round+" + std::to_string(round);
    ASSERT_TRUE(system_->daemon.pause());
    HttpReply saved;
    std::thread saver([&] {
      saved = get("AC=ANNOUP&FN=13_1543-KVO11001Uen.A.html&AN=1&AU=Ida&AH=Kept&AT=" + text + "&AK=" + tk);
    });
    // The daemon holds the update unread (it is over 100 bytes), or the
    // save's worker connects anew and waits in the backlog for a greeting.
    // A worker whose kept session needs its check sends a short VER and
    // waits: neither shows, and the round tells nothing either way.
    waitUntil(
        [&] {
          AtDaemon at = atDaemon(system_->daemonPort);
          return at.unread > 100 || at.unaccepted > 0;
        },
        std::chrono::seconds(5));
    const AtDaemon at = atDaemon(system_->daemonPort);
    const bool updateSent = at.unread > 100;
    const bool neverSent = !updateSent && at.unaccepted > 0;
    system_->daemon.signal(SIGKILL);
    system_->daemon.signal(SIGCONT);
    saver.join();
    system_->daemon.wait(kWaitLimit);
    ASSERT_EQ(system_->restartDaemon(), "");
    ASSERT_TRUE(waitUntil([] { return system_->daemonKnows("RETR"); }, kWaitLimit));
    const bool stored = zipMember(archive(), "13_1543-KVO11001Uen.A.1").find("Round " + std::to_string(round)) !=
                        std::string::npos;
    const size_t shown = saved.body.find("<body");
    const std::string page = saved.body.substr(shown == std::string::npos ? 0 : shown, 1500);
    const bool saysMaybe =
        saved.body.find("Your note may or may not have been stored; reload the notes to see.") != std::string::npos;
    const bool saysNotSaved = saved.body.find("Your note was not saved") != std::string::npos;
    EXPECT_TRUE(saysMaybe || saysNotSaved) << page;
    if (saysNotSaved) {
      EXPECT_FALSE(stored) << page;
    }
    if (updateSent) {
      unknownSeen = true;
      EXPECT_TRUE(saysMaybe) << page;
    } else if (neverSent) {
      EXPECT_TRUE(saysNotSaved) << page;
    }
    // The typed text comes back either way.
    EXPECT_NE(saved.body.find("Round " + std::to_string(round) + "</textarea>"), std::string::npos);
  }
  EXPECT_TRUE(unknownSeen);
  get("AC=ANNORM&FN=13_1543-KVO11001Uen.A.html&AN=1&AK=" + tk);
}

// A page in windows-1252 makes the browser send what the code page lacks
// as numeric references: those show as their characters; anything that
// only looks like one stays escaped.
TEST_F(Annotations, NumericReferencesShowAsCharacters) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  const std::string typed = "Turn &#8594; then &#x2192;; &amp; &#xD800; &#0; &#12345678; &#x41 &#65;";
  std::string encoded;
  for (char c : typed) {
    if (c == ' ') encoded += '+';
    else if (c == '&') encoded += "%26";
    else if (c == '#') encoded += "%23";
    else if (c == ';') encoded += "%3B";
    else encoded += c;
  }
  HttpReply made = get("AC=ANNOCR&FN=3_1543-KVO11001Uen.A.html&AN=1&AU=Dana&AH=Arrows&AT=" + encoded + "&AK=" + tk);
  ASSERT_NE(made.body.find("Action done"), std::string::npos) << made.body;
  EXPECT_EQ(zipMember(archive(), "3_1543-KVO11001Uen.A.1").rfind(texts({"Arrows", "Dana", typed}), 0), 0u);

  const std::string shown =
      "Turn &#8594; then &#x2192;; &amp;amp; &amp;#xD800; &amp;#0; &amp;#12345678; &amp;#x41 &#65;";
  for (const std::string& q : {std::string("AC=ANNOED&FN=3_1543-KVO11001Uen.A.html&AN=1&DB=opsmanual.kvo"),
                               std::string("AC=ANNOTS&FN=3_1543-KVO11001Uen.A.html&DB=opsmanual.kvo")}) {
    HttpReply page = get(q);
    EXPECT_NE(page.body.find(shown), std::string::npos) << q << "\n" << page.body;
  }
  get("AC=ANNORM&FN=3_1543-KVO11001Uen.A.html&AN=1&AK=" + tk);
}

// A page that shows notes is kept by no browser, so a note made or removed
// a moment ago shows on the next visit; what cannot change keeps its expiry.
TEST_F(Annotations, PagesThatShowNotesAreNotKept) {
  for (const char* q : {"AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html",
                        "AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html&AN=2.1"}) {
    HttpReply page = get(q);
    ASSERT_NE(page.statusLine.find(" 200 "), std::string::npos) << q;
    EXPECT_EQ(header(page, "Cache-Control"), "no-store") << q;
    EXPECT_EQ(header(page, "Expires"), "") << q;
    EXPECT_EQ(header(page, "Last-modified"), "") << q;
  }
  HttpReply image = get("VR=R12A&AC=TBIMG&IM=59");
  EXPECT_NE(header(image, "Expires"), "");
  EXPECT_EQ(header(image, "Cache-Control"), "");
}

TEST_F(Annotations, BadRequestsChangeNothing) {
  const std::string tk = token();
  ASSERT_FALSE(tk.empty());
  struct Case {
    const char* query;
    const char* says;
  } cases[] = {
      {"AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=2&AH=H&AT=x&AK=", "Missing argument AU for annotation function."},
      {"AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=2&AU=A&AT=x&AK=", "Missing argument AH for annotation function."},
      {"AC=ANNOTS&DB=opsmanual.kvo", "Missing argument FN for annotation function."},
      {"AC=ANNOCR&FN=..%2F2_1543-KVO11001Uen.A.html&AN=2&AU=A&AH=H&AK=", "Invalid argument FN"},
      {"AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=2%2F..&AU=A&AH=H&AK=", "Invalid argument AN"},
      {"AC=ANNOCR&FN=2_1543*.A.html&AN=2&AU=A&AH=H&AK=", "Invalid argument FN"},
      {"AC=ANNOED&FN=2_1543-KVO11001Uen.A.html&AN=x%3Cb%3E", "Invalid argument AN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string query = c.query;
    if (query.back() == '=') query += tk;
    HttpReply r = get(query);
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  HttpReply au = get("AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=2&AH=H&AT=x&AK=" + tk);
  EXPECT_NE(au.body.find("annotact/8"), std::string::npos);  // message 134
  for (const std::string& m : members()) EXPECT_EQ(m.rfind("2_1543-KVO11001Uen.", 0), std::string::npos) << m;

  // Without the form's token (a page of another site), or with a wrong
  // one, nothing is created, updated or removed; the form comes back with
  // what was sent, for the user to check and send again.
  HttpReply made = get("AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=2&AU=A&AH=H&AT=kept&AK=" + tk);
  ASSERT_NE(made.body.find("Action done"), std::string::npos) << made.body;
  const std::string before = zipMember(archive(), "2_1543-KVO11001Uen.A.2");
  struct Refused {
    std::string query;
    const char* says;
    const char* keeps;  // typed text the form shows again
    const char* action;
  } refused[] = {
      {"AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=3&AU=A&AH=Fresh+one", "Your note was not saved yet",
       "value=\"Fresh one\"", "ANNOCR"},
      {"AC=ANNOCR&FN=2_1543-KVO11001Uen.A.html&AN=3&AU=A&AH=H&AT=typed+text&AK=0123", "Your note was not saved yet",
       "typed text</textarea>", "ANNOCR"},
      {"AC=ANNOUP&FN=2_1543-KVO11001Uen.A.html&AN=2&AU=E&AH=Evil&AT=gone", "Your note was not saved yet",
       "gone</textarea>", "ANNOUP"},
      {"AC=ANNOUP&FN=2_1543-KVO11001Uen.A.html&AN=2&AU=E&AH=Evil&AT=gone&AK=x" + tk, "Your note was not saved yet",
       "value=\"Evil\"", "ANNOUP"},
      {"AC=ANNORM&FN=2_1543-KVO11001Uen.A.html&AN=2", "The note was not removed", "kept</textarea>", "ANNOUP"},
      {"AC=ANNORM&FN=2_1543-KVO11001Uen.A.html&AN=2&AK=", "The note was not removed", "kept</textarea>", "ANNOUP"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.query);
    HttpReply page = get(r.query);
    EXPECT_NE(page.body.find(r.says), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(r.keeps), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(std::string("name=\"AC\" value=\"") + r.action + "\""), std::string::npos);
    // The form carries the server's own token, so sending it again works.
    EXPECT_NE(page.body.find("name=\"AK\" value=\"" + tk + "\""), std::string::npos);
    EXPECT_EQ(page.body.find("Action done"), std::string::npos);
  }
  EXPECT_TRUE(listed("2_1543-KVO11001Uen.A.2"));
  EXPECT_FALSE(listed("2_1543-KVO11001Uen.A.3"));
  EXPECT_EQ(zipMember(archive(), "2_1543-KVO11001Uen.A.2"), before);

  // A comment longer than a member may hold is refused whole. The request
  // comes as a page of its own would send it, past the form's check, and
  // the front server passes it: the answer is this server's own message.
  const std::string over = std::to_string(kMaxNoteLength + 1);
  const std::string query = "AC=ANNOUP&FN=2_1543-KVO11001Uen.A.html&AN=2&AU=A&AH=H&AT=" +
                            std::string(kMaxNoteLength + 1, 'z') + "&AK=" + tk;
  ASSERT_LE(query.size() + std::string("/kivoserv?").size(), kMaxQueryLength);
  HttpReply tooLong = get(query);
  EXPECT_NE(tooLong.body.find("The comment has " + over + " characters; at most " + std::to_string(kMaxNoteLength) +
                              " can be stored."),
            std::string::npos)
      << tooLong.statusLine << tooLong.body.substr(0, 400);
  EXPECT_EQ(zipMember(archive(), "2_1543-KVO11001Uen.A.2"), before);
  get("AC=ANNORM&FN=2_1543-KVO11001Uen.A.html&AN=2&AK=" + tk);
}

// Every worker of kivoserv takes every worker's form: a note saved again
// and again while other browsers load pages (so that the saves meet one
// worker and another) is accepted each time, and a forged token still is
// not.
TEST_F(Annotations, EverySaveIsAcceptedWhileOthersLoadPages) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  std::atomic<bool> done{false};
  std::atomic<int> pages{0}, failedPages{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 6; ++i)
    readers.emplace_back([&, i] {
      const std::string page = i % 2 ? "AC=LINK&DB=opsmanual.kvo&FN=4_1543-KVO11001Uen.A.html"
                                     : "AC=ANNOED&FN=4_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo";
      while (!done) {
        HttpReply r = get(page);
        (r.statusLine.find(" 200 ") != std::string::npos ? pages : failedPages)++;
      }
    });
  int accepted = 0;
  for (int n = 0; n < 50; ++n) {
    HttpReply saved = get(std::string(n ? "AC=ANNOUP" : "AC=ANNOCR") +
                          "&FN=5_1543-KVO11001Uen.A.html&AN=1&AU=Eve&AH=Busy+day&AT=Save+" + std::to_string(n) +
                          "&AK=" + tk);
    if (saved.body.find("Action done") != std::string::npos) ++accepted;
    else ADD_FAILURE() << "save " << n << ": " << saved.statusLine << saved.body.substr(0, 800);
    // The document page asked for right after the save shows the note as saved.
    HttpReply page = get("AC=LINK&DB=opsmanual.kvo&FN=5_1543-KVO11001Uen.A.html&AN=1");
    EXPECT_NE(page.body.find("Save " + std::to_string(n) + "</td>"), std::string::npos) << "save " << n;
  }
  HttpReply forged =
      get("AC=ANNOUP&FN=5_1543-KVO11001Uen.A.html&AN=1&AU=Mallory&AH=Forged&AT=Overwritten&AK=" + std::string(32, 'f'));
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(accepted, 50);
  EXPECT_GT(pages.load(), 0);
  EXPECT_EQ(failedPages.load(), 0);
  EXPECT_NE(forged.body.find("Your note was not saved yet"), std::string::npos) << forged.body;
  const std::string stored = zipMember(archive(), "5_1543-KVO11001Uen.A.1");
  EXPECT_EQ(stored.rfind(texts({"Busy day", "Eve", "Save 49"}), 0), 0u) << stored;
  get("AC=ANNORM&FN=5_1543-KVO11001Uen.A.html&AN=1&AK=" + tk);
}

// Many people save at once, each a note of a section of their own: every
// save is answered "done" and every note is stored once, as the daemon
// reads them back. Two new notes of one section at once keep the merge
// rule: one is stored, the other comes back merged with it, for Replace.
TEST_F(Annotations, NotesSavedAtOnceAreAllStoredOnce) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  constexpr int kSaves = 40;
  std::vector<HttpReply> replies(kSaves);
  std::vector<std::thread> savers;
  for (int n = 0; n < kSaves; ++n)
    savers.emplace_back([&, n] {
      replies[n] = get("AC=ANNOCR&FN=9_1543-KVO11001Uen.A.html&AN=" + std::to_string(n + 1) + "&AU=Saver+" +
                       std::to_string(n) + "&AH=Note+" + std::to_string(n) + "&AT=Text+of+" + std::to_string(n) +
                       "&AK=" + tk);
    });
  for (std::thread& t : savers) t.join();
  for (int n = 0; n < kSaves; ++n)
    EXPECT_NE(replies[n].body.find("Action done"), std::string::npos)
        << "save " << n << ": " << replies[n].statusLine << replies[n].body.substr(0, 1500);

  std::unique_ptr<UzClient> client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
  UzSession* daemon = client->addSession(nullptr, 0x7F000001, system_->daemonPort);
  daemon->replyTimeout = 10;
  UzReplyPtr listed = daemon->contv("annot.anx", "9_1543-KVO11001Uen.A.*");
  ASSERT_TRUE(listed && listed->status == 200) << daemon->errorText();
  std::multiset<std::string> names;
  for (const UzMember& m : listed->members) names.insert(m.member);
  for (int n = 0; n < kSaves; ++n) {
    const std::string member = "9_1543-kvo11001uen.a." + std::to_string(n + 1);
    EXPECT_EQ(names.count(member), 1u) << member;
    std::unique_ptr<std::string> stored = daemon->fetchFile("annot.anx", member);
    ASSERT_TRUE(stored) << member << ": " << daemon->errorText();
    const std::string i = std::to_string(n);
    EXPECT_EQ(stored->rfind(texts({"Note " + i, "Saver " + i, "Text of " + i, std::to_string(n + 1)}), 0), 0u)
        << *stored;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kSaves));

  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    const std::string section = std::to_string(round);
    HttpReply first, second;
    auto create = [&](HttpReply& reply, const char* who) {
      reply = get("AC=ANNOCR&FN=10_1543-KVO11001Uen.A.html&AN=" + section + "&AU=" + who + "&AH=Same+place&AT=By+" +
                  who + "&AK=" + tk);
    };
    std::thread a([&] { create(first, "Ann"); });
    std::thread b([&] { create(second, "Bo"); });
    a.join();
    b.join();
    const bool annFirst = first.body.find("Action done") != std::string::npos;
    const bool boFirst = second.body.find("Action done") != std::string::npos;
    ASSERT_NE(annFirst, boFirst) << first.body.substr(0, 1500) << "\n" << second.body.substr(0, 1500);
    const HttpReply& merged = annFirst ? second : first;
    const std::string stored = annFirst ? "By Ann" : "By Bo";
    const std::string typed = annFirst ? "By Bo" : "By Ann";
    EXPECT_NE(merged.body.find("An annotation already exists for this chapter/document."), std::string::npos)
        << merged.body.substr(0, 1500);
    EXPECT_NE(merged.body.find(stored + "\r\n- - - - -\r\n" + typed + "</textarea>"), std::string::npos)
        << merged.body.substr(0, 1500);
    std::unique_ptr<std::string> member =
        daemon->fetchFile("annot.anx", "10_1543-kvo11001uen.a." + section);
    ASSERT_TRUE(member) << daemon->errorText();
    EXPECT_EQ(member->rfind(texts({"Same place", annFirst ? "Ann" : "Bo", stored}), 0), 0u) << *member;
  }

  for (int n = 1; n <= kSaves; ++n) get("AC=ANNORM&FN=9_1543-KVO11001Uen.A.html&AN=" + std::to_string(n) + "&AK=" + tk);
  for (int n = 1; n <= 5; ++n) get("AC=ANNORM&FN=10_1543-KVO11001Uen.A.html&AN=" + std::to_string(n) + "&AK=" + tk);
}

// A restart of kivoserv between loading a form and saving it keeps the
// server's key, so the note is saved. A key that was lost meanwhile makes a
// new one: the note is not saved but comes back in the form, which saves it.
TEST_F(Annotations, ANoteSurvivesARestartOfTheServer) {
  const std::string tk = token();
  ASSERT_EQ(tk.size(), 32u);
  const std::string key = system_->temp.file(kAnnotationKeyFile);
  ASSERT_TRUE(fileExists(key));
  system_->serv.stop();
  ASSERT_EQ(system_->restartPageServer(system_->serv), "");
  HttpReply saved = get("AC=ANNOCR&FN=7_1543-KVO11001Uen.A.html&AN=2&AU=Flo&AH=Restart&AT=Typed+before&AK=" + tk);
  EXPECT_NE(saved.body.find("Action done"), std::string::npos) << saved.statusLine << saved.body;
  EXPECT_EQ(token(), tk);

  system_->serv.stop();
  ASSERT_EQ(::unlink(key.c_str()), 0);
  ASSERT_EQ(system_->restartPageServer(system_->serv), "");
  HttpReply refused =
      get("AC=ANNOUP&FN=7_1543-KVO11001Uen.A.html&AN=2&AU=Flo&AH=Restart&AT=Typed+before+the+key+was+lost&AK=" + tk);
  EXPECT_NE(refused.body.find("Your note was not saved yet"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("Typed before the key was lost</textarea>"), std::string::npos);
  EXPECT_EQ(zipMember(archive(), "7_1543-KVO11001Uen.A.2").find("lost"), std::string::npos);
  // The form that came back carries the new key: sent again, it saves.
  const std::string field = "name=\"AK\" value=\"";
  size_t at = refused.body.find(field);
  ASSERT_NE(at, std::string::npos);
  const std::string fresh = refused.body.substr(at + field.size(), 32);
  EXPECT_NE(fresh, tk);
  HttpReply again =
      get("AC=ANNOUP&FN=7_1543-KVO11001Uen.A.html&AN=2&AU=Flo&AH=Restart&AT=Typed+before+the+key+was+lost&AK=" + fresh);
  EXPECT_NE(again.body.find("Action done"), std::string::npos) << again.body;
  EXPECT_NE(zipMember(archive(), "7_1543-KVO11001Uen.A.2").find("Typed before the key was lost"), std::string::npos);
  get("AC=ANNORM&FN=7_1543-KVO11001Uen.A.html&AN=2&AK=" + fresh);
}

TEST_F(Annotations, HostileTextIsShownAsText) {
  const std::string tk = token();
  ASSERT_FALSE(tk.empty());
  const std::string script = "%3Cscript%3Ealert(1)%3C%2Fscript%3E";
  HttpReply made = get("AC=ANNOCR&FN=3_1543-KVO11001Uen.A.html&AN=1&AU=" + script + "&AH=%22%3E%3Cimg+src%3Dx%3E" +
                       "&AT=" + script + "+voz%3A%2Fkivo%3FAC%3DX&AK=" + tk);
  ASSERT_NE(made.body.find("Action done"), std::string::npos) << made.body;
  // Stored as typed.
  EXPECT_NE(zipMember(archive(), "3_1543-KVO11001Uen.A.1").find("<script>alert(1)</script> voz:/kivo?AC=X"),
            std::string::npos);
  for (const std::string& q : {std::string("AC=ANNOTS&FN=3_1543-KVO11001Uen.A.html&DB=opsmanual.kvo"),
                               std::string("AC=ANNOED&FN=3_1543-KVO11001Uen.A.html&AN=1&DB=opsmanual.kvo"),
                               std::string("AC=LINK&FN=3_1543-KVO11001Uen.A.html&DB=opsmanual.kvo&AN=1")}) {
    SCOPED_TRACE(q);
    HttpReply r = get(q);
    EXPECT_EQ(r.body.find("<script>alert(1)"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("<img src=x>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The typed placeholder is not turned into a link.
    EXPECT_EQ(r.body.find("kivoserv?AC=X"), std::string::npos);
  }
  get("AC=ANNORM&FN=3_1543-KVO11001Uen.A.html&AN=1&AK=" + tk);
  EXPECT_FALSE(listed("3_1543-KVO11001Uen.A.1"));
}

}  // namespace
}  // namespace kivo::test
