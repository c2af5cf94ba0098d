// kivomklib MANIFEST OUTPUT_DIR: builds one library archive from its
// readable sources. The manifest (one directive a line, '#' comments; a
// member comment follows " | ") names:
//   archive NAME              the archive's file name
//   comment TEXT              the archive comment (title and [library number])
//   title TEXT                the library title for the generated pages
//   folder N TITLE            later documents belong to folder N (page h_N.html)
//   doc NAME SOURCE           a document rendered from a .doc source; its
//                             member comment begins with TITLE: and its title
//   file NAME PATH [stored]   a file taken as it is
//   gif NAME SOURCE           an image drawn from a picture source (picture.h)
//   pdf NAME SOURCE           a one-page PDF from a text source; titled (in
//                             its member comment) as its HTML counterpart
//                             "NAME._.pdf" -> "NAME.html", else by its first line
//   puindex NAME SOURCE       a PU index: each line of the source ('#' lines
//                             left out) one NUL-terminated record, blank runs
//                             compressed
//   folderindex               also write folderindex.txt
//   frameset NAME TEMPLATE [START [TITLE]]
//                             the library's own frame set page (kivo.html)
//                             with its tree, from TEMPLATE: @TITLE@ the
//                             library title (@TITLESCRIPT@ in a script
//                             string), @START@ the document frame's
//                             first page (kivodoc.html unless named, which
//                             is generated like index.html), @TREE@
//                             the script lines that build the tree of the
//                             folders, START with its TITLE first in folder 1
//   sdi NAME SOURCE           an SDI document list ("*_sd1.sgml") of the
//                             documents, its meta-data from SOURCE (below)
// index.html and kivomain.html, the page a library opens with when it has no
// frameset page of its own, and with a frameset page kivodoc.html (each
// unless a file member brings its own), and
// the h_N.html folder pages (with their titles as member comments) are
// generated from the folders. Documents are
// named as their document numbers are stored ("1_1543-KVO11001Uen.A.html"),
// so that the document server shows them as document pages.
//
// An SDI source holds "key: value" lines: docno, rev, date (YYYY-MM-DD),
// lang, title, user-info, drafted-by, checked-by, approved-by (person
// lines), lid, intro (a paragraph before the tables) and folders (the folder
// numbers listed, all when missing). Each folder becomes a chapter with one
// table row per document: its title and its number with the revision. A
// list without user-info has no USER-INFO element.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/doc/docnum.h"
#include "base/util/latin1.h"
#include "sgml/sdi.h"
#include "tools/picture.h"
#include "tools/puwriter.h"
#include "tools/zipwriter.h"

namespace {

using kivo::tools::ZipEntry;
using kivo::tools::ZipWriter;

struct Document {
  std::string name, title;
  int folder = 0;
  unsigned long category = 0;  // the bits of its CAT: comment, for the tree's filter
};

struct Folder {
  int number;
  std::string title;
  std::vector<Document> docs;
};

// Sources are UTF-8; the system's texts are Latin-1.
std::string toLatin1(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Inline markup of a paragraph: [[member|text]] links to another member.
std::string inlineText(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = text.find("[[", pos);
    size_t bar = open == std::string::npos ? open : text.find('|', open);
    size_t close = bar == std::string::npos ? bar : text.find("]]", bar);
    if (close == std::string::npos) break;
    out += escapeHtml(text.substr(pos, open - pos));
    out += "<a href=\"voz:/kivo?FN=" + escapeHtml(text.substr(open + 2, bar - open - 2)) + "\">" +
           escapeHtml(text.substr(bar + 1, close - bar - 1)) + "</a>";
    pos = close + 2;
  }
  return out + escapeHtml(text.substr(pos));
}

// The member comment's title, as generators write it: the search result
// rows and the title links read it ("TITLE:" and the quoted title).
std::string titleToken(const std::string& title) {
  std::string out = "TITLE: \"";
  for (char c : title) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Upper-cased with the system's Latin-1 tables, as the links to it are.
std::string keywordAnchor(std::string keyword) {
  for (char& c : keyword) c = c == ' ' ? '_' : kivo::latin1Upper(c);
  return "<a name=\"KW:" + keyword + "\"></a>";
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
    if (a != std::string::npos) items.push_back(item.substr(a, b - a + 1));
  }
  return items;
}

// A .doc source: "title:", "docno:", "keywords:" header lines; then "= " and
// "== " headings (numbered here), "- " list items, "image: NAME caption",
// "section: CLASS" (what follows up to the next heading is one block of
// that class, as the parts of command descriptions are), and paragraphs
// separated by blank lines.
bool renderDocument(const std::string& source, std::string& html, std::string& title, std::string& error) {
  std::string text;
  if (!readText(source, text)) {
    error = "cannot read " + source;
    return false;
  }
  std::istringstream in(toLatin1(text));
  std::string line, docno, lang = "en";
  std::vector<std::string> keywords;
  std::string body, paragraph;
  bool inList = false;
  int chapter = 0, section = 0;
  auto endParagraph = [&] {
    if (!paragraph.empty()) body += "<p>" + inlineText(paragraph) + "</p>\n";
    paragraph.clear();
  };
  auto endList = [&] {
    if (inList) body += "</ul>\n";
    inList = false;
  };
  bool inSection = false;
  auto endSection = [&] {
    endParagraph();
    endList();
    if (inSection) body += "</div>\n";
    inSection = false;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("title:", 0) == 0) { title = line.substr(line.find_first_not_of(' ', 6)); continue; }
    if (line.rfind("docno:", 0) == 0) { docno = line.substr(line.find_first_not_of(' ', 6)); continue; }
    if (line.rfind("lang:", 0) == 0) { lang = line.substr(line.find_first_not_of(' ', 5)); continue; }
    if (line.rfind("keywords:", 0) == 0) { keywords = splitList(line.substr(9)); continue; }
    if (line.empty()) {
      endParagraph();
      endList();
      continue;
    }
    if (line.rfind("section:", 0) == 0) {
      endSection();
      body += "<div class=\"" + escapeHtml(line.substr(line.find_first_not_of(' ', 8))) + "\">\n";
      inSection = true;
      continue;
    }
    if (line[0] == '=') {
      endSection();
      int level = line.rfind("== ", 0) == 0 ? 2 : 1;
      std::string number;
      if (level == 1) {
        number = std::to_string(++chapter);
        section = 0;
      } else {
        number = std::to_string(chapter) + "." + std::to_string(++section);
      }
      std::string heading = line.substr(level + 1);
      std::string h = std::to_string(level);
      body += "<h" + h + "><span class=\"CHAPNUMBER\">" + number + " &#160; </span><span class=\"CHAPTITLE\">" +
              "<a name=\"CHAPTER" + number + "\" href=\"#TOP\" class=\"CHAPLINK\">" + escapeHtml(heading) +
              "</a></span></h" + h + ">\n";
      continue;
    }
    if (line.rfind("- ", 0) == 0) {
      endParagraph();
      if (!inList) body += "<ul>\n";
      inList = true;
      body += "<li>" + inlineText(line.substr(2)) + "</li>\n";
      continue;
    }
    if (line.rfind("image:", 0) == 0) {
      endParagraph();
      endList();
      std::istringstream s(line.substr(6));
      std::string image, caption;
      s >> image;
      std::getline(s, caption);
      body += "<div class=\"figure\"><img src=\"voz:/kivo?ac=image&amp;FN=" + escapeHtml(image) + "\" alt=\"" +
              escapeHtml(caption.empty() ? image : caption.substr(1)) + "\"><br>" +
              escapeHtml(caption.empty() ? "" : caption.substr(1)) + "</div>\n";
      continue;
    }
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += line;
  }
  endSection();
  if (title.empty()) {
    error = source + " has no title";
    return false;
  }
  std::string anchors;
  for (const std::string& k : keywords) anchors += keywordAnchor(k);
  html = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html lang=\"" + lang +
         "\">\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n<title>" +
         escapeHtml(title) + "</title>\n<meta name=\"DOCNO\" content=\"" + escapeHtml(docno) +
         "\">\n</head>\n<body>\n<a name=\"TOP\"></a>\n<!--@BODY-->\n<h1 class=\"DOCTITLE\"><span class=\"DOCTITLE\">" +
         escapeHtml(title) + "</span></h1>\n" + (anchors.empty() ? "" : anchors + "\n") + body +
         "<!--@/BODY-->\n</body>\n</html>\n";
  return true;
}

std::string pdfString(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A one-page PDF: the first line of the source as a heading, the rest as
// text lines.
std::string makePdf(const std::string& source) {
  std::istringstream in(source);
  std::string line, content = "BT\n/F1 16 Tf\n56 780 Td\n";
  bool first = true;
  while (std::getline(in, line)) {
    content += pdfString(line) + " Tj\n";
    if (first) content += "/F1 11 Tf\n0 -28 Td\n";
    else content += "0 -15 Td\n";
    first = false;
  }
  content += "ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PU index: each line of the source ('#' lines left out) one record.
std::string makePuIndex(const std::string& source) {
  std::istringstream in(source);
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') out += kivo::tools::puRecord(line);
  }
  return out;
}

std::string folderPage(const std::string& libraryTitle, const Folder& f) {
  std::string page = "<html>\n<head>\n<title>" + escapeHtml(f.title) + "</title>\n</head>\n<body>\n<h2>" +
                     escapeHtml(libraryTitle) + " - " + escapeHtml(f.title) + "</h2>\n<TABLE border=0>\n";
  for (const Document& d : f.docs)
    page += "<TR><TD valign=top nowrap><a href=\"voz:/kivo?FN=" + d.name + "\">" + escapeHtml(d.title) +
            "</a></TD></TR>\n";
  return page + "</TABLE>\n</body>\n</html>\n";
}

std::string indexPage(const std::string& libraryTitle, const std::vector<Folder>& folders) {
  std::string page = "<html>\n<head>\n<title>" + escapeHtml(libraryTitle) + "</title>\n</head>\n<body>\n<h1>" +
                     escapeHtml(libraryTitle) + "</h1>\n<ul>\n";
  for (const Folder& f : folders) {
    page += "<li><a href=\"voz:/kivo?FN=h_" + std::to_string(f.number) + ".html\">" + escapeHtml(f.title) + "</a>\n<ul>\n";
    for (const Document& d : f.docs)
      page += "<li><a href=\"voz:/kivo?FN=" + d.name + "\">" + escapeHtml(d.title) + "</a></li>\n";
    page += "</ul></li>\n";
  }
  return page + "</ul>\n</body>\n</html>\n";
}

// A text as a script string in single quotes that the page writes as HTML.
std::string jsText(const std::string& text) {
  std::string out;
  for (char c : escapeHtml(text)) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '<') {
      out += "\\x3C";
      continue;
    }
    out += c;
  }
  return out;
}

std::string replaced(std::string text, const std::string& tag, const std::string& value) {
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.size()))
    text.replace(at, tag.size(), value);
  return text;
}

// The category bits a member comment gives as CAT:"<hex>", 0 without one.
unsigned long categoryBits(const std::string& comment) {
  const size_t at = comment.find("CAT:\"");
  if (at == std::string::npos) return 0;
  return std::strtoul(comment.c_str() + at + 5, nullptr, 16);
}

struct FramesetSpec {
  size_t member;
  std::string templatePath, start, startTitle;
  int line;
};

std::string framesetPage(const std::string& templateText, const std::string& libraryTitle,
                         const std::vector<Folder>& folders, const FramesetSpec& spec) {
  std::string tree;
  for (const Folder& f : folders) {
    const std::string node = "f" + std::to_string(f.number);
    tree += "  var " + node + " = folderNode(" + std::to_string(f.number) + ", '" + jsText(f.title) + "');\n";
    if (f.number == 1 && !spec.startTitle.empty())
      tree += "  " + node + ".children.push(docNode('" + jsText(spec.startTitle) + "', '" + jsText(spec.start) + "'));\n";
    for (const Document& d : f.docs)
      tree += "  " + node + ".children.push(docNode('" + jsText(d.title) + "', '" + jsText(d.name) + "'" +
              (d.category ? ", " + std::to_string(d.category) : "") + "));\n";
    tree += "  fT.children.push(" + node + ");\n";
  }
  if (!tree.empty()) tree.pop_back();
  std::string page = replaced(templateText, "@TITLESCRIPT@", jsText(libraryTitle));
  page = replaced(page, "@TITLE@", escapeHtml(libraryTitle));
  page = replaced(page, "@START@", spec.start.empty() ? "kivodoc.html" : spec.start);
  return replaced(page, "@TREE@", tree);
}

// The SDI document list of the folders' documents, written by the SGML
// engine through a file beside the archive.
bool makeSdi(const std::string& source, const std::vector<Folder>& folders, const std::string& scratch,
             std::string& data, std::string& error) {
  std::string text;
  if (!readText(source, text)) {
    error = "cannot read " + source;
    return false;
  }
  static const std::set<std::string> kKeys = {"docno", "rev", "date", "lang", "title", "user-info", "drafted-by",
                                              "checked-by", "approved-by", "lid", "intro", "folders"};
  std::map<std::string, std::string> meta;
  std::istringstream in(toLatin1(text));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon);
    if (colon == std::string::npos || !kKeys.count(key)) {
      error = source + ": unknown line " + line;
      return false;
    }
    const size_t value = line.find_first_not_of(' ', colon + 1);
    meta[key] = value == std::string::npos ? "" : line.substr(value);
  }
  auto get = [&](const char* key) -> const char* {
    auto it = meta.find(key);
    return it == meta.end() ? nullptr : it->second.c_str();
  };
  using namespace kivo::sgml;
  auto sdi = newSdi(0);
  sdi->setMetaData(Sdi::kNoLanguage, get("docno"), get("rev"), get("title"), get("drafted-by"), get("checked-by"),
                   get("approved-by"), get("date"));
  if (get("lang")) sdi->setLanguage(get("lang"));
  if (get("user-info")) sdi->userInfo = get("user-info");
  if (get("lid")) sdi->lid = get("lid");
  if (get("intro")) sdi->addEntry(nullptr, ENTRY_PARAGRAPH, get("intro"), nullptr, nullptr, nullptr);
  std::set<int> listed;
  std::istringstream numbers(get("folders") ? get("folders") : "");
  for (int n; numbers >> n;) listed.insert(n);
  for (const Folder& f : folders) {
    if (!listed.empty() && !listed.count(f.number)) continue;
    SdiEntry* chapter = sdi->addEntry(nullptr, ENTRY_CHAPTER, f.title.c_str(), nullptr, nullptr, nullptr);
    sdi->addEntry(chapter, ENTRY_HEAD_ROW, "Title", "Document number", nullptr, nullptr);
    for (const Document& d : f.docs) {
      std::string number, revision;
      if (!kivo::formatDocNumber(d.name, &number, &revision, nullptr) || revision.empty()) {
        error = d.name + " is not named by a document number and revision";
        return false;
      }
      sdi->addEntry(chapter, ENTRY_BODY_ROW, d.title.c_str(), (number + " " + revision).c_str(), nullptr, nullptr);
    }
    sdi->addEntry(chapter, ENTRY_TABLE_END, nullptr, nullptr, nullptr, nullptr);
  }
  if (!sdi->writeDocument() || !sdi->writeOutput(scratch)) {
    error = sdi->errorText();
    return false;
  }
  const bool read = readText(scratch, data);
  unlink(scratch.c_str());
  if (!read) {
    error = "cannot read back " + scratch;
    return false;
  }
  // Lists made before user information existed carry no such element.
  const std::string emptyUserInfo = "<user-info id=\"v2.2\"></user-info>\n";
  if (!get("user-info") && data.find(emptyUserInfo) != std::string::npos)
    data.erase(data.find(emptyUserInfo), emptyUserInfo.size());
  return true;
}

int fail(const std::string& manifest, int line, const std::string& text) {
  std::fprintf(stderr, "%s:%d: %s\n", manifest.c_str(), line, text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kivomklib MANIFEST OUTPUT_DIR\n");
    return 2;
  }
  std::string manifest = argv[1];
  std::string base = manifest.substr(0, manifest.rfind('/') + 1);
  std::ifstream in(manifest);
  if (!in) return fail(manifest, 0, "cannot read the manifest");

  ZipWriter zip;
  std::string archive, libraryTitle;
  std::vector<Folder> folders;
  std::vector<ZipEntry> members;
  bool withFolderIndex = false;
  struct PendingSdi {
    size_t member;
    std::string source;
    int line;
  };
  std::vector<PendingSdi> sdis;  // made once all documents are known
  struct PendingPdf {
    size_t member;
    std::string firstLine;
  };
  std::vector<PendingPdf> pdfs;  // titled once all documents are known
  std::vector<FramesetSpec> framesets;  // made once all folders are known
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = toLatin1(line);
    std::string memberComment;
    size_t bar = line.find(" | ");
    if (bar != std::string::npos) {
      memberComment = line.substr(bar + 3);
      line.erase(bar);
    }
    std::istringstream words(line);
    std::string directive;
    if (!(words >> directive) || directive[0] == '#') continue;
    std::string rest;
    std::getline(words >> std::ws, rest);
    std::istringstream args(rest);
    ZipEntry e;
    e.comment = memberComment;
    if (directive == "archive") {
      archive = rest;
      continue;
    } else if (directive == "comment") {
      zip.archiveComment = rest;
      continue;
    } else if (directive == "title") {
      libraryTitle = rest;
      continue;
    } else if (directive == "folderindex") {
      withFolderIndex = true;
      continue;
    } else if (directive == "folder") {
      Folder f;
      args >> f.number;
      std::getline(args >> std::ws, f.title);
      if (f.number <= 0) return fail(manifest, number, "folder numbers start at 1");
      folders.push_back(f);
      continue;
    } else if (directive == "doc") {
      std::string source, title, error;
      args >> e.name >> source;
      if (!renderDocument(base + source, e.data, title, error)) return fail(manifest, number, error);
      if (folders.empty()) return fail(manifest, number, "a document before the first folder");
      folders.back().docs.push_back({e.name, title, folders.back().number, categoryBits(memberComment)});
      e.comment = titleToken(title) + (memberComment.empty() ? "" : " " + memberComment);
    } else if (directive == "file") {
      std::string path, mode;
      args >> e.name >> path >> mode;
      if (!readText(base + path, e.data)) return fail(manifest, number, "cannot read " + path);
      if (mode == "stored") e.method = 0;
    } else if (directive == "frameset") {
      FramesetSpec spec{members.size(), "", "", "", number};
      args >> e.name >> spec.templatePath >> spec.start;
      std::getline(args >> std::ws, spec.startTitle);
      if (spec.templatePath.empty()) return fail(manifest, number, "frameset NAME TEMPLATE [START [TITLE]]");
      spec.templatePath = base + spec.templatePath;
      framesets.push_back(spec);
    } else if (directive == "sdi") {
      std::string source;
      args >> e.name >> source;
      if (source.empty()) return fail(manifest, number, "sdi NAME SOURCE");
      sdis.push_back({members.size(), base + source, number});
    } else if (directive == "puindex") {
      std::string source, text;
      args >> e.name >> source;
      if (!readText(base + source, text)) return fail(manifest, number, "cannot read " + source);
      e.data = makePuIndex(toLatin1(text));
    } else if (directive == "gif") {
      std::string source, text, why;
      args >> e.name >> source;
      if (!readText(base + source, text)) return fail(manifest, number, "cannot read " + source);
      std::optional<kivo::tools::Picture> picture = kivo::tools::drawPicture(text, why);
      if (!picture) return fail(manifest, number, source + ", " + why);
      e.data = kivo::tools::encodeGif(*picture);
      if (e.data.empty()) return fail(manifest, number, source + " has more than 256 colours");
      e.method = 0;
    } else if (directive == "pdf") {
      std::string source, text;
      args >> e.name >> source;
      if (!readText(base + source, text)) return fail(manifest, number, "cannot read " + source);
      e.data = makePdf(toLatin1(text));
      pdfs.push_back({members.size(), toLatin1(text.substr(0, text.find('\n')))});
    } else {
      return fail(manifest, number, "unknown directive " + directive);
    }
    members.push_back(e);
  }
  if (archive.empty()) return fail(manifest, 0, "no archive name");
  // A PDF "doc._.pdf" is the document "doc.html" as PDF and has its title;
  // a PDF of its own is titled by its first line.
  for (const PendingPdf& p : pdfs) {
    ZipEntry& e = members[p.member];
    std::string title = p.firstLine, page = e.name;
    if (size_t at = page.find("._.pdf"); at != std::string::npos) page.replace(at, 6, ".html");
    for (const Folder& f : folders)
      for (const Document& d : f.docs)
        if (d.name == page) title = d.title;
    e.comment = titleToken(title) + (e.comment.empty() ? "" : " " + e.comment);
  }
  for (const FramesetSpec& spec : framesets) {
    std::string text;
    if (!readText(spec.templatePath, text)) return fail(manifest, spec.line, "cannot read " + spec.templatePath);
    members[spec.member].data = framesetPage(text, libraryTitle, folders, spec);
  }
  for (const PendingSdi& p : sdis) {
    std::string error;
    ZipEntry& e = members[p.member];
    if (!makeSdi(p.source, folders, std::string(argv[2]) + "/." + archive + "." + e.name, e.data, error))
      return fail(manifest, p.line, error);
  }

  // Start pages and folder pages first, then the documents, as generators
  // do. A library may bring its own start pages; one with a frame set page
  // of its own starts its document frame with kivodoc.html.
  std::vector<std::string> startPages = {"index.html", "kivomain.html"};
  if (!framesets.empty()) startPages.push_back("kivodoc.html");
  for (const std::string& start : startPages) {
    bool own = false;
    for (const ZipEntry& e : members) own = own || e.name == start;
    if (!own) zip.add(start, indexPage(libraryTitle, folders));
  }
  for (const Folder& f : folders)
    zip.add("h_" + std::to_string(f.number) + ".html", folderPage(libraryTitle, f), 8, titleToken(f.title));
  for (ZipEntry& e : members) zip.add(e);
  if (withFolderIndex) {
    // One line per member of a folder, in central directory order.
    std::string index;
    std::map<std::string, int> folderOf;
    for (const Folder& f : folders) {
      index += "FolderID:" + std::to_string(f.number) + "|File:h_" + std::to_string(f.number) + ".html|\n";
      for (const Document& d : f.docs) folderOf[d.name] = f.number;
    }
    for (const ZipEntry& e : members) {
      // A PDF counterpart "doc._.pdf" lives in the folder of "doc.html".
      std::string page = e.name;
      size_t pdf = page.find("._.pdf");
      if (pdf != std::string::npos) page.replace(pdf, 6, ".html");
      if (folderOf.count(page)) index += "FolderID:" + std::to_string(folderOf[page]) + "|File:" + e.name + "|\n";
    }
    zip.add("folderindex.txt", index);
  }
  std::string out = std::string(argv[2]) + "/" + archive;
  if (!zip.write(out)) return fail(manifest, 0, "cannot write " + out);
  return 0;
}
