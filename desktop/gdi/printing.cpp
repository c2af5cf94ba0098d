// The PDF device: pages drawn into a memory surface, kept compressed, and
// written as one PDF of raster pages at the end of the document. The file
// appears under its name only when it is complete.
#include "desktop/gdi/printing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/gdi/gdi.h"
#include "desktop/kernel/kernel.h"

namespace {

// A4 at 96 dots per inch.
constexpr int kDpi = 96, kWidth = 794, kHeight = 1123;

// One finished page. The image object copies these bytes straight in as its FlateDecode stream, so
// they must stay one complete zlib stream.
struct Page {
  std::string pixels;  // RGB rows, deflated
};

// State of one printer DC. For an information DC surface stays null, and StartDocA refuses it, so
// no page is ever drawn or read. The bitmap in previous has to go back into the DC before surface
// is deleted.
struct Job {
  std::string output, document;
  HBITMAP surface = nullptr;
  HGDIOBJ previous = nullptr;
  bool info = false, inDoc = false, inPage = false;
  std::vector<Page> pages;
  ABORTPROC abort = nullptr;
};

// Guards jobs and the Job entries in it. It is recursive so that a thread already holding it, as
// StartPage does around PatBlt, can take it again.
std::recursive_mutex jobLock;
std::map<HDC, Job> jobs;

// Call with jobLock held; the pointer stays good until the DC's entry is erased, since adding
// other entries to a std::map does not move it.
Job* jobOf(HDC dc) {
  auto it = jobs.find(dc);
  return it == jobs.end() ? nullptr : &it->second;
}

// Either name is enough, in any letter case; a null name matches nothing.
bool isPdfDevice(const char* driver, const char* device) {
  return (driver && strcasecmp(driver, PDF_DRIVER) == 0) || (device && strcasecmp(device, PDF_DEVICE) == 0);
}

// Reads the surface back and appends it as a deflated RGB page. A page is 794 x 1123 = 891662
// pixels, so 3566648 bytes come in and 2674986 go to zlib.
bool keepPage(Job& job) {
  std::vector<uint32_t> px(size_t(kWidth) * kHeight);
  GetBitmapBits(job.surface, LONG(px.size() * 4), px.data());
  std::string rgb(size_t(kWidth) * kHeight * 3, '\0');
  for (size_t i = 0; i < px.size(); ++i) {
    // GetBitmapBits gives blue, green, red, 0 per pixel.
    rgb[i * 3] = char((px[i] >> 16) & 0xFF);
    // The order must match the image's DeviceRGB: 0x00112233 is stored as bytes 0x11, 0x22, 0x33.
    rgb[i * 3 + 1] = char((px[i] >> 8) & 0xFF);
    rgb[i * 3 + 2] = char(px[i] & 0xFF);
  }
  // compressBound is the worst case, so compress2 cannot run out of room. It takes the capacity in
  // size and leaves the real length there, to which the second resize cuts the page.
  uLongf size = compressBound(uLong(rgb.size()));
  Page page;
  page.pixels.resize(size);
  if (compress2(reinterpret_cast<Bytef*>(page.pixels.data()), &size, reinterpret_cast<const Bytef*>(rgb.data()),
                uLong(rgb.size()), Z_BEST_SPEED) != Z_OK)
    return false;
  page.pixels.resize(size);
  job.pages.push_back(std::move(page));
  return true;
}

// Makes a PDF literal string: a(b) becomes (a\(b\)). Control characters are dropped; the unsigned
// cast keeps bytes above 127, which would be negative as plain char.
std::string pdfText(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    if ((unsigned char)c >= 32) out += c;
  }
  return out + ")";
}

// One image per page, scaled to the A4 media box.
std::string pdfDocument(const Job& job) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  // Numbers objects by order of call and notes where each starts. The references below are written
  // as fixed numbers, so adding or moving a call means changing them too.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  size_t n = job.pages.size();
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Objects 1 to 3 are the catalog, page tree and info. Page i then takes three numbers: 4 + 3i
  // for the page, the next for its content, the one after for its image. The second page is 7,
  // with 8 and 9.
  for (size_t i = 0; i < n; ++i) kids += std::to_string(4 + i * 3) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  object("<< /Title " + pdfText(job.document) + " /Producer (kivo) >>");
  const std::string content = "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q";
  for (size_t i = 0; i < n; ++i) {
    size_t page = 4 + i * 3;
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 " +
           std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " +
           std::to_string(kHeight) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
           std::to_string(job.pages[i].pixels.size()) + " >>\nstream\n" + job.pages[i].pixels + "\nendstream");
  }
  // Offsets count bytes from the start of the file, so nothing may be inserted ahead of this point
  // afterwards. The count has one more than the objects for the free entry 0.
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, which the space before the newline makes
    // up.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Written beside the target under a temporary name, then renamed over it.
bool writeFile(const std::string& path, const std::string& data) {
  // The temporary file lies in the target's directory, because rename works only within one file
  // system.
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    // A short write goes round again; an error leaves done below the size, which fails the check
    // after the loop.
    if (w <= 0) break;
    done += size_t(w);
  }
  bool ok = done == data.size() && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when writing
  // failed.
  ok = close(fd) == 0 && ok;
  // mkstemp creates the file readable by its owner alone.
  if (ok) chmod(name.data(), 0644);
  if (!ok || rename(name.data(), path.c_str()) != 0) {
    unlink(name.data());
    return false;
  }
  return true;
}

}  // namespace

namespace kivo::ui {

HDC createPrinterDC(const char* driver, const char* device, const char* output, bool infoOnly) {
  if (!isPdfDevice(driver, device)) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  Job job;
  job.info = infoOnly;
  job.output = output ? output : "";
  if (!infoOnly) {
    HDC screen = GetDC(nullptr);
    job.surface = CreateCompatibleBitmap(screen, kWidth, kHeight);
    ReleaseDC(nullptr, screen);
    if (!job.surface) {
      DeleteDC(dc);
      return nullptr;
    }
    job.previous = SelectObject(dc, job.surface);
  }
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  jobs[dc] = job;
  return dc;
}

// False means the DC is not a printer, so the caller must answer itself. An index not listed gives
// 0 and still counts as answered.
bool printerCaps(HDC dc, int index, int* value) {
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  if (!jobOf(dc)) return false;
  switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: *value = kWidth; return true;
    case VERTRES:
    case PHYSICALHEIGHT: *value = kHeight; return true;
    case LOGPIXELSX:
    case LOGPIXELSY: *value = kDpi; return true;
    case HORZSIZE: *value = 210; return true;
    case VERTSIZE: *value = 297; return true;
    case BITSPIXEL: *value = 24; return true;
    case TECHNOLOGY: *value = DT_RASPRINTER; return true;
  }
  *value = 0;
  return true;
}

// Takes the job out of the map under the lock, then frees the bitmap with the lock released. The
// DC itself is left to the caller; a DC without a job is ignored.
void forgetPrinterDC(HDC dc) {
  Job job;
  {
    std::lock_guard<std::recursive_mutex> lock(jobLock);
    Job* j = jobOf(dc);
    if (!j) return;
    job = *j;
    jobs.erase(dc);
  }
  if (job.surface) {
    SelectObject(dc, job.previous);
    DeleteObject(job.surface);
  }
}

}  // namespace kivo::ui

int StartDocA(HDC dc, const DOCINFOA* info) {
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  Job* job = jobOf(dc);
  if (!job || job->info || job->inDoc) return SP_ERROR;
  // A file named here replaces the one given at creation and stays for later documents on this DC.
  if (info && info->lpszOutput && *info->lpszOutput) job->output = info->lpszOutput;
  if (job->output.empty()) return SP_ERROR;
  job->document = info && info->lpszDocName ? info->lpszDocName : "";
  job->pages.clear();
  job->inDoc = true;
  return 1;
}

int StartPage(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  Job* job = jobOf(dc);
  if (!job || !job->inDoc || job->inPage) return SP_ERROR;
  // All pages share one surface, so the previous page must be wiped before drawing starts.
  PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
  job->inPage = true;
  return 1;
}

// The abort procedure is copied out and called after the lock is released, so application code
// never runs under it. When it returns zero the page is already kept and the document still open;
// AbortDoc discards both.
int EndPage(HDC dc) {
  ABORTPROC abort;
  {
    std::lock_guard<std::recursive_mutex> lock(jobLock);
    Job* job = jobOf(dc);
    if (!job || !job->inPage) return SP_ERROR;
    job->inPage = false;
    if (!keepPage(*job)) return SP_ERROR;
    abort = job->abort;
  }
  // The application's abort procedure runs while the page is "spooled".
  if (abort && !abort(dc, 0)) return SP_APPABORT;
  return 1;
}

// Closes a page left open, then builds the PDF under the lock and writes it outside, so other
// printing need not wait for the disk. The document has ended even if writing fails, and its pages
// are gone.
int EndDoc(HDC dc) {
  std::string data, output;
  {
    std::lock_guard<std::recursive_mutex> lock(jobLock);
    Job* job = jobOf(dc);
    if (!job || !job->inDoc) return SP_ERROR;
    if (job->inPage) {
      job->inPage = false;
      keepPage(*job);
    }
    job->inDoc = false;
    data = pdfDocument(*job);
    output = job->output;
    job->pages.clear();
  }
  if (!writeFile(output, data)) {
    kivo::ui::logFault("printing: cannot write " + output);
    return SP_ERROR;
  }
  return 1;
}

// Nothing reaches the disk before EndDoc, so dropping the pages is enough.
int AbortDoc(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  Job* job = jobOf(dc);
  if (!job) return SP_ERROR;
  job->inDoc = job->inPage = false;
  job->pages.clear();
  return 1;
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
  std::lock_guard<std::recursive_mutex> lock(jobLock);
  Job* job = jobOf(dc);
  if (!job) return SP_ERROR;
  job->abort = proc;
  return 1;
}
