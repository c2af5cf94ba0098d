// The charset of the page servers' replies through kivoweb: every text
// reply of kivo (pages, frames, scripts, statuses, error pages), and those
// of kivoserv and kivohint, names ISO-8859-1, or EUC-JP where kivo.conf
// says so; images name none. A pattern that arrives as UTF-8 is read as
// the Latin-1 text it stands for.
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Reply {
  const char* target;
  const char* type;  // the media type before the charset
};

// What a user's browser asks of the three servers, the error pages too.
const Reply kReplies[] = {
    {"/kivo", "text/html"},
    {"/kivo?AC=MAINPAGE", "text/html"},
    {"/kivo?AC=SPLASH", "text/html"},
    {"/kivo?AC=TOOLBAR", "text/html"},
    {"/kivo?AC=LOADTREE", "text/html"},
    {"/kivo?AC=PREFSHOW", "text/html"},
    {"/kivo?AC=PREFSAVE&KIVO_CID=1", "text/html"},
    {"/kivo?AC=SEARCHADV", "text/html"},
    {"/kivo?AC=SEARCHLIB&PA=guide", "text/html"},
    {"/kivo?AC=SEARCHLIB&PN=guide&PI=1553", "text/html"},
    {"/kivo?AC=SEARCHEXT&PA=guide", "text/html"},
    {"/kivo?AC=NEWSEARCH&PA=guide", "text/html"},
    {"/kivo?AC=BOOKMARK", "text/html"},
    {"/kivo?AC=GIFS", "text/html"},
    {"/kivo?AC=VER", "text/html"},
    {"/kivo?AC=MAINFUNC", "text/javascript"},
    {"/kivo?AC=JSBGMENU", "text/javascript"},
    {"/kivo?AC=SEARCHJS", "text/javascript"},
    {"/kivo?AC=CHECKLIB&PR=nothing", "text/plain"},
    {"/kivo?AC=NOSUCHACTION", "text/html"},  // the frame's error page
    {"/kivo?AC=TBIMG&IM=0", "text/html"},
    {"/kivo?AC=TBIMG&IM=3", "image/gif"},
    {"/kivoserv?DB=docset.kvo&FN=index.html", "text/html"},
    {"/kivoserv?AC=LINK&DB=opsmanual.kvo", "text/html"},
    {"/kivoserv?DT=nosuchtype", "text/html"},
    {"/kivohint?AC=GETSS&PA=pu&CT=5&FN=fulltext.vxx", "text/html"},
    {"/kivohint?AC=GETSS&ID=1&PA=pu&CT=5&FN=fulltext.vxx", "text/html"},
};

void expectCharsets(RunningSystem& system, const std::string& charset) {
  for (const Reply& r : kReplies) {
    HttpReply reply = system.get(r.target);
    // CHECKLIB of an unknown product answers 404, with its type all the same.
    EXPECT_TRUE(has(reply.statusLine, " 200") || has(reply.statusLine, " 404")) << r.target << " " << reply.statusLine;
    const std::string type = header(reply, "Content-type");
    const bool image = std::string(r.type).rfind("image/", 0) == 0;
    EXPECT_EQ(type, image ? std::string(r.type) : std::string(r.type) + "; charset=" + charset) << r.target;
  }
}

class Charsets : public SharedSystemTest<Charsets> {
 public:
  static std::vector<std::string> prepare(RunningSystem&) { return {}; }
};

TEST_F(Charsets, EveryTextReplyNamesLatin1) { expectCharsets(*system_, "ISO-8859-1"); }

// "Störung" typed into the address (UTF-8) and as the Latin-1 a page's form
// sends: the same pattern either way.
TEST_F(Charsets, PatternsComeAsUtf8OrLatin1) {
  for (const char* pattern : {"St%C3%B6rung", "St%F6rung"}) {
    SCOPED_TRACE(pattern);
    HttpReply stub = system_->get(std::string("/kivo?AC=NEWSEARCH&PA=") + pattern);
    EXPECT_TRUE(has(stub.body, "startLibrarySearch(\"St\xF6rung\")")) << stub.body;
    HttpReply found = system_->get(std::string("/kivo?AC=SEARCHLIB&PA=") + pattern);
    // Echoed as typed, not case-folded.
    EXPECT_TRUE(has(found.body, "<b>St\xF6rung</b>")) << found.body;
    EXPECT_FALSE(has(found.body, "\xC3")) << found.body;
  }
}

class EucCharsets : public SharedSystemTest<EucCharsets> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    system.kivoConf = "CharEncoding EUC-JP\n";
    return {};
  }
};

TEST_F(EucCharsets, EveryTextReplyNamesEucJp) { expectCharsets(*system_, "EUC-JP"); }

}  // namespace
}  // namespace kivo::test
