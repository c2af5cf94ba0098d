// The start and end that every Google Benchmark program of bench/ shares:
// the setup options taken and said first, the date and load said last.
#pragma once
#include "bench/support/setup.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace kivo::bench {

// False when an argument is neither a setup option nor the library's.
inline bool startBenchmarks(int& argc, char** argv) {
  takeSetupOptions(argc, argv);
  std::printf("%s\n", setupText().c_str());
  benchmark::Initialize(&argc, argv);
  return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

inline int endBenchmarks() {
  benchmark::Shutdown();
  std::printf("%s\n", whenText().c_str());
  return 0;
}

}  // namespace kivo::bench
