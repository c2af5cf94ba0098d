#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
cd build
ctest -j "$(nproc)" --output-on-failure --timeout 600
