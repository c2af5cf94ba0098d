// File types of library members: the type and subtype numbers with their
// names ("SGML-COD", "ZIP-HTMLCONTAINER"), the parsing of those names, the
// detection of a type from a file's first bytes, zip method names and the
// content types by which members are delivered to the browser.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

using FileType = int;
using FileSubtype = int;

namespace filetype {
inline constexpr FileType kUnknown = -1;  // not determined
inline constexpr FileType kText = 0;
inline constexpr FileType kBinary = 1;
inline constexpr FileType kDocPack = 2;
inline constexpr FileType kGV = 3;
inline constexpr FileType kHTML = 4;
inline constexpr FileType kSGML = 5;
inline constexpr FileType kEDML = 6;
inline constexpr FileType kPS = 7;
inline constexpr FileType kSDIF = 8;
inline constexpr FileType kEBCDIC = 9;
inline constexpr FileType kListing = 10;
inline constexpr FileType kFrame = 11;
inline constexpr FileType kPDF = 12;
inline constexpr FileType kMILR = 13;
inline constexpr FileType kZIP = 14;
inline constexpr FileType kMS = 15;
inline constexpr FileType kSSP = 16;
inline constexpr FileType kST1013 = 17;
inline constexpr FileType kGZIP = 18;
inline constexpr FileType kXML = 19;
inline constexpr FileType kIDraw = 20;
inline constexpr FileType kTIFF = 21;
inline constexpr FileType kSunRaster = 22;
inline constexpr FileType kGIF = 23;
inline constexpr FileType kXBitmap = 24;
inline constexpr FileType kXPM = 25;
inline constexpr FileType kIslandPaint = 26;
inline constexpr FileType kCGM = 27;
inline constexpr FileType kJPEG = 28;
inline constexpr FileType kUTF16 = 29;

// Subtypes of SGML (and of XML) documents by their document type.
inline constexpr FileSubtype kCOD = 1;
inline constexpr FileSubtype kPOD = 2;
inline constexpr FileSubtype kOPI = 3;
inline constexpr FileSubtype kSgmlHTML = 14;
inline constexpr FileSubtype kXSEIF = 93;
inline constexpr FileSubtype kXmlHTML = 96;
// Subtypes of other types.
inline constexpr FileSubtype kHtmlVexa = 50;
inline constexpr FileSubtype kZip3PPContainer = 75;
inline constexpr FileSubtype kZipHtmlContainer = 76;
}  // namespace filetype

// Name of a type and subtype ("Unknown" for numbers without a name).
const char* docTypeName(FileType type, FileSubtype subtype);

// Type and subtype of a name, regardless of case; type -1 and subtype 0
// when no name matched. Not every name of docTypeName parses back.
void parseDocTypeName(std::string_view name, FileType& type, FileSubtype& subtype);

// Subtype by the document element's name or the public identifier of a
// document type declaration; `text` starts at the element name. A known
// element name also sets the type to SGML (unless it is XML). `name`
// (may be null) receives the element name, at most 15 characters.
bool doctypeSubtype(std::string_view text, std::string* name, FileSubtype& subtype,
                    FileType& type);

// Recognises content by its first bytes; true on a hit, with type and
// subtype set.
bool sniffContent(std::string_view data, FileType& type, FileSubtype& subtype);

// Big-endian UTF-16 (starting FE FF) reduced to its low bytes; empty when
// the data does not start with FE FF.
std::string utf16ToBytes(std::string_view data);

// Detects the type of a file's data, trying EBCDIC and UTF-16 readings and
// falling back to text or binary. False (type -1) for data shorter than
// 8 bytes. Either output may be null.
bool detectDocType(std::string_view data, FileType* type, FileSubtype* subtype);

// The archive comment of zip data, at most maxChars characters (up to a
// zero byte); empty without an end-of-central-directory record.
std::string zipComment(std::string_view data, size_t maxChars);

// Compression method number of a method name of the CONT listing
// ("Stored" 0 ... "Deflated" 8), 255 when unknown.
int zipMethodNumber(std::string_view name);

// Content type for a member's extension; "application/octet-stream" when
// no other entry matches.
const char* contentTypeFor(std::string_view extension);

}  // namespace kivo
