// What the user sees of annotations: the list page, the edit form and the
// done page of the actions ANNOTS, ANNOED, ANNOCR, ANNOUP and ANNORM
// (AnnotationPages::annotate, in annotactions.cpp), and the icons, boxes,
// script and toolbar button that post-processing puts into pages
// (AnnotationModule).
#pragma once
#include "base/util/record.h"
#include "base/web/cgienvblock.h"
#include "docserver/annotations/annotations.h"
#include "docserver/annotations/formkey.h"
#include "docserver/core/kivohandler.h"
#include "docserver/core/kvooutput.h"
#include "docserver/rewrite/postprocess.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CgiHandler;

// The longest note text: the longest query less the room that the note
// request's other fields take (action, member name, key, section, a short
// author and header). The front server passes a request whose note is just
// over it, so the user gets this server's own message, and the form checks
// both figures before it sends.
inline constexpr size_t kNoteRequestRoom = 200;
inline constexpr size_t kMaxNoteLength = kMaxQueryLength - kNoteRequestRoom;

// The writer of the annotation pages, boxes and links.
class AnnotationFmt {
 public:
  AnnotationFmt(Annotation& store, KvoOutput& out) : store_(store), out_(out) {}
  ~AnnotationFmt() { out_.reserved(); }
  AnnotationFmt(const AnnotationFmt&) = delete;
  AnnotationFmt& operator=(const AnnotationFmt&) = delete;

  // The icon that links to the section's box (for "ALL", to all of them).
  int iconLink(std::string_view fileName, std::string_view section, std::string_view firstSection);
  // 'javascript:openAnEd("<link>")' for the section's edit form, in the
  // library of the request; the link begins with the marker that writeText
  // turns into the output's link prefix.
  std::string editLink(std::string_view fileName, std::string_view section) const;
  // The framed box of one annotation.
  int inlineBox(std::string_view fileName, const AnnotationEntry& entry);
  // The table of the document's annotations.
  int documentTable(std::string_view fileName, const std::vector<AnnotationEntry>& entries);
  // The pages: 0, or 1 when the output could not be begun (nothing written).
  int listPage(std::string_view fileName);
  // entry: the merged annotation of a create that met a stored one.
  int editForm(std::string_view fileName, std::string_view section, const AnnotationEntry* entry);
  // The form again with what the user typed, in place of a change that was
  // refused (its form's token did not hold): why, and the action to send
  // again (ANNOCR, ANNOUP). Nothing typed is lost.
  int refusedForm(std::string_view fileName, const AnnotationEntry& typed, bool update, std::string_view why);
  // The stored annotation's form in place of a refused removal.
  int refusedRemoval(std::string_view fileName, std::string_view section, std::string_view why);
  int donePage();
  // The openAnEd script.
  int editScript();
  // Writes the text, each "@KIVO@" as the output's link prefix; 1 or 0.
  int writeText(std::string_view text);

 private:
  struct Form {
    AnnotationEntry entry;
    bool exists = false;  // updates a stored annotation
    bool merged = false;  // a create met a stored one: both texts, Replace
    std::string notice;   // shown above the form
  };
  int writeForm(std::string_view fileName, const Form& form);
  // Text for the page (notetext.h), in the system's code page.
  std::string shown(std::string_view text) const;

  Annotation& store_;
  KvoOutput& out_;
};

std::unique_ptr<AnnotationFmt> newAnnotationFmt(Annotation& store, KvoOutput& out);

// The annotations of one page being post-processed; writes into the output
// buffer itself (the returned texts stay empty).
class AnnotationModule : public PageAnnotations {
 public:
  AnnotationModule(std::string_view fileName, CgiHandler& cgi);

  int state() const override { return state_; }
  int sectionStart(std::string_view tag) override;
  std::string sectionIcon(const char* an) override;
  std::string sectionBox(const char* fn, const char* an) override;
  std::string headScript() override;
  std::string toolbarImages() override;
  std::string toolbarButton() override;

  const std::string& openSection() const { return openSection_; }

 private:
  bool walkOver() const { return next_ >= members_.size(); }

  int state_ = -2;
  CgiHandler& cgi_;
  KvoOutput out_{0};
  Annotation store_;
  AnnotationFmt fmt_;
  std::string fileName_;
  std::string openSection_;
  std::vector<AnnotationMember> members_;
  size_t current_ = 0;  // members_.size(): none
  size_t next_ = 0;
};

// Null when memory is short; the state tells the rest.
std::unique_ptr<AnnotationModule> newAnnotationModule(const char* fileName, CgiHandler& cgi);

// Makes post-processing put annotations into the pages.
void registerAnnotationModule();

// The annotation actions of one request; they need nothing of the handler
// but the request, and their error text goes to the handler.
class AnnotationPages : public ErrorRecord {
 public:
  explicit AnnotationPages(CgiHandler& cgi) : cgi_(cgi) {}

  // The page or the change that the action (ANNOTS, ANNOED, ANNOCR, ANNOUP,
  // ANNORM) names; 1, or 0 with an error text.
  int annotate(const char* action);

 private:
  // The steps of annotate, each for the action it names; 1, or 0 with an
  // error text.
  int refusedChange(AnnotationFmt& fmt, const char* fn, const char* an, bool removal, bool update);
  int editPage(AnnotationFmt& fmt, const char* fn, const char* an);
  int removeNote(Annotation& store, AnnotationFmt& fmt, const char* fn, const char* an);
  int saveNote(Annotation& store, AnnotationFmt& fmt, const char* fn, const char* an, bool create);
  // The note that ANNOCR or ANNOUP sends, checked; nullopt with an error text.
  std::optional<AnnotationEntry> noteFromForm(const char* fn, const char* an, bool create);
  // A text of the form as it is stored (notetext.h).
  std::string storedText(std::string_view sent) const;

  CgiHandler& cgi_;
};

// The revision of a document's file name ("" when it has none).
std::string documentRevision(std::string_view fileName);

// The annotation actions of the handler's table: every action that begins
// with ANNO.
std::vector<KivoAction> annotationActionEntries();

}  // namespace kivo
