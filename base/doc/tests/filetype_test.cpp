/*
 * Checks file type detection, type names, zip comments and content types against small fixtures
 * built in memory. detectedName joins detectDocType and docTypeName, so tables can compare one
 * readable name, while zipWithComment and toEbcdic make input that is awkward to write by hand.
 * Fixtures with zero bytes use the s suffix, as a plain literal would end at the first zero when
 * turned into a string. The last test differs in starting the basetool program on real files.
 */
#include "base/doc/filetype.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/testsupport.h"

namespace kivo {
namespace {

using namespace std::string_literals;

// Name of what detectDocType finds, "(short)" when it refuses the data.
std::string detectedName(const std::string& data) {
  // Both start at a value no row expects, so a detector that returned true without setting them
  // would show up as a wrong name.
  FileType type = 12345;
  FileSubtype subtype = 12345;
  if (!detectDocType(data, &type, &subtype)) return "(short)";
  return docTypeName(type, subtype);
}

// A minimal zip archive: one local header, an end record and the comment.
std::string zipWithComment(const std::string& comment) {
  // 4 signature bytes and 26 zeros make the 30 bytes of a local header. The end record below has 4
  // + 16 + 2 = 22 bytes before its comment.
  std::string zip = "PK\x03\x04"s + std::string(26, '\0');
  std::string end = "PK\x05\x06"s + std::string(16, '\0');
  // Zip stores numbers low byte first: a comment of 300 bytes would be written as 2C 01.
  end += char(comment.size() & 0xFF);
  end += char(comment.size() >> 8);
  return zip + end + comment;
}

// ASCII to EBCDIC for the few characters the fixtures use.
std::string toEbcdic(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    // EBCDIC letters lie in three separate blocks, hence three ranges: 'I' is C9, but 'J' is D1
    // and 'S' is E2. A character without a rule fails the running test instead of slipping into
    // the fixture.
    if (c >= 'A' && c <= 'I') out += char(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') out += char(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') out += char(0xE2 + (c - 'S'));
    else if (c == '<') out += '\x4C';
    else if (c == '>') out += '\x6E';
    else if (c == '!') out += '\x5A';
    else if (c == ' ') out += '\x40';
    else ADD_FAILURE() << "no EBCDIC code for " << c;
  }
  return out;
}

// Several rows set one clue against another: with the neutral name "doc" the public identifier has
// to decide, and a DOCNO meta tag turns plain HTML into "HTML-Vexa". The EBCDIC and UTF-16 rows
// expect "Unknown" because those types have no printable name; the next test checks their type
// values. The Exif literal is split because "\x10E" would be read as one longer escape.
TEST(FileType, DetectsFixtures) {
  struct Case {
    const char* what;
    // Holds its own length, so zero bytes inside a fixture reach the detector.
    std::string data;
    const char* name;
  } cases[] = {
      {"COD doctype", "<!DOCTYPE COD PUBLIC \"-//Q//DTD COD 1.0//EN\">\n<COD>x</COD>", "SGML-COD"},
      {"doctype by public id", "<!DOCTYPE doc PUBLIC \"-//Q//DTD POD 2//EN\"><doc>", "SGML-POD"},
      {"XML with XSEIF public id",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE doc PUBLIC \"-//Q//DTD XSEIF 1.0//EN\" \"x.dtd\">\n<doc/>",
       "XML-XSEIF"},
      {"XML behind a comment", "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE x PUBLIC \"-//Q//DTD GEM//EN\">",
       "XML-GEM"},
      {"HTML doctype", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html>", "SGML-HTML"},
      {"HTML with DOCNO",
       "<html><head><meta name=\"DOCNO\" content=\"1/1551-ABC 123\"><title>t</title></head>",
       "HTML-Vexa"},
      {"plain HTML", "  <HTML><body>hello</body></html>", "HTML"},
      {"known element", "<POD>\n<title>x</title></POD>", "SGML-POD"},
      {"EBCDIC SGML", toEbcdic("<!DOCTYPE COD>  <COD>"), "Unknown"},
      {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, "JPEG"},
      {"JPEG/Exif is not matched", "\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00"s, "Binary"},
      {"control characters", std::string(16, '\x01'), "Binary"},
      {"plain text", "Just some words of text.\n", "Text"},
      {"PDF 1.1", "%PDF-1.1\n%\xE2\xE3\n", "PDF-1.1"},
      {"EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n", "PS-EPSF"},
      {"GIF", "GIF89a\x01\x00\x01\x00"s, "GIF"},
      {"gzip", "\x1F\x8B\x08\x00\x00\x00\x00\x00"s, "GZIP"},
      {"RTF", "{\\rtf1\\ansi hello}", "MS-RTF"},
      {"Word", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + "xxW\0o\0r\0d\0D\0o\0c\0"s, "MS-WORD"},
      {"EDML with SDL", ":text.\n:sdl.flow\n", "EDML-SDLFLOW"},
      {"EDML fallback", "some words\n:TEXT.\n", "EDML"},
      {"DocPack", "this is a DocPack file\n", "DocPack"},
      {"SSP", "\n DOC-NAME    : feature\n", "SSP-FeatStruct"},
      {"UTF-16 HTML", "\xFE\xFF\0<\0h\0t\0m\0l\0>"s, "Unknown"},
      {"zip", zipWithComment(""), "ZIP"},
      {"HTML container", zipWithComment("HTMLCONTAINER:index.html"), "ZIP-HTMLCONTAINER"},
      {"3PP container", zipWithComment("3PPCONTAINER:x"), "ZIP-3PPCONTAINER"},
      {"seven bytes", "<html>x", "(short)"},
  };
  for (const Case& c : cases) EXPECT_EQ(detectedName(c.data), c.name) << c.what;
}

// Covers what the name table cannot show: the types reported for EBCDIC and UTF-16 data, and the
// null output pointers a caller may pass.
TEST(FileType, RetriesReportTheirOwnTypes) {
  FileType type;
  FileSubtype subtype;
  ASSERT_TRUE(detectDocType(toEbcdic("<!DOCTYPE COD>  <COD>"), &type, &subtype));
  EXPECT_EQ(type, filetype::kEBCDIC);
  ASSERT_TRUE(detectDocType("\xFE\xFF\0<\0h\0t\0m\0l\0>"s, &type, nullptr));
  EXPECT_EQ(type, filetype::kUTF16);
  // type still holds kUTF16 from the call before, so the next check proves that a refusal resets
  // it. Seven bytes are too few; the eight further down are enough.
  EXPECT_FALSE(detectDocType("1234567", &type, &subtype));
  EXPECT_EQ(type, filetype::kUnknown);
  EXPECT_TRUE(detectDocType("12345678", nullptr, nullptr));
}

// "DocPack" is recognised near the start of a fixture above, but not behind 3000 blanks, where the
// data passes for plain text.
TEST(FileType, OnlyTheHeadIsSniffed) {
  std::string data = std::string(3000, ' ') + "DocPack";
  EXPECT_EQ(detectedName(data), "Text");
}

TEST(FileType, ZipCommentStaysInsideTheData) {
  std::string zip = zipWithComment("HTMLCONTAINER:abc");
  // The second argument limits the result: 31 leaves room for all 17 characters, 5 cuts them to
  // "HTMLC".
  EXPECT_EQ(zipComment(zip, 31), "HTMLCONTAINER:abc");
  EXPECT_EQ(zipComment(zip, 5), "HTMLC");
  // The length field claims far more than the data holds.
  std::string cut = zip.substr(0, zip.size() - 10);
  // Ten of the 17 comment characters are gone, so 7 remain, and the two length bytes sit right
  // before them. Set to FF FF they claim 65535 bytes, yet the result has to stop at the 7 that
  // exist.
  cut[cut.size() - 7 - 2] = '\xFF';
  cut[cut.size() - 7 - 1] = '\xFF';
  EXPECT_EQ(zipComment(cut, 31), "HTMLCON");
  // A zero byte ends the comment even though the length field counts five characters.
  EXPECT_EQ(zipComment(zipWithComment("ab\0cd"s), 31), "ab");
  // A signature too close to the end for a whole record is not one.
  EXPECT_EQ(zipComment("xxxxPK\x05\x06\x01\x02"s, 31), "");
  EXPECT_EQ(zipComment("no archive here", 31), "");
  EXPECT_EQ(zipComment("", 31), "");
}

// Expects the byte order mark to be skipped and one byte kept of each pair. Half a pair at the end
// is dropped, and input with the little-endian mark gives an empty string.
TEST(FileType, Utf16ToBytes) {
  EXPECT_EQ(utf16ToBytes("\xFE\xFF\0a\0b"s), "ab");
  EXPECT_EQ(utf16ToBytes("\xFE\xFF\0a\0"s), "a");  // odd length ends at the input
  EXPECT_EQ(utf16ToBytes("\xFF\xFE" "a\0"s), "");
}

// Runs each pair through docTypeName and back through parseDocTypeName. The rows use bare numbers
// rather than the named constants, so a type or subtype that is renumbered fails here.
TEST(FileType, NamesRoundTrip) {
  struct Case {
    FileType type;
    FileSubtype subtype;
    const char* name;
  } cases[] = {
      {0, 0, "Text"},          {1, 0, "Binary"},         {2, 0, "DocPack"},
      {3, 40, "GV-GUSKC"},     {3, 44, "GV-GVINDEX"},    {4, 0, "HTML"},
      {4, 50, "HTML-Vexa"},    {5, 1, "SGML-COD"},       {5, 8, "SGML-AI"},
      {5, 14, "SGML-HTML"},    {5, 93, "SGML-XSEIF"},    {5, 95, "SGML-MANPAGE"},
      {6, 0, "EDML"},          {7, 0, "PS"},             {7, 64, "PS-BEPSF"},
      {7, 65, "PS-EPSF"},      {8, 0, "SDIF"},           {10, 0, "Listing"},
      {14, 0, "ZIP"},          {14, 75, "ZIP-3PPCONTAINER"}, {14, 76, "ZIP-HTMLCONTAINER"},
      {15, 80, "MS-WORD"},     {15, 82, "MS-RTF"},       {16, 86, "SSP-FeatStruct"},
      {17, 0, "ST1013228A"},   {18, 0, "GZIP"},          {19, 0, "XML"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(docTypeName(c.type, c.subtype), c.name);
    FileType type;
    FileSubtype subtype;
    parseDocTypeName(c.name, type, subtype);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(subtype, c.subtype) << c.name;
  }
}

// Collects what does not survive the round trip. Going to names, unknown subtypes fall back to a
// general name such as "GV-Unknown" or plain "XML". Coming back, a known type with a strange
// subtype keeps its type with subtype 0 ("SGML-NOPE" gives 5 and 0), but a longer word such as
// "ZIPPED" or "PSX" must not match by its beginning.
TEST(FileType, NamesWithoutInverse) {
  EXPECT_STREQ(docTypeName(3, 99), "GV-Unknown");
  EXPECT_STREQ(docTypeName(5, 0), "SGML-Unknown");
  EXPECT_STREQ(docTypeName(9, 0), "Unknown");
  EXPECT_STREQ(docTypeName(11, 55), "Frame-MIF");
  EXPECT_STREQ(docTypeName(11, 0), "Unknown");
  EXPECT_STREQ(docTypeName(12, 70), "PDF-1.1");
  EXPECT_STREQ(docTypeName(19, 96), "XML");
  EXPECT_STREQ(docTypeName(29, 0), "Unknown");
  EXPECT_STREQ(docTypeName(-1, 0), "Unknown");
  EXPECT_STREQ(docTypeName(28, 0), "JPEG");

  struct Case {
    const char* name;
    FileType type;
    FileSubtype subtype;
  } cases[] = {
      {"zip-htmlcontainer", 14, 76}, {"PDF", -1, 0},      {"GIF", -1, 0},
      {"ps-epsf", 7, 65},            {"PSX", -1, 0},      {"SGML-NOPE", 5, 0},
      {"html-vexa", 4, 50},          {"", -1, 0},         {"ZIPPED", -1, 0},
      {"ST1013228A", 17, 0},         {"GZIP-x", 18, 0},
  };
  for (const Case& c : cases) {
    // 99 is expected in no row, so the outputs must be written even when the name is not
    // recognised (-1 and 0).
    FileType type = 99;
    FileSubtype subtype = 99;
    parseDocTypeName(c.name, type, subtype);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(subtype, c.subtype) << c.name;
  }
}

// The text starts behind "<!DOCTYPE". type is read as well as written: with kXML set beforehand,
// the name "html" gives the XML subtype and leaves the type as it was.
TEST(FileType, DoctypeSubtype) {
  FileType type = filetype::kXML;
  FileSubtype subtype = 0;
  std::string name;
  EXPECT_TRUE(doctypeSubtype("html PUBLIC \"x\">", &name, subtype, type));
  EXPECT_EQ(name, "html");
  EXPECT_EQ(subtype, filetype::kXmlHTML);
  EXPECT_EQ(type, filetype::kXML);

  type = filetype::kUnknown;
  EXPECT_TRUE(doctypeSubtype("manual PUBLIC  '-//Q//DTD Desc 3//EN'>", &name, subtype, type));
  EXPECT_EQ(subtype, 18);
  EXPECT_EQ(type, filetype::kUnknown);  // a public identifier leaves the type alone
  // An identifier behind SYSTEM is not searched, although it holds "DTD COD"; nor may a name begin
  // with a digit, as the next line shows.
  EXPECT_FALSE(doctypeSubtype("manual SYSTEM \"DTD COD\">", &name, subtype, type));
  EXPECT_FALSE(doctypeSubtype("1cod>", &name, subtype, type));
  // Only the first 95 characters of the identifier count.
  EXPECT_FALSE(doctypeSubtype("x PUBLIC \"" + std::string(95, '-') + "DTD COD\">", nullptr, subtype, type));
  // 88 dashes and the 7 characters of "DTD COD" make exactly 95, so the match just fits; with 95
  // dashes in front it lies wholly outside.
  EXPECT_TRUE(doctypeSubtype("x PUBLIC \"" + std::string(88, '-') + "DTD COD\">", nullptr, subtype, type));
}

// The reduce methods are numbered one above their factor, so "Reduce3" is 4. 255 stands for a name
// that is not known, the empty one included.
TEST(FileType, ZipMethodNumbers) {
  EXPECT_EQ(zipMethodNumber("Stored"), 0);
  EXPECT_EQ(zipMethodNumber("deflated"), 8);
  EXPECT_EQ(zipMethodNumber("Reduce3"), 4);
  EXPECT_EQ(zipMethodNumber("Tokenized"), 7);
  EXPECT_EQ(zipMethodNumber("Bzip2"), 255);
  EXPECT_EQ(zipMethodNumber(""), 255);
}

// Extensions come without their point and in any case. Many rows are near neighbours on purpose:
// "xls", "xlsx" and "xltm" begin alike but need three different types. Unknown and empty
// extensions fall back to application/octet-stream.
TEST(FileType, ContentTypes) {
  struct Case {
    const char* extension;
    const char* contentType;
  } cases[] = {
      {"html", "text/html"},
      {"HTM", "text/html"},
      {"jpeg", "image/jpeg"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      // Patterns in any case, and names no row has.
      {"JpG", "image/jpeg"},
      {"MPE", "video/mpeg"},
      {"Xlw", "application/vnd.ms-excel"},
      {"bin", "application/octet-stream"},
      {"xlt", "application/vnd.ms-excel"},
      {"xls", "application/vnd.ms-excel"},
      {"xltm", "application/vnd.ms-excel.template.macroEnabled.12"},
      {"mpg", "video/mpeg"},
      {"m2v", "video/mpeg"},
      {"xsl", "application/xml"},
      {"css", "text/css"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"sgml", "application/sgml"},
      {"svgz", "image/svg+xml"},
      {"tiff", "image/tiff"},
      {"f4v", "video/mp4"},
      {"f4a", "audio/mp4"},
      {"mp3", "audio/mpeg"},
      {"la", "audio/nspaudio"},
      {"js", "application/javascript"},
      {"txt", "text/plain"},
      {"kvo", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_STREQ(contentTypeFor(c.extension), c.contentType) << c.extension;
}

// Needs the built basetool binary, which it runs as a separate process: the type name and a
// newline go to standard output with exit code 0, while a missing file gives code 1 and a message
// on standard error.
TEST(FileType, BasetoolPrintsTheDetectedName) {
  test::TempDir dir;
  ASSERT_TRUE(test::writeFile(dir.file("page.zip"), zipWithComment("HTMLCONTAINER:x")));
  test::RunResult r = test::run(test::binPath("basetool"), {"sniff", dir.file("page.zip")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ZIP-HTMLCONTAINER\n");

  r = test::run(test::binPath("basetool"), {"sniff", dir.file("missing")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace kivo
