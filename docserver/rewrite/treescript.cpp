/*
 * Writes the JavaScript that builds a collection's tree and holds two small lookups, from image
 * file name to number and from library path to spaced text. collectionTreeScript takes the member
 * list out of the document request, turns each usable entry into one node statement and appends
 * the finished script to the output in one go. For a path whose label is not found it can show the
 * text from libraryPathDisplay instead. toolbarImageNumber only reads a fixed table and shares no
 * state with the rest.
 */
#include "docserver/rewrite/treescript.h"

#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"
#include "docserver/core/docrequest.h"

namespace kivo {

namespace {

struct ImageName {
  const char* name;
  int number;
};

constexpr ImageName kImageNames[] = {
    {"BL.gif", 104},  {"CF.gif", 105},   {"CL.gif", 106},   {"CLM.gif", 107}, {"CLP.gif", 108},
    {"CT.gif", 109},  {"CTM.gif", 110},  {"CTP.gif", 111},  {"DL.gif", 112},  {"FIL_153x19.gif", 113},
    {"HD.gif", 10},   {"LI.gif", 114},   {"MD.gif", 115},   {"OF.gif", 116},  {"PREL.gif", 117},
    {"PD.gif", 12},   {"XD.gif", 118},
};

}  // namespace

int toolbarImageNumber(std::string_view fileName) {
  for (const ImageName& image : kImageNames)
    if (equalNoCase(fileName, image.name)) return image.number;
  return 0;
}

std::string libraryPathDisplay(std::string_view path) {
  std::string out(path.substr(0, 6));
  if (path.size() > 6) out += ' ' + std::string(path.substr(6, 3));
  if (path.size() > 9) out += ' ' + std::string(path.substr(9));
  // Parts the last three characters: "ABCDEFGHIJKLM" is "ABCDEF GHI JKLM" here, 15 long, and the
  // blank goes in at 12. The size test keeps the unsigned subtraction from wrapping.
  if (out.size() >= 3) out.insert(out.size() - 3, " ");
  return out;
}

void collectionTreeScript(CgiHandler& cgi, size_t& /*position*/) {
  std::vector<std::string> members;
  // The swap empties the request's list, so a second call for the same request finds no members
  // and writes nothing.
  members.swap(docRequest(cgi).collectionMembers);
  if (members.empty()) return;

  std::string script =
      "\nvar nextNodeIdCol = 0;\nvar cfT = 0;\n var colTreeStatus = 1;\nvar currentCTOCType = 'CTOC';\n\n"
      "var isTLLupdated = 0;\nfunction generateCollectionTree()\n{top.kivotbar.document.lib.STB.value = '2';\n"
      " if(top.kivotbar.document.lib.TLL.value.length > 1 ) isTLLupdated = 1;\n";
  if (!docRequest(cgi).collectionLabel.empty()) {
    std::string title =
        docRequest(cgi).collectionTitle.empty() ? std::string("No Title") : docRequest(cgi).collectionTitle;
    script += "  cfT=cNCol(\"" + escapeScriptString(title) + "\", \"" +
              escapeScriptString(docRequest(cgi).collectionTitle.empty() ? std::string("kivodoc")
                                                                         : docRequest(cgi).collectionLabel) +
              "\",0xFFFF);";
  }
  const bool showMissing =
      cgi.state().showMissingLibs.size() >= 3 && equalNoCase(cgi.state().showMissingLibs.substr(0, 3), "Yes");
  for (size_t i = 0; i < members.size(); ++i) {
    std::string path, title;
    if (members[i].find('|') == std::string::npos) continue;
    splitPathTitle(members[i], path, title);
    if (path.empty()) continue;
    // The number is the entry's place in the list, so skipped entries leave gaps: with entry 1
    // skipped, the nodes are C0 and C2.
    std::string node = "C" + std::to_string(i);
    std::string found;
    std::string text, file;
    if (cgi.lookupLibraryLabel(path.c_str(), nullptr, found)) {
      text = found;
      file = path;
    } else if (showMissing) {
      text = libraryPathDisplay(path);
      file = "#" + path;
    } else {
      continue;
    }
    script += "\n  " + node + " = aNCol(cfT, cNCol(\"" + escapeScriptString(text) + "\", \"" +
              escapeScriptString(file) + "\", 1));";
  }
  if (!cgi.state().selfUrl.empty()) {
    // Escaping for the script string comes last for each value, after blanks are removed and the
    // label is URL-encoded.
    script += fillScript(
        cgi, scripts::collectionTree(),
        {{"PROTOCOL", escapeScriptString(cgi.settings().protocol)},
         {"SELFURL", escapeScriptString(cgi.state().selfUrl)},
         {"LABEL", escapeScriptString(encodeUrlComponent(removeBlanks(docRequest(cgi).collectionLabel, 256)))},
         {"TITLE", escapeScriptString(docRequest(cgi).collectionTitle)}});
  }
  cgi.outWriter().append(script);
}

}  // namespace kivo
