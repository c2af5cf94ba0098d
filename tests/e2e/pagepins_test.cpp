// The replies of the three page servers, byte for byte: each request of the
// table against its reply as stored in tests/data/pages. What changes from
// run to run (ports, folders, dates, the libraries' IDs, the note-form key)
// is put into words first; everything else, header lines and body, must be
// as stored.
//
// KIVO_WRITE_PAGES=1 writes the stored replies anew (only after a change
// that means to change a page).
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <regex>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

const char* const kChrome =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
const char* const kOldExplorer = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

enum class Server { kView, kServ, kHint };

struct PinCase {
  const char* name;  // the stored reply's file name, without ".reply"
  Server server;
  const char* query;
  const char* cookie = "";
  const char* agent = kChrome;
  bool hostOfBlock = true;  // a block without HTTP_HOST when false
};

class PagePins : public SharedSystemTest<PagePins> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    system.kivoConf = "TestMode yes\n";
    return {};
  }

 protected:
  void SetUp() override {
    SharedSystemTest::SetUp();
    if (libraryIds_.empty()) learnLibraryIds();
  }
  // The daemon gives each library an ID made from its path, which holds the
  // run's folder: the IDs are read from the library view's list, by title.
  void learnLibraryIds();
  int portOf(Server s) const {
    return s == Server::kView ? system_->viewPort : s == Server::kServ ? system_->servPort : system_->hintPort;
  }
  PageReply ask(const PinCase& c) {
    CgiEnvFields f;
    f.query = c.query;
    f.userAgent = c.agent;
    f.connection = "keep-alive";
    if (c.hostOfBlock) f.host = "localhost:" + std::to_string(system_->webPort);
    f.cookie = c.cookie;
    return requestPage(portOf(c.server), system_->temp.path(), f);
  }
  // The reply with what differs from run to run put into words.
  std::string normalised(const PageReply& r) const;
  void expectPinned(const std::vector<PinCase>& cases);
  // Seconds from now to the reply's Expires date; 0 without one.
  static long expiresIn(const PageReply& r);

  static inline std::vector<std::pair<std::string, std::string>> libraryIds_;  // an ID, its word
};

void PagePins::learnLibraryIds() {
  PageReply r = ask({"", Server::kView, "AC=MAINPAGE"});
  ASSERT_TRUE(r.ok);
  static const std::regex entry("cL\\(\"([^\"]*)\",(\\d+),");
  for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), entry); it != std::sregex_iterator(); ++it)
    libraryIds_.emplace_back((*it)[2].str(), "@ID " + (*it)[1].str() + "@");
  ASSERT_GE(libraryIds_.size(), 4u) << "the library view lists no libraries";
  // A short one could not be told from the other figures of a page.
  for (const auto& [id, word] : libraryIds_) ASSERT_GE(id.size(), 4u) << word << " has the ID " << id;
}

long PagePins::expiresIn(const PageReply& r) {
  std::string date;
  for (const std::string& h : r.headers)
    if (h.rfind("Expires:", 0) == 0) date = h.substr(h.find_first_not_of(' ', 8));
  if (date.empty()) return 0;
  std::tm t{};
  if (!strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t)) return -1;
  return static_cast<long>(timegm(&t) - std::time(nullptr));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool isText(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c == 0) return false;
  return true;
}

std::string PagePins::normalised(const PageReply& r) const {
  std::string text;
  // A binary body is kept as its length and checksum.
  std::string body = r.body;
  if (!isText(body)) {
    char sum[64];
    std::snprintf(sum, sizeof sum, "@BINARY %zu bytes, %016llx@\n", body.size(),
                  static_cast<unsigned long long>(fnv1a(body)));
    body = sum;
  }
  for (const std::string& h : r.headers) {
    // The length must be the body's; its figure depends on the folders' names.
    if (h.rfind("Content-length: ", 0) == 0 || h.rfind("Content-Length: ", 0) == 0) {
      text += h.substr(0, 16) + (h.substr(16) == std::to_string(r.body.size()) ? "@LENGTH@" : h.substr(16) + " (not the body's length)") + "\n";
      continue;
    }
    text += h + "\n";
  }
  text += r.complete ? "\n" : "@NO EMPTY LINE@\n";
  text += body;
  const struct {
    const std::string& path;
    const char* word;
  } folders[] = {{system_->libraries.path(), "@LIBRARIES@"},
                 {system_->annotations.path(), "@ANNOTATIONS@"},
                 {system_->logs.path(), "@LOGS@"},
                 {system_->temp.path(), "@TEMP@"}};
  for (const auto& f : folders) replaceAll(text, f.path, f.word);
  const struct {
    int port;
    const char* word;
  } ports[] = {{system_->webPort, "@WEBPORT@"},
               {system_->viewPort, "@VIEWPORT@"},
               {system_->servPort, "@SERVPORT@"},
               {system_->hintPort, "@HINTPORT@"},
               {system_->daemonPort, "@DAEMONPORT@"}};
  // A port follows a colon; the same figure elsewhere is another number.
  for (const auto& p : ports)
    text = std::regex_replace(text, std::regex(":" + std::to_string(p.port) + "\\b"), std::string(":") + p.word);
  // The libraries' IDs, wherever the pages name them; a quoted list's
  // first one follows an escaped quote ("%22") with no word break.
  for (const auto& [id, word] : libraryIds_)
    text = std::regex_replace(text, std::regex("(\\b|%22)" + id + "\\b"), "$1" + word);
  // The libraries' dates are the sample files' (made at build time), and a
  // date field's default and a new note's date are today: quoted values and
  // whole cells.
  text = std::regex_replace(text, std::regex("([\">])20\\d\\d-\\d\\d-\\d\\d([\"<])"), "$1@DAY@$2");
  // Dates of the HTTP form (headers, pages) and the note forms' keys.
  text = std::regex_replace(text, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z][a-z] \\d{4} \\d\\d:\\d\\d:\\d\\d GMT"),
                            "@DATE@");
  text = std::regex_replace(text, std::regex("(name=\"AK\" value=\")[^\"]*\""), "$1@KEY@\"");
  return text;
}

std::string storedPath(const char* name) { return std::string(KIVO_SOURCE_DIR) + "/tests/data/pages/" + name + ".reply"; }

void PagePins::expectPinned(const std::vector<PinCase>& cases) {
  const bool write = std::getenv("KIVO_WRITE_PAGES") != nullptr;
  for (const PinCase& c : cases) {
    PageReply r = ask(c);
    ASSERT_TRUE(r.ok) << c.name << ": no whole reply";
    std::string got = normalised(r);
    if (write) {
      ASSERT_TRUE(writeFile(storedPath(c.name), got)) << storedPath(c.name);
      continue;
    }
    ASSERT_TRUE(fileExists(storedPath(c.name))) << "no stored reply for " << c.name;
    std::string want = readFile(storedPath(c.name));
    if (got == want) continue;
    // The first line that differs, to see at once what changed.
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    ADD_FAILURE() << c.name << " (" << c.query << ") differs from its stored reply at byte " << at
                  << ":\nstored: " << want.substr(line, 300) << "\ngot:    " << got.substr(line, 300);
  }
}

// kivo: the library view's pages, with and without the preference cookies.
TEST_F(PagePins, LibraryViewPages) {
  const char* prefs = "KIVO_CID=1; PREF_TYPES=7; PREF_FOLDERS=opsmanual; PRODUCT=1553-KVO 110 01";
  expectPinned({
      {"kivo_mainpage", Server::kView, "AC=MAINPAGE"},
      {"kivo_default", Server::kView, ""},
      {"kivo_mainpage_cookies", Server::kView, "AC=MAINPAGE", prefs},
      {"kivo_mainpage_explorer", Server::kView, "AC=MAINPAGE", "", kOldExplorer},
      {"kivo_mainpage_nohost", Server::kView, "AC=MAINPAGE", "", kChrome, false},
      {"kivo_mainfunc", Server::kView, "AC=MAINFUNC"},
      {"kivo_jsbgmenu", Server::kView, "AC=JSBGMENU"},
      {"kivo_newsearch", Server::kView, "AC=NEWSEARCH&PA=guide"},
      {"kivo_toolbar", Server::kView, "AC=TOOLBAR"},
      {"kivo_loadtree", Server::kView, "AC=LOADTREE"},
      {"kivo_loadtree_product", Server::kView, "AC=LOADTREE", "PRODUCT=1553-KVO 110 01"},
      {"kivo_loadtree_explorer", Server::kView, "AC=LOADTREE", "SUBFOLDER=x", kOldExplorer},
      {"kivo_helpintro", Server::kView, "AC=HELPINTRO"},
      {"kivo_prefshow", Server::kView, "AC=PREFSHOW"},
      {"kivo_prefshow_cookies", Server::kView, "AC=PREFSHOW", prefs},
      {"kivo_prefsave", Server::kView, "AC=PREFSAVE&KIVO_CID=1&PREF_TYPES=3"},
      {"kivo_searchlib", Server::kView, "AC=SEARCHLIB&PA=guide"},
      {"kivo_searchlib_fields", Server::kView, "AC=SEARCHLIB&PN=guide&PI=1553&BA=1&OD=2"},
      {"kivo_searchlib_none", Server::kView, "AC=SEARCHLIB&PA=zzzz"},
      {"kivo_searchlib_empty", Server::kView, "AC=SEARCHLIB&PA="},
      {"kivo_searchext", Server::kView, "AC=SEARCHEXT&PA=guide"},
      {"kivo_searchadv", Server::kView, "AC=SEARCHADV"},
      {"kivo_searchjs", Server::kView, "AC=SEARCHJS"},
      {"kivo_product", Server::kView, "PR=1553-KVO%20110%2001"},
      {"kivo_checklib", Server::kView, "AC=CHECKLIB&PR=1553-KVO%20110%2001"},
      {"kivo_checklib_none", Server::kView, "AC=CHECKLIB&PR=nothing"},
      {"kivo_ver", Server::kView, "AC=VER"},
      {"kivo_splash", Server::kView, "AC=SPLASH"},
      {"kivo_bookmark", Server::kView, "AC=BOOKMARK"},
      {"kivo_tbimg", Server::kView, "AC=TBIMG&IM=3"},
      {"kivo_tbimg_none", Server::kView, "AC=TBIMG&IM=0"},
      {"kivo_gifs", Server::kView, "AC=GIFS"},
      {"kivo_conf", Server::kView, "AC=CONF"},
      {"kivo_error_action", Server::kView, "AC=%3Cb%3Exx"},
      {"kivo_error_both", Server::kView, "PR=a&PP=b"},
  });
}

// kivoserv: documents, framesets, the tool bar, searches and error pages.
TEST_F(PagePins, DocumentServerPages) {
  expectPinned({
      {"kivoserv_start", Server::kServ, "DB=docset.kvo&FN=index.html"},
      {"kivoserv_frameset", Server::kServ, "AC=LINK&DB=opsmanual.kvo"},
      {"kivoserv_frameset_docset", Server::kServ, "AC=LINK&DB=docset.kvo"},
      {"kivoserv_document", Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html"},
      {"kivoserv_document_explorer", Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html", "",
       kOldExplorer},
      {"kivoserv_document_nohost", Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=2_1543-KVO11001Uen.A.html", "",
       kChrome, false},
      {"kivoserv_document_title", Server::kServ, "AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station"},
      {"kivoserv_document_label", Server::kServ, "AC=LINK&LI=1553-KVO%20110%2001/1&FN=1_1543-KVO11001Uen.A.html"},
      {"kivoserv_document_pattern", Server::kServ, "AC=link&DB=opsmanual.kvo&FN=1_1543*"},
      {"kivoserv_help", Server::kServ, "AC=LINK&DB=kivo_help.ahx&FN=help.html"},
      {"kivoserv_toolbar", Server::kServ, "AC=TOOLBAR&DB=opsmanual.kvo"},
      {"kivoserv_treeframe", Server::kServ, "AC=TREEFRAME&DB=opsmanual.kvo"},
      {"kivoserv_docnotree", Server::kServ, "AC=DOCNOTREE&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html"},
      {"kivoserv_info", Server::kServ, "AC=INFO&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html"},
      {"kivoserv_about", Server::kServ, "AC=ABOUT&DB=opsmanual.kvo"},
      {"kivoserv_jscmenu", Server::kServ, "AC=JSCMENU&VR=R12A"},
      {"kivoserv_tbimg", Server::kServ, "VR=R12A&AC=TBIMG&IM=59"},
      {"kivoserv_empty", Server::kServ, "AC=EMPTY"},
      {"kivoserv_noresp", Server::kServ, "AC=NORESP"},
      {"kivoserv_search", Server::kServ, "AC=SEARCH&DB=opsmanual.kvo&PA=pump&ST=FullText"},
      {"kivoserv_search_none", Server::kServ, "AC=SEARCH&DB=opsmanual.kvo&PA=zzzqq&ST=FullText"},
      {"kivoserv_searchext", Server::kServ, "AC=SEARCHEXT&DB=opsmanual.kvo&PA=pump"},
      // Library lists and collections, and the second step over them.
      {"kivoserv_searchext_list", Server::kServ,
       "AC=SEARCHEXT&DB=opsmanual.kvo&ST=TITLE&PA=planning&LL=1553-KVO11002/1+1553-KVO11003/1"},
      {"kivoserv_searchext_collection", Server::kServ,
       "AC=SEARCHEXT&DB=docset.kvo&ST=DOCNO&PA=1531&LL=1553-KVO11002/1+1553-KVO11003/1&SL=1553-KVO11003/1"},
      {"kivoserv_searchext_nocollection", Server::kServ,
       "AC=SEARCHEXT&DB=install_r1a.kvo&ST=FULLTEXT&SYPA=seal&PA=other&SL=1553-KVO11002/1"},
      {"kivoserv_searchext_secondstep", Server::kServ,
       "AC=SEARCHEXT&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11002/1+1553-KVO11003/1&ST=FULLTEXT&PA=pump&DB=docset.kvo"},
      {"kivoserv_searchext_secondstep_nolist", Server::kServ,
       "AC=SEARCHEXT&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11009/1&ST=FULLTEXT&PA=pump&DB=docset.kvo"},
      {"kivoserv_search_secondstep", Server::kServ,
       "AC=SEARCH&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11002/1+1553-KVO11003/1&ST=FULLTEXT&PA=pump&DB=docset.kvo"},
      {"kivoserv_search_secondstep_list", Server::kServ,
       "AC=SEARCH&STB=2&TLL=1553-KVO11002/1+1553-KVO11003/1&ST=TITLE&PA=planning&DB=opsmanual.kvo"},
      {"kivoserv_search_secondstep_nolist", Server::kServ,
       "AC=SEARCH&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11009/1&ST=FULLTEXT&PA=start&DB=docset.kvo&SL=x"},
      {"kivoserv_advsearch", Server::kServ, "AC=ADVSEARCH&DB=opsmanual.kvo"},
      {"kivoserv_docsearch", Server::kServ, "AC=DOCSEARCH&DB=opsmanual.kvo"},
      {"kivoserv_annots", Server::kServ, "AC=ANNOTS&FN=1_1543-KVO11001Uen.A.html&DB=opsmanual.kvo"},
      {"kivoserv_annoed", Server::kServ, "AC=ANNOED&FN=1_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo"},
      {"kivoserv_compsel", Server::kServ, "AC=COMPSEL&DB=install_r2a.kvo"},
      {"kivoserv_compexe", Server::kServ, "AC=COMPEXE&DB=install_r2a.kvo&DC=install_r1a.kvo"},
      {"kivoserv_image", Server::kServ, "AC=IMAGE&DB=opsmanual.kvo&FN=%3Cb%3Enone.gif"},
      {"kivoserv_env", Server::kServ, "AC=ENV&XX=1"},
      {"kivoserv_error_type", Server::kServ, "DT=%3Cb%3Exx"},
      {"kivoserv_error_action", Server::kServ, "AC=F%3Cb%3EOO&DB=opsmanual.kvo"},
      {"kivoserv_error_library", Server::kServ, "AC=LINK&DB=nosuch.kvo"},
      {"kivoserv_error_member", Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=%3Cb%3Enone.html"},
      {"kivoserv_error_search", Server::kServ, "AC=SEARCH&DB=opsmanual.kvo&PA=%22&ST=DocSearch"},
      {"kivoserv_error_hidden", Server::kServ, "AC=LINK&LI=//ab*&DB=x*"},
  });
}

// kivohint: suggestions and its error pages.
TEST_F(PagePins, SuggestionServerPages) {
  expectPinned({
      {"kivohint_getss", Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx"},
      {"kivohint_getss_none", Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=zzzq&CT=5&FN=fulltext.vxx"},
      {"kivohint_error_id", Server::kHint, "AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx"},
      {"kivohint_error_count", Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=0&FN=fulltext.vxx"},
      {"kivohint_error_index", Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=other.vxx"},
      {"kivohint_error_action", Server::kHint, "AC=NOPE"},
      {"kivohint_error_type", Server::kHint, "DT=%3Cb%3Exx&AC=GETSS"},
      {"kivohint_default", Server::kHint, ""},
  });
}

// Nothing of a request reaches the next one on the same connection: its
// host, cookies, parameters and what its action set. Each plain request is
// asked before and after one that carries all that, and answers alike
// (the expiry dates may differ by the seconds between them), on several
// connections at once, so several of kivoserv's workers serve them.
TEST_F(PagePins, NothingOfARequestReachesTheNext) {
  const char* prefs = "KIVO_CID=1; PREF_TYPES=7; PREF_FOLDERS=opsmanual; PRODUCT=1553-KVO 110 01";
  struct Pair {
    Server server;
    const char* plain;
    const char* busy;
    const char* cookie;
  } pairs[] = {
      {Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html",
       "AC=LINK&DB=kivo_help.ahx&FN=help.html&OP=100&SL=x&UZ=localhost:1", "DWFILTER=3; CATFILTER=1"},
      {Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html",
       "AC=LINK&DB=opsmanual.kvo&TI=Starting+the+Station&CW=pump", prefs},
      {Server::kServ, "AC=SEARCH&DB=opsmanual.kvo&PA=pump&ST=FullText",
       "AC=SEARCH&DB=opsmanual.kvo&PA=valve&ST=FullText&SO=TITLE&SD=1&LL=opsmanual.kvo", prefs},
      {Server::kServ, "AC=TOOLBAR&DB=opsmanual.kvo", "AC=TBIMG&IM=59", prefs},
      {Server::kServ, "AC=LINK&DB=docset.kvo", "AC=SEARCHEXT&DB=opsmanual.kvo&PA=pump&LL=opsmanual.kvo", prefs},
      {Server::kView, "AC=LOADTREE", "AC=LOADTREE", prefs},
      {Server::kView, "AC=PREFSHOW", "AC=PREFSHOW", prefs},
      {Server::kView, "AC=MAINPAGE", "AC=MAINPAGE&PR=1553-KVO%20110%2001", prefs},
      {Server::kView, "AC=SEARCHLIB&PA=guide", "AC=SEARCHLIB&PN=install&BA=1&OD=2", prefs},
      {Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx",
       "AC=GETSS&ID=install_r1a.kvo&PA=in&CT=9&FN=fulltext.vxx", prefs},
      {Server::kHint, "AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx",
       prefs},
  };
  constexpr int kConnections = 4;
  for (const Pair& p : pairs) {
    int fds[kConnections];
    for (int& fd : fds) {
      fd = connectTcp(portOf(p.server));
      ASSERT_GE(fd, 0);
    }
    auto send = [&](int fd, const char* query, const char* cookie, bool host) {
      CgiEnvFields f;
      f.query = query;
      f.userAgent = host ? kOldExplorer : kChrome;
      f.connection = "keep-alive";
      if (host) f.host = "127.0.0.1:" + std::to_string(system_->webPort);
      f.cookie = cookie;
      auto block = CgiEnvBlock::build(f);
      EXPECT_TRUE(block && sendAll(fd, std::string(block->data(), block->size())));
    };
    // All connections are open before the first request, so that each
    // lands on a worker of its own.
    std::vector<PageReply> before, after;
    for (int fd : fds) {
      send(fd, p.plain, "", false);
      before.push_back(readReplyFrame(fd));
    }
    for (int fd : fds) {
      send(fd, p.busy, p.cookie, true);
      EXPECT_TRUE(readReplyFrame(fd).ok) << p.busy;
    }
    for (int fd : fds) {
      send(fd, p.plain, "", false);
      after.push_back(readReplyFrame(fd));
      ::close(fd);
    }
    for (int i = 0; i < kConnections; ++i) {
      ASSERT_TRUE(before[i].ok && after[i].ok) << p.plain;
      EXPECT_EQ(normalised(after[i]), normalised(before[i])) << p.plain << " after " << p.busy;
      EXPECT_LE(std::abs(expiresIn(after[i]) - expiresIn(before[i])), 30) << p.plain << " after " << p.busy;
    }
  }
}

// While the daemon is away, every server answers 503 with its error page.
// Runs last: the daemon starts again after it.
TEST_F(PagePins, ZPagesWhileTheDaemonIsAway) {
  system_->daemon.stop();
  expectPinned({
      {"away_kivo_mainpage", Server::kView, "AC=MAINPAGE"},
      {"away_kivo_ver", Server::kView, "AC=VER"},
      {"away_kivoserv_document", Server::kServ, "AC=LINK&DB=opsmanual.kvo&FN=1_1543-KVO11001Uen.A.html"},
      {"away_kivoserv_search", Server::kServ, "AC=SEARCH&DB=opsmanual.kvo&PA=pump&ST=FullText"},
      {"away_kivohint_getss", Server::kHint, "AC=GETSS&ID=opsmanual.kvo&PA=pu&CT=5&FN=fulltext.vxx"},
  });
  EXPECT_EQ(system_->restartDaemon(), "");
}

}  // namespace
}  // namespace kivo::test
