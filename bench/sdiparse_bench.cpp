// Reading an SDI document list of 10,000 table rows (about 3 MB): the whole
// parse (scan, tree, meta-data, entries) beside the scan alone.
#include <benchmark/benchmark.h>

#include <string>

#include "sgml/sdi.h"

namespace {

// Measures two depths of reading over one generated document, which is built on first use, before
// the timed loops, and then shared. BM_SdiParse takes it through the SDI reader, BM_ScanOnly
// through the scanner and its node list alone. Both report bytes per second over the same text, so
// their rates compare directly.
const std::string& document() {
  static const std::string doc = [] {
    std::string d =
        "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF 1/JQX 514 07 R1//EN\">\n<seif><meta-data><doc-id>"
        "<doc-no>KVO 101 0001</doc-no><language code=\"en\"><rev>R2A</rev></doc-id><title>Bench list</title>"
        "</meta-data><body>\n<chl1><title>Documents</title>\n<table><tgroup cols=\"3\"><tbody>\n";
    // Row 10 has the number 1/1551-KVO 101 10 Uen and the revision R2A, as 10 % 9 + 1 is 2.
    for (int i = 0; i < 10000; ++i) {
      const std::string n = std::to_string(i);
      d += "<row>\n<entry>Operating instruction for the pump station number " + n +
           " and its valves</entry>\n<entry>1/1551-KVO 101 " + n +
           " Uen</entry>\n<entry>R" + std::to_string(i % 9 + 1) + "A</entry>\n</row>\n";
    }
    return d + "</tbody></tgroup></table></chl1></body></seif>\n";
  }();
  return doc;
}

void BM_SdiParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto sdi = kivo::sgml::newSdi(0);
    // The steps run in this order and stop at the first that fails, whose error text is then
    // reported.
    if (!sdi->registerInput(doc.data(), doc.size()) || !sdi->readMetaData() || !sdi->findBody())
      state.SkipWithError(sdi->errorText());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SdiParse)->Unit(benchmark::kMillisecond);

void BM_ScanOnly(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // A new scanner in each pass keeps earlier passes from affecting the time.
    auto scanner = kivo::sgml::newSgmlScanner(0);
    kivo::sgml::SgmlNodeList* list = scanner->newNodeList(0);
    scanner->registerInput(doc.data(), doc.size());
    scanner->scanToList(list);
    scanner->optimize(list);
    scanner->freeNodeList(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
