/*
 * Serves the library view's numbered images and writes the pages built around them. The pages hold
 * links made by libImageUrl, and the request that such a link causes comes back with AC=TBIMG for
 * sendImage to answer. The wanted numbers are kept in the object between the steps, so
 * parseImageParam or the setters must run before findImage, and findImage before an image is
 * written. showGifs and showToolbar start a new buffer, while closePage adds to the page already
 * there. The request methods report failure as 0 with the reason in the error record.
 */
#include "libview/libtoolbar.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/urltext.h"
#include "libview/cgidata.h"
#include "libview/kvoconfig.h"
#include "libview/libimages.h"

#include <cstdio>
#include <new>
#include <string_view>

namespace kivo {

namespace embedded {
extern const std::string_view toolbarhead_html, toolbarend_html;
}

LibToolbar::LibToolbar() : images_(kLibToolbarImages, kLibToolbarImageCount) {}

std::unique_ptr<LibToolbar> newLibToolbar() { return std::unique_ptr<LibToolbar>(new (std::nothrow) LibToolbar); }

// The link holds bare ampersands, so in markup use libImageUrl instead. Because VR is part of the
// address, a new release gives every image a new URL, and a browser cannot show one it cached
// under the old release.
std::string libImageLink(const CgiData& cgi, int number) {
  return cgi.fullSelfUrl() + "?VR=" + cgi.config.systemRelease + "&AC=TBIMG&IM=" + std::to_string(number);
}

std::string libImageUrl(const CgiData& cgi, int number) { return escapeAttribute(libImageLink(cgi, number)); }

int LibToolbar::findImage() {
  images_.setImage(image_);
  images_.setAltImage(altImage_);
  return images_.select();
}

int LibToolbar::writeImage(FILE* stream) const { return images_.writeGif(stream); }

// Accepts "12,5" as two numbers and "12" or "12,x" as one. A missing parameter counts as nothing
// read and an empty one makes sscanf return EOF, which is negative, hence the test for less than
// 1. On failure the numbers stored before stay as they were.
int LibToolbar::parseImageParam(CgiData& cgi) {
  const char* im = cgi.param("IM");
  long first = 0, second = 0;
  int read = im ? std::sscanf(im, "%ld,%ld", &first, &second) : 0;
  if (read < 1) {
    setError("%s", lookupMessage(237, "libtoolbar/1"));
    return 0;
  }
  setImage(first);
  // Zero overwrites the alternative of an earlier call, which would otherwise be tried for this
  // image too.
  setAltImage(read == 2 ? second : 0);
  return 1;
}

int LibToolbar::sendImage(CgiData& cgi) {
  if (!parseImageParam(cgi)) return 0;
  if (!findImage()) {
    setError("%s", lookupMessage(208, "libtoolbar/10"));
    return 0;
  }
  // A view of the selected image's bytes, not a copy; it depends on the selection that findImage
  // has just made.
  std::string_view gif(reinterpret_cast<const char*>(images_.selectedData()), images_.selectedLength());
  if (!cgi.writeImage(gif)) {
    setError("%s", lookupMessage(464, "libtoolbar/11"));
    return 0;
  }
  return 1;
}

namespace {

// One image of the overview.
void gifCell(CgiData& cgi, int number) {
  // The number is used as an index without a test, so it must lie between 1 and
  // kLibToolbarImageCount.
  const ToolbarImage& image = kLibToolbarImages[number - 1];
  cgi.printf("<td align=\"center\"><img src=\"%s\" width=\"%d\" height=\"%d\" alt=\"%s\" /><br /><small>%d %s</small></td>\n",
             libImageUrl(cgi, number).c_str(), image.width, image.height, image.name, number, image.name);
}

}  // namespace

int LibToolbar::showGifs(CgiData& cgi) {
  cgi.freeBuffer();
  if (!cgi.allocBuffer(8192)) {
    setError(lookupMessage(243, "libtoolbar/12"), 8192UL);
    return 0;
  }
  cgi.printf("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
             "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
             "<title>%.80s - [KIVOwin]</title>\n</head>\n",
             "KIVO GIFs");
  cgi.printf("<body bgcolor=\"#dddddd\">\n<p><img src=\"%s\" alt=\"a_kivo_logo\" /></p>\n", libImageUrl(cgi, 1).c_str());
  cgi.puts("<table border=\"1\" cellpadding=\"4\">\n<tr><td></td>\n");
  // Four cells make a row. The empty cell written above stands in the place of number 1, so the
  // rows end after 4, 8 and so on up to 28, and the last one begins with 29, 30 and 31.
  for (int number = 2; number <= 31; ++number) {
    gifCell(cgi, number);
    if (number % 4 == 0) cgi.puts("</tr>\n<tr>\n");
  }
  // Takes the fourth place of the last row, after 31; number 32 is shown below the table instead.
  gifCell(cgi, 33);
  cgi.puts("</tr>\n</table>\n");
  cgi.printf("<p><img src=\"%s\" alt=\"a_help_main\" /></p>\n</body>\n</html>\n", libImageUrl(cgi, 32).c_str());
  cgi.puts("</tr>\n</table>\n");
  cgi.printf("<p><img src=\"%s\" alt=\"a_help_main_pr\" /></p>\n</body>\n</html>\n", libImageUrl(cgi, 60).c_str());
  cgi.expiry = kLongExpiry;
  return 1;
}

int LibToolbar::showToolbar(CgiData& cgi, const kvoConfig& config) {
  // The PRODUCT cookie wins and SUBFOLDER is read only when it is absent. With neither, the hidden
  // field pr_id gets the word "(null)", which is also the metadata search's word for no product.
  std::optional<std::string> product = cgi.request().cookie("PRODUCT");
  if (!product) product = cgi.request().cookie("SUBFOLDER");
  cgi.flags |= kFlagNoCache;
  cgi.freeBuffer();
  if (!cgi.allocBuffer(55000)) {
    setError(lookupMessage(243, "libtoolbar/41"), 55000UL);
    return 0;
  }
  // The release number: the first run of digits of the release text.
  int release = 0;
  // "R12.3" would give 12, as the second loop stops at the first character that is no digit. A
  // text without digits gives 0.
  const char* r = config.systemRelease;
  while (*r && !isDigit(static_cast<unsigned char>(*r))) ++r;
  while (isDigit(static_cast<unsigned char>(*r))) release = release * 10 + (*r++ - '0');

  cgi.puts(embedded::toolbarhead_html);
  cgi.printf("<input type=\"hidden\" name=\"pr_id\" value = \"%s\" />\n",
             product ? escapeAttribute(*product).c_str() : "(null)");
  // Title and call are passed in plain and escaped here for their attributes, so callers must not
  // escape them for HTML. Cell and id go out as they are and must be fixed names.
  auto button = [&cgi](const char* cell, const char* id, int image, const std::string& title, const std::string& call) {
    cgi.printf("<td id=\"%s\"><button type=\"button\" class=\"tbbut\" id=\"%s\" title=\"%s\" onclick=\"%s\">"
               "<img src=\"%s\" alt=\"\" border=\"0\" /></button></td>\n",
               cell, id, escapeAttribute(title).c_str(), escapeAttribute(call).c_str(), libImageUrl(cgi, image).c_str());
  };
  auto pipe = [&cgi](const char* cell) {
    cgi.printf("<td id=\"%s\"><img src=\"%s\" alt=\"\" /></td>\n", cell, libImageUrl(cgi, 77).c_str());
  };
  cgi.printf("<td><span class=\"srchbox\"><input type=\"text\" name=\"kivo_search_inp\" id=\"kivo_search_inp\" "
             "autocomplete=\"off\" /><button type=\"button\" class=\"tbbut\" title=\"Search library title/identity/date\" "
             "onclick=\"parent.startSearch()\"><img src=\"%s\" alt=\"\" border=\"0\" /></button></span></td>\n",
             libImageUrl(cgi, 78).c_str());
  // The address is escaped as a script string here and as an attribute inside button. The browser
  // undoes the two in the opposite order, so both are needed.
  if (!config.showHome.empty())
    button("Home_1", "showHome1", 75, config.useTooltip.empty() ? "Go to service home page" : config.useTooltip,
           "parent.location.href='" + escapeScriptString(config.showHome) + "'");
  button("FolderView_2", "showlibs1", 76, "Show libraries in folder view", "parent.showTree()");
  pipe("Pipe_3");
  if (!config.downloadProgram.empty())
    button("Download_4", "showDwnld1", 71, "Select libraries to download", "parent.downloadLibraries()");
  if (config.on(kFlagUseCompare))
    button("Compare_5", "showCmpr1", 70, "Compare two libraries of KIVO", "parent.compareLibraries()");
  // The way to the preferences form, the one page of the view without a link.
  button("Preferences_7", "showPref1", 72, "User preferences", "parent.showPreferences()");
  pipe("Pipe_8");
  if (config.on(kFlagUseHelp)) button("Help_9", "showHelp1", 74, "Show help", "parent.openHelp('LibraryBrowser')");
  cgi.printf("<td id=\"whatsnewrow\" title=\"See what's new in Kivo version %d\" onclick=\"showWhatsNew()\">"
             "What's new!</td>\n",
             release);
  if (config.on(kFlagShowLogo)) {
    if (!config.serviceName.empty())
      cgi.printf("<td align=\"right\" width=\"100%%\"><span class=\"qmtNew\">%s</span><img src=\"%s\" alt=\"\" />"
                 "<img src=\"%s\" width=\"90\" height=\"22\" alt=\"\" /></td>\n",
                 escapeHtml(config.serviceName).c_str(), libImageUrl(cgi, 77).c_str(), libImageUrl(cgi, 79).c_str());
    else
      cgi.printf("<td align=\"right\" width=\"100%%\"><img src=\"%s\" width=\"90\" height=\"22\" alt=\"\" /></td>\n",
                 libImageUrl(cgi, 79).c_str());
  }
  cgi.puts(fillTemplate(embedded::toolbarend_html, {{"RELEASE", std::to_string(release)}}));
  cgi.expiry = kLongExpiry;
  return 1;
}

// The logo is optional, but the closing tags are written in either case, and their result alone is
// returned.
int LibToolbar::closePage(CgiData& cgi, const kvoConfig& config) {
  if (config.on(kFlagShowLogo))
    cgi.printf("<p align=\"right\"><img src=\"%s\" width=\"115\" height=\"22\" alt=\"\" /></p>\n",
               libImageUrl(cgi, 79).c_str());
  return cgi.puts("</body>\n</html>\n");
}

}  // namespace kivo
