/*
 * Checks free helper functions for paths, command lines, dates, strings, files and file types,
 * mostly by comparing short inputs with the exact output. Tests that depend on settings or write
 * desktop files first point HOME or XDG_DATA_HOME at a temporary folder through EnvVar. There the
 * folder is declared before the variable, so the variable is restored before the folder object is
 * destroyed. The path tests also pin down how each function reacts when the result does not fit
 * its buffer.
 */
#include "ruvo/util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "desktop/gdi/gdi.h"
#include "platform/folders.h"
#include "ruvo/dc.h"
#include "ruvo/tests/testapp.h"
#include "tests/support/testsupport.h"

namespace {

using ruvotest::AppFixture;

// Sets an environment variable for one test.
class EnvVar {
 public:
  // Keeps the name pointer as it is, so pass a literal. The old value is copied because setenv may
  // invalidate what getenv returned.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells a variable that was unset from one that was empty, so the destructor can restore
    // either.
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(AppFixture, ShortenPathExamples) {
  TCrtDC dc;
  SelectObject(dc.hDC, kivo::ui::testFont());  // 7 pixels a character
  struct {
    const char* path;
    int width;
    const char* want;
  } cases[] = {
      {"C:\\Program Files\\Vendor\\Product\\bin\\setup.exe", 250, "C:\\Program Files\\...\\bin\\setup.exe"},
      {"C:\\Program Files\\Vendor\\Product\\bin\\setup.exe", 150, "C:\\...\\setup.exe"},
      {"C:\\Program Files\\Vendor\\Product\\bin\\setup.exe", 100, "C:setup.exe"},
      {"C:\\a\\bb\\ccc\\dddd\\file.txt", 120, "C:\\a\\...\\file.txt"},
      {"\\\\server\\share\\dir1\\dir2\\file.txt", 150, "\\\\server\\share\\...\\dir2\\file.t..."},
      {"\\\\server\\share", 10, "\\\\server\\share"},
      {"C:\\", 1, "C:\\"},
      {"C:\\short.txt", 500, "C:\\short.txt"},
  };
  for (const auto& c : cases) {
    char out[4096];
    ShortenPath(out, sizeof out, c.path, dc, c.width, '\\');
    EXPECT_STREQ(out, c.want) << c.path << " in " << c.width;
  }
  char out[4096];
  // The separator is left out here and defaults to a slash.
  ShortenPath(out, sizeof out, "/home/user/documents/projects/kivo/setup.txt", dc, 200);
  EXPECT_STREQ(out, "/home/.../kivo/setup.txt");  // the first folder kept, as a drive is
  char tiny[8];
  // The full path needs only 44 * 7 = 308 of the 1000 pixels, so the buffer alone limits the
  // result: seven characters and the zero.
  ShortenPath(tiny, sizeof tiny, "/home/user/documents/projects/kivo/setup.txt", dc, 1000);
  EXPECT_STREQ(tiny, "/home/u");  // cut to the buffer, never past it
}

TEST(Util, DirPlusFile) {
  // A separator already at the end is not doubled, and a null file gives the directory with its
  // separator. With a backslash, two-character names such as C: and ab get none added, while a
  // slash is added to ab.
  struct {
    const char* dir;
    const char* file;
    char sep;
    const char* want;
  } cases[] = {
      {"C:", "x", '\\', "C:x"},   {"C:\\", "x", '\\', "C:\\x"}, {".", "x", '\\', ".\\x"},
      {"ab", "x", '\\', "abx"},   {"C:\\dir", "x", '\\', "C:\\dir\\x"},
      {"/tmp", "x", '/', "/tmp/x"}, {"/", "x", '/', "/x"}, {".", "x", '/', "./x"}, {"ab", "x", '/', "ab/x"},
      {"/tmp", nullptr, '/', "/tmp/"},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_STREQ(DirPlusFile(out, sizeof out, c.dir, c.file, c.sep), c.want) << c.dir;
  }
  char small[6];
  // When the joined path does not fit, the answer is null and not a shortened path, unlike
  // ShortenPath.
  EXPECT_EQ(DirPlusFile(small, sizeof small, "/tmp", "x", '/'), nullptr);  // 6 with the zero: too long
  EXPECT_STREQ(DirPlusFile(small, sizeof small, "/tm", "x", '/'), "/tm/x");
}

TEST(Util, CommandLineOptions) {
  char out[64];
  const char* line = "/DEBUG /OUT=\"a b\" file.kvo /x";
  // Asking only whether an option is present needs no buffer. The slash before the name may be
  // given or left out, but case matters.
  EXPECT_EQ(GetCmdLinePrm(line, "DEBUG", nullptr, 0), 1);
  EXPECT_EQ(GetCmdLinePrm(line, "/DEBUG", nullptr, 0), 1);
  EXPECT_EQ(GetCmdLinePrm(line, "debug", nullptr, 0), 0);
  EXPECT_EQ(GetCmdLinePrm(line, "OUT", out, sizeof out), 1);
  // The quotes are removed, and the blank between them does not end the value.
  EXPECT_STREQ(out, "a b");
  // A null or empty name asks for the first argument that is not an option; a line with options
  // only gives 0.
  EXPECT_EQ(GetCmdLinePrm(line, nullptr, out, sizeof out), 1);
  EXPECT_STREQ(out, "file.kvo");
  EXPECT_EQ(GetCmdLinePrm("/a /b", "", out, sizeof out), 0);
  EXPECT_EQ(GetCmdLinePrm("\"my file.kvo\"", "", out, sizeof out), 1);
  EXPECT_STREQ(out, "my file.kvo");
  // Three characters and the zero fit. A value that is cut still counts as found.
  char three[4];
  EXPECT_EQ(GetCmdLinePrm("/OUT=abcdefgh", "OUT", three, sizeof three), 1);
  EXPECT_STREQ(three, "abc");
}

TEST(Util, Calendar) {
  // Months count from 0, so 1 is February. 2000 is a leap year because 400 divides it; 1900 is
  // not, since 100 divides it but 400 does not.
  EXPECT_EQ(DaysInMonth(1, 2000), 29u);
  EXPECT_EQ(DaysInMonth(1, 1900), 28u);
  EXPECT_EQ(DaysInMonth(1, 2024), 29u);
  EXPECT_EQ(DaysInMonth(0, 2023), 31u);
  // A month outside 0 to 11 gives 0 days.
  EXPECT_EQ(DaysInMonth(12, 2023), 0u);
  // Day counted from 0: the first of the month.
  EXPECT_EQ(GetDayOfWeek(2024, 0, 0), 1u);    // 1 January 2024: Monday
  EXPECT_EQ(GetDayOfWeek(2000, 2, 0), 3u);    // 1 March 2000: Wednesday
  EXPECT_EQ(GetDayOfWeek(2026, 11, 13), 1u);  // 14 December 2026: Monday
  EXPECT_EQ(GetDayOfWeek(1901, 0, 0), 2u);    // 1 January 1901: Tuesday
  EXPECT_EQ(GetDayOfWeek(1899, 0, 0), 0u);
}

TEST(Util, TimeAndDateByRegionalSettings) {
  kivo::test::TempDir home;
  EnvVar h("HOME", home.path());
  // The settings are looked up below HOME, so the folder must exist before the file can be
  // written.
  ASSERT_TRUE(kivo::platform::makeFolders(home.path() + "/.config/kivo", 0700));
  ASSERT_TRUE(kivo::test::writeFile(home.file(".config/kivo/registry"),
                                    "International.iTime=0\nInternational.iTLZero=0\nInternational.sTime=.\n"
                                    "International.s1159=AM\nInternational.s2359=PM\n"
                                    "International.sShortDate=dd/MM/yy\n"));
  char out[128];
  // All bits set in the seconds argument leaves the seconds out of the text.
  FormatTime(out, 13, 5, 0xFFFFFFFFu);
  EXPECT_STREQ(out, "1.05 PM");
  FormatTime(out, 12, 5, 0xFFFFFFFFu);
  EXPECT_STREQ(out, "12.05 AM");
  FormatTime(out, 0, 5, 9);
  EXPECT_STREQ(out, "0.05.09 AM");
  // The arguments are year, month and day, while the pattern decides their order in the text.
  FormatDate(out, 99, 7, 4, 0);
  EXPECT_STREQ(out, "04/07/99");
  // Replaces the settings halfway through: the calls below must follow the new file, so values
  // read earlier may not be kept for good.
  ASSERT_TRUE(kivo::test::writeFile(home.file(".config/kivo/registry"),
                                    "International.iTime=1\nInternational.iTLZero=1\nInternational.sTime=:\n"
                                    "International.sShortDate=d.M.yyyy\n"));
  FormatTime(out, 9, 5, 0xFFFFFFFFu);
  EXPECT_STREQ(out, "09:05");
  // A year of 7 is written as 2007 when the pattern asks for four digits.
  FormatDate(out, 7, 3, 9, 0);
  EXPECT_STREQ(out, "9.3.2007");
}

TEST(Util, StringsAndFiles) {
  // SaveStrnCpy's count leaves out the closing zero, so 3 needs four bytes. A count of zero or a
  // null target is refused with null.
  char out[8];
  EXPECT_EQ(SaveStrnCpy(out, "abcdef", 3), out);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(SaveStrnCpy(out, "x", 0), nullptr);
  EXPECT_EQ(SaveStrnCpy(nullptr, "x", 2), nullptr);
  EXPECT_TRUE(StrEqual("Ab", "Ab"));
  EXPECT_FALSE(StrEqual("Ab", "ab"));
  // File names compare without regard to case, unlike StrEqual.
  EXPECT_TRUE(FileEqual("Ab.TXT", "ab.txt"));
  char path[] = "/a/b/c.txt";
  EXPECT_STREQ(GetFilePart(path), "c.txt");
  char win[] = "C:\\x\\y.doc";
  EXPECT_STREQ(GetFilePart(win, '\\'), "y.doc");
  char none[] = "plain";
  EXPECT_EQ(GetFilePart(none), nullptr);

  kivo::test::TempDir dir;
  ASSERT_TRUE(kivo::test::writeFile(dir.file("f"), "x"));
  EXPECT_TRUE(FileExists(dir.file("f").c_str()));
  EXPECT_FALSE(DirExists(dir.file("f").c_str()));
  EXPECT_TRUE(DirExists(dir.path().c_str()));
  EXPECT_FALSE(FileExists(dir.path().c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(HasWriteAccess(dir.path().c_str()));
  FILETIME ft{};
  EXPECT_EQ(GetFileTime(dir.file("f").c_str(), &ft), 1);
  EXPECT_GT(ft.dwHighDateTime, 0u);
  EXPECT_EQ(GetFileTime(dir.file("missing").c_str(), &ft), 0);
  char full[4096];
  // Neither sub nor x exists: the path is worked out from the text alone, sub and .. cancel each
  // other and the single dot drops out.
  ASSERT_TRUE(FileExpand(full, sizeof full, "../x/./y", dir.file("sub").c_str()));
  EXPECT_EQ(std::string(full), dir.path() + "/x/y");
  char small[4];
  EXPECT_EQ(FileExpand(small, sizeof small, "y", "/tmp"), nullptr);
}

TEST(Util, FileTypesGoToTheXdgFolder) {
  kivo::test::TempDir data;
  EnvVar x("XDG_DATA_HOME", data.path());
  char desc[64];
  EXPECT_EQ(FileTypeRegistered("kvx", desc, sizeof desc), 0);
  ASSERT_EQ(RegisterFileType("kvx", "KIVO library view", "/opt/kivo/kvx.png", 1,
                             "/opt/my tools/kivo \"main\" 100%"),
            1);
  EXPECT_EQ(FileTypeRegistered("kvx", desc, sizeof desc), 1);
  EXPECT_STREQ(desc, "KIVO library view");
  // A description too long for the buffer is cut to fit, and the type still counts as registered.
  char four[5];
  EXPECT_EQ(FileTypeRegistered("kvx", four, sizeof four), 1);
  EXPECT_STREQ(four, "KIVO");
  std::string entry = kivo::test::readFile(data.file("applications/kivo-kvxfile.desktop"));
  // One quoted program: the blank, quotes and per-cent sign stay inside it.
  EXPECT_NE(entry.find("Exec=\"/opt/my tools/kivo \\\\\"main\\\\\" 100%%\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-kivo-kvx;"), std::string::npos);
  std::string mime = kivo::test::readFile(data.file("mime/packages/kivo-kvx.xml"));
  EXPECT_NE(mime.find("<glob pattern=\"*.kvx\"/>"), std::string::npos);

  // Registering again replaces our own files; a foreign file is left alone.
  EXPECT_EQ(RegisterFileType("kvx", "KIVO view", nullptr, 0, nullptr), 1);
  EXPECT_EQ(FileTypeRegistered("kvx", desc, sizeof desc), 1);
  EXPECT_STREQ(desc, "KIVO view");
  ASSERT_TRUE(kivo::test::writeFile(data.file("applications/kivo-abcfile.desktop"), "[Desktop Entry]\nName=x\n"));
  EXPECT_EQ(RegisterFileType("abc", "ABC", nullptr, 0, "/bin/true"), 0);
  EXPECT_EQ(kivo::test::readFile(data.file("applications/kivo-abcfile.desktop")), "[Desktop Entry]\nName=x\n");
  // The extension becomes part of file names, so one containing a path is refused. A line break in
  // the description is refused as well, since it would begin a new line in the entry.
  EXPECT_EQ(RegisterFileType("../x", "bad", nullptr, 0, nullptr), 0);
  EXPECT_EQ(RegisterFileType("kvo", "two\nlines", nullptr, 0, nullptr), 0);
}

}  // namespace
