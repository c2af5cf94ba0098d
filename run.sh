#!/usr/bin/env bash
# Sets up, builds and starts the system on the bundled sample libraries.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
./build.sh
exec ./start.sh "$@"
