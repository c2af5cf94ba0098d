#!/usr/bin/env bash
# Configures and builds with all cores:  ./build.sh [folder [cmake options...]]
# The folder is ./build by default. Options are applied at every call; without
# any, a folder configured before is kept as it is. KIVO_TARGETS="a b" builds
# only those targets.
set -euo pipefail
cd "$(dirname "$0")"
dir=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
targets=()
for t in ${KIVO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
