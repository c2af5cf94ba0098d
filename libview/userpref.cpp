/*
 * Keeps the library view preferences in browser cookies and draws the form that edits them. On
 * show, readCookies loads the flags and the folder list from the request, the daemon is asked for
 * its library types and top-level folders, and the form is written with the present choices
 * marked. Applying the form leads to save, which writes script lines that set the cookies and
 * reload the parent frame, so the next request brings the new values. Steps report failure by
 * returning 0, which ends the reply early.
 */
#include "libview/userpref.h"

#include "base/texts/messages.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/libtoolbar.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace kivo {

namespace embedded {
extern const std::string_view prefhead_html, prefsave_html;
}

namespace {

// Without an expiry date a browser drops a cookie when its session ends. The date lies just before
// 19 January 2038, where signed 32-bit time runs out.
constexpr const char* kCookieExpiry = "Friday, 01-Jan-2038 00:00:01 GMT";
// Mask bits of the flags; the columns have none.
constexpr int kMaskBits[UserPref::kFlagCount] = {1, 8, 2, 4, 16, 32, 0, 0};

// A top-level folder of the multilevel structure.
struct Folder {
  // Both are held as the daemon gave them, so they must be escaped when written into HTML.
  std::string id, label;
};

// The folders of level 1 that the filter offers, or nullopt with the error
// text set; helpFolder receives the help archive's node.
std::optional<std::vector<Folder>> topFolders(UserPref& pref, UzSession& session, std::string* helpFolder = nullptr) {
  UzAnswer r(session.mllist(""), session);
  if (!r) {
    pref.setError(lookupMessage(48, "kvopref/40"), session.addressText().c_str(),
                  escapeHtml(r && !r->text.empty() ? r->text : session.errorText()).c_str());
    // No value means that the listing failed, while an empty vector means that there are no
    // folders. countFolders and folderOptions rely on the difference.
    return std::nullopt;
  }
  std::vector<Folder> folders;
  for (const UzNode& n : r->nodes) {
    // Once databases and deeper levels are gone, the help archive's node is the one thing
    // isFilterFolder can still refuse. That is why the else branch below may take the node for
    // helpFolder without another test.
    if (n.isDatabase || n.level != 1) continue;
    // A copy, so that fieldBetweenBars works on a buffer of its own and the listing keeps its path
    // text.
    std::string path = n.pathText;
    if (isFilterFolder(n)) folders.push_back({fieldBetweenBars(path.data()), n.comment});
    else if (helpFolder) *helpFolder = fieldBetweenBars(path.data());
  }
  return folders;
}

}  // namespace

// The help node is known by the file name in its comment, found at any position and with case
// counting.
bool isFilterFolder(const UzNode& node) {
  return !node.isDatabase && node.level == 1 && node.comment.find("kivo_help.ahx") == std::string::npos;
}

std::unique_ptr<UserPref> newUserPref() { return std::unique_ptr<UserPref>(new (std::nothrow) UserPref); }

// The order of the names must follow the Flag enum, and the index is not checked, so kFlagCount
// must not be passed. The form's inputs carry the same names, which is how setCookie finds their
// values in the request.
const char* UserPref::cookieName(Flag flag) {
  static const char* const kNames[kFlagCount] = {"KIVO_LTA", "KIVO_LTD", "KIVO_LHL", "KIVO_LTP",
                                                 "KIVO_LTS", "KIVO_LTG", "KIVO_CID", "KIVO_CSZ"};
  return kNames[flag];
}

void UserPref::reset() {
  setError(nullptr);
  folders_.reset();
}

// Adds up the bits of the flags that are on. The defaults give 1 + 8 + 2 + 16 + 32 = 59: LTP,
// worth 4, is off, and the two columns add 0.
int UserPref::typeMask() const {
  int mask = 0;
  for (int f = 0; f < kFlagCount; ++f)
    if (flags[f]) mask += kMaskBits[f];
  return mask;
}

bool UserPref::hasCookies(const CgiData& cgi) const {
  const char* cookies = cgi.cgiVariable("HTTP_COOKIE");
  // One name stands for the whole set, since save writes the flag cookies together. Its value does
  // not matter: a user who turned this type off still has cookies.
  return cookies && std::strstr(cookies, "KIVO_LTA");
}

// A flag is on when its cookie's value begins with "1"; a cookie of another
// name that merely contains this one counts for nothing.
int UserPref::parseCookie(const char* cookies, const char* name, int& flag) {
  if (!cookies || !name) {
    setError("%s", lookupMessage(5, "kvopref/80"));
    return 0;
  }
  // A missing cookie leaves the flag as it was, so the default holds; a cookie that is there but
  // empty turns it off.
  if (std::optional<std::string> value = cookieValueFrom(cookies, name)) flag = !value->empty() && (*value)[0] == '1';
  return 1;
}

int UserPref::parseFolderCookie(const char* cookies) {
  folders_.reset();
  if (!cookies) {
    setError("%s", lookupMessage(5, "kvopref/90"));
    return 0;
  }
  std::optional<std::string> value = cookieValueFrom(cookies, "KIVO_FID");
  if (!value) return 1;
  // Cuts the value at the first character that is neither a digit nor a bar: "12|34|x" becomes
  // "12|34|". The single blank that stands for all folders is cut to nothing, so folders_ stays
  // unset and no folder is filtered out.
  size_t run = value->find_first_not_of("0123456789|");
  std::string folders = value->substr(0, run);
  if (!folders.empty()) folders_ = folders;
  return 1;
}

int UserPref::readCookies(const CgiData& cgi) {
  const char* cookies = cgi.cgiVariable("HTTP_COOKIE");
  // A browser without cookies is no error: the defaults stay in force.
  if (!cookies) return 1;
  for (int f = 0; f < kFlagCount; ++f)
    if (!parseCookie(cookies, cookieName(static_cast<Flag>(f)), flags[f])) return 0;
  return parseFolderCookie(cookies);
}

int UserPref::countFolders(CgiData&, UzSession& session) {
  std::optional<std::vector<Folder>> folders = topFolders(*this, session);
  return folders && folders->empty() ? 1 : 0;
}

int UserPref::folderOptions(CgiData& cgi, UzSession& session) {
  // Emptied first, so that a node from an earlier call cannot outlive a listing that has none.
  // show writes the hidden help field from this member and must therefore call this method before
  // it.
  helpFolder_.clear();
  std::optional<std::vector<Folder>> folders = topFolders(*this, session, &helpFolder_);
  if (!folders) return 0;
  // Each id is looked up with a bar on both sides, so that 2 is not found inside 12. With "12|34|"
  // stored, the text searched is "|12|34|", which holds "|34|" but not "|2|". An id counts only
  // when a bar follows it in the stored list.
  std::string selected = folders_ ? "|" + *folders_ : "";
  for (const Folder& f : *folders) {
    bool chosen = !f.id.empty() && selected.find("|" + f.id + "|") != std::string::npos;
    cgi.printf(chosen ? "<option selected value='%s'>&nbsp;%s&nbsp;</option>\n" : "<option value='%s'>&nbsp;%s&nbsp;</option>\n",
               escapeAttribute(f.id).c_str(), escapeHtml(f.label).c_str());
  }
  return 1;
}

// The cookies are set by the page's script: browsers ignore cookies in meta
// elements. No Domain attribute: on localhost or an address a browser
// refuses one, and the host-only cookie is the one meant.
int UserPref::setCookie(CgiData& cgi, const char* name) {
  if (!name) {
    setError("%s", lookupMessage(5, "kvopref/60"));
    return 0;
  }
  // Browsers send nothing for an unticked box, so a missing parameter means off. Any value that is
  // not empty becomes 1, such as the 4 of KIVO_LTD, and the request's own text never reaches the
  // script. The name is written unescaped, so it must be a fixed one, as from cookieName.
  const char* value = cgi.param(name);
  return cgi.printf("document.cookie = '%s=%s; expires=%s; path=/';\n", name, value && *value ? "1" : "0",
                    kCookieExpiry);
}

int UserPref::setFolderCookie(CgiData& cgi) {
  const char* value = cgi.param("KIVO_FID");
  // Nothing sent means that the stored list stays. Going back to all folders takes the blank,
  // which overwrites the old cookie.
  if (!value || !*value) return 1;
  // Folder ids and bars, or the single blank of "all folders".
  std::string folders = value;
  // The text goes unescaped into a quoted script string below, so this test must stay ahead of it:
  // no quote or backslash can pass.
  if (folders != " " && folders.find_first_not_of("0123456789|") != std::string::npos) {
    setError("%s", lookupMessage(5, "kvopref/70"));
    return 0;
  }
  return cgi.printf("document.cookie = 'KIVO_FID=%s; expires=%s; path=/';\n", folders.c_str(), kCookieExpiry);
}

int UserPref::save(CgiData& cgi, UzSession*, const kvoConfig&) {
  cgi.flags |= kFlagNoCache;
  // This piece has to end inside an open script element: the cookie lines follow as script, and
  // the last output of this method closes the element.
  if (!cgi.puts(embedded::prefsave_html)) return 0;
  // Every flag is written each time, as 1 or 0, so that a box no longer ticked replaces an earlier
  // 1.
  for (Flag f : {LTA, LTD, LTP, LTS, LTG, LHL, CID, CSZ})
    if (!setCookie(cgi, cookieName(f))) return 0;
  if (!setFolderCookie(cgi)) return 0;
  // The frame set reloads and reads the new cookies.
  return cgi.puts("if (parent != window) parent.location = parent.location;\n</script>\n</head>\n<body>\n</body>\n</html>\n");
}

// Only sets entries and never clears them, so the caller passes an array of false. The words 1, 4,
// 5x and 20 give a count of 4 but set just entries 1 and 4.
int offeredTypes(const std::string& text, bool offered[16]) {
  std::string copy = text;
  int tokens = 0;
  char* cursor = copy.data();
  while (char* token = nextToken(&cursor)) {
    ++tokens;
    char* end = nullptr;
    long n = std::strtol(token, &end, 10);
    // The whole word must be a number: strtol alone would read 5x as 5. The range test keeps the
    // index inside the array, also for a number too large for long, which strtol turns into its
    // limit.
    if (end != token && *end == '\0' && n >= 0 && n <= 15) offered[n] = true;
  }
  return tokens;
}

int UserPref::show(CgiData& cgi, UzSession& session) {
  cgi.flags |= kFlagNoCache;
  // Must come before any output, since the flags and the folder list decide which boxes and
  // options are marked.
  if (!readCookies(cgi)) return 0;
  const kvoConfig& config = cgi.config;
  const bool multiple = config.on(kFlagMultipleBlobTypes);
  cgi.puts(fillTemplate(embedded::prefhead_html, {{"ALLTYPES", escapeScriptString(libImageLink(cgi, 99))},
                                                        {"FILTERED", escapeScriptString(libImageLink(cgi, 100))}}));
  cgi.printf("<body onload='enableTreeButton();%sfunnelImage();'>\n", multiple ? "chImage();" : "");
  cgi.puts("<form name='user_pref' action='' method='get'>\n"
           "<table border='0' cellpadding='3' cellspacing='0'>\n"
           "<tr><td colspan='3' class='b2'>User Preferences</td></tr>\n");
  auto checked = [this](Flag f) { return flags[f] ? " checked='checked'" : ""; };
  if (multiple) {
    UzAnswer types(session.blobtypes(), session);
    if (!types) {
      setError(lookupMessage(48, "kvopref/50"), session.addressText().c_str(),
               escapeHtml(types && !types->text.empty() ? types->text : session.errorText()).c_str());
      return 0;
    }
    bool present[16] = {};
    const int tokens = offeredTypes(types->text, present);
    // With a single word there is nothing to choose between, so the whole block of boxes is left
    // out.
    if (tokens > 1) {
      cgi.printf("<tr><td colspan='3' class='b0'>Show only library types: <img id='def' src='%s' alt='' /></td></tr>\n",
                 libImageUrl(cgi, 99).c_str());
      struct Row {
        int type;
        const char* box;
        Flag flag;
        int image, image2;
        const char* text;
      };
      // The first number is the daemon's type, used as index into present, and not the mask bit:
      // type n has bit 1 << (n - 1), so type 4 goes with LTD and its 8. A second image of 0 means
      // that no collection line is drawn.
      const Row rows[] = {{1, "che1", LTA, 2, 64, "Kivo library"},
                          {4, "che2", LTD, 28, 0, "PDF manual or document"},
                          {5, "che3", LTS, 31, 0, "Software package"},
                          {2, "che4", LHL, 29, 0, "HTML package for node integration"},
                          {6, "che5", LTG, 35, 0, "General delivery package"}};
      for (const Row& row : rows) {
        if (!present[row.type]) continue;
        // The box beside its label: a click on the label ticks it too.
        cgi.printf("<tr><td colspan='3' class='c2'><label for='%s'><input type='checkbox' id='%s' name='%s' "
                   "value='%d'%s onclick='chImage()' /> <img src='%s' alt='' class='ty' /> %s</label>",
                   row.box, row.box, cookieName(row.flag), row.type, checked(row.flag),
                   libImageUrl(cgi, row.image).c_str(), row.text);
        if (row.image2)
          cgi.printf("<br /><span class='sub'><img src='%s' alt='' class='ty' /> Kivo library collection</span>",
                     libImageUrl(cgi, row.image2).c_str());
        cgi.puts("</td></tr>\n");
      }
      cgi.puts("<tr><td colspan='3'><hr class='hr' /></td></tr>\n");
    }
  } else {
    // Saving turns every type on.
    cgi.puts("<input type='hidden' name='KIVO_LTA' value='1' />\n<input type='hidden' name='KIVO_LTD' value='4' />\n"
             "<input type='hidden' name='KIVO_LTP' value='3' />\n<input type='hidden' name='KIVO_LTS' value='5' />\n"
             "<input type='hidden' name='KIVO_LTG' value='6' />\n<input type='hidden' name='KIVO_LHL' value='2' />\n");
  }
  cgi.printf("<tr><td colspan='3' class='b0'>Show Columns:</td></tr>\n"
             "<tr><td colspan='3' class='c2'><label for='che11'><input type='checkbox' id='che11' name='KIVO_CID' "
             "value='1'%s /> Identity</label></td></tr>\n"
             "<tr><td colspan='3' class='c2'><label for='che12'><input type='checkbox' id='che12' name='KIVO_CSZ' "
             "value='1'%s /> Size</label></td></tr>\n<tr><td colspan='3'><hr class='hr' /></td></tr>\n",
             checked(CID), checked(CSZ));
  // A failed listing also gives 0 and comes in here. Its error text is cleared because
  // folderOptions asks for the listing again and sets the text anew if that fails too.
  if (!countFolders(cgi, session)) {
    setError(nullptr);
    cgi.printf("<tr><td colspan='3' class='b0'>Show only libraries in top-level folders: "
               "<img id='def1' src='%s' alt='' /></td></tr>\n<tr><td colspan='3'>"
               "<select name='sys' size='6' multiple='multiple' onchange='funnelImage()'>\n",
               libImageUrl(cgi, 99).c_str());
    if (!folderOptions(cgi, session)) return 0;
    cgi.puts("</select><br /><input type='button' value='  Show all  ' "
             "onclick='var s=document.forms.user_pref.sys;for(var i=0;i<s.options.length;i++)s.options[i].selected=false;"
             "funnelImage();' /></td></tr>\n<tr><td colspan='3'><hr class='hr' /></td></tr>\n");
    // The help archive is no folder to choose, but a filter keeps it, or
    // the help pages would go with the other folders.
    if (!helpFolder_.empty())
      cgi.printf("<input type='hidden' name='helpfolder' value='%s' />\n", escapeAttribute(helpFolder_).c_str());
  } else {
    // Keeps a field named sys in the form when there is no list to draw.
    cgi.puts("<input type='hidden' name='sys' value='' />\n");
  }
  // These are plain buttons that submit nothing themselves; sending is left to sendForm. KIVO_FID
  // starts empty, which setFolderCookie takes as no change.
  cgi.puts("<tr><td colspan='3'>\n<input type='hidden' name='AC' value='PREFSAVE' />\n"
           "<input type='hidden' name='KIVO_FID' value='' />\n"
           "<input type='button' value='   Apply   ' onclick='sendForm()' />\n"
           "<input type='button' value='  Cancel  ' onclick='history.back()' />\n");
  // The script tests for openHelp first, as the page may be shown without the frame set around it.
  if (config.on(kFlagUseHelp))
    cgi.puts("<input type='button' value='   Help   ' onclick=\"if(parent.openHelp)parent.openHelp('LBpreferences')\" />\n");
  cgi.puts("</td></tr>\n<tr><td colspan='3' class='c6'>If you click Apply, a cookie will be set to store your "
           "selection for use in future sessions.</td></tr>\n</table>\n</form>\n</body>\n</html>\n");
  return 1;
}

}  // namespace kivo
