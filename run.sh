#!/usr/bin/env bash
# Sets up, builds what the system runs (its programs and the sample
# libraries, not the tests) and starts it on the sample libraries.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
if [ ! -x build/bin/kivoweb ]; then
  echo "Building kivo for the first time; this takes a few minutes."
fi
KIVO_TARGETS="kivovexa kivo kivoserv kivohint kivoweb sample_libraries" ./build.sh
exec ./start.sh "$@"
