// The annotation actions: the request checked step by step, then the page
// or the change it names, written through AnnotationFmt.
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/wordchars.h"
#include "base/web/cgihandler.h"
#include "base/web/daemonaway.h"
#include "docserver/annotations/annotpages.h"
#include "docserver/annotations/notetext.h"
#include "docserver/core/docname.h"

#include <new>
#include <string>

namespace kivo {

namespace {

constexpr const char* kInvalidArgument = "Invalid argument %s for annotation function.<br><br>";
// A change whose form token does not hold is not done; the user gets the
// form back with what was typed. Such a form was opened before the server's
// key was renewed, or is a page of another site.
constexpr const char* kUnconfirmedSave =
    "Your note was not saved yet: this server could not confirm that the form came from one of its own pages "
    "(a form opened before the server's key was renewed, or a page of another site). Your text is kept below: "
    "check it and press Save again.";
const std::string kNotSaved = "Your note was not saved; your text is kept below, press Save again later. ";
// The daemon took the change whole but never answered (it ended on the
// way): saving again blindly could store it twice.
const std::string kMaybeSaved =
    "Your note may or may not have been stored; reload the notes to see. Your text is kept below. ";
constexpr const char* kMaybeRemoved = "The note may or may not have been removed; reload the notes to see. %s";
constexpr const char* kUnconfirmedRemoval =
    "The note was not removed: this server could not confirm that the request came from one of its own pages "
    "(a form opened before the server's key was renewed, or a page of another site). Press Remove again to "
    "remove it.";
constexpr const char* kCommentTooLong =
    "The comment has %lu characters; at most %lu can be stored. Nothing was changed.<br><br>";

bool given(const char* value) { return value && *value; }

}  // namespace

int AnnotationPages::annotate(const char* action) {
  std::unique_ptr<KvoOutput> out = newKvoOutput(0);
  if (!out) {
    setError("%s", lookupMessage(127, "annotact/1"));
    return 0;
  }
  std::unique_ptr<Annotation> store(new (std::nothrow) Annotation(cgi_));
  if (!store) {
    setError("%s", lookupMessage(128, "annotact/2"));
    return 0;
  }
  std::unique_ptr<AnnotationFmt> fmt = newAnnotationFmt(*store, *out);
  if (!fmt) {
    setError("%s", lookupMessage(129, "annotact/3"));
    return 0;
  }
  out->bind(&cgi_, KvoOutput::kDocument);
  // The response is a small page that is never kept: a list or form that
  // the browser kept even for a second would hide a note saved meanwhile.
  cgi_.state().contentType = "text/html";
  cgi_.state().fileName = "annotupd.html";
  cgi_.state().noStore = true;

  const std::string name = action ? action : "";
  const char* fn = cgi_.state().param("FN");
  if (!given(fn)) {
    setError("%s", lookupMessage(130, "annotact/4"));
    return 0;
  }
  // FN names the members to read, write and remove.
  if (!isDocumentFileName(fn)) {
    setError(kInvalidArgument, "FN");
    return 0;
  }

  if (equalNoCase(name, "ANNOTS")) {
    if (fmt->listPage(fn)) {
      setError("%s", lookupMessage(131, "annotact/5"));
      return 0;
    }
    return 1;
  }
  const bool create = equalNoCase(name, "ANNOCR");
  const bool update = equalNoCase(name, "ANNOUP");
  const bool removal = equalNoCase(name, "ANNORM");
  const char* an = cgi_.state().param("AN");
  if (!create && !given(an)) {
    setError("%s", lookupMessage(132, "annotact/6"));
    return 0;
  }
  // A page of another site must not change annotations through the
  // browser: the changing actions need the server's form token.
  if ((create || update || removal) && !annotationTokenMatches(cgi_.state().param(kAnnotationTokenParam)))
    return refusedChange(*fmt, fn, an, removal, update);
  if (equalNoCase(name, "ANNOED")) return editPage(*fmt, fn, an);
  if (removal) return removeNote(*store, *fmt, fn, an);
  if (!create && !update) {
    setError("%s", lookupMessage(139, "annotact/13"));
    return 0;
  }
  return saveNote(*store, *fmt, fn, an, create);
}

// Without the token nothing changes, and the form comes back with what was
// typed.
int AnnotationPages::refusedChange(AnnotationFmt& fmt, const char* fn, const char* an, bool removal, bool update) {
  int failed;
  if (removal) {
    if (!isSectionText(an)) {
      setError(kInvalidArgument, "AN");
      return 0;
    }
    failed = fmt.refusedRemoval(fn, an, kUnconfirmedRemoval);
  } else {
    AnnotationEntry typed;
    const char* au = cgi_.state().param("AU");
    const char* ah = cgi_.state().param("AH");
    const char* at = cgi_.state().param("AT");
    typed.author = storedText(au ? au : "");
    typed.header = storedText(ah ? ah : "");
    typed.comment = storedText(at ? at : "");
    typed.section = an ? an : "";
    failed = fmt.refusedForm(fn, typed, update, kUnconfirmedSave);
  }
  if (failed) {
    setError("%s", lookupMessage(131, "annotact/5"));
    return 0;
  }
  return 1;
}

int AnnotationPages::editPage(AnnotationFmt& fmt, const char* fn, const char* an) {
  // NEW (the toolbar's button) and ALL ask for a new annotation.
  std::string section = equalNoCase(an, "NEW") || equalNoCase(an, "ALL") ? std::string() : std::string(an);
  if (!section.empty() && !isSectionText(section)) {
    setError(kInvalidArgument, "AN");
    return 0;
  }
  if (fmt.editForm(fn, section, nullptr)) {
    setError("%s", lookupMessage(131, "annotact/5"));
    return 0;
  }
  return 1;
}

int AnnotationPages::removeNote(Annotation& store, AnnotationFmt& fmt, const char* fn, const char* an) {
  if (!isSectionText(an)) {
    setError(kInvalidArgument, "AN");
    return 0;
  }
  AnnotationEntry entry;
  entry.section = an;
  if (store.remove(fn, entry) != 0) {
    if (store.outcomeUnknown()) {
      std::string why = cgi_.state().errorText();
      if (const UzSession* lost = cgi_.daemonClient() ? lostDaemonSession(*cgi_.daemonClient()) : nullptr)
        why = daemonAwayMessage(*lost, "annotact/15");
      setError(kMaybeRemoved, why.c_str());
    }
    return 0;  // the store's error text
  }
  if (fmt.donePage()) {
    setError("%s", lookupMessage(133, "annotact/7"));
    return 0;
  }
  return 1;
}

std::optional<AnnotationEntry> AnnotationPages::noteFromForm(const char* fn, const char* an, bool create) {
  const char* au = cgi_.state().param("AU");
  if (!given(au)) {
    setError("%s", lookupMessage(134, "annotact/8"));
    return std::nullopt;
  }
  const char* ah = cgi_.state().param("AH");
  if (!given(ah)) {
    setError("%s", lookupMessage(136, "annotact/10"));
    return std::nullopt;
  }
  const std::string_view at = cgi_.state().param("AT") ? cgi_.state().param("AT") : "";
  // A longer comment is refused whole: a cut would lose typed text.
  if (at.size() > kMaxNoteLength) {
    setError(kCommentTooLong, static_cast<unsigned long>(at.size()), static_cast<unsigned long>(kMaxNoteLength));
    return std::nullopt;
  }
  AnnotationEntry entry;
  entry.header = storedText(ah);
  entry.author = storedText(au);
  entry.comment = storedText(at);
  entry.section = create ? (given(an) && an[0] != ' ' ? an : "0") : an;
  if (!isSectionText(entry.section)) {
    setError(kInvalidArgument, "AN");
    return std::nullopt;
  }
  entry.date = Annotation::date();
  entry.time = Annotation::time();
  entry.revision = documentRevision(fn);
  entry.format = "HTMLTEXT";
  return entry;
}

int AnnotationPages::saveNote(Annotation& store, AnnotationFmt& fmt, const char* fn, const char* an, bool create) {
  std::optional<AnnotationEntry> entry = noteFromForm(fn, an, create);
  if (!entry) return 0;
  int written = store.write(fn, *entry, create);
  if (written == -1) {
    // Not saved (the library daemon away, a full disk): the form comes back
    // with what was typed and why, instead of an error page that loses it.
    std::string why = cgi_.state().errorText();
    if (const UzSession* lost = cgi_.daemonClient() ? lostDaemonSession(*cgi_.daemonClient()) : nullptr)
      why = daemonAwayMessage(*lost, "annotact/14");
    AnnotationEntry typed = *entry;
    typed.section = given(an) ? an : "";
    // A save that is no creation is an update (ANNOUP).
    if (fmt.refusedForm(fn, typed, !create, (store.outcomeUnknown() ? kMaybeSaved : kNotSaved) + why))
      return 0;  // the store's error text
    cgi_.state().setError(nullptr);
    return 1;
  }
  if (written == 101) {
    // The section already holds a note: the form again, with the stored
    // and the new comment merged, nothing written.
    if (fmt.editForm(fn, entry->section, &*entry)) {
      setError("%s", lookupMessage(137, "annotact/11"));
      return 0;
    }
    return 1;
  }
  if (fmt.donePage()) {
    setError("%s", create ? lookupMessage(137, "annotact/11") : lookupMessage(138, "annotact/12"));
    return 0;
  }
  return 1;
}

std::string AnnotationPages::storedText(std::string_view sent) const {
  return storedNoteText(sent, cgi_.settings().charEncodingSet && namesEucJp(cgi_.settings().charEncoding));
}

std::vector<KivoAction> annotationActionEntries() {
  return {
      {"ANNO", [](KivoHandler& h, const char*) {
         h.cgi().state().flags &= ~kFlagFrameSync;
         // The whole action (ANNOTS, ANNOED, ...) picks the page.
         AnnotationPages notes(h.cgi());
         return h.takeResult(notes.annotate(h.cgi().state().param("AC")), notes);
       }, true},
  };
}

}  // namespace kivo
