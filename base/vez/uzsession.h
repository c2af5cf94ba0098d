// One TCP connection to one library daemon: lazy connect with the greeting
// check, an optional Telnet proxy, one command at a time, and one method per
// VEZ command that turns the reply into a UzReply. The transport lives in
// uzsession.cpp, the commands in uzcommands.cpp, and the parsers of the reply
// lines, which need no socket, in uzparsers.h.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/util/record.h"
#include "base/vez/uzreply.h"
#include "base/vez/vezprotocol.h"

namespace kivo {

class UzClient;

class UzSession : public ErrorRecord {
 public:
  enum : uint16_t { kCopiedFlag = 1, kConnected = 2, kProxyAllowed = 4 };
  // readLine: no line came in time (the session is closed then).
  static constexpr long kTimedOut = -2;

  ~UzSession();  // destroy: QUIT when connected, then disconnect

  // ---- Transport ----
  // The greeting as a type-0 reply (status 200 when accepted), or null.
  UzReplyPtr connect();
  void disconnect();
  bool connected() const { return (flags_ & kConnected) != 0; }
  // Disconnects when the daemon ended the connection between two commands
  // (or sent what no command asked for); the next command then connects
  // anew. False when the session is not connected (any more). While the
  // reply of a RETR sent ahead is due, the session counts as connected.
  bool stillConnected();
  // Tells one accepted connection from every other of this process, so a
  // check made on a connection is not taken for one made on its successor.
  uint64_t connectionSerial() const { return connectionSerial_; }
  // The daemon runs this connection's commands as the user USER named.
  bool carriesUser() const { return userSent_; }
  // The daemon could not be reached over this session: it refused, dropped
  // or left unanswered a connection or a command since it last greeted
  // (or since forgetLost). A page then says that the daemon is away rather
  // than what the missing answer would have meant.
  bool daemonLost() const { return lost_; }
  void forgetLost() { lost_ = false; }
  // The last update command (UPDFILE, RMFILE) went out whole and its answer
  // never came: whether the daemon did it is not known.
  bool updateUnanswered() const { return updateUnanswered_; }
  // Sends the command with its arguments, each through the argument encoder.
  // 0 when an argument cannot be sent or the line is too long (nothing is
  // sent then) or the send failed.
  int sendCommand(std::string_view command, const std::vector<std::string>& args = {});
  // Sends one whole command (line and any data that belongs to it).
  int sendBuffer(std::string_view bytes);
  // One reply line into currentLine(): its length (> 0), 0 when the daemon
  // closed the connection, -1 on failure, kTimedOut after the time-out.
  // seconds 0: the session's reply time-out; negative: no limit.
  long readLine(int64_t seconds = 0);
  const std::string& currentLine() const { return reader_.line(); }
  // "host:port" of the daemon, or "Unknown".
  std::string addressText() const;
  UzSession* nextSession() const;

  // ---- Commands ----
  UzReplyPtr cont(std::string_view database, std::string_view pattern);
  UzReplyPtr contv(std::string_view database, std::string_view pattern);
  UzReplyPtr get(std::string_view database, std::string_view directory);
  UzReplyPtr help(const char* command = nullptr);
  UzReplyPtr info();
  UzReplyPtr list(std::string_view pattern);
  UzReplyPtr mllist(std::string_view name);
  UzReplyPtr mlnlist(std::string_view hashId, std::string_view userId);
  UzReplyPtr mlslist(std::string_view node, std::string_view path);
  UzReplyPtr vxdt(std::string_view word, std::string_view database, std::string_view word3);
  UzReplyPtr vxsrch(std::string_view pattern, std::string_view groups, std::string_view indexMember,
                    long maxHits, std::string_view filters, int groupCount);
  // Whether the category filter of the last vxsrch selected anything.
  bool filterSelected() const { return filterSelected_; }
  UzReplyPtr vxsrchsgs(std::string_view pattern, std::string_view database, std::string_view indexMember,
                       long maximum);
  UzReplyPtr pusrch(std::string_view database, std::string_view pattern, const std::vector<std::string>& fields);
  UzReplyPtr quit();
  UzReplyPtr retrToDir(std::string_view database, std::string_view pattern, const char* directory);
  // The first member into `buffer`, never more than `capacity` bytes; a
  // larger member is refused. `received` gets the count written.
  UzReplyPtr retrToMemory(std::string_view database, std::string_view pattern, char* buffer, size_t capacity,
                          size_t* received = nullptr);
  // The first member written to the open file `fd` as it comes, never more
  // than `capacity` bytes (a larger member is refused unread); `received`
  // gets the count written. A member too big to hold in memory costs a
  // buffer of one read.
  UzReplyPtr retrToFile(std::string_view database, std::string_view pattern, int fd, size_t capacity,
                        size_t* received = nullptr);
  // CONTV for the size, then RETR into a buffer of that size; only a
  // complete member with a matching CRC is returned.
  std::unique_ptr<std::string> fetchFile(std::string_view database, std::string_view pattern);
  uint64_t fetchedLength() const { return fetchedLength_; }
  // fetchFile of many (database, pattern) pairs, each member handed to
  // `take` with its number as it comes, null where fetchFile's would be.
  // The RETR commands go out a group at a time in one write, ahead of the
  // replies read, and each member is sized by its reply: many small members
  // do not each cost two turns, and the daemon reads the next ones while the
  // caller works on the one before.
  void fetchFiles(const std::vector<std::pair<std::string_view, std::string_view>>& members,
                  const std::function<void(size_t, std::unique_ptr<std::string>)>& take);
  UzReplyPtr user(bool useAuth);
  UzReplyPtr userWithArgs(long number, std::string_view text, bool useAuth);
  UzReplyPtr slist();
  UzReplyPtr srch(std::string_view pattern, std::string_view database, std::string_view member,
                  std::string_view context, std::string_view anchor);
  UzReplyPtr ver();
  UzReplyPtr rmfile(std::string_view database, std::string_view pattern);
  UzReplyPtr updfile(std::string_view database, std::string_view member, const std::vector<std::string>& pieces);
  UzReplyPtr msrch(std::string_view pattern, std::string_view productId);
  UzReplyPtr mpsrch(std::string_view pattern, std::string_view product, std::string_view dateFrom,
                    std::string_view dateTo, std::string_view system, std::string_view productId);
  UzReplyPtr idretr(std::string_view pattern, std::string_view database, std::string_view member,
                    std::string_view mode);
  UzReplyPtr langlist();
  UzReplyPtr blobtypes();

  // The general RETR: into a directory, or the first member into a buffer.
  UzReplyPtr retr(std::string_view database, std::string_view pattern, const char* directory, char* buffer,
                  size_t capacity = 0, size_t* received = nullptr);

  // ---- Fields ----
  uint16_t flags() const { return flags_; }
  uint32_t address() const { return address_; }
  int port() const { return port_; }
  uint32_t proxyAddress() const { return proxyAddress_; }
  int proxyPort() const { return proxyPort_; }
  int64_t replyTimeout = 20;    // seconds; 0 or less waits without limit
  // Per-line time-outs (seconds) of the commands with long server work.
  struct Timeouts {
    int64_t search = vez::kSearchTimeout;          // VXSRCH, VXSRCHSGS, VXDT
    int64_t longSearch = vez::kLongSearchTimeout;  // SRCH, IDRETR
    int64_t pusrch = vez::kPusrchTimeout;
    int64_t get = vez::kGetTimeout;
    int64_t retr = vez::kRetrTimeout;              // RETR's first line
    int64_t mainPage = vez::kMainPageTimeout;      // RETR of the generated main page
  } timeouts;
  std::string serverComment;    // from VER
  std::string userVariable = "REMOTE_USER";  // environment variable of USER's name
  // Successful MLLIST replies are kept by name and answered again without
  // asking, until forgetListings, USER or an update; a library listed alone
  // by its name also answers MLLIST of its number. For the one request of a
  // page server, during which a listing is asked several times over. The
  // end of a request also forgets that the connection was found open.
  bool rememberListings = false;
  void forgetListings() {
    listings_.clear();
    openChecked_ = false;
  }
  // RETR of a member sent in the same write as the next command, so that its
  // reply comes behind that command's without a turn of its own: for a page
  // whose member is known before its library's listing confirms it. It is
  // answered by retrToMemory of the same database and pattern; any other
  // command first reads its reply away (into at most `capacity` bytes).
  void retrAhead(std::string_view database, std::string_view pattern, size_t capacity);
  // Forgets a RETR ahead that has not gone out yet.
  void cancelAhead() {
    if (ahead_ && !ahead_->sent) ahead_.reset();
  }

 private:
  friend class UzClient;
  UzSession() = default;

  UzReplyPtr newReply(int type);
  // Sends the RETR (or takes the one sent ahead for it) and reads its reply.
  UzReplyPtr retrSent(std::string_view database, std::string_view pattern, const std::function<UzReplyPtr()>& read);
  bool sendArgs(std::string_view command, std::vector<std::string> args);
  // With `sized`, the first member goes into it, made as long as its
  // length line says, instead of into `buffer`; with `fd`, into that file.
  UzReplyPtr readRetr(std::string_view pattern, const char* directory, char* buffer, size_t capacity,
                      size_t* received, std::string* sized = nullptr, int fd = -1);
  // Reads the reply of a RETR sent ahead and not asked for; false when the
  // session had to be closed for it.
  bool dropAhead();
  long readFor(int64_t seconds);
  // Fails the reply with a catalogue message: status 500 and its text.
  void failReply(UzReply& r, const std::string& message);
  UzReplyPtr readListing(UzReplyPtr r, int64_t seconds, int endMsg, const char* endKey, int shortMsg,
                         const char* shortKey, int memMsg, const char* memKey);
  UzReplyPtr parseContents(UzReplyPtr r, int mode);
  UzReplyPtr parseSystems(UzReplyPtr r);
  UzReplyPtr oneLine(int type, int emptyMsg, const char* emptyKey);
  UzReplyPtr updateLine();
  UzReplyPtr sendUser(const std::vector<std::string>& extra, bool useAuth, bool emptyIsUnset);
  bool openSocket(uint32_t address, int port, bool& refused);

  UzClient* client_ = nullptr;
  uint16_t flags_ = 0;
  int fd_ = -1;
  uint32_t address_ = 0;
  int port_ = 0;
  uint32_t proxyAddress_ = 0;
  int proxyPort_ = 0;
  std::string host_;
  std::string proxyCmd_;
  vez::LineReader reader_;
  // stillConnected found the connection open, and no command went since.
  bool openChecked_ = false;
  uint64_t fetchedLength_ = 0;
  uint64_t connectionSerial_ = 0;
  bool userSent_ = false;
  bool lost_ = false;
  bool updateUnanswered_ = false;
  std::vector<std::pair<std::string, UzReply>> listings_;
  struct Ahead {
    std::string line;     // the whole command line
    std::string pattern;  // what its reply is read by
    size_t capacity = 0;
    bool sent = false;
  };
  std::optional<Ahead> ahead_;
  bool filterSelected_ = false;
};

}  // namespace kivo
