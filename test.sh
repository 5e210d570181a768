#!/usr/bin/env bash
# Installs what is missing, builds Korvanta and runs every test; then the core
# and CLI tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and,
# when clang is present, a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

stage_start=$SECONDS
stage_done() { echo "== stage '$1' took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

./scripts/install-deps.sh
stage_done install

jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANTA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done build-and-test

# Sanitizer build: the first report ends the test (halt_on_error), leaks count.
# Warnings are not errors here: GCC's flow warnings (-Wstringop-overflow and
# kin) give false alarms on sanitizer-instrumented code; the first build
# already holds every warning as an error.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKORVANTA_WERROR=OFF \
  -DKORVANTA_SANITIZE=address,undefined -DKORVANTA_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage_done sanitizers

# Fuzzing: a short run of each libFuzzer target with its seeds and dictionary.
if command -v clang++ >/dev/null 2>&1; then
  cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANTA_BUILD_FUZZ=ON -DKORVANTA_BUILD_TESTS=OFF -DKORVANTA_BUILD_GUI=OFF
  cmake --build build-fuzz -j "$jobs"
  for target in bmp_load reveal stored_name png_load; do
    log=build-fuzz/fuzz-$target.log
    if ./scripts/fuzz.sh "$target" 20 build-fuzz >"$log" 2>&1; then
      echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" || echo 'no statistics'), no crash"
    else
      tail -n 60 "$log"
      echo "fuzz $target failed; the input is in fuzz/corpus-work/$target-crashes/" >&2
      exit 1
    fi
  done
  stage_done fuzz
else
  echo "clang++ not found: fuzz targets skipped"
fi
