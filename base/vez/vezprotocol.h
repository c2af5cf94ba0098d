// The VEZ line protocol between the page servers and the library daemon:
// line reading with its length limit, reply lines and codes, bulk framing
// and command lines. Both sides of the socket use this one implementation.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::vez {

inline constexpr int kDefaultPort = 9239;
// At most this many bytes are read for one line (the end not counted).
inline constexpr size_t kLineLimit = 131144;
// A client's command text with its blanks, without the line feed.
inline constexpr size_t kCommandLimit = 131143;
// One reply line as the server formats it, line feed included.
inline constexpr size_t kReplyLineLimit = 131147;

// Time-outs in seconds.
inline constexpr int kConnectTimeout = 20;
inline constexpr int kReplyTimeout = 20;
inline constexpr int kSearchTimeout = 60;      // VXSRCH, VXSRCHSGS, VXDT
inline constexpr int kLongSearchTimeout = 300; // SRCH, IDRETR
inline constexpr int kPusrchTimeout = 240;
inline constexpr int kGetTimeout = 10;
inline constexpr int kRetrTimeout = 15;
inline constexpr int kMainPageTimeout = 60;
inline constexpr int kRawTimeout = 15;
inline constexpr int kServerIdleTimeout = 300;

inline constexpr std::string_view kMainPageMember = "kvo_ml_sub_main_page";
inline constexpr std::string_view kUpdfileEnd = "200-UPDFILE END\n";
// The text of the 500 line that ends a VXSRCH given up as too large; the
// page servers show it.
inline constexpr const char* kTooManyWordsText = "The search matches too many words; make it narrower.";
// The most words a VXSRCH expression may hold; the page servers and their
// search fields refuse a longer search before it is sent.
inline constexpr size_t kMaxSearchWords = 128;

// ---- Socket input and output -------------------------------------------

enum class Io { Ok, Timeout, Closed, Reset, Error };

// Waits until the socket is readable. A negative time-out waits without
// limit. EINTR is retried.
Io waitReadable(int fd, int64_t timeoutMs);
// Sends every byte (MSG_NOSIGNAL); `sent` receives the count that went out.
Io sendAll(int fd, std::string_view data, size_t* sent = nullptr);
// Both parts in order, in as few writes as the socket takes.
Io sendAll(int fd, std::string_view first, std::string_view second);
// Seconds to milliseconds; 0 or less means no limit (-1).
int64_t toMillis(int64_t seconds);

// Reads lines from a socket. A line ends at the first CR or LF, which is
// not part of it; bytes after the end stay pending for the next read or for
// raw data that follows the line.
class LineReader {
 public:
  enum class Result {
    Line,     // a line (possibly empty); also what came before the peer closed
    Full,     // the limit was reached without a line end; line() holds it
    Closed,   // the peer closed before any byte of a line
    Timeout,  // nothing came in time
    Reset,    // the peer reset the connection
    Error,    // another socket error (see error())
  };

  explicit LineReader(size_t limit = kLineLimit) : limit_(limit) {}

  // On a blocking socket of one client: each read waits in the kernel with
  // the socket's receive timeout (set when the wait changes) instead of a
  // poll before it, one system call less a read.
  void useReceiveTimeout() { timed_ = true; }

  Result readLine(int fd, int64_t timeoutMs);
  // Waits at most timeoutMs for bytes and reads up to `size` of them;
  // Io::Timeout when none came, Io::Closed at the peer's end.
  Io receive(int fd, char* buffer, size_t size, int64_t timeoutMs, size_t& got);
  // A line from the pending bytes alone, without touching the socket.
  bool takeBufferedLine();
  // The pending bytes hold a whole line: readLine will not wait.
  bool hasLine() const { return lineEndIn(rest()) != std::string_view::npos; }

  const std::string& line() const { return line_; }
  // What ended the last line: '\r', '\n', or 0 (the peer closed, or the
  // line filled the limit).
  char lineEnd() const { return lineEnd_; }
  std::string_view pending() const { return rest(); }
  // Forgets the first `count` pending bytes (at most all of them).
  void dropPending(size_t count) { consume(std::min(count, rest().size())); }
  void clearPending() {
    start_ = 0;
    end_ = 0;
  }
  // Forget everything (a new connection).
  void reset() {
    line_.clear();
    clearPending();
    error_ = 0;
    lineEnd_ = 0;
    timedFd_ = -1;
  }
  int error() const { return error_; }
  size_t limit() const { return limit_; }

 private:
  bool cutLine();
  // Where the first CR or LF is, or npos.
  static size_t lineEndIn(std::string_view bytes);
  std::string_view rest() const { return std::string_view(pending_.data() + start_, end_ - start_); }
  void consume(size_t count);
  // Room for `size` more bytes behind the pending ones, which move to the
  // front first; grown only when short.
  char* roomFor(size_t size);

  size_t limit_;
  std::string line_;
  // The bytes from start_ to end_ are pending: lines are taken off the
  // front without moving the rest, which is moved once per read instead.
  // Reads land here directly; the buffer is kept for the next reply and
  // grows while reads fill it.
  std::vector<char> pending_;
  size_t start_ = 0;
  size_t end_ = 0;
  int error_ = 0;
  char lineEnd_ = 0;
  bool timed_ = false;
  // The socket whose receive timeout is set, and to what.
  int timedFd_ = -1;
  int64_t timedMs_ = 0;
};

// Reads exactly `length` raw bytes that follow a line: first the reader's
// pending bytes, then reads of at most 64 KB, each awaited for `timeoutMs`
// when nothing is there yet. Each piece goes to `sink`; a sink returning false stops with
// Io::Error. `got` tells how many bytes arrived.
Io readExact(int fd, LineReader& reader, uint64_t length, int64_t timeoutMs,
             const std::function<bool(const char*, size_t)>& sink, uint64_t* got = nullptr);

// ---- Reply lines ---------------------------------------------------------

// The leading decimal number of a text (0 when there is none).
long leadingNumber(std::string_view text);

struct ReplyLine {
  int code = 0;
  char separator = 0;    // ' ' or '-', 0 when the line is too short
  std::string_view text; // after the fourth character
};
ReplyLine parseReplyLine(std::string_view line);

// How a listing reader takes one line.
enum class LineKind {
  Short,  // fewer than 3 characters: a protocol failure
  End,    // ends the reply with its code and text
  Head,   // a head line of code 300 or more: skipped
  Data,   // one record
};
LineKind classifyLine(std::string_view line);

// Whether a text can be the text of one reply line: it fits kReplyLineLimit
// with its code, separator and line end, and holds no line end.
bool fitsReplyLine(std::string_view text);
// "ccc" + separator + text + "\n"; nullopt when the text does not fit one
// line (see fitsReplyLine).
std::optional<std::string> formatReplyLine(int code, char separator, std::string_view text);

// ---- Words and arguments -------------------------------------------------

// The words of a text as the daemon splits them (quotes removed).
std::vector<std::string> splitWords(std::string_view text);

// The wire form of one argument (the project's argument encoder). An
// argument that already is one quoted word is decoded first, so a caller's
// own quoting is never doubled. nullopt with `error` set when the argument
// cannot be sent (CR, LF or NUL in it).
std::optional<std::string> encodeArgument(std::string_view arg, std::string* error = nullptr);
// Always in double quotes (head and greeting fields that the format quotes).
std::string quotedField(std::string_view text);

// ---- Command lines -------------------------------------------------------

struct CommandLine {
  std::string name;               // upper-cased (ASCII)
  std::vector<std::string> args;  // as the client meant them
};

// The command line to send, ending with "\n". Every argument goes through
// encodeArgument; an argument that cannot be sent, or a text with its
// blanks longer than kCommandLimit, gives nullopt with `error` set.
enum class BuildError { None, BadArgument, TooLong };
std::optional<std::string> buildCommandLine(std::string_view name, const std::vector<std::string>& args,
                                            BuildError* why = nullptr, std::string* error = nullptr);
// The words of a received command line; name empty for a blank line.
CommandLine parseCommandLine(std::string_view line);

// ---- Greeting and version ------------------------------------------------

struct ServerIdentity {
  std::string program;  // "vexadaemon"
  std::string product;
  std::string release;  // "R11A"
  std::string comment;
};
// "200 VEZ %s \"%s\" %s \"%s\"\n" (unset fields as "unknown", comment as "").
std::string formatGreeting(const ServerIdentity& id);
// "200 Version: %s \"%s\" %s \"%s\"\n".
std::string formatVersionLine(const ServerIdentity& id);
inline constexpr std::string_view kAccessDenied = "500 Access denied.\n";

// ---- Bulk transfer framing -----------------------------------------------

struct BulkHead {
  uint64_t length = 0;
  std::string database;
  std::string member;   // empty for a GET head
  int folderId = 0;
};
// RETR: "300-Length %lu \"%s\" \"%s\" \"%d\"\n".
std::string formatRetrHead(uint64_t length, std::string_view database, std::string_view member, int folderId);
// GET: "300-Length %lu \"%s\"\n".
std::string formatGetHead(uint64_t length, std::string_view database);
// "300-CRC 0x%lx\n".
std::string formatCrcLine(uint32_t crc);
// A "300-Length" head; nullopt when the line is none or its length is not
// a number.
std::optional<BulkHead> parseLengthHead(std::string_view line);
// The CRC of a "300-CRC 0x..." line; nullopt when it holds no hex number.
std::optional<uint32_t> parseCrcLine(std::string_view line);
// Reads a hexadecimal number (optional "0x"); nullopt without digits.
std::optional<uint32_t> parseHexWord(std::string_view word);

// ---- Listing lines (the daemon's side) ----------------------------------

// A stored text (a file name, a comment) for the inside of a reply line:
// CR, LF and zero bytes become blanks, so it can never split the line.
std::string lineText(std::string_view text);
// A text for a listing field: at most `limit` bytes of it through the
// argument encoder, line ends and zero bytes turned into blanks first so
// that a stored text can never split its reply line.
std::string listingArgument(std::string_view text, size_t limit = 1023);
// A member or library name as a word of its own: as it is unless it holds white space,
// a quote, a backslash or a control character (then as listingArgument).
std::string memberWord(std::string_view name);

inline constexpr std::string_view kMultilevelHead =
    "300-Type Level Name         ID  Size\t\tEntries CTime    \"Comment\"\n";
inline constexpr std::string_view kListHead = "300-Database     Size    Entries CTime \"Comment\"\n";
inline constexpr std::string_view kSlistHead = "300-Address \"Comment\"\n";
inline constexpr std::string_view kIdretrHead = "300-Size Database Filename Context\n";
inline constexpr std::string_view kSrchHead = "300-Database Filename Offset Context\n";
inline constexpr std::string_view kPusrchHead = "300-Database Index Ext Block Prefix Caa Ind1 Ind2 Marshal Rev Adj\n";
inline constexpr std::string_view kMsrchHead = "300-Database     ID    \"Comment\"    CTime  \"Path\" Size\n";
inline constexpr std::string_view kMpsrchHead = "300-Database     ID    \"Comment\"    CTime  \"Path\"  Size\n";

// "300  SUB %5d            - S|%u|-|\t\t\t-     - %10lu %s\n".
std::string formatNodeLine(int level, unsigned id, int64_t created, std::string_view name);
// "300   DB %5d \"%12s\"  \"%s|%u|%s|\" \t %8lu %5u %10lu %s %s\n".
std::string formatLibraryLine(int level, std::string_view fileName, std::string_view code, unsigned id,
                              uint64_t size, size_t entries, int64_t modified, std::string_view comment,
                              bool published);
// "300 \"%13s\" %8lu %5u %10lu %s\n".
std::string formatListLine(std::string_view fileName, uint64_t size, size_t entries, int64_t modified,
                           std::string_view comment);
// A stored text always in double quotes, '"' and '\\' escaped, line ends
// turned into blanks (names, paths and patterns that a format quotes).
std::string quotedText(std::string_view text);
// "300 \"%s\" \"%s\" %lu %s\n": database, member, offset and the context,
// which comes quoted already.
std::string formatSrchLine(std::string_view database, std::string_view member, uint64_t offset,
                           std::string_view context);
// "300 \"%s\" \"%s\" %s " and "\"%s\" " for each field, then "\n".
std::string formatPusrchLine(std::string_view database, std::string_view member, std::string_view extension,
                             const std::vector<std::string>& fields);
// "200-PUSRCH executed. Databases, files and lines inspected: %lu %lu %lu\n".
std::string formatPusrchEnd(uint64_t databases, uint64_t files, uint64_t lines);
// MSRCH and MPSRCH: "300 \"%s\" %8i %s %10lu \"%s\" %8lu %s\n" (file name, ID,
// comment as an argument or empty, time, node path, size, published mark).
std::string formatSystemLine(std::string_view fileName, int id, std::string_view comment, int64_t modified,
                             std::string_view path, uint64_t size, bool published);
// "300 %s:%u %s\n" (an empty comment stays empty).
std::string formatSlistLine(std::string_view address, unsigned port, std::string_view comment);
// "300-Contents of Database %s\n".
std::string formatContHead(std::string_view database);
// "300 %s%s\n": the member and, when there is one, a blank and its comment.
std::string formatContLine(std::string_view member, std::string_view comment);
// "300-  Length       Method     Size Ratio CRC-32 %s\n" (a name or an ID).
std::string formatContvHead(std::string_view databaseOrId);
// "300 %8lu %12s %8lu %2d%% %08x %s%s\n".
std::string formatContvLine(uint64_t length, std::string_view method, uint64_t compressed, uint32_t crc,
                            std::string_view member, std::string_view comment);
// 100 - compressed * 100 / length; 0 when either size is 0.
int compressionRatio(uint64_t length, uint64_t compressed);
// "300 %lu \"%s\" \"%s\"  %s\n" (by ID) or with one blank before the text
// (by pattern); the section's length is its byte count.
std::string formatIdretrLine(std::string_view database, std::string_view member, std::string_view section,
                             bool byId);

// UPDFILE (client to server): the data of a member of texts, each ending
// in a zero byte.
std::string buildUpdfileData(const std::vector<std::string>& pieces);
// UPDFILE (client to server): the line before the data.
std::optional<std::string> buildUpdfileHead(std::string_view database, std::string_view member, uint64_t length,
                                            std::string* error = nullptr);

// UPDFILE (server side). The data a server takes at most, and the time the
// data and the end line may take in all.
inline constexpr uint64_t kUpdfileMaxBytes = 32u << 20;
inline constexpr int kUpdfileDeadline = 120;
// The length word: decimal digits only; 0 for none or a text that does not
// begin with a digit, nullopt for a number past `max` or trailing junk.
std::optional<uint64_t> parseUpdfileLength(std::string_view word, uint64_t max = kUpdfileMaxBytes);
enum class UpdfileRead {
  Ok,       // all the data and the exact end line
  Timeout,  // a read waited too long, or the deadline passed
  Closed,   // the peer closed or reset before the end
  BadEnd,   // the 16 bytes after the data are not the end line
  Error,
};
// Reads exactly `length` bytes of data after an UPDFILE line (the reader's
// pending bytes first) and the 16-byte end line after them; each read waits
// at most `readTimeoutMs`, and everything must arrive within `deadlineMs`.
UpdfileRead readUpdfileData(int fd, LineReader& reader, uint64_t length, std::string& data,
                            int64_t readTimeoutMs = toMillis(kRawTimeout),
                            int64_t deadlineMs = toMillis(kUpdfileDeadline));

// CRC-32 of a block, continuing `crc` (zlib).
uint32_t crc32Of(const char* data, size_t size, uint32_t crc = 0);

}  // namespace kivo::vez
