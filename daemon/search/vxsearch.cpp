#include "daemon/search/vxsearch.h"

#include <cstdlib>

#include "base/doc/filetype.h"
#include "base/util/text.h"
#include "base/vez/vezprotocol.h"
#include "daemon/core/log.h"
#include "platform/mappedreads.h"

namespace kivo::daemon {

namespace {

std::optional<int> decimal(const std::string& word) {
  return static_cast<int>(std::strtol(word.c_str(), nullptr, 10));
}

// A reply line from its code, separator and text; a text that cannot stay
// one line is logged and left out.
bool sendLine(const VxSend& send, int code, char separator, const std::string& text) {
  std::optional<std::string> line = vez::formatReplyLine(code, separator, text);
  if (!line) {
    logMessage(kWarn, "VX search: reply line %d dropped (too long or holding a line end)", code);
    return true;
  }
  return send(*line);
}

// A 300 line built in place ("300-" + text + "\n"), held to the rule of
// formatReplyLine without making it again: a search sends thousands.
bool sendHitLine(const VxSend& send, const std::string& line) {
  if (!vez::fitsReplyLine(std::string_view(line).substr(4, line.size() - 5))) {
    logMessage(kWarn, "VX search: reply line %d dropped (too long or holding a line end)", 300);
    return true;
  }
  return send(line);
}

}  // namespace

std::optional<VxsrchArgs> parseVxsrchArgs(const std::vector<std::string>& args) {
  if (args.size() < 3) return std::nullopt;
  VxsrchArgs a;
  a.pattern = args[0];
  a.libraries = args[1];
  a.memberPattern = args[2];
  if (args.size() > 3) a.maximum = decimal(args[3]).value_or(0);
  if (args.size() > 4) a.filter = args[4];
  return a;
}

std::optional<VxsrchsgsArgs> parseVxsrchsgsArgs(const std::vector<std::string>& args) {
  if (args.size() < 4) return std::nullopt;
  return VxsrchsgsArgs{args[0], args[1], args[2], decimal(args[3]).value_or(0)};
}

std::optional<std::string> illegalPatternTerm(std::string_view pattern) {
  std::string copy(pattern.substr(0, 254));
  char* cursor = copy.data();
  while (char* word = nextToken(&cursor)) {
    std::string_view w(word);
    if (w == "*" || w == "?" || w == "!") return std::string(w);
  }
  return std::nullopt;
}

int categoryMatches(std::string_view category, std::string_view filter) {
  std::vector<std::string> wanted = splitFields(filter, '|');
  std::vector<std::string> have = splitFields(category, '|');
  if (wanted.size() > 32) wanted.resize(32);
  for (size_t i = 0; i < wanted.size(); ++i) {
    uint32_t f = parseHex(wanted[i]);
    if (f == 0) continue;
    uint32_t c = i < have.size() ? parseHex(have[i]) : 0;
    if ((c & f) == 0) return 0;
  }
  return 1;
}

bool writeVxixHits(const ZipStructure& library, const KeptVxix& index, const VxixHits& hits,
                   const std::optional<std::string>& filter, const VxSend& send) {
  // Alike in every line of the library.
  const std::string head = "300 " + vez::quotedField(library.fileName) + " " + std::to_string(library.id) + " ";
  std::string line;
  VxHitDocument scratch;
  for (const VxixSearchResult& hit : hits) {
    const VxHitDocument& doc = index.document(hit.docNumber, hit.name, scratch);
    const CentralHeader* member = doc.member;
    if (filter && member && (member->category.empty() || !categoryMatches(member->category, *filter))) continue;
    line.assign(head);
    line += doc.quotedName;
    line += ' ';
    line += docTypeName(hit.fileType, hit.fileSubtype);
    line += " 0 [";
    line += hit.tokens;
    line += ']';
    line += doc.commentColumn;
    line += '\n';
    if (!sendHitLine(send, line)) return false;
  }
  return true;
}

namespace {

// What an index's work gets besides the index: whether the library's file
// is still the one its mapped bytes were read from, asked after reading and
// before sending.
using Intact = std::function<bool()>;
using IndexWork = std::function<VxLibraryResult(Vxix&, const KeptVxix&, const Intact&)>;

// Takes each member matching the pattern (from the one after `member`)
// and hands its index to `use`. Its reads of a mapped index are guarded: a
// file cut or rewritten under them ends the walk with kChanged.
VxLibraryResult forEachIndex(const ZipStructure& library, const std::string& memberPattern, const VxSend& send,
                             const CentralHeader*& member, const IndexWork& use) {
  for (member = library.findMember(memberPattern, member); member; member = library.findMember(memberPattern, member)) {
    platform::GuardedReads reads;
    const Intact intact = [&] { return !reads.faulted() && library.unchanged(); };
    std::shared_ptr<KeptVxix> index = KeptVxix::Of(library, member);
    if (!index) return VxLibraryResult::kUnzipFailed;
    VxLibraryResult r;
    if (KeptVxix::Reader vxix = index->reader()) {
      r = use(*vxix, *index, intact);
    } else if (!intact()) {
      r = VxLibraryResult::kChanged;
    } else {
      logMessage(kWarn, "Failed to create VXIX object from %s %s", library.path.c_str(), member->name.c_str());
      r = sendLine(send, 310, '-', "Failed to create VXIX object from " + library.path + " " + member->name)
              ? VxLibraryResult::kDone
              : VxLibraryResult::kSendFailed;
    }
    if (r != VxLibraryResult::kDone) return r;
  }
  return VxLibraryResult::kDone;
}

VxLibraryResult sent(bool ok) { return ok ? VxLibraryResult::kDone : VxLibraryResult::kSendFailed; }

}  // namespace

VxLibraryResult vxSearchLibrary(const ZipStructure& library, const VxsrchArgs& args, const std::string& nodeName,
                                bool with349, const VxSend& send, const CentralHeader*& member,
                                const std::function<bool()>& gone) {
  return forEachIndex(library, args.memberPattern, send, member,
                      [&](Vxix& vxix, const KeptVxix& index, const Intact& intact) {
    vxix.setStop(gone);
    const VxixHits* hits = vxix.evaluate(args.pattern.c_str(), args.maximum);
    // The reader goes back to the index for other sessions.
    vxix.setStop(nullptr);
    if (vxix.stopped()) return VxLibraryResult::kSendFailed;
    if (!intact()) return VxLibraryResult::kChanged;
    if (vxix.tooMany()) return VxLibraryResult::kTooMany;
    if (hits) return sent(writeVxixHits(library, index, *hits, args.filter, send));
    const std::string where = vez::quotedField(nodeName) + " " + vez::quotedField(library.fileName) + " " +
                              std::to_string(library.id);
    if (args.maximum > 0 && static_cast<size_t>(args.maximum) < vxix.count())
      return sent(sendLine(send, 348, ' ', where + " " + std::to_string(vxix.count())));
    return sent(with349 ? sendLine(send, 349, ' ', where) : true);
  });
}

VxLibraryResult vxSuggestLibrary(const ZipStructure& library, const VxsrchsgsArgs& args, bool byName,
                                 const VxSend& send, const CentralHeader*& member) {
  return forEachIndex(library, args.indexName, send, member, [&](Vxix& vxix, const KeptVxix&, const Intact& intact) {
    VxixSearchResult suggestions = vxix.suggest(args.prefix, args.maximum);
    if (!intact()) return VxLibraryResult::kChanged;
    std::string text = vez::quotedField(library.fileName) + " " + vez::quotedField(suggestions.tokens);
    if (byName) text += ' ';
    return sent(sendLine(send, 300, ' ', text));
  });
}

}  // namespace kivo::daemon
