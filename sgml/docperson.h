// The people of an SDI document's meta-data: PERSON elements of DRAFTED-BY,
// CHECKED-BY, FACTUAL-SUPERVISOR and APPROVED-BY read into lists, persons
// parsed from one-line texts, formatted into one line and written back as
// person elements.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/util/record.h"
#include "sgml/entitytable.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

struct PersonEntry {
  static constexpr uint32_t kParenthesised = 1;  // the name was written in parentheses
  enum AddressKind { NO_ADDRESS = 0, OFFICE = 1, EXTERNAL_TEXT = 2, EXTERNAL_LINES = 3 };
  enum PhoneKind { NO_PHONE = 0, ECN = 1, PUBLIC_NUMBER = 2 };

  uint32_t flags = 0;
  std::string name, signature, initials;
  int addressKind = NO_ADDRESS;
  std::string location;  // LOCATION (kind 1) or the EXT-ADDR text (kind 2)
  std::string company, department;
  std::vector<std::string> lines;  // kind 3
  int phoneKind = NO_PHONE;
  std::string phone;  // ECN-CODE (kind 1) or PUBLIC-NO (kind 2)
  std::string extension;
};
using PersonList = std::vector<PersonEntry>;

class DocPerson : public ErrorRecord {
 public:
  DocPerson() : ErrorRecord(511) {}

  void reset();
  int bind(SgmlScanner* scanner, SgmlNodeList* input, SgmlNodeList* output, EntityTable* entities, int mode);
  static int count(const PersonList& list) { return static_cast<int>(list.size()); }
  // Reads the PERSON elements from the cursor on; the cursor is left on the
  // tag that ended them (null at the end of the list).
  int readPersons(SgmlCursor cursor, PersonList& out);
  int formatPerson(const PersonEntry* entry, std::string* buffer, int style) const;
  int parsePersonLine(PersonEntry& out, const char* text);
  // "location:company:department:name:signature"; 1 and no entry (out
  // untouched, *made false) for an empty text.
  int parsePersonFields(PersonEntry& out, const char* text, bool* made);
  int writePerson(const PersonEntry& entry);

  PersonList draftedBy, checkedBy, factualSupervisor, approvedBy;
  PersonList further[5];  // never filled by the engine

 private:
  std::string elementText(SgmlListNode* node);
  std::string expanded(const std::string& text, size_t size);

  SgmlScanner* scanner_ = nullptr;
  SgmlNodeList* input_ = nullptr;
  SgmlNodeList* output_ = nullptr;
  EntityTable* entities_ = nullptr;
  int mode_ = 0;
};

}  // namespace kivo::sgml
