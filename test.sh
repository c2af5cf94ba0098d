#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   ./test.sh        the normal build (build/); in CI (CI=true) with warnings as
#                    errors, followed by asan and fuzz
#   ./test.sh asan   AddressSanitizer with UndefinedBehaviorSanitizer (build-asan/)
#   ./test.sh tsan   ThreadSanitizer over the daemon's tests (build-tsan/)
#   ./test.sh fuzz   the fuzz targets and the libraries they link built with clang's
#                    libFuzzer coverage and sanitizers, their corpora replayed (build-fuzz/)
# A sanitizer report from any program a test starts fails the run as well.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

run_ctest() {  # folder [ctest options...]
  local dir=$1; shift
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@")
}

# Runs ctest with the sanitizers' reports written under folder/sanitizer;
# fails when any report was written.
run_sanitized() {  # folder [ctest options...]
  local dir=$1; shift
  local reports=$root/$dir/sanitizer
  rm -rf "$reports" && mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
  TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1" \
    run_ctest "$dir" "$@" || status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    echo "Sanitizer reports:" >&2
    for f in "$reports"/*; do echo "== $f" >&2; cat "$f" >&2; done
    status=1
  fi
  return $status
}

normal() {
  ./build.sh build -DKIVO_WERROR=$werror
  run_ctest build
}

asan() {
  ./build.sh build-asan -DKIVO_SANITIZE=address -DKIVO_BUILD_BENCH=OFF -DKIVO_WERROR=$werror
  run_sanitized build-asan
}

tsan() {
  KIVO_TARGETS="daemon_tests kivovexa" \
    ./build.sh build-tsan -DKIVO_SANITIZE=thread -DKIVO_BUILD_BENCH=OFF -DKIVO_WERROR=$werror
  run_sanitized build-tsan -L daemon_tests
}

fuzz() {
  local sources
  sources=$(find . -path ./build\* -prune -o -name '*_fuzzer.cpp' -print)
  local targets=""
  for s in $sources; do targets+=" $(basename "$s" .cpp)"; done
  # The libraries the targets link are built with the same instrumentation.
  KIVO_TARGETS="$targets" ./build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKIVO_SANITIZE=fuzz -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCH=OFF
  for s in $sources; do
    # -runs=0: every file of the corpus once, no new inputs.
    build-fuzz/fuzz/"$(basename "$s" .cpp)" -runs=0 "$(dirname "$s")/corpus"
  done
}

./setup.sh
case "${1:-}" in
  "") normal
      if [ "${CI:-}" = true ]; then asan; fuzz; fi ;;
  asan|tsan|fuzz) "$1" ;;
  *) echo "usage: $0 [asan|tsan|fuzz]" >&2; exit 2 ;;
esac
