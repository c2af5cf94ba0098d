#!/usr/bin/env bash
# Sets up, builds what the system runs (its programs and the sample
# libraries, not the tests) and starts it with the launcher kivomain, which
# runs the five servers and opens the start page. Ctrl-C stops them all.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
if [ ! -x build/bin/kivomain ]; then
  echo "Building kivo for the first time; this takes a few minutes."
fi
KIVO_TARGETS="kivovexa kivo kivoserv kivohint kivoweb kivomain sample_libraries" ./build.sh
exec build/bin/kivomain "$@"
