// vezcli HOST:PORT COMMAND ARGS...: sends one VEZ command through the client
// and prints the typed reply. For tests and diagnosis of a library daemon.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/latin1.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"

using namespace kivo;

namespace {

// The returned 2 becomes the exit status in main, so a wrong call can be told from a failed
// command, which exits with 1.
int usage() {
  std::fprintf(stderr,
               "usage: vezcli HOST:PORT COMMAND ARGS...\n"
               "commands: connect ver help [cmd] info quit list [pat] slist mllist [name]\n"
               "  mlnlist hash user  mlslist node path  cont db [pat]  contv db [pat]\n"
               "  retr db pat [dir]  fetch db pat  get db dir  srch pat db member ctx anchor\n"
               "  vxsrch pat groups index max [filters [n]]  vxsrchsgs pat db index max\n"
               "  vxdt w db w  pusrch db pat fields...  idretr pat db member mode\n"
               "  msrch pat [prod]  mpsrch pat prod from to system [prodid]\n"
               "  rmfile db pat  updfile db member text  langlist  blobtypes  user\n");
  return 2;
}

// One printer serves every command: status and text always come out, the rest only where the reply
// holds it, since a loop over an empty list prints nothing. Each record starts with a word for its
// kind. Strings are put between quotes without escaping, so a quote or line end inside one appears
// as it is.
void printReply(const UzReply& r) {
  std::printf("status %d\ntext %s\n", r.status, r.text.c_str());
  // Zero counts as not set here: a reply whose number really is 0 prints no line for it.
  if (r.firstNumber) std::printf("firstNumber %d\n", r.firstNumber);
  if (r.secondNumber) std::printf("secondNumber %d\n", r.secondNumber);
  const UzIdentity& id = r.identity;
  // Program or release must be filled for this line to appear; a product or comment alone does not
  // bring it out.
  if (!id.program.empty() || !id.release.empty())
    std::printf("identity \"%s\" \"%s\" \"%s\" \"%s\"\n", id.program.c_str(), id.product.c_str(), id.release.c_str(),
                id.comment.c_str());
  if (!r.helpText.empty()) std::printf("help %s\n", r.helpText.c_str());
  // The info numbers are printed for this reply type only, with their position from 0, so
  // "info[2]" is the third number.
  if (r.type == kUzInfo)
    for (size_t i = 0; i < r.info.size(); ++i) std::printf("info[%zu] %ld\n", i, r.info[i]);
  // The casts make the lengths fit %llu whatever integer type the fields have. The checksum is
  // padded to eight hex digits: 0x1a2b prints as 00001a2b.
  for (const auto& m : r.members)
    std::printf("member \"%s\" \"%s\" %llu %llu %08x %d \"%s\"\n", m.database.c_str(), m.member.c_str(),
                static_cast<unsigned long long>(m.length), static_cast<unsigned long long>(m.compressedSize),
                m.crc32, m.method, m.extra.c_str());
  for (const auto& f : r.files)
    std::printf("file \"%s\" \"%s\" %llu %s\n", f.database.c_str(), f.localPath.c_str(),
                static_cast<unsigned long long>(f.length), f.complete ? "complete" : "incomplete");
  for (const auto& l : r.libraries)
    std::printf("library \"%s\" %ld %ld %lld \"%s\"\n", l.name.c_str(), l.size, l.entries,
                static_cast<long long>(l.time), l.comment.c_str());
  for (const auto& n : r.nodes)
    std::printf("%s %d \"%s\" \"%s\" %ld %ld %lld \"%s\" \"%s\"\n", n.isDatabase ? "db" : "node", n.level,
                n.name.c_str(), n.pathText.c_str(), n.size, n.entries, static_cast<long long>(n.time),
                n.comment.c_str(), n.published.c_str());
  // A hit's line is put together in pieces: the first printf leaves the line open, the keywords
  // follow in brackets, and the line end comes last, also for a hit without keywords.
  for (const auto& h : r.hits) {
    std::printf("hit %s \"%s\" \"%s\" \"%s\" type %d/%d score %ld count %ld \"%s\"", h.isHitLine ? "line" : "summary",
                h.database.c_str(), h.databaseId.c_str(), h.fileName.c_str(), h.fileType, h.fileSubtype, h.score,
                h.count, h.comment.c_str());
    for (const auto& k : h.keywordList) std::printf(" [%s]", k.c_str());
    std::printf("\n");
  }
  for (const auto& s : r.suggestions) std::printf("suggestion \"%s\" \"%s\"\n", s.database.c_str(), s.suggestion.c_str());
  for (const auto& m : r.retrieved)
    std::printf("retrieved \"%s\" \"%s\" \"%s\" %llu %08x %s\n", m.database.c_str(), m.member.c_str(),
                m.localPath.c_str(), static_cast<unsigned long long>(m.length), m.crc32,
                m.complete ? "complete" : "incomplete");
  for (const auto& s : r.servers) std::printf("server %s \"%s\" %d\n", s.address.c_str(), s.comment.c_str(), s.marks);
  for (const auto& t : r.textHits)
    std::printf("text \"%s\" \"%s\" %s \"%s\" \"%s\"\n", t.database.c_str(), t.member.c_str(), t.offset.c_str(),
                t.context.c_str(), t.fifth.c_str());
  // Built like the hit lines: a varying number of fields follows on the same line, so the line end
  // must stay outside the inner loop.
  for (const auto& p : r.puHits) {
    std::printf("pu \"%s\" \"%s\" %s", p.database.c_str(), p.member.c_str(), p.extension.c_str());
    for (const auto& f : p.fields) std::printf(" \"%s\"", f.c_str());
    std::printf("\n");
  }
  // A kind of zero prints as '?', because %c would otherwise put a NUL byte into the output.
  for (const auto& e : r.vxdtEntries)
    std::printf("vxdt %c %ld %ld %ld %ld %ld \"%s\" \"%s\"\n", e.kind ? e.kind : '?', e.numbers[0], e.numbers[1],
                e.numbers[2], e.numbers[3], e.number, e.text.c_str(), e.text2.c_str());
  for (const auto& s : r.systems)
    std::printf("system \"%s\" %s \"%s\" %lld \"%s\" %ld %s\n", s.fileName.c_str(), s.idText.c_str(),
                s.comment.c_str(), static_cast<long long>(s.time), s.path.c_str(), s.size, s.published.c_str());
  for (const auto& s : r.sections)
    std::printf("section %s \"%s\" \"%s\" %s\n", s.lengthText.c_str(), s.database.c_str(), s.member.c_str(),
                s.text.c_str());
}

}  // namespace

// Opens a session to argv[1], picks the call by argv[2] and passes on the rest. Exit status: 0 for
// a reply status from 200 to 399, 1 for a failure, 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::unique_ptr<UzClient> client = newUzClient("vezcli", "1", "R11A", 0);
  if (!client) return 1;
  // atoll gives 0 for text that does not start with a number, and that 0 is set like any other
  // value.
  if (const char* t = std::getenv("VEZCLI_TIMEOUT")) client->setCommandTimeout(std::atoll(t));
  // The session is a plain pointer that is not freed here; it is used only while client is alive.
  UzSession* s = client->addSession(argv[1], 0, 0);
  if (!s) {
    std::fprintf(stderr, "vezcli: %s\n", client->errorText());
    return 1;
  }
  // Only the command is lowered, so LIST works like list; the arguments keep their case.
  const std::string cmd = lowered(argv[2]);
  // The check of argc above guarantees that argv + 3 is at most argv + argc, so a command without
  // arguments gives an empty vector.
  std::vector<std::string> a(argv + 3, argv + argc);
  // A missing argument reads as an empty string instead of running past the vector, and the
  // command is sent all the same. Commands with another default, such as "." for a directory, look
  // at a.size() themselves.
  auto arg = [&a](size_t i) { return i < a.size() ? a[i] : std::string(); };

  UzReplyPtr r;
  // Each branch leaves its reply in r, and a null r is handled once after the chain. quit needs a
  // reply to connect first, otherwise r stays null. pusrch takes the arguments from the third on
  // as fields; its std::min keeps the start of that range from passing the end when fewer than two
  // are given.
  if (cmd == "connect") r = s->connect();
  else if (cmd == "ver") r = s->ver();
  else if (cmd == "help") r = s->help(a.empty() ? nullptr : a[0].c_str());
  else if (cmd == "info") r = s->info();
  else if (cmd == "quit") r = s->connect() ? s->quit() : nullptr;
  else if (cmd == "list") r = s->list(arg(0));
  else if (cmd == "slist") r = s->slist();
  else if (cmd == "mllist") r = s->mllist(arg(0));
  else if (cmd == "mlnlist") r = s->mlnlist(arg(0), arg(1));
  else if (cmd == "mlslist") r = s->mlslist(arg(0), arg(1));
  else if (cmd == "cont") r = s->cont(arg(0), arg(1));
  else if (cmd == "contv") r = s->contv(arg(0), arg(1));
  else if (cmd == "retr") r = s->retrToDir(arg(0), arg(1), a.size() > 2 ? a[2].c_str() : ".");
  else if (cmd == "get") r = s->get(arg(0), a.size() > 1 ? arg(1) : std::string("."));
  else if (cmd == "srch") r = s->srch(arg(0), arg(1), arg(2), arg(3), arg(4));
  else if (cmd == "vxsrch")
    r = s->vxsrch(arg(0), arg(1), arg(2), std::atol(arg(3).c_str()), arg(4), a.size() > 5 ? std::atoi(a[5].c_str()) : 1);
  else if (cmd == "vxsrchsgs") r = s->vxsrchsgs(arg(0), arg(1), arg(2), std::atol(arg(3).c_str()));
  else if (cmd == "vxdt") r = s->vxdt(arg(0), arg(1), arg(2));
  else if (cmd == "pusrch") r = s->pusrch(arg(0), arg(1), std::vector<std::string>(a.begin() + std::min<size_t>(2, a.size()), a.end()));
  else if (cmd == "idretr") r = s->idretr(arg(0), arg(1), arg(2), arg(3));
  else if (cmd == "msrch") r = s->msrch(arg(0), a.size() > 1 ? arg(1) : std::string("(null)"));
  else if (cmd == "mpsrch") r = s->mpsrch(arg(0), arg(1), arg(2), arg(3), arg(4), a.size() > 5 ? arg(5) : std::string("(null)"));
  else if (cmd == "rmfile") r = s->rmfile(arg(0), arg(1));
  else if (cmd == "updfile") r = s->updfile(arg(0), arg(1), {arg(2)});
  else if (cmd == "langlist") r = s->langlist();
  else if (cmd == "blobtypes") r = s->blobtypes();
  else if (cmd == "user") r = s->user(false);
  else if (cmd == "fetch") {
    // fetch yields a buffer, not a reply, so this branch does its own error handling and returns
    // without reaching printReply or the status check.
    auto buf = s->fetchFile(arg(0), arg(1));
    if (!buf) {
      std::fprintf(stderr, "vezcli: %s\n", s->errorText());
      return 1;
    }
    // Written by size, so NUL bytes in the file pass through. Nothing else goes to stdout here,
    // which lets the output be redirected into a file.
    std::fwrite(buf->data(), 1, buf->size(), stdout);
    return 0;
  } else {
    return usage();
  }
  // This means no reply at all; a reply with an error status is not null and goes on to be
  // printed.
  if (!r) {
    std::fprintf(stderr, "vezcli: no reply: %s\n", s->errorText());
    return 1;
  }
  printReply(*r);
  // The reply has been printed by now whatever its status: 250 exits with 0, while 404 shows its
  // text and exits with 1.
  return r->status >= 200 && r->status < 400 ? 0 : 1;
}
