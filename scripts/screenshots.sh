#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png: the program's windows rendered offscreen.
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target korvanta_screenshots -j2
QT_QPA_PLATFORM=offscreen "$build/tests/shell/korvanta_screenshots" --screenshots docs/screenshots
