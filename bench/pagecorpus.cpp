// The pages of the page-load benchmarks (bench/docpage_wrk.sh,
// bench/exchange_wrk.sh): page20.html, page200.html, page2600.html and
// page8000.html in the folder named, about 20 KB, 200 KB, 2.6 MB and 8 MB of
// the generated corpus's prose as HTML paragraphs, each page other text.
// Run: build/bench/pagecorpus <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/support/corpus.h"

namespace {

// Paragraphs of the corpus from page `first` on, until the page holds
// `target` bytes.
std::string htmlPage(const kivo::bench::Corpus& corpus, size_t first, size_t target, const std::string& title) {
  std::string html = "<html><head><title>" + title + "</title></head><body>\n<h1>" + title + "</h1>\n";
  const std::string end = "</body></html>\n";
  const auto& pages = corpus.pages();
  for (size_t i = first; html.size() + end.size() < target; i = (i + 1) % pages.size()) {
    html += "<h2>" + pages[i].title + "</h2>\n";
    const std::string& text = pages[i].text;
    for (size_t at = 0; at < text.size() && html.size() + end.size() < target;) {
      size_t stop = text.find("\n\n", at);
      if (stop == std::string::npos) stop = text.size();
      html += "<p>" + text.substr(at, stop - at) + "</p>\n";
      at = stop + 2;
    }
  }
  return html + end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s <folder>\n", argv[0]);
    return 1;
  }
  kivo::bench::Corpus corpus(200, 400, 7);
  const std::string folder = argv[1];
  struct {
    const char* name;
    size_t first, bytes;
    const char* title;
  } pages[] = {{"page20.html", 0, 20 * 1024, "Pump station operation"},
               {"page200.html", 20, 200 * 1024, "Pump station reference"},
               {"page2600.html", 40, 2600 * 1024, "Pump station handbook"},
               {"page8000.html", 60, 8000 * 1024, "Pump station archive"}};
  for (const auto& p : pages) {
    std::ofstream out(folder + "/" + p.name, std::ios::binary);
    out << htmlPage(corpus, p.first, p.bytes, p.title);
    if (!out) {
      std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), p.name);
      return 1;
    }
  }
  return 0;
}
