// An index member of one library record, read and prepared once for the
// searches that follow: its bytes (a stored member is mapped from the
// archive, not copied), the reader's tables, readers lent to one search at a
// time, and the archive member of each document with the texts of its hit
// lines. The record keeps it within the daemon's budget for all such
// (daemon/archive/keptmembers.h): a changed archive gets a new record, which
// prepares its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/archive/keptmembers.h"
#include "daemon/archive/unzip.h"
#include "daemon/archive/zipstructure.h"
#include "daemon/search/vxix.h"

namespace kivo::daemon {

// What the hit lines of one document of the index take from the library.
struct VxHitDocument {
  const CentralHeader* member = nullptr;  // null: the library has none of the name
  std::string quotedName;                 // the member name as a reply field
  std::string commentColumn;              // " " and the quoted comment, or empty
};

class KeptVxix : public KeptMember {
 public:
  // The member's kept index, extracted on first use; null when the member
  // cannot be extracted. A member that inflates past the budget of kept
  // members, or whose bytes are no index, is kept without bytes: it gives
  // no reader.
  static std::shared_ptr<KeptVxix> Of(const ZipStructure& library, const CentralHeader* member);

  // Null bytes: none kept, no reader.
  KeptVxix(const ZipStructure& library, const CentralHeader* member, std::unique_ptr<MemberBytes> bytes);
  ~KeptVxix() override;
  KeptVxix(const KeptVxix&) = delete;
  KeptVxix& operator=(const KeptVxix&) = delete;

  // Gives a lent reader back when the search is done.
  struct Return {
    KeptVxix* owner;
    void operator()(Vxix* reader) const;
  };
  using Reader = std::unique_ptr<Vxix, Return>;
  // A reader for one search (this must outlive it); null when the bytes are
  // no index or memory is short.
  Reader reader();

  // Document `docNumber` of the index, whose name is `name`: looked up in
  // the library once. A document beyond the document table (a damaged
  // index) is looked up each time, into `scratch`.
  const VxHitDocument& document(uint32_t docNumber, const std::string& name, VxHitDocument& scratch) const;

  // Its heap: a deflated member's bytes, the tables, the documents looked
  // up so far and the idle readers.
  size_t heldBytes() const override;

 private:
  const ZipStructure& library_;
  const std::unique_ptr<const MemberBytes> bytes_;
  // Declared before the lent readers, which share its tables.
  std::unique_ptr<Vxix> first_;
  mutable std::mutex idleMutex_;
  std::vector<std::unique_ptr<Vxix>> idle_;
  // Per document: null until first looked up; set once, freed here.
  mutable std::vector<std::atomic<VxHitDocument*>> documents_;
  mutable std::atomic<size_t> documentBytes_{0};  // of those looked up
};

}  // namespace kivo::daemon
