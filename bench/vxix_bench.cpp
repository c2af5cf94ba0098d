// Search latency of the VXIX reader over an index the writer builds: 10,000
// documents and over 100,000 distinct words. One word, an AND of two frequent
// words and a suggestion, each against a plain linear scan of the same word
// list as the floor. Counters give the median and p99 of single calls in
// microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "daemon/search/vxix.h"
#include "daemon/search/vxixwriter.h"

namespace {

using kivo::daemon::Vxix;
using kivo::daemon::VxixWriter;

constexpr int kDocuments = 10000;
constexpr int kWords = 120000;

struct Index {
  std::string bytes;
  std::unique_ptr<Vxix> vxix;
  size_t wordCount = 0;
};

std::string randomWord(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(4, 10), letter(0, 25);
  std::string w;
  for (int n = length(rng); n > 0; --n) w += static_cast<char>('A' + letter(rng));
  return w;
}

const Index& index() {
  static Index idx = [] {
    std::mt19937 rng(16);
    std::vector<std::string> vocabulary;
    std::vector<std::string> seen;
    while (vocabulary.size() < kWords) vocabulary.push_back(randomWord(rng));
    std::sort(vocabulary.begin(), vocabulary.end());
    vocabulary.erase(std::unique(vocabulary.begin(), vocabulary.end()), vocabulary.end());
    VxixWriter w(kivo::daemon::kVxixFulltext, 3);
    for (int d = 0; d < kDocuments; ++d) w.addDocument("doc" + std::to_string(d) + ".en.html", 4, 0);
    // Every word once, then a skewed mix of 200 words per document, and two
    // frequent words in half and in a third of the documents.
    for (size_t i = 0; i < vocabulary.size(); ++i) w.addWord(vocabulary[i], static_cast<uint32_t>(i % kDocuments));
    std::geometric_distribution<size_t> skew(0.0005);
    for (int d = 0; d < kDocuments; ++d) {
      for (int k = 0; k < 200; ++k) w.addWord(vocabulary[skew(rng) % vocabulary.size()], static_cast<uint32_t>(d));
      if (d % 2 == 0) w.addWord("PRESSURE", static_cast<uint32_t>(d), 3);
      if (d % 3 == 0) w.addWord("PUMP", static_cast<uint32_t>(d), 2);
    }
    Index built;
    built.wordCount = w.wordCount();
    built.bytes = w.build();
    built.vxix = Vxix::NewVxix(built.bytes.data(), built.bytes.size(), "bench.vxx");
    return built;
  }();
  return idx;
}

template <typename F>
void timeCalls(benchmark::State& state, F call) {
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["words"] = static_cast<double>(index().wordCount);
}

// The floor: the word list walked from its start, every entry compared and
// its postings stepped over, without the word table.
struct Scan {
  const unsigned char* data;
  size_t size;
  size_t o4;
  explicit Scan(const std::string& bytes)
      : data(reinterpret_cast<const unsigned char*>(bytes.data())), size(bytes.size()) {
    size_t nul = bytes.find('\0');
    const unsigned char* p = data + nul + 1 + 12;
    o4 = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
  }
  // Documents of every entry for which match(entry) holds.
  template <typename M>
  std::vector<uint32_t> run(M match) const {
    std::vector<uint32_t> docs;
    size_t pos = o4;
    while (pos + 4 <= size && std::memcmp(data + pos, "\xFF\xFF\xFF\xFF", 4) != 0) {
      const char* word = reinterpret_cast<const char*>(data + pos);
      size_t len = std::strlen(word);
      bool hit = match(std::string_view(word, len));
      pos += len + 1;
      while (true) {
        uint32_t n = (uint32_t{data[pos]} << 8) | data[pos + 1];
        if (hit) docs.push_back(n & 0x7FFF);
        pos += 3;
        if (n & 0x8000) break;
      }
    }
    return docs;
  }
};

void BM_OneWord(benchmark::State& state) {
  Vxix& v = *index().vxix;
  timeCalls(state, [&] { benchmark::DoNotOptimize(v.evaluate("pump", 0)); });
  state.counters["hits"] = static_cast<double>(v.count());
}

void BM_OneWordScanFloor(benchmark::State& state) {
  Scan scan(index().bytes);
  timeCalls(state, [&] { benchmark::DoNotOptimize(scan.run([](std::string_view w) { return w == "PUMP"; })); });
}

void BM_AndOfFrequentWords(benchmark::State& state) {
  Vxix& v = *index().vxix;
  timeCalls(state, [&] { benchmark::DoNotOptimize(v.evaluate("pressure pump", 0)); });
  state.counters["hits"] = static_cast<double>(v.count());
}

void BM_AndScanFloor(benchmark::State& state) {
  Scan scan(index().bytes);
  timeCalls(state, [&] {
    std::vector<uint32_t> a = scan.run([](std::string_view w) { return w == "PRESSURE"; });
    std::vector<uint32_t> b = scan.run([](std::string_view w) { return w == "PUMP"; });
    std::vector<uint32_t> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    benchmark::DoNotOptimize(both);
  });
}

void BM_Suggestion(benchmark::State& state) {
  Vxix& v = *index().vxix;
  timeCalls(state, [&] { benchmark::DoNotOptimize(v.suggest("pre", 10)); });
}

void BM_SuggestionScanFloor(benchmark::State& state) {
  Scan scan(index().bytes);
  timeCalls(state, [&] {
    benchmark::DoNotOptimize(scan.run([](std::string_view w) { return w.substr(0, 3) == "PRE"; }));
  });
}

BENCHMARK(BM_OneWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneWordScanFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AndOfFrequentWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AndScanFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Suggestion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuggestionScanFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
