/*
 * Works out what kind of document a block of bytes holds and translates type numbers, type names
 * and extensions into one another through constant tables. detectDocType drives the detection: it
 * hands the head of the data to sniffContent as it stands, then translated from EBCDIC, then
 * reduced from UTF-16, and settles for text or binary when none of these readings is recognised.
 * sniffContent compares magic numbers first and then branches on the first character; markup goes
 * on to sniffMarkup, which lets the document type declaration or the first element decide. A miss
 * can leave half-set outputs behind, so type and subtype have to be reset before another reading
 * is tried. Apart from one lookup array that contentTypeFor builds on its first call, no state is
 * kept between calls.
 */
#include "base/doc/filetype.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"

namespace kivo {
namespace {

using namespace filetype;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}
// Returns text.size() when nothing but blanks is left, so a caller may pass the result to substr
// but has to compare it with the size before indexing.
size_t skipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  return pos;
}
// Raw bytes of a magic number.
bool hasBytesAt(std::string_view data, size_t pos, std::string_view magic) {
  // The size test comes first because substr throws for a position behind the end; data too short
  // for the magic number simply gives false.
  return data.size() >= pos + magic.size() && data.substr(pos, magic.size()) == magic;
}
// Takes the length explicitly because a literal with a zero byte inside would be cut at that byte
// when converted to a string_view by itself.
std::string_view bytes(const char* s, size_t n) { return std::string_view(s, n); }

// One row of the two name tables below. In kTypeNames the subtype is a filler that docTypeName
// does not read.
struct TypeName {
  FileType type;
  FileSubtype subtype;
  const char* name;
};

// Names of exact type and subtype pairs.
const TypeName kSubtypeNames[] = {
    {kGV, 0, "GV"}, {kGV, 40, "GV-GUSKC"}, {kGV, 41, "GV-GUSKM"}, {kGV, 42, "GV-ASA"},
    {kGV, 43, "GV-GUSKRPD"}, {kGV, 44, "GV-GVINDEX"},
    {kHTML, 0, "HTML"}, {kHTML, 50, "HTML-Vexa"},
    {kSGML, 1, "SGML-COD"}, {kSGML, 2, "SGML-POD"}, {kSGML, 3, "SGML-OPI"},
    {kSGML, 4, "SGML-EDML"}, {kSGML, 5, "SGML-SEIF"}, {kSGML, 6, "SGML-INCH"},
    {kSGML, 7, "SGML-ADI"}, {kSGML, 8, "SGML-AI"}, {kSGML, 9, "SGML-TAD"},
    {kSGML, 10, "SGML-DMD"}, {kSGML, 11, "SGML-EBCEDML"}, {kSGML, 13, "SGML-DOCLIST"},
    {kSGML, 14, "SGML-HTML"}, {kSGML, 15, "SGML-UG"}, {kSGML, 16, "SGML-MIND"},
    {kSGML, 17, "SGML-JP"}, {kSGML, 18, "SGML-DESC"}, {kSGML, 19, "SGML-BOOK"},
    {kSGML, 93, "SGML-XSEIF"}, {kSGML, 94, "SGML-GEM"}, {kSGML, 95, "SGML-MANPAGE"},
    {kEDML, 32, "EDML-SDLFLOW"},
    {kPS, 64, "PS-BEPSF"}, {kPS, 65, "PS-EPSF"},
    {kFrame, 54, "FrameMaker"}, {kFrame, 55, "Frame-MIF"},
    {kPDF, 0, "PDF"}, {kPDF, 70, "PDF-1.1"},
    {kZIP, 75, "ZIP-3PPCONTAINER"}, {kZIP, 76, "ZIP-HTMLCONTAINER"},
    {kMS, 0, "MS-Unknown"}, {kMS, 80, "MS-WORD"}, {kMS, 81, "MS-PPT"}, {kMS, 82, "MS-RTF"},
    {kSSP, 86, "SSP-FeatStruct"},
    {kXML, 93, "XML-XSEIF"}, {kXML, 94, "XML-GEM"},
    {kIDraw, 90, "IDraw-V3"}, {kIDraw, 91, "IDraw-Compr"}, {kIDraw, 92, "IDraw-Uncompr"},
};

// Name of a type whatever its subtype (or for a subtype not listed above).
const TypeName kTypeNames[] = {
    {kText, 0, "Text"}, {kBinary, 0, "Binary"}, {kDocPack, 0, "DocPack"},
    {kGV, 0, "GV-Unknown"}, {kHTML, 0, "HTML-Unknown"}, {kSGML, 0, "SGML-Unknown"},
    {kEDML, 0, "EDML"}, {kPS, 0, "PS"}, {kSDIF, 0, "SDIF"}, {kListing, 0, "Listing"},
    {kMILR, 0, "MILR28002"}, {kZIP, 0, "ZIP"}, {kST1013, 0, "ST1013228A"},
    {kGZIP, 0, "GZIP"}, {kXML, 0, "XML"}, {kTIFF, 0, "TIFF"}, {kSunRaster, 0, "SunRaster"},
    {kGIF, 0, "GIF"}, {kXBitmap, 0, "XBitmap"}, {kXPM, 0, "XPM"},
    {kIslandPaint, 0, "IslandPaint"}, {kCGM, 0, "CGM"}, {kJPEG, 0, "JPEG"},
};

// Pairs a name with its subtype number. The number must not be 0, since lookupNoCase returns 0 for
// a name it does not find.
struct NameNumber {
  const char* name;
  int number;
};

// Known document element names and their subtypes.
const NameNumber kElementSubtypes[] = {
    {"ADI", 7},   {"AI", 8},    {"BOOK", 19}, {"COD", 1},  {"DESC", 18},    {"DMD", 10},
    {"DOCLIST", 13}, {"EBCEDML", 11}, {"EDML", 4}, {"HTML", kSgmlHTML}, {"INCH", 6},
    {"JP", 17},   {"MIND", 16}, {"OPI", 3},   {"POD", 2},  {"SEIF", 5},     {"SET", 94},
    {"TAD", 9},   {"UG", 15},
};

// Markers of public identifiers, tried in this order; case matters except
// for the one marked.
struct PublicMarker {
  // Searched as a substring of the public identifier. The leading "DTD " belongs to the marker and
  // keeps similar names apart: "DTD SEIF" does not occur in "DTD XSEIF".
  const char* marker;
  FileSubtype subtype;
  bool noCase;
};
const PublicMarker kPublicMarkers[] = {
    {"DTD EDML", 4, false},  {"DTD ADI", 7, false},    {"DTD AI", 8, false},
    {"DTD BOOK", 19, false}, {"DTD COD", 1, false},    {"DTD desc", 18, true},
    {"DTD DMD", 10, false},  {"DTD EBCEDML", 11, false}, {"DTD INCH", 6, false},
    {"DTD jpEXU", 17, false}, {"DTD MIND", 16, false}, {"DTD OPI", 3, false},
    {"DTD POD", 2, false},   {"DTD SEIF", 5, false},   {"DTD XSEIF", 93, false},
    {"DTD GEM", 94, false},  {"DTD TAD", 9, false},    {"DTD UG", 15, false},
    {"DTD MANPAGE Uja", 95, false},
};

// Subtype names behind the dash of "SGML-...".
const NameNumber kSgmlSubtypeNames[] = {
    {"COD", 1},   {"POD", 2},  {"OPI", 3},   {"EDML", 4},     {"SEIF", 5},  {"XSEIF", 93},
    {"GEM", 94},  {"INCH", 6}, {"ADI", 7},   {"AI", 8},       {"TAD", 9},   {"DMD", 10},
    {"EBCEDML", 11}, {"HTML", 14}, {"UG", 15}, {"MIND", 16},  {"JP", 17},   {"DESC", 18},
    {"BOOK", 19}, {"MANPAGE", 95},
};

// Compares whole names from the top, so the first of two equal names would win.
int lookupNoCase(std::string_view name, const NameNumber* table, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (equalNoCase(name, table[i].name)) return table[i].number;
  return 0;
}
// Deduces the row count from the array, so a table can grow without a count to keep in step.
template <size_t N>
int lookupNoCase(std::string_view name, const NameNumber (&table)[N]) {
  return lookupNoCase(name, table, N);
}

// Document element name of a declaration or element start and, when it
// is a known one, its subtype.
bool elementSubtype(std::string_view text, std::string* name, size_t* nameEnd,
                    FileSubtype& subtype, FileType& type) {
  // The subtype is cleared even when the call fails, whereas the type is changed on success alone.
  subtype = 0;
  size_t end = 0;
  while (end < text.size() && !isBlank(text[end]) && text[end] != '>' && text[end] != '\0') ++end;
  // The comparison and the `name` output use at most 15 characters, but nameEnd gets the uncut
  // length so that the caller goes on behind the whole name. The longest name in the table has 7
  // characters, so cutting cannot turn a longer name into a known one.
  std::string_view element = text.substr(0, std::min<size_t>(end, 15));
  if (name) name->assign(element);
  if (nameEnd) *nameEnd = end;
  if (element.empty() || !isAsciiLetter(element[0])) return false;
  int found = lookupNoCase(element, kElementSubtypes);
  if (!found) return false;
  // HTML has a number of its own inside XML: after an "<?xml" start the element "HTML" gives 96
  // and the type stays kXML, otherwise it gives 14 and the type becomes kSGML. The other names
  // keep their number in both cases, "SEIF" being 5 in either.
  subtype = found == kSgmlHTML && type == kXML ? kXmlHTML : found;
  if (type != kXML) type = kSGML;
  return true;
}

// ":TEXT." documents are EDML; ":SDL" marks the SDL flow variant.
void setEdml(std::string_view text, FileType& type, FileSubtype& subtype) {
  // Any ":SDL" in the text, in upper or lower case, turns the subtype into 32; it need not stand
  // near the start.
  type = kEDML;
  subtype = containsNoCase(text, ":SDL") ? 32 : 0;
}

// Last resort for text that no earlier test claimed, which is why it looks for its words anywhere
// instead of at the start. ":TEXT." is found in any case, "DocPack" in this spelling only.
bool sniffFallbacks(std::string_view text, FileType& type, FileSubtype& subtype) {
  if (containsNoCase(text, ":TEXT.")) {
    setEdml(text, type, subtype);
    return true;
  }
  if (contains(text, "DocPack")) {
    type = kDocPack;
    return true;
  }
  return false;
}

// Returns true even for an unknown document type, because the declaration alone settles that this
// is SGML or XML; the subtype is then 0. The type has to be set here since doctypeSubtype leaves
// it alone when it matches a public identifier or nothing.
bool readDoctype(std::string_view text, size_t pos, FileType& type, FileSubtype& subtype) {
  if (type != kXML) type = kSGML;
  doctypeSubtype(text.substr(skipSpace(text, pos)), nullptr, subtype, type);
  return true;
}

// Markup: `pos` is just behind the first '<'. False when the markup does not
// decide the type.
bool sniffMarkup(std::string_view text, size_t pos, FileType& type, FileSubtype& subtype) {
  // Steps over leading processing instructions. An "<?xml" among them is remembered in `type`,
  // where readDoctype and elementSubtype look for it later. Anything but another '<' behind the
  // closing '>' ends the attempt.
  while (pos < text.size() && text[pos] == '?') {
    if (text.substr(pos).starts_with("?xml")) type = kXML;
    size_t close = text.find('>', pos);
    if (close == std::string_view::npos) return false;
    pos = skipSpace(text, close + 1);
    if (pos >= text.size() || text[pos] != '<') return false;
    ++pos;
  }
  // Runs once more for each comment in front of the deciding markup. `pos` moves behind a later
  // '<' every time, so the loop ends with the text at the latest.
  for (;;) {
    pos = skipSpace(text, pos);
    std::string_view rest = text.substr(pos);
    if (startsWithNoCase(rest, "!DOCTYPE") && rest.size() > 8 && isBlank(rest[8]))
      return readDoctype(text, pos + 8, type, subtype);
    // FrameMaker files open with a tag of their own, so they have to be caught before the text is
    // read as an element name. The blank in the literal keeps longer names out.
    if (rest.starts_with("MIFFile ")) {
      type = kFrame;
      subtype = 55;
      return true;
    }
    if (rest.starts_with("MakerFile ")) {
      type = kFrame;
      subtype = 54;
      return true;
    }
    if (!rest.starts_with("!--")) break;
    size_t end = text.find("--", pos + 3);
    if (end == std::string_view::npos) return false;
    // Behind a comment the declaration is looked for in all of the remaining text, not just at the
    // next tag. Only when there is none does the loop go on with the next '<'.
    size_t doctype = findNoCase(text, "!DOCTYPE", end + 2);
    if (doctype != std::string_view::npos) return readDoctype(text, doctype + 8, type, subtype);
    size_t next = text.find('<', end + 2);
    if (next == std::string_view::npos) return false;
    pos = next + 1;
  }
  std::string_view rest = text.substr(pos);
  // "HTML" may be followed by attributes, while the other starts must be bare tags. Testing them
  // before elementSubtype makes a page starting with "<html>" type kHTML, whereas "<!DOCTYPE HTML
  // ..." has already left through readDoctype as kSGML with subtype 14.
  for (const char* start : {"HTML", "HR>", "TITLE>", "H1>", "PRE>"}) {
    if (!startsWithNoCase(rest, start)) continue;
    type = kHTML;
    subtype = containsNoCase(text, "<META NAME=DOCNO") || containsNoCase(text, "<META NAME=\"DOCNO")
                  ? kHtmlVexa
                  : 0;
    return true;
  }
  // Without a declaration the first element can still decide: "<SEIF>" gives kSGML with subtype 5,
  // and false goes back for an element that is not in the table.
  return elementSubtype(rest, nullptr, nullptr, subtype, type);
}

// Office compound files: the stream names stand in UTF-16, one character
// at every second byte.
FileSubtype officeSubtype(std::string_view data, FileSubtype subtype) {
  static const char* const kNames[] = {"WordDoc", "PP4", "PowerPo"};
  // Starts behind the four magic bytes and tries the three names at every byte position, since the
  // offset of a stream name is not known. The name found at the lowest position wins.
  for (size_t pos = 4; pos < data.size(); ++pos) {
    for (int n = 0; n < 3; ++n) {
      size_t len = std::strlen(kNames[n]);
      // The last character of a name lies 2 * (len - 1) bytes behind its first, so the 7
      // characters of "WordDoc" reach up to pos + 12. A name that would run past the end is
      // skipped.
      if (pos + 2 * (len - 1) >= data.size()) continue;
      bool match = true;
      // Compares every second byte; the bytes in between are not looked at.
      for (size_t k = 0; k < len && match; ++k) match = data[pos + 2 * k] == kNames[n][k];
      if (match) return n == 0 ? 80 : 81;
    }
  }
  // No name found: the caller's subtype goes back unchanged. detectDocType passes just the head of
  // the file, so a stream name further back is not seen.
  return subtype;
}

// Must be indexed with an unsigned byte, as a plain char may be negative. Many inputs share one
// output, so the translation cannot be undone; its result serves recognition and is not handed to
// callers.
const unsigned char kEbcdicToAscii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x09, 0x06, 0x7F, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x08, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x0A, 0x17, 0x1B, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x05, 0x06, 0x07,
    0x30, 0x31, 0x16, 0x33, 0x34, 0x35, 0x36, 0x04, 0x38, 0x39, 0x3A, 0x3B, 0x14, 0x15, 0x3E, 0x1A,
    0x20, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,
    0x26, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0x3F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x3F, 0x3F, 0x3F, 0x5B, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x5D, 0xBE, 0xBF,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x5C, 0x3F, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
};

// One row of the table that contentTypeFor walks from the top. A row takes effect only for
// extensions that no row above it matches, so the place of a new pattern matters as much as its
// text.
struct ContentTypeRow {
  const char* pattern;
  const char* contentType;
};

// Content types by extension pattern, tried in order; "*" catches the rest.
const ContentTypeRow kContentTypes[] = {
    {"htm*", "text/html"},
    {"gif", "image/gif"},
    {"pdf", "application/pdf"},
    {"jp*", "image/jpeg"},
    {"js", "application/javascript"},
    {"png", "image/png"},
    {"xl[acmstw]", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xltm", "application/vnd.ms-excel.template.macroEnabled.12"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"swf", "application/x-shockwave-flash"},
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"conf", "text/plain"},
    {"def", "text/plain"},
    {"list", "text/plain"},
    {"login", "text/plain"},
    {"ansi", "text/plain"},
    {"mpeg", "video/mpeg"},
    {"mp[eg]", "video/mpeg"},
    {"m[12]v", "video/mpeg"},
    {"qt", "video/quicktime"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"x[ms]l", "application/xml"},
    {"wmv", "video/x-ms-wmv"},
    {"ai", "application/postscript"},
    {"eps", "application/postscript"},
    {"ps", "application/postscript"},
    {"aif*", "audio/x-aiff"},
    {"au", "audio/basic"},
    {"bmp", "image/bmp"},
    {"cgm", "image/cgm"},
    {"chn", "application/x-winwemb-channel"},
    {"cs[sv]", "text/css"},
    {"d[cix]r", "application/x-director"},
    {"fgd", "application/x-director"},
    {"do[ct]", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"docm", "application/vnd.ms-word.document.macroEnabled.12"},
    {"dotm", "application/vnd.ms-word.template.macroEnabled.12"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dtd", "application/xml-dtd"},
    {"edml", "application/x-edml"},
    {"flv", "video/x-flv"},
    {"fm", "application/vnd.framemaker"},
    {"gtar", "application/x-gtar"},
    {"ico", "image/x-icon"},
    {"mid*", "audio/midi"},
    {"mif", "application/vnd.mif"},
    {"movie", "video/x-sgi-movie"},
    {"mp4*", "video/mp4"},
    {"mpg4", "video/mp4"},
    {"f4[pv]", "video/mp4"},
    {"f4[ab]", "audio/mp4"},
    {"mp4a", "audio/mp4"},
    {"mpga", "audio/mpeg"},
    {"mp2*", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"m[23]a", "audio/mpeg"},
    {"mp[pt]", "application/vnd.ms-project"},
    {"pfr", "application/font-tdpfr"},
    {"pp[ts]", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"potm", "application/vnd.ms-powerpoint.template.macroEnabled.12"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"ram", "audio/x-pn-realaudio"},
    {"ra", "audio/x-pn-realaudio"},
    {"rar", "application/x-rar-compressed"},
    {"rtf", "application/rtf"},
    {"sdlflow", "application/x-sdlflow"},
    {"sgm*", "application/sgml"},
    {"sdif", "application/sgml"},
    {"spl", "application/x-futuresplash"},
    {"svg*", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif*", "image/tiff"},
    {"wav", "audio/x-wav"},
    {"wmf", "application/x-msmetafile"},
    {"wml", "text/vnd.wap.wml"},
    {"wmls", "text/vnd.wap.wmlscript"},
    {"vs[dstw]", "application/vnd.visio"},
    {"xht*", "application/xhtml+xml"},
    {"xslt", "application/xslt+xml"},
    {"zip", "application/zip"},
    {"la", "audio/nspaudio"},
    {"lma", "audio/nspaudio"},
    {"*", "application/octet-stream"},
};

// Tab, line feed and carriage return belong to normal text. Bytes from 0x80 up do not count as
// control bytes either, so accented Latin-1 letters do not make a file binary, but one form feed
// or escape does.
bool isControlByte(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

}  // namespace

// Looks for the exact pair first and then for the type alone: kPS with 65 is "PS-EPSF", with 0 it
// is "PS". Types missing from the second table, such as kPDF or kMS, give "Unknown" for an
// unlisted subtype, and kEBCDIC and kUTF16 have no name at all.
const char* docTypeName(FileType type, FileSubtype subtype) {
  for (const TypeName& t : kSubtypeNames)
    if (t.type == type && t.subtype == subtype) return t.name;
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  return "Unknown";
}

void parseDocTypeName(std::string_view name, FileType& type, FileSubtype& subtype) {
  type = kUnknown;
  subtype = 0;
  size_t dash = name.find('-');
  // Everything behind the first '-', or an empty text without one, which matches no subtype name.
  std::string_view sub = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
  // An unknown subtype gives 0 but does not undo the type: "HTML-XYZ" is still kHTML, with subtype
  // 0.
  auto pick = [&](std::initializer_list<NameNumber> names) {
    for (const NameNumber& n : names)
      if (equalNoCase(sub, n.name)) return n.number;
    return 0;
  };
  // Accepts the word alone or followed by a dash, so "PS-EPSF" is PostScript while "PSX" is not.
  // Words tested with startsWithNoCase instead, such as "GZIP" or "SGML", allow any continuation.
  auto aloneOrDash = [&](std::string_view word) {
    return equalNoCase(name, word) ||
           (startsWithNoCase(name, word) && name.size() > word.size() && name[word.size()] == '-');
  };
  if (equalNoCase(name, "BINARY")) {
    type = kBinary;
  } else if (equalNoCase(name, "DOCPACK")) {
    type = kDocPack;
  } else if (equalNoCase(name, "EDML")) {
    type = kEDML;
  } else if (startsWithNoCase(name, "GZIP")) {
    type = kGZIP;
  } else if (startsWithNoCase(name, "HTML")) {
    type = kHTML;
    subtype = pick({{"VEXA", kHtmlVexa}});
  } else if (equalNoCase(name, "LISTING")) {
    type = kListing;
  } else if (startsWithNoCase(name, "MS-")) {
    type = kMS;
    subtype = pick({{"WORD", 80}, {"PPT", 81}, {"RTF", 82}});
  } else if (aloneOrDash("PS")) {
    type = kPS;
    subtype = pick({{"BEPSF", 64}, {"EPSF", 65}});
  } else if (startsWithNoCase(name, "GV")) {
    type = kGV;
    subtype = pick({{"GUSKC", 40}, {"GUSKM", 41}, {"ASA", 42}, {"GVINDEX", 44}});
  } else if (equalNoCase(name, "SDIF")) {
    type = kSDIF;
  } else if (startsWithNoCase(name, "SGML")) {
    type = kSGML;
    subtype = dash == std::string_view::npos ? 0 : lookupNoCase(sub, kSgmlSubtypeNames);
  } else if (startsWithNoCase(name, "SSP")) {
    type = kSSP;
    subtype = pick({{"FeatStruct", 86}});
  } else if (startsWithNoCase(name, "ST1013")) {
    type = kST1013;
  } else if (equalNoCase(name, "TEXT")) {
    type = kText;
  } else if (equalNoCase(name, "XML")) {
    // Compared as a whole name, so "XML-GEM" ends with type -1 although docTypeName can return it.
    type = kXML;
  } else if (aloneOrDash("ZIP")) {
    type = kZIP;
    subtype = pick({{"3PPCONTAINER", kZip3PPContainer}, {"HTMLCONTAINER", kZipHtmlContainer}});
  }
}

bool doctypeSubtype(std::string_view text, std::string* name, FileSubtype& subtype,
                    FileType& type) {
  // A known element name decides by itself; otherwise the public identifier is searched. For
  // MANUAL PUBLIC "-//X//DTD XSEIF//EN" the name is not in the table, the marker "DTD XSEIF" is
  // found and the subtype becomes 93. A match by identifier does not touch the type, which the
  // caller has to set.
  size_t nameEnd = 0;
  if (elementSubtype(text, name, &nameEnd, subtype, type)) return true;
  if (text.empty() || !isAsciiLetter(text[0])) return false;
  size_t pos = skipSpace(text, nameEnd);
  // The keyword must be in capitals and be followed by a blank. A declaration with a SYSTEM
  // identifier therefore ends here with false.
  if (!text.substr(pos).starts_with("PUBLIC") || pos + 6 >= text.size() || !isBlank(text[pos + 6]))
    return false;
  pos = skipSpace(text, pos + 6);
  if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) return false;
  // At most 95 characters behind the opening quote are considered. The next line cuts at the same
  // kind of quote; when the closing one is missing, find returns npos and the whole piece is kept.
  std::string_view id = text.substr(pos + 1, 95);
  id = id.substr(0, id.find(text[pos]));
  for (const PublicMarker& m : kPublicMarkers) {
    bool found = m.noCase ? containsNoCase(id, m.marker) : contains(id, m.marker);
    if (found) {
      subtype = m.subtype;
      return true;
    }
  }
  return false;
}

bool sniffContent(std::string_view data, FileType& type, FileSubtype& subtype) {
  // Magic numbers compare bytes; text tests stop at the first zero byte.
  std::string_view text = data.substr(0, data.find('\0'));
  // Sets the type alone, so the subtype keeps what the caller passed in. It has to be 0 before the
  // call, or a format without subtypes comes back with a stale one.
  auto hit = [&](FileType t) {
    type = t;
    return true;
  };
  auto hitSub = [&](FileType t, FileSubtype s) {
    subtype = s;
    return hit(t);
  };
  // Gives 0 behind the end, so the tests below need no size check of their own.
  auto byteAt = [&](size_t pos) { return pos < data.size() ? (unsigned char)data[pos] : 0; };

  if (hasBytesAt(data, 0, "\x06\x05\x28\xC6")) return hit(kSDIF);
  // Three formats share these first three bytes and differ in the next three. If none of them
  // fits, the remaining tests still run.
  if (hasBytesAt(data, 0, bytes("\xAA\xBB\x00", 3))) {
    if (hasBytesAt(data, 3, bytes("\x11\x0C\x00", 3))) return hitSub(kIDraw, 90);
    // The top bit of byte 11 tells the two variants apart: set gives subtype 91, clear gives 92.
    if (hasBytesAt(data, 3, bytes("\x12\x0C\x00", 3))) return hitSub(kIDraw, byteAt(11) & 0x80 ? 91 : 92);
    if (hasBytesAt(data, 3, bytes("\x55\x0C\x00", 3))) return hit(kIslandPaint);
  }
  // TIFF data starts with its byte order, "MM" or "II". The zero byte in these marks is why they
  // are compared in `data` and not in `text`.
  if (hasBytesAt(data, 0, bytes("MM\0*", 4)) || hasBytesAt(data, 0, bytes("II\0*", 4)) ||
      hasBytesAt(data, 0, bytes("II*\0", 4)))
    return hit(kTIFF);
  if (hasBytesAt(data, 0, "\x59\xA6\x6A\x95")) return hit(kSunRaster);
  if (hasBytesAt(data, 0, "GIF8")) return hit(kGIF);
  if (hasBytesAt(data, 0, "\xC5\xD0\xD3\xC6")) return hitSub(kPS, 64);
  // Gets `data`, because `text` ends at the first zero byte and would hide the UTF-16 stream
  // names.
  if (hasBytesAt(data, 0, "\xD0\xCF\x11\xE0")) return hitSub(kMS, officeSubtype(data, subtype));
  if (hasBytesAt(data, 0, "PK\x03\x04")) return hit(kZIP);
  // Ordinary C source can start with "#define " too, so both size names of an X bitmap have to
  // appear as well.
  if (text.starts_with("#define ") && contains(text, "_width") && contains(text, "_height"))
    return hit(kXBitmap);
  if (text.starts_with("/* XPM */")) return hit(kXPM);
  if (text.starts_with("srcdocid:")) return hit(kMILR);
  if (hasBytesAt(data, 0, "\x1B.(;") || text.starts_with("IN;")) return hit(kST1013);
  // With a leading zero byte `text` is empty, so "CGM" is looked for in the raw bytes at offsets 1
  // to 127. Empty data also gets in here, but no comparison succeeds.
  if (byteAt(0) == 0) {
    for (size_t pos = 1; pos <= 127; ++pos)
      if (hasBytesAt(data, pos, "CGM")) return hit(kCGM);
  }
  if (text.starts_with("BEGMF")) return hit(kCGM);
  if (hasBytesAt(data, 0, "\xFF\xD8\xFF\xE0")) return hit(kJPEG);
  if (hasBytesAt(data, 0, "\x1F\x8B\x08")) return hit(kGZIP);

  // A branch that finds nothing breaks out to sniffFallbacks instead of returning false. Empty
  // text, as with a leading zero byte, takes the default branch.
  switch (text.empty() ? '\0' : text[0]) {
    case '\f':
      if (text.substr(1).starts_with("H.")) return hit(kListing);
      break;
    case '%':
      // The subtype depends on " EPSF-" anywhere in the text: a first line "%!PS-Adobe-3.0
      // EPSF-3.0" gives 65, the same line without its last word gives 0.
      if (text.starts_with("%!PS") || contains(text, "%%BoundingBox"))
        return hitSub(kPS, contains(text, " EPSF-") ? 65 : 0);
      // The version follows the four bytes of "%PDF", hence offset 4: "%PDF-1.1" gives subtype 70,
      // "%PDF-1.7" gives 0.
      if (text.starts_with("%PDF")) return hitSub(kPDF, hasBytesAt(data, 4, "-1.1") ? 70 : 0);
      break;
    case ')':
      if (text.starts_with(")START_HEADER")) return hitSub(kEDML, 32);
      break;
    case '.':
      // A single line starting with ".*" proves little, so a ":TEXT" or a second line with the
      // same start has to confirm it.
      if (text.size() > 1 && text[1] == '*' &&
          (containsNoCase(text, ":TEXT") || text.find("\n.*", 2) != std::string_view::npos)) {
        setEdml(text, type, subtype);
        return true;
      }
      break;
    case '1':
      if (text.starts_with("1H")) return hit(kListing);
      break;
    case ':':
      if (startsWithNoCase(text, ":TEXT")) {
        setEdml(text, type, subtype);
        return true;
      }
      break;
    case '<':
      if (sniffMarkup(text, 1, type, subtype)) return true;
      break;
    case 'A':
      if (text.starts_with("ASA")) return hitSub(kGV, 42);
      break;
    case 'G':
      if (text.starts_with("GUSKC")) return hitSub(kGV, 40);
      if (text.starts_with("GUSKM")) return hitSub(kGV, 41);
      if (text.starts_with("GUSKRPD")) return hitSub(kGV, 43);
      break;
    case '{':
      if (text.starts_with("{\\rtf")) return hitSub(kMS, 82);
      break;
    default: {
      // Leading blanks are skipped in this branch alone. An indented '<' therefore still reaches
      // sniffMarkup, while the other first-character tests need their mark at offset 0.
      size_t pos = skipSpace(text, 0);
      if (pos < text.size() && text[pos] == '<') {
        if (sniffMarkup(text, pos + 1, type, subtype)) return true;
      } else if (text.substr(pos).starts_with("DOC-NAME    :")) {
        return hitSub(kSSP, 86);
      }
    }
  }
  return sniffFallbacks(text, type, subtype);
}

std::string utf16ToBytes(std::string_view data) {
  if (!data.starts_with("\xFE\xFF")) return {};
  std::string out;
  out.reserve(data.size() / 2);
  // Drops a zero byte and takes the one behind it: FE FF 00 3C 00 41 becomes "<A". The text tests
  // depend on this, since they stop at the first zero.
  for (size_t pos = 2; pos < data.size(); ++pos) {
    if (data[pos] == '\0') {
      if (++pos >= data.size()) break;  // odd length: no byte behind the zero
    }
    out += data[pos];
  }
  return out;
}

bool detectDocType(std::string_view data, FileType* type, FileSubtype* subtype) {
  constexpr size_t kSniffBytes = 2047;
  FileType t = kUnknown;
  FileSubtype s = 0;
  auto store = [&] {
    if (type) *type = t;
    if (subtype) *subtype = s;
  };
  // Both outputs are written on this path too, as -1 and 0. It is the one way to get false; longer
  // data ends at least as text or binary.
  if (data.size() < 8) {
    store();
    return false;
  }
  std::string_view head = data.substr(0, kSniffBytes);
  // Resets both values before each reading. A failed one may leave kXML behind, which would steer
  // the next reading, and a hit without a subtype would keep the old number.
  auto attempt = [&](std::string_view bytes) {
    t = kUnknown;
    s = 0;
    return sniffContent(bytes, t, s);
  };

  if (attempt(head)) {
    if (t == kZIP) {
      // Needs the whole data and not the head, because the record with the comment stands at the
      // end of an archive. The 31 characters asked for are enough for both prefixes compared
      // below.
      std::string comment = zipComment(data, 31);
      if (comment.starts_with("3PPCONTAINER:"))
        s = kZip3PPContainer;
      else if (comment.starts_with("HTMLCONTAINER:"))
        s = kZipHtmlContainer;
    }
    store();
    return true;
  }

  // Works on a copy, as the UTF-16 reading and the control byte test below still need the
  // untranslated head.
  std::string ebcdic(head);
  for (char& c : ebcdic) c = char(kEbcdicToAscii[(unsigned char)c]);
  ebcdic.pop_back();
  if (attempt(ebcdic)) {
    // The encoding replaces the type that was recognised, and just the subtype tells what was
    // inside: a SEIF document comes back as kEBCDIC with 5. The UTF-16 reading below does the
    // same.
    t = kEBCDIC;
    store();
    return true;
  }

  if (head.starts_with("\xFE\xFF") && attempt(utf16ToBytes(head))) {
    t = kUTF16;
    store();
    return true;
  }

  // Judges the head alone, so control bytes further back go unnoticed. Plain ASCII text in UTF-16
  // that was not recognised above counts as binary because of its zero bytes.
  bool binary = std::any_of(head.begin(), head.end(),
                            [](char c) { return isControlByte((unsigned char)c); });
  t = binary ? kBinary : kText;
  s = 0;
  store();
  return true;
}

std::string zipComment(std::string_view data, size_t maxChars) {
  constexpr size_t kRecordSize = 22;  // end-of-central-directory record without comment
  // Without this check size() - 4 would wrap around for shorter data.
  if (data.size() < 4) return {};
  // Searches backwards because the record stands near the end, with nothing but its comment behind
  // it. The position is unsigned, so the loop ends by the test for 0 at its foot and not by a
  // condition here. If there is no record, the whole data is walked.
  for (size_t pos = data.size() - 4;; --pos) {
    if (hasBytesAt(data, pos, "PK\x05\x06") && pos + kRecordSize <= data.size()) {
      // The comment length is a little-endian 16-bit number in the last two bytes of the fixed
      // part, and the comment follows at offset 22.
      size_t length = getU16le(reinterpret_cast<const unsigned char*>(data.data()) + pos + 20);
      std::string_view comment = data.substr(pos + kRecordSize);
      // The stored length may promise more than the data holds, so the smallest value counts:
      // length 40, maxChars 31 and 25 bytes left give 25.
      comment = comment.substr(0, std::min({length, maxChars, comment.size()}));
      return std::string(comment.substr(0, comment.find('\0')));
    }
    if (pos == 0) break;
  }
  return {};
}

int zipMethodNumber(std::string_view name) {
  // The index is the method number, so the order must stay as it is. The loop below repeats the
  // count of 9 and has to change together with the table.
  static const char* const kMethods[] = {"Stored",   "Shrunk",   "Reduce1",
                                         "Reduce2",  "Reduce3",  "Reduce4",
                                         "Imploded", "Tokenized", "Deflated"};
  for (int i = 0; i < 9; ++i)
    if (equalNoCase(name, kMethods[i])) return i;
  return 255;
}

const char* contentTypeFor(std::string_view extension) {
  // Asked for every member sent: which rows are patterns is found once, and
  // a row whose first byte is plain and differs from the extension's is
  // passed over at once.
  constexpr size_t kRows = std::size(kContentTypes);
  // Filled on the first call and constant afterwards; the language makes sure that concurrent
  // first calls initialise it once.
  static const std::array<bool, kRows> wild = [] {
    std::array<bool, kRows> rows{};
    for (size_t i = 0; i < kRows; ++i) rows[i] = hasWildcard(kContentTypes[i].pattern);
    return rows;
  }();
  // Cut at a zero byte so that the plain comparison and wildMatch, which reads a C string, see the
  // same extension.
  const std::string_view text = extension.substr(0, extension.find('\0'));
  std::string terminated;
  for (size_t i = 0; i < kRows; ++i) {
    const ContentTypeRow& row = kContentTypes[i];
    const char first = row.pattern[0];
    // An empty extension skips the rows that start with a plain character, which leaves the
    // closing "*" row to answer.
    if (first != '*' && first != '?' && first != '[' && (text.empty() || !mayEqualNoCase(first, text[0]))) continue;
    // A plain row has to equal the whole extension: "XLSX" is not taken by "xl[acmstw]", which
    // stands for three characters, and is found at the row "xlsx".
    if (!wild[i]) {
      if (equalNoCase(row.pattern, text)) return row.contentType;
      continue;
    }
    // wildMatch needs a terminated string, which a view does not promise. The copy is put off
    // until a pattern row gets this far, so an extension settled by a plain row before that costs
    // none.
    if (terminated.empty()) terminated.assign(text);
    if (wildMatch(row.pattern, terminated.c_str(), kWildNoCase)) return row.contentType;
  }
  // The closing "*" row gives the same answer; this return covers a table without such a row.
  return "application/octet-stream";
}

}  // namespace kivo
