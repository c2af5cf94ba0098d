// The element types of one SGML document type: per element its name, flags
// and the elements allowed directly inside it. The context rules decide with
// it which elements a tag opens and closes. The engine has one built-in
// table, shared by SEIF, XSEIF and GEM; the DOCTYPE tells the type.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace kivo::sgml {

// Element flags.
enum DtdFlag : uint8_t {
  DTD_EMPTY = 1,         // closed right after it is opened; no end tag
  DTD_ANY = 2,           // any content: text inside is left out, unknown tags ignored
  DTD_CHARACTERS = 4,
  DTD_EMPTYWITHATTR = 8, // empty when its start tag carries an attribute
  DTD_IMPLIED = 16,      // may be opened implicitly by a child it allows
};

// Document types.
enum DocType : int { DOCTYPE_NONE = 0, DOCTYPE_SEIF = 1, DOCTYPE_XSEIF = 15, DOCTYPE_GEM = 16 };

// The narrow record of the built-in table: at most 28 children.
struct DtdRecord {
  uint8_t flags;
  uint8_t childCount;
  uint8_t children[28];
  char name[32];
};

inline constexpr int kBuiltinDtdCount = 187;
extern const DtdRecord BuiltinDtdTable[kBuiltinDtdCount];

// The document type of a DOCTYPE name and public identifier; 0 when none.
int docTypeFromDoctype(const char* name, const char* identifier);

class DocTypeTable {
 public:
  // Records of a wide table hold up to 122 children; no table of the engine
  // is wide, so the flag only survives until the first load.
  static constexpr uint32_t kWide = 1;

  int documentType() const { return type_; }
  int root() const { return root_; }
  int count() const { return static_cast<int>(records_.size()); }

  int loadBuiltin(int type, const char* rootName);
  int typeOfDoctype(const char* name, const char* identifier) const { return docTypeFromDoctype(name, identifier); }
  int indexOf(const char* name) const;
  const DtdRecord* findRecord(const char* name) const;
  // Wide records are never loaded: always null.
  const DtdRecord* findWideRecord(const char* name) const;
  const char* nameOf(int index) const;
  int flagsOf(int index) const;
  int isChildAllowed(int parent, int child) const;
  int setRoot(const char* name);

 private:
  friend std::unique_ptr<DocTypeTable> newDocTypeTable(int type, uint32_t flags);
  friend int loadBuiltinDtd(DocTypeTable& table, const char* rootName);
  explicit DocTypeTable(uint32_t flags) : flags_(flags) {}

  int type_ = DOCTYPE_NONE;
  uint32_t flags_;
  int root_ = -1;
  std::vector<DtdRecord> records_;
};

// An empty table (type 0); another type loads the built-in table at once,
// with its usual root (SEIF, or DOC for XSEIF and GEM).
std::unique_ptr<DocTypeTable> newDocTypeTable(int type = 0, uint32_t flags = 0);
// Copies the built-in records and sets the root by its name; 1 or 0.
int loadBuiltinDtd(DocTypeTable& table, const char* rootName);

}  // namespace kivo::sgml
