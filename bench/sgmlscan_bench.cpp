// Scanning speed of the SGML scanner: a generated SEIF document of about
// 20 MB scanned into a node list and cleaned, beside a plain memchr pass for
// '<' over the same bytes as the floor. Bytes per second are the figure.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sgml/sgmlscanner.h"

namespace {

const std::string& document() {
  static const std::string doc = [] {
    std::string d =
        "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\">\n<SEIF LANGUAGE=\"EN\">\n"
        "<META-DATA><DOC-NO>KVO 101 0001</DOC-NO><TITLE>Generated</TITLE></META-DATA>\n<BODY>\n";
    for (int i = 0; d.size() < 20u * 1000 * 1000; ++i) {
      d += "<CHL1><TITLE>Chapter " + std::to_string(i) + "</TITLE>\n<P>The pump KVX " + std::to_string(i) +
           " is started with <EMPH>care</EMPH>; check the pressure before and after the start, and write the "
           "values into the log of the station.</P>\n<TABLE><ROW><ENTRY ALIGN=\"LEFT\">a</ENTRY><ENTRY>b</ENTRY>"
           "</ROW></TABLE>\n<!-- row " + std::to_string(i) + " --></CHL1>\n";
    }
    return d + "</BODY></SEIF>\n";
  }();
  return doc;
}

void BM_ScanAndOptimize(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto scanner = kivo::sgml::newSgmlScanner(0);
    kivo::sgml::SgmlNodeList* list = scanner->newNodeList(0);
    scanner->registerInput(doc.data(), doc.size());
    if (!scanner->scanToList(list) || !scanner->optimize(list)) state.SkipWithError(scanner->errorText());
    scanner->freeNodeList(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ScanAndOptimize)->Unit(benchmark::kMillisecond);

void BM_MemchrFloor(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    size_t tags = 0;
    const char* p = doc.data();
    const char* end = p + doc.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', end - p)))) {
      ++tags;
      ++p;
    }
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
