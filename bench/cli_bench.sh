#!/usr/bin/env bash
# Times korvanta-cli against the floor of copying its carrier. Builds nothing:
#   bench/cli_bench.sh BUILD_DIR [RUNS]
# (build with -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo). For a 2000 x 1500
# carrier of 24 and of 8 bits per pixel it times, as the median of RUNS runs
# (default 9): `korvanta-cli hide` of a payload that fills the capacity
# (C - 17 bytes), `korvanta-cli reveal` of it, `cp` of the carrier and `cat` of
# it to /dev/null; it prints each as a ratio to cp and the peak memory from
# /usr/bin/time -v. Targets for 24 bits: hide and reveal <= 2 x cp, peak
# memory <= 3 x the carrier's size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-9}
cli="$build/src/cli/korvanta-cli"
[ -x "$cli" ] || { echo "$cli is missing; build korvanta-cli first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package 'time')" >&2; exit 1; }
# shellcheck source=../scripts/make-bmp.sh
source "$here/../scripts/make-bmp.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KORVANTA_PASSPHRASE="bench passphrase"

now_ns() { date +%s%N; }

# median_ms PREPARE COMMAND...: runs PREPARE (to clean up) and times COMMAND, RUNS times.
median_ms() {
  local prepare=$1; shift
  local times=() start end
  for _ in $(seq "$runs"); do
    eval "$prepare"
    start=$(now_ns)
    "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(now_ns)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}

# cpu_ms PREPARE COMMAND...: median CPU time (user + system) of RUNS runs, from
# perf's task clock; "-" without perf. Less disturbed by other load than wall time.
cpu_ms() {
  command -v perf >/dev/null 2>&1 || { echo "-"; return; }
  local prepare=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    eval "$prepare"
    times+=("$(perf stat -x, -e task-clock -- "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { print $1 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'
}

# peak_kb PREPARE COMMAND...: the peak resident set of one run, in KiB.
peak_kb() {
  local prepare=$1; shift
  eval "$prepare"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

status=0
for bits in 24 8; do
  carrier="carrier$bits.bmp"
  make_bmp 2000 1500 "$bits" "$carrier"
  size=$(stat -c %s "$carrier")
  capacity=$(( 2000 * 1500 * 3 / 8 ))
  head -c $(( capacity - 17 )) /dev/urandom >payload.bin
  cat "$carrier" payload.bin >/dev/null   # into the page cache

  cp_ms=$(median_ms 'rm -f copy.bmp' cp "$carrier" copy.bmp)
  cat_ms=$(median_ms ':' cat "$carrier")
  hide_ms=$(median_ms 'rm -f hidden.bmp' "$cli" hide "$carrier" payload.bin -o hidden.bmp)
  reveal_ms=$(median_ms 'rm -f revealed.bin' "$cli" reveal hidden.bmp -o revealed.bin)
  cmp -s payload.bin revealed.bin || { echo "revealed payload differs from the original!" >&2; exit 1; }
  cp_cpu=$(cpu_ms 'rm -f copy.bmp' cp "$carrier" copy.bmp)
  hide_cpu=$(cpu_ms 'rm -f hidden.bmp' "$cli" hide "$carrier" payload.bin -o hidden.bmp)
  reveal_cpu=$(cpu_ms 'rm -f revealed.bin' "$cli" reveal hidden.bmp -o revealed.bin)
  hide_kb=$(peak_kb 'rm -f hidden.bmp' "$cli" hide "$carrier" payload.bin -o hidden.bmp)
  reveal_kb=$(peak_kb 'rm -f revealed.bin' "$cli" reveal hidden.bmp -o revealed.bin)
  carrier_kb=$(( size / 1024 ))

  echo "== $bits-bit carrier 2000 x 1500: $size bytes, payload $(( capacity - 17 )) bytes, median of $runs runs"
  printf '  %-8s %9s ms  %6s x cp  %6s x cat\n' cp "$cp_ms" 1.00 "$(ratio "$cp_ms" "$cat_ms")"
  printf '  %-8s %9s ms  %6s x cp\n' cat "$cat_ms" "$(ratio "$cat_ms" "$cp_ms")"
  printf '  %-8s %9s ms  %6s x cp  %6s x cat   peak %s KiB = %s x carrier\n' hide "$hide_ms" \
    "$(ratio "$hide_ms" "$cp_ms")" "$(ratio "$hide_ms" "$cat_ms")" "$hide_kb" "$(ratio "$hide_kb" "$carrier_kb")"
  printf '  %-8s %9s ms  %6s x cp  %6s x cat   peak %s KiB = %s x carrier\n' reveal "$reveal_ms" \
    "$(ratio "$reveal_ms" "$cp_ms")" "$(ratio "$reveal_ms" "$cat_ms")" "$reveal_kb" "$(ratio "$reveal_kb" "$carrier_kb")"

  if [ "$cp_cpu" != "-" ]; then
    printf '  cpu time (user + system, median): cp %s ms, hide %s ms = %s x cp, reveal %s ms = %s x cp\n' \
      "$cp_cpu" "$hide_cpu" "$(ratio "$hide_cpu" "$cp_cpu")" "$reveal_cpu" "$(ratio "$reveal_cpu" "$cp_cpu")"
  fi

  if [ "$bits" = 24 ]; then
    report=""
    checks=("hide <= 2 x cp:$(ratio "$hide_ms" "$cp_ms"):2" "reveal <= 2 x cp:$(ratio "$reveal_ms" "$cp_ms"):2"
            "hide peak <= 3 x carrier:$(ratio "$hide_kb" "$carrier_kb"):3"
            "reveal peak <= 3 x carrier:$(ratio "$reveal_kb" "$carrier_kb"):3")
    # Wall time on a busy machine flatters the ratios; the CPU time must meet them too.
    if [ "$cp_cpu" != "-" ]; then
      checks+=("hide cpu <= 2 x cp cpu:$(ratio "$hide_cpu" "$cp_cpu"):2" "reveal cpu <= 2 x cp cpu:$(ratio "$reveal_cpu" "$cp_cpu"):2")
    fi
    for check in "${checks[@]}"; do
      IFS=: read -r name value limit <<<"$check"
      if awk -v v="$value" -v t="$limit" 'BEGIN { exit !(v <= t) }'; then
        report+="  $name met ($value)"$'\n'
      else
        report+="  $name MISSED ($value)"$'\n'; status=1
      fi
    done
    printf 'targets:\n%s' "$report"
  fi
done
exit $status
