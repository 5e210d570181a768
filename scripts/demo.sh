#!/usr/bin/env bash
# A short demonstration of Korvanta without a display. Argument: the build folder.
set -euo pipefail
build=${1:-build}
echo "Korvanta: no demonstration is available yet; running the core's self-test."
ctest --test-dir "$build" --output-on-failure
