#!/usr/bin/env bash
# Installs what is missing, builds Korvanta and starts it: the desktop program
# when a display is present, otherwise a short demonstration of korvanta-cli.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/shell/korvanta ]; then
  exec build/src/shell/korvanta
fi
[ -x build/src/shell/korvanta ] && echo "No display found: showing korvanta-cli instead of the desktop program."
exec ./scripts/demo.sh build
