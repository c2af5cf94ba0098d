/*
 * Turns stored notes into HTML. AnnotationFmt fills embedded templates for the list page, the edit
 * form and the parts set into a document page; its text goes out through writeText, which puts the
 * output's link prefix wherever a marker stands. AnnotationModule accompanies one document page:
 * its constructor lists the notes once, sectionStart moves through them as the page's section tags
 * come by, and sectionIcon and sectionBox then write for the section it left open. That walk
 * counts on tags and members both rising in section order. When notes cannot be read the page goes
 * on without them, with the handler's earlier error text put back.
 */
#include "docserver/annotations/annotpages.h"

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/util/wordchars.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "docserver/annotations/notetext.h"
#include "docserver/core/pagetext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace kivo::embedded {
// A const object at namespace scope is local to its source file unless declared extern, so the
// definitions need to see extern too.
extern const std::string_view annoted_js;
extern const std::string_view annotlist_html;
extern const std::string_view annottable_html;
extern const std::string_view annotrow_html;
extern const std::string_view annotnone_html;
extern const std::string_view annotbox_html;
extern const std::string_view annotdone_html;
extern const std::string_view annotedit_html;
extern const std::string_view annotedit_js;
extern const std::string_view annotmerge_js;
extern const std::string_view annotsectionnew_html;
extern const std::string_view annotsectionfixed_html;
extern const std::string_view annotremove_html;
extern const std::string_view annotrefused_html;
extern const std::string_view annoticon_html;
extern const std::string_view annotimages_js;
extern const std::string_view annotbutton_html;
extern const std::string_view annotheadscript_html;
}  // namespace kivo::embedded

namespace kivo {

namespace {

// The marker of a link's beginning in the templates: the output's prefix.
constexpr std::string_view kLinkMarker = "@KIVO@";

// Falls back to the raw file name when formatDocNumber refuses it. The result is not escaped; the
// callers pass it through shown.
std::string displayNumber(std::string_view fileName) {
  std::string display;
  if (!formatDocNumber(fileName, &display, nullptr, nullptr)) display = std::string(fileName);
  return display;
}

// "&DB=...&ID=..." of the list the page was built from.
std::string libraryParams(const CgiHandler& cgi) {
  // Empty parameters are left out: DB=main without an ID gives "&DB=main". Because of the leading
  // ampersand the result can only follow other parameters.
  std::string params;
  for (const char* name : {"DB", "ID"}) {
    const char* value = cgi.pageParam(name);
    if (value && *value) params += std::string("&") + name + "=" + encodeUrlComponent(value);
  }
  return params;
}

// The document's file name for another revision: base.revision.extension.
std::string fileNameOfRevision(std::string_view fileName, std::string_view revision) {
  // Keeps the text before the first point and from the last one on: abc.A.html with revision B
  // gives abc.B.html. A slash cannot stay in a file name, so 1/2 goes in as 1_2. A name without a
  // point comes back unchanged.
  size_t first = fileName.find('.');
  size_t last = fileName.rfind('.');
  std::string rev(revision);
  for (char& c : rev)
    if (c == '/') c = '_';
  if (first == std::string_view::npos) return std::string(fileName);
  return std::string(fileName.substr(0, first)) + "." + rev + std::string(fileName.substr(last));
}

// The value of the tag's name attribute ("" when it has none).
std::string nameAttribute(std::string_view tag) {
  // Finds name= in either letter case, but only at the start or after white space, so the end of
  // "classname=" does not match. A quoted value ends at its own quote, an unquoted one at white
  // space, and both also at a closing bracket or the end of the tag: name="CHAPTER3" gives
  // CHAPTER3.
  for (size_t i = 0; i + 5 <= tag.size(); ++i) {
    if (!equalNoCase(tag.substr(i, 5), "name=")) continue;
    if (i > 0 && tag[i - 1] != ' ' && tag[i - 1] != '\t' && tag[i - 1] != '\n' && tag[i - 1] != '\r') continue;
    size_t pos = i + 5;
    char quote = pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'') ? tag[pos++] : 0;
    size_t end = pos;
    while (end < tag.size() && tag[end] != '>' &&
           (quote ? tag[end] != quote : (tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n')))
      ++end;
    return std::string(tag.substr(pos, end - pos));
  }
  return std::string();
}

}  // namespace

// Gives the revision as formatDocNumber writes it, which documentTable compares with the stored
// ones. A name that cannot be read gives an empty text.
std::string documentRevision(std::string_view fileName) {
  std::string revision;
  if (!formatDocNumber(fileName, nullptr, &revision, nullptr)) revision.clear();
  return revision;
}

// ---- AnnotationFmt ----

std::unique_ptr<AnnotationFmt> newAnnotationFmt(Annotation& store, KvoOutput& out) {
  // Gives an empty pointer when there is no memory for the object, so the caller must test it.
  return std::unique_ptr<AnnotationFmt>(new (std::nothrow) AnnotationFmt(store, out));
}

// Without a handler, or when its settings set no charset, the text is treated as not being EUC-JP.
std::string AnnotationFmt::shown(std::string_view text) const {
  const CgiHandler* cgi = out_.handler();
  return shownNoteText(text, cgi && cgi->settings().charEncodingSet && namesEucJp(cgi->settings().charEncoding));
}

// Sends the text between the markers and calls urlPrefix at each one: "a@KIVO@b" sends a, the
// prefix, then b. Markers are looked for after the templates are filled, so those inside filled-in
// values, such as editLink's, are replaced as well. Returns 0 as soon as the output fails, else 1,
// also for an empty text.
int AnnotationFmt::writeText(std::string_view text) {
  while (!text.empty()) {
    size_t marker = text.find(kLinkMarker);
    std::string piece(text.substr(0, marker));
    // The "%s" keeps percent signs of the page, such as those in encoded links, from being read as
    // a format.
    if (!piece.empty() && !out_.printf("%s", piece.c_str())) return 0;
    if (marker == std::string_view::npos) break;
    if (!out_.urlPrefix()) return 0;
    text.remove_prefix(marker + kLinkMarker.size());
  }
  return 1;
}

int AnnotationFmt::editScript() {
  return writeText(fillTemplate(embedded::annoted_js, {{"MSGLOADING", lookupUiText(22)},
                                                   {"MSGHELP", lookupUiText(23)},
                                                   {"MSGLIST", lookupUiText(24)}}));
}

int AnnotationFmt::iconLink(std::string_view fileName, std::string_view section, std::string_view firstSection) {
  std::string anchor(section);
  if (section == "ALL" && firstSection != "0") anchor = std::string(firstSection);
  const char* alt = section == "ALL" ? "Show all annotations" : "Show this annotation";
  return writeText(fillTemplate(embedded::annoticon_html, {{"FNURL", encodeUrlComponent(fileName)},
                                                       {"SECTION", encodeUrlComponent(section)},
                                                       {"ANCHOR", encodeUrlComponent(anchor)},
                                                       {"ALT", alt}}));
}

// The result brings its own outer single quotes, with double quotes around the script's argument.
// It holds an unreplaced link marker, so it has to be sent through writeText.
std::string AnnotationFmt::editLink(std::string_view fileName, std::string_view section) const {
  std::string link = "'javascript:openAnEd(\"" + std::string(kLinkMarker) + "FN=" + encodeUrlComponent(fileName) +
                     "&AC=ANNOED&AN=" + encodeUrlComponent(section);
  if (const CgiHandler* cgi = out_.handler()) link += libraryParams(*cgi);
  return link + "\")'";
}

int AnnotationFmt::inlineBox(std::string_view fileName, const AnnotationEntry& e) {
  return writeText(fillTemplate(embedded::annotbox_html, {{"HEADER", shown(e.header)},
                                                      {"AUTHOR", shown(e.author)},
                                                      {"EDITLINK", editLink(fileName, e.section)},
                                                      {"DATE", shown(e.date)},
                                                      {"COMMENT", shown(e.comment)}}));
}

// Entries must come grouped by revision, as mergedList sorts them, because the revision is printed
// only where it differs from the row before: B, B, A show it in the first and third row. The
// document's own revision is set in bold.
int AnnotationFmt::documentTable(std::string_view fileName, const std::vector<AnnotationEntry>& entries) {
  const std::string ownRevision = documentRevision(fileName);
  std::string rows;
  const std::string* previous = nullptr;
  for (const AnnotationEntry& e : entries) {
    std::string revision;
    if (!previous || *previous != e.revision) {
      std::string anchored = "<a name=\"rev" + shown(e.revision) + "\"></a>" + shown(e.revision);
      revision = e.revision == ownRevision ? "<b>" + anchored + "</b>" : anchored;
    }
    // Points into the caller's vector, which stays unchanged while the loop runs.
    previous = &e.revision;
    // FNURL names the document the page is for, EDITFN the same document in the row's own
    // revision, so a note of another revision is edited under that revision. Section 0, the whole
    // document, shows as a blank cell.
    rows += fillTemplate(embedded::annotrow_html,
                         {{"REVISION", revision},
                          {"SECTION", e.section == "0" ? std::string("&nbsp;") : shown(e.section)},
                          {"AUTHOR", shown(e.author)},
                          {"FNURL", encodeUrlComponent(fileName)},
                          {"SECTIONREF", encodeUrlComponent(e.section)},
                          {"HEADER", shown(e.header)},
                          {"DATE", shown(e.date)},
                          {"EDITFN", encodeUrlComponent(fileNameOfRevision(fileName, e.revision))},
                          {"COMMENT", shown(e.comment)}});
  }
  if (entries.empty()) rows = std::string(embedded::annotnone_html);
  return writeText(fillTemplate(embedded::annottable_html,
                            {{"DISPLAY", shown(displayNumber(fileName))}, {"ROWS", rows}}));
}

// Returns 0 when the page was sent and 1 when begin refused or the template lacks its two markers
// in order. The notes are read before begin, so waiting for the daemon is over when output starts.
int AnnotationFmt::listPage(std::string_view fileName) {
  std::optional<std::vector<AnnotationEntry>> entries = store_.mergedList(fileName, true);
  CgiHandler* cgi = out_.handler();
  // No annotations, or none that can be read: the page says so.
  if (!entries && cgi) cgi->state().setError(nullptr);
  const std::string display = displayNumber(fileName);
  if (out_.begin(65536)) return 1;
  // The page states a charset only when the language part of the document number is Uja.
  DocNumberParts parts;
  std::string charset;
  if (parseDocNumber(fileName, &parts) && parts.language == "Uja")
    charset = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\" />\n";
  std::string page = fillTemplate(embedded::annotlist_html,
                                  {{"DOCTYPE", pages::doctype()},
                                   {"HTML", pages::htmlElement()},
                                   {"CHARSET", charset},
                                   {"TITLE", "Annotations for " + shown(cut(display, 80))}});
  // No values are given for these two markers above; the page is cut at them so that the script
  // and the table can be written in between.
  size_t script = page.find("@SCRIPT@");
  size_t table = page.find("@TABLE@");
  if (script == std::string::npos || table == std::string::npos || table < script) return 1;
  writeText(std::string_view(page).substr(0, script));
  editScript();
  // 8 and, further down, 7 are the lengths of @SCRIPT@ and @TABLE@.
  writeText(std::string_view(page).substr(script + 8, table - script - 8));
  documentTable(fileName, entries ? *entries : std::vector<AnnotationEntry>());
  writeText(std::string_view(page).substr(table + 7));
  return 0;
}

// The form starts from one of three states. An entry handed in is a merge result and is shown as
// existing and merged; a valid section is looked up in the store; anything else gives the form for
// a new note.
int AnnotationFmt::editForm(std::string_view fileName, std::string_view section, const AnnotationEntry* entry) {
  CgiHandler* cgi = out_.handler();
  Form form;
  if (entry) {
    form.entry = *entry;
    form.exists = form.merged = true;
  } else if (isSectionText(section)) {
    if (std::optional<AnnotationEntry> stored = store_.readSection(fileName, section)) {
      form.entry = std::move(*stored);
      form.exists = true;
    } else if (cgi) {
      cgi->state().setError(nullptr);  // none stored: a new one is made
    }
  }
  // A section that is no section text, such as ALL, leaves the field empty.
  if (!form.exists) form.entry.section = isSectionText(section) ? std::string(section) : std::string();
  return writeForm(fileName, form);
}

// Fills the form with the typed texts and not the stored ones, so a refused save does not lose
// them.
int AnnotationFmt::refusedForm(std::string_view fileName, const AnnotationEntry& typed, bool update,
                               std::string_view why) {
  Form form;
  form.entry = typed;
  if (!isSectionText(form.entry.section)) form.entry.section.clear();
  // An update needs its section: without one the note is made anew.
  form.exists = update && !form.entry.section.empty();
  // why is not escaped here, so it must come ready for HTML.
  form.notice = fillTemplate(embedded::annotrefused_html, {{"WHY", std::string(why)}});
  return writeForm(fileName, form);
}

// Reads the note afresh, so the form shows what is stored now. When none is found the entry stays
// empty, its section included.
int AnnotationFmt::refusedRemoval(std::string_view fileName, std::string_view section, std::string_view why) {
  Form form;
  if (std::optional<AnnotationEntry> stored = store_.readSection(fileName, section)) {
    form.entry = std::move(*stored);
    form.exists = true;
  } else if (CgiHandler* cgi = out_.handler()) {
    cgi->state().setError(nullptr);  // gone meanwhile: the form makes a new one
  }
  form.notice = fillTemplate(embedded::annotrefused_html, {{"WHY", std::string(why)}});
  return writeForm(fileName, form);
}

// form.exists steers the form: with it the action is ANNOUP, the section is fixed and a removal
// part is added; without it the action is ANNOCR and the template for a new section is used.
// form.merged adds the merge script and names the button Replace. Returns 0 on success and 1 on
// failure, the reverse of writeText.
int AnnotationFmt::writeForm(std::string_view fileName, const Form& form) {
  CgiHandler* cgi = out_.handler();
  const AnnotationEntry& e = form.entry;
  const bool exists = form.exists;
  const std::string revision = documentRevision(fileName);
  if (out_.begin(16384)) return 1;

  // Taken from the handler's settings, unlike listPage, which goes by the document's language.
  std::string charset;
  if (cgi && !cgi->settings().charEncoding.empty())
    charset = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
              escapeAttribute(cgi->settings().charEncoding) + "\" />\n";
  const std::string script =
      sentLengthScript() + fillTemplate(embedded::annotedit_js, {{"FNURL", encodeUrlComponent(fileName)},
                                                                 {"LIBRARY", cgi ? libraryParams(*cgi) : std::string()},
                                                                 {"REVURL", encodeUrlComponent(revision)},
                                                                 {"MAXCOMMENT", std::to_string(kMaxNoteLength)}});
  const std::string sectionShown = shown(e.section);
  const std::string sectionField =
      fillTemplate(exists ? embedded::annotsectionfixed_html : embedded::annotsectionnew_html,
                   {{"SECTION", sectionShown}});
  // Removal is offered only for an existing note and carries a token like the save does.
  const std::string remove =
      exists ? fillTemplate(embedded::annotremove_html, {{"FNURL", encodeUrlComponent(fileName)},
                                                         {"SECTION", encodeUrlComponent(e.section)},
                                                         {"TOKEN", annotationToken()}})
             : std::string();
  // TODAY is the current date and not the one stored with the note.
  return writeText(fillTemplate(
             embedded::annotedit_html,
             {{"DOCTYPE", pages::doctype()},
              {"HTML", pages::htmlElement()},
              {"CHARSET", charset},
              {"TITLE", "Edit Annotation for " + shown(cut(displayNumber(fileName), 80)) + " " +
                            shown(cut(revision, 80))},
              {"MERGEALERT", form.merged ? embedded::annotmerge_js : std::string_view()},
              {"SCRIPT", script},
              {"NOTICE", form.notice},
              {"ACTION", exists ? "ANNOUP" : "ANNOCR"},
              {"FN", shown(fileName)},
              {"TOKEN", annotationToken()},
              {"AUTHOR", shown(e.author)},
              {"TODAY", Annotation::date()},
              {"HEADER", shown(e.header)},
              {"SECTIONLABEL", exists ? "Attached&nbsp;to&nbsp;section:" : "Attach&nbsp;to&nbsp;section:"},
              {"SECTIONFIELD", sectionField},
              {"COMMENT", shown(e.comment)},
              {"SUBMIT", form.merged ? "Replace" : "Save"},
              {"REMOVE", remove}}))
             ? 0
             : 1;
}

// Returns 0 once begin has accepted the page.
int AnnotationFmt::donePage() {
  if (out_.begin(4096)) return 1;
  writeText(fillTemplate(embedded::annotdone_html, {{"DOCTYPE", pages::doctype()}, {"HTML", pages::htmlElement()}}));
  return 0;
}

// ---- AnnotationModule ----

AnnotationModule::AnnotationModule(std::string_view fileName, CgiHandler& cgi)
    : cgi_(cgi), store_(cgi), fmt_(store_, out_), fileName_(cut(fileName, 255)) {
  out_.bind(&cgi_, KvoOutput::kOutput);
  current_ = next_ = 0;
  // Stays -1 while there is nothing to show and becomes 0 only when the listing has at least one
  // member.
  state_ = -1;
  // Only a document file name can have annotations; other pages cost no
  // daemon command.
  if (!isDocumentFileName(fileName_)) return;
  // A failed listing replaces the handler's error text, so a copy is taken first; otherwise the
  // page would carry an error that has nothing to do with it.
  const std::string keptError = cgi_.state().errorText();
  // false limits the list to the revision being shown.
  std::optional<std::vector<AnnotationMember>> members = store_.listMembers(fileName_, false);
  if (!members) {
    // No archive or no daemon: the page goes on without annotations.
    cgi_.state().setError("%s", keptError.c_str());
    return;
  }
  members_ = std::move(*members);
  if (!members_.empty()) state_ = 0;
}

// A null file name is treated as an empty one. The pointer is empty when there is no memory for
// the module.
std::unique_ptr<AnnotationModule> newAnnotationModule(const char* fileName, CgiHandler& cgi) {
  return std::unique_ptr<AnnotationModule>(new (std::nothrow) AnnotationModule(fileName ? fileName : "", cgi));
}

// Steps through two sorted rows side by side, the page's sections and the listed members. next_ is
// the first member not yet used, current_ the one matched last. With members 2 and 3.1, a tag for
// section 1 returns 0, the one for 2 sets current_ to 0 and next_ to 1, and the one for 3.1 sets
// them to 1 and 2. walkOver must be asked before each use of members_[next_].
int AnnotationModule::sectionStart(std::string_view tag) {
  if (walkOver()) {
    openSection_.clear();
    return 0;
  }
  const std::string name = nameAttribute(tag);
  if (name.rfind("CHAPTER", 0) == 0) {
    // 7 is the length of CHAPTER. Digits and points after it are taken and the rest is ignored:
    // CHAPTER3.2x gives 3.2.
    size_t end = 7;
    while (end < name.size() && ((name[end] >= '0' && name[end] <= '9') || name[end] == '.')) ++end;
    const std::string section = name.substr(7, end - 7);
    if (section.empty()) return 0;
    // Members of sections that the page does not have (or has before) are
    // passed, so that they do not hold up the ones after them.
    while (!walkOver() && compareSections(members_[next_].section, section) < 0) ++next_;
    if (walkOver() || compareSections(members_[next_].section, section) != 0) return 0;
    current_ = next_++;
    openSection_ = section;
    return 1;
  }
  if (name.rfind("TITLE", 0) == 0) {
    // The title stands for the whole document under the name ALL, also when no note has section 0,
    // so that the icon for all notes can still be shown.
    openSection_ = "ALL";
    // next_ equals current_ only until the walk has moved, so a second title tag does not use up
    // another member.
    if (current_ < members_.size() && members_[current_].section == "0" && next_ == current_) ++next_;
    return 1;
  }
  return 0;
}

// Icon and box exclude each other: with an given as 3.2, section 3.2 gets the box and the others
// an icon, while ALL leaves out the icons. The icon is written straight to the output, so the
// returned text is empty.
std::string AnnotationModule::sectionIcon(const char* an) {
  const std::string wanted = an ? an : "";
  if (members_.empty() || wanted == openSection_ || wanted == "ALL") return {};
  fmt_.iconLink(fileName_, openSection_, members_.front().section);
  return {};
}

// The content is fetched only when the box is to be shown, so notes that stay closed cost no read.
// As in sectionIcon, the output is written directly and the result is empty.
std::string AnnotationModule::sectionBox(const char* fn, const char* an) {
  const std::string wanted = an ? an : "";
  if (current_ >= members_.size()) return {};
  if (wanted != openSection_ && wanted != "ALL") return {};
  const AnnotationMember& member = members_[current_];
  // With no note on section 0, current_ still points at a chapter's note while the title is open;
  // that one has to wait for its own section.
  if (openSection_ == "ALL" && member.section != "0") return {};
  const std::string keptError = cgi_.state().errorText();
  std::optional<AnnotationEntry> entry = store_.read(member.name, static_cast<int64_t>(member.size));
  if (!entry) {
    // One unreadable note costs only its box; the error text from before the read is put back.
    cgi_.state().setError("%s", keptError.c_str());
    return {};
  }
  // fn is the file name for the box's edit link; null or empty means the module's own document.
  fmt_.inlineBox(fn && *fn ? std::string_view(fn) : std::string_view(fileName_), *entry);
  return {};
}

// Sends the wrapper up to its marker, the script, then the rest. Without a marker nothing is sent.
std::string AnnotationModule::headScript() {
  std::string_view wrapper = embedded::annotheadscript_html;
  size_t place = wrapper.find("@SCRIPT@");
  if (place == std::string_view::npos) return {};
  fmt_.writeText(wrapper.substr(0, place));
  fmt_.editScript();
  fmt_.writeText(wrapper.substr(place + 8));
  return {};
}

std::string AnnotationModule::toolbarImages() {
  fmt_.writeText(fillTemplate(embedded::annotimages_js, {{"RELEASE", kReleaseCode}}));
  return {};
}

std::string AnnotationModule::toolbarButton() {
  // STATUS is a script string inside HTML, so it is escaped for the script first and for HTML
  // last, because a browser undoes them in the reverse order. ALT is plain HTML text and needs one
  // escape.
  fmt_.writeText(fillTemplate(embedded::annotbutton_html,
                              {{"STATUS", escapeHtml(escapeScriptString(lookupUiText(3)))},
                               {"ALT", escapeHtml(lookupUiText(4))},
                               {"RELEASE", kReleaseCode}}));
  return {};
}

// Until this is called, the page code has no factory from here. The lambda captures nothing, so it
// can be called at any later time, and its result is handed over as the PageAnnotations base.
void registerAnnotationModule() {
  setAnnotationFactory([](const char* fileName, CgiHandler& cgi) -> std::unique_ptr<PageAnnotations> {
    return newAnnotationModule(fileName, cgi);
  });
}

}  // namespace kivo
