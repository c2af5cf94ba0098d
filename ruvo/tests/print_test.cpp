/*
 * Prints to PDF files through the real sequence of calls and checks the line and page counts as
 * well as the ink on the finished pages. A script answers the print dialog with an output path,
 * and a printer object is built from the dialog. The abort dialog is then started, followed by the
 * document, its page and its lines, and at last EndPage and EndAll. The file is examined once the
 * printer object has gone out of scope.
 */
#include "ruvo/print.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/commdlg.h"
#include "desktop/gdi/gdi.h"
#include "desktop/headless.h"
#include "ruvo/tests/fstree.h"
#include "ruvo/tests/testapp.h"

namespace {

using ruvotest::AppFixture;
using ruvotest::FolderTree;
using ruvotest::Script;

// The page size in pixels. pdfPages accepts an image only if it inflates to exactly 794 * 1123 * 3
// = 2674986 bytes.
constexpr int kPageW = 794, kPageH = 1123;

class Owner : public ruvotest::OwnerWin {
 public:
  Owner() : OwnerWin("RuvoPrintOwner", 40, 40, 400, 300) {}
};

// A line printer that notes its page changes and can be laid out for a
// font of any height.
class Recording : public TLinePrinterDC {
 public:
  explicit Recording(TPrintDlg& d) : TLinePrinterDC(d) {}
  void PageChange() override { ++pageChanges; }
  using TLinePrinterDC::LineInit;
  int pageChanges = 0;
};

// The pages of a PDF of raster pages: each image's rows, inflated.
std::vector<std::string> pdfPages(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string pdf = ss.str();
  std::vector<std::string> pages;
  // For each image, the first "/Length " after its marker gives the packed size, and the data
  // starts 7 characters on from "stream\n". An image that fails to inflate, or has another size,
  // empties the whole result, so a test's page count then fails.
  for (size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1)) {
    size_t len = pdf.find("/Length ", at);
    size_t data = pdf.find("stream\n", len) + 7;
    size_t n = std::stoul(pdf.substr(len + 8));
    std::string rgb(size_t(kPageW) * kPageH * 3, '\0');
    uLongf out = uLongf(rgb.size());
    if (uncompress(reinterpret_cast<Bytef*>(rgb.data()), &out, reinterpret_cast<const Bytef*>(pdf.data() + data),
                   uLong(n)) != Z_OK || out != rgb.size())
      return {};
    pages.push_back(rgb);
  }
  return pages;
}

// Which bands of a page (rows of height h from the top) hold ink.
std::vector<int> inkedBands(const std::string& rgb, int h) {
  std::vector<int> bands;
  // Only whole bands count: with rows of 15 pixels there are 74, and the last 13 pixel rows are
  // left out.
  for (int band = 0; (band + 1) * h <= kPageH; ++band) {
    bool ink = false;
    for (int y = band * h; y < (band + 1) * h && !ink; ++y)
      for (int x = 0; x < kPageW && !ink; ++x)
        ink = (unsigned char)rgb[(size_t(y) * kPageW + x) * 3] < 128;
    if (ink) bands.push_back(band);
  }
  return bands;
}

// to is left out: range(0, 3) is 0, 1, 2.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

class PrintTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(owner.Create());
    kivo::ui::pumpUntilIdle();
    // Answers each message box with OK and keeps its text, so that no box waits for a user.
    kivo::ui::setMessageBoxHandler([this](HWND, const char* text, const char*, UINT) {
      boxes.push_back(text);
      return IDOK;
    });
  }
  // The print dialog, answered with a file of the test's folder.
  int choose(TPrintDlg& dlg, const std::string& file) {
    // Must exist before Run, which returns only when the dialog closes. The callback then runs
    // inside Run, so its references to this method's locals hold.
    Script script;
    script.onOpen = [&] {
      HWND d = GetActiveWindow();
      char device[64] = "";
      GetDlgItemTextA(d, IDC_PRINT_DEVICE, device, sizeof device);
      shownDevice = device;
      SetDlgItemTextA(d, IDC_PRINT_OUTPUT, file.c_str());
      kivo::ui::injectKey(VK_RETURN, true);
      kivo::ui::injectKey(VK_RETURN, false);
    };
    return dlg.Run(0, 2);
  }
  FolderTree fs;
  Owner owner;
  std::vector<std::string> boxes;
  std::string shownDevice;
};

TEST_F(PrintTest, LinePrintingBreaksPagesAndWritesAPdf) {
  std::string file = fs.path("KVO-manual.pdf");
  TPrintDlg dlg(&owner);
  ASSERT_EQ(choose(dlg, file), 1);
  EXPECT_EQ(shownDevice, "PDF file");
  {
    Recording lp(dlg);
    EXPECT_GT(lp.iLinesPerPage, 0);
    // The extent is set before LineInit, which works out the lines per page from it.
    lp.ViewportExt(0, 0);
    lp.LineInit(0);
    EXPECT_EQ(lp.iLineHeight, 15) << "a line height of 0 is 15";
    EXPECT_EQ(lp.iLinesPerPage, 50) << "a zero viewport holds 50 lines";
    lp.RunAbortDlg(&owner);
    EXPECT_FALSE(owner.IsEnabled()) << "the owner waits while printing";
    ASSERT_GT(lp.StartDocA("KVO manual"), 0);
    ASSERT_GT(lp.StartPage(), 0);
    // The test font's cell fits the line, so each line inks its band only.
    SelectObject(lp.hDC, kivo::ui::testFont());
    char line[] = "ABC-100 wiring\tpage line";
    for (int i = 0; i < 3; ++i) lp.OutLine(line, int(std::strlen(line)));
    char feed[] = "\fnot printed";
    // The form feed ends the page after three lines and the text behind it is dropped, so iLine is
    // 0.
    lp.OutLine(feed, int(std::strlen(feed)));
    EXPECT_EQ(lp.iLine, 0) << "a form feed starts a page";
    // The first 50 lines fill the second page and the 51st opens the third. With the form feed
    // that makes two page changes and three pages.
    for (int i = 0; i < 51; ++i) lp.OutLine(line, int(std::strlen(line)));
    EXPECT_EQ(lp.iLine, 1) << "the line after a full page is the next page's first";
    EXPECT_EQ(lp.pageChanges, 2);
    lp.EndPage();
    EXPECT_GT(lp.EndAll(), 0);
  }
  EXPECT_TRUE(owner.IsEnabled()) << "the abort dialog went with the printer";
  auto pages = pdfPages(file);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(inkedBands(pages[0], 15), range(0, 3));
  EXPECT_EQ(inkedBands(pages[1], 15), range(0, 50));
  EXPECT_EQ(inkedBands(pages[2], 15), range(0, 1));
}

TEST_F(PrintTest, CancelInTheAbortDialogAbortsTheDocument) {
  std::string file = fs.path("KVO-cancelled.pdf");
  TPrintDlg dlg(&owner);
  ASSERT_EQ(choose(dlg, file), 1);
  {
    TLinePrinterDC lp(dlg);
    lp.RunAbortDlg(&owner);
    ASSERT_NE(lp.GetAbortDlg(), nullptr);
    ASSERT_GT(lp.StartDocA("KVO manual"), 0);
    lp.StartPage();
    char line[] = "KVX-1";
    lp.OutLine(line, 5);
    // The user's Cancel waits in the queue until the abort procedure runs.
    PostMessageA(lp.GetAbortDlg()->hWnd, WM_COMMAND, IDCANCEL, 0);
    // The abort shows in the result of EndPage, after the document was started and a line was
    // printed.
    EXPECT_EQ(lp.EndPage(), SP_APPABORT);
    EXPECT_TRUE(lp.Aborted());
    EXPECT_EQ(lp.GetAbortDlg(), nullptr) << "the abort dialog ended itself";
    EXPECT_TRUE(owner.IsEnabled());
    EXPECT_GT(lp.EndAll(), 0);
  }
  // Opening the file for reading fails if it does not exist.
  std::ifstream in(file);
  EXPECT_FALSE(in.good()) << "an aborted document leaves no file";
}

TEST_F(PrintTest, CancelledPrintDialogGivesNoDevice) {
  TPrintDlg dlg(&owner);
  Script script;
  script.onOpen = [] {
    kivo::ui::injectKey(VK_ESCAPE, true);
    kivo::ui::injectKey(VK_ESCAPE, false);
  };
  EXPECT_EQ(dlg.Run(0, 2), 0);
  EXPECT_EQ(dlg.pd.hDC, nullptr);
  // Zero tells a cancel by the user from a failure of the dialog.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(PrintTest, SetupReturnsTheDeviceAndKeepsNamesOnCancel) {
  char driver[32] = "", device[32] = "", output[260] = "";
  int isDefault = 0;
  {
    // The three buffers and the flag are filled when the dialog is accepted.
    TPrintSetupDlg setup(&owner, driver, device, output, &isDefault);
    std::string file = fs.path("setup.pdf");
    Script script;
    script.onOpen = [&] {
      SetDlgItemTextA(GetActiveWindow(), IDC_PRINT_OUTPUT, file.c_str());
      kivo::ui::injectKey(VK_RETURN, true);
    };
    EXPECT_EQ(setup.Run(0, 2), 1);
    EXPECT_EQ(std::string(driver), "PDF");
    EXPECT_EQ(std::string(device), "PDF file");
    EXPECT_EQ(std::string(output), file);
    EXPECT_EQ(isDefault, 1);
    ASSERT_NE(setup.GetDevMode(), nullptr);
    EXPECT_EQ(setup.GetDevMode()->dmSize, 148);
  }
  {
    // Starts with the names from the first block still in the buffers. A cancelled setup returns
    // 2, whereas the print dialog above returns 0.
    TPrintSetupDlg setup(&owner, driver, device, output, &isDefault);
    Script script;
    script.onOpen = [] { kivo::ui::injectKey(VK_ESCAPE, true); };
    EXPECT_EQ(setup.Run(0, 2), 2);
    EXPECT_EQ(std::string(device), "PDF file") << "unchanged";
  }
}

}  // namespace
