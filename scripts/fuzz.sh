#!/usr/bin/env bash
# Runs one fuzz target for as long as asked:
#   scripts/fuzz.sh TARGET SECONDS [BUILD_DIR]
# TARGET is bmp_load, reveal, stored_name or png_load; BUILD_DIR (default build-fuzz)
# holds a fuzz build, for example:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
#     -DKORVANTA_BUILD_FUZZ=ON -DKORVANTA_BUILD_TESTS=OFF -DKORVANTA_BUILD_GUI=OFF
#   cmake --build build-fuzz
# The search starts from the committed seeds in fuzz/corpus/TARGET and, for the
# BMP targets (bmp_load, reveal), with the BMP dictionary and from the BMP suite
# in ../shared/bmpsuite when it is present (copied into fuzz/corpus-work, never
# committed). New inputs are kept in
# fuzz/corpus-work/TARGET; a crash is written to fuzz/corpus-work/TARGET-crashes/
# and makes this script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/fuzz.sh bmp_load|reveal|stored_name|png_load SECONDS [BUILD_DIR]"
target=${1:?$usage}
seconds=${2:?$usage}
build=$(cd "${3:-$root/build-fuzz}" && pwd)

case $target in
  bmp_load|reveal|stored_name|png_load) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
exe=$build/fuzz/fuzz_$target
[ -x "$exe" ] || { echo "error: $exe not built (configure with -DKORVANTA_BUILD_FUZZ=ON)" >&2; exit 1; }

work=$root/fuzz/corpus-work
mkdir -p "$work/$target" "$work/$target-crashes"
corpora=("$work/$target" "$root/fuzz/corpus/$target")
options=()

# The BMP dictionary and the BMP suite serve the targets that read BMP files.
if [ "$target" = bmp_load ] || [ "$target" = reveal ]; then
  options+=(-dict="$root/fuzz/bmp.dict")
  suite=$root/../shared/bmpsuite
  if [ -d "$suite" ]; then
    copy=$work/$target-bmpsuite
    rm -rf "$copy" && mkdir -p "$copy"
    for f in "$suite"/g/*.bmp "$suite"/q/*.bmp; do
      [ -f "$f" ] || continue
      name=$(basename "$(dirname "$f")")-$(basename "$f")
      if [ "$target" = reveal ]; then
        # The reveal target reads a passphrase before the picture (FuzzReveal.cpp).
        { printf '\005kunci'; cat "$f"; } >"$copy/$name"
      else
        cp "$f" "$copy/$name"
      fi
    done
    corpora+=("$copy")
  else
    echo "note: $suite not found; fuzzing from the committed seeds only"
  fi
fi

# A hang of 10 s on one input or a process above 2.5 GB counts as a failure too.
exec "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$work/$target-crashes/" "${options[@]}" "${corpora[@]}"
