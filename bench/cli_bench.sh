#!/usr/bin/env bash
# Times korvanta-cli against the floor of copying its carrier with cp.
#   bench/cli_bench.sh BUILD_DIR [RUNS] [SIZES]
# Builds nothing but its own timer (bench/run_timer.cpp, with c++); build
# korvanta-cli (and quick_seal_cli for the sealed rows) first with
# -DCMAKE_BUILD_TYPE=Release or RelWithDebInfo.
#
# Carriers of random pixels, 24 bits per pixel at 3, 12 and 48 MP, 8 bits
# per pixel at 3 and 12 MP, and a 24-bit PNG at 3 MP ("png:3": random pixels
# written as PNG by korvanta-cli, and hidden into a PNG) (SIZES, default
# "24:3 24:12 24:48 8:3 8:12 png:3", picks a subset), each with a payload
# that fills its capacity (C - 17 bytes), all in the page cache. Each of RUNS
# rounds (default 7) times `cp` of the carrier, then `hide`, then `cp` again,
# then `reveal` of what the hide wrote; a command's ratio is the median over
# the rounds of its time over the cp just before it. The peak memory is the
# largest resident set of any round. Then the 48 MP hide as a user runs it
# once: 3 times, after the machine sat idle for 5 s, against a cp after 5 s
# idle. These rows hide with --plain.
#
# Sealed beside plain, on the 24-bit 3 MP carrier: one payload (room left for
# the seal) hidden plain and sealed, and both revealed, each after a cp. So
# that a sealed command's cost reads as "key derivation + N x cp", the rest
# is timed directly: BUILD_DIR/bench/quick_seal_cli (korvanta-cli whose hide
# seals at the cheapest key-derivation cost; configure with
# -DKORVANTA_BUILD_BENCH=ON) hides the same payload, korvanta-cli reveals
# that picture (the cost is read from the container), and N is their time
# over the cp just before, median over the rounds. The key derivation is the
# sealed command's time less that rest, per round. Figures are given in wall
# time and in CPU time (user + system), which a busy machine disturbs less.
# Without quick_seal_cli the sealed rows are left out.
#
# Every time comes from run_timer: fork, exec, wait4, on the monotonic clock.
# Exits 1 when a target is missed. Targets: 24 bits: hide <= 1.3 x cp at 3 MP
# and <= 1.5 x at 48 MP, <= 2 x after idle; reveal <= 0.85 x cp at 3 MP and
# <= 0.6 x at 48 MP; 8 bits at 12 MP: hide <= 2.5 x, reveal <= 1.5 x; peak
# memory of a 48 MP hide or reveal <= 0.4 x the carrier's size; sealed hide
# and reveal at 3 MP <= key derivation + 1.5 x cp (wall). The PNG row is
# reported without a target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [RUNS] [SIZES]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${2:-7}
sizes=${3:-"24:3 24:12 24:48 8:3 8:12 png:3"}
cli="$build/src/cli/korvanta-cli"
[ -x "$cli" ] || { echo "$cli is missing; build korvanta-cli first" >&2; exit 1; }
quick="$build/bench/quick_seal_cli"
[ -x "$quick" ] || quick=""
# shellcheck source=../scripts/make-bmp.sh
source "$here/../scripts/make-bmp.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -O2 -o "$work/run_timer" "$here/run_timer.cpp"
timer="$work/run_timer"
cd "$work"
export KORVANTA_PASSPHRASE="bench passphrase"

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# timed FIELD COMMAND...: runs COMMAND under the timer; prints wall ms (FIELD
# wall) or peak KiB (FIELD both: "wall peak").
# (FIELD all: "wall cpu peak", cpu being user + system).
timed() {
  "$timer" "${@:2}" | awk -v f="$1" '{ if (f == "both") print $1, $4; else if (f == "all") print $1, $2 + $3, $4; else print $1 }'
}
median_of() { printf '%s\n' "$@" | median; }

status=0
results=()
check() {  # check NAME VALUE LIMIT
  if awk -v v="$2" -v t="$3" 'BEGIN { exit !(v <= t) }'; then
    results+=("  met     $1: $2 (target <= $3)")
  else
    results+=("  MISSED  $1: $2 (target <= $3)"); status=1
  fi
}

# sealed_rows CARRIER CAPACITY: the sealed table (see the head of this file).
sealed_rows() {
  local carrier=$1 capacity=$2
  # Room for the seal's header, tag and the name, whatever their sizes.
  head -c $(( capacity - 17 - 128 )) /dev/urandom >payload.bin
  rm -f hidden.bmp sealed.bmp quick.bmp revealed.bin
  "$cli" hide "$carrier" payload.bin -o sealed.bmp >/dev/null
  "$cli" reveal sealed.bmp -o revealed.bin >/dev/null
  cmp -s payload.bin revealed.bin || { echo "the opened payload differs from the sealed one" >&2; exit 1; }

  # Per command: wall and CPU times, their ratios to the cp before, peak KiB.
  local -A wall=() cpu=() xw=() xc=() peak=()
  local -a kdf_hide_w=() kdf_hide_c=() kdf_reveal_w=() kdf_reveal_c=()
  local cw cc w c k name
  # measure NAME COMMAND...: one timed run after a cp of the carrier.
  measure() {
    name=$1; shift
    rm -f copy.bmp
    read -r cw cc _ <<<"$(timed all cp "$carrier" copy.bmp)"
    read -r w c k <<<"$(timed all "$@")"
    wall[$name]+="$w " cpu[$name]+="$c " xw[$name]+="$(ratio "$w" "$cw") " xc[$name]+="$(ratio "$c" "$cc") "
    wall[cp]+="$cw " cpu[cp]+="$cc "
    (( k > ${peak[$name]:-0} )) && peak[$name]=$k
    return 0
  }
  for _ in $(seq "$runs"); do
    rm -f hidden.bmp sealed.bmp quick.bmp revealed.bin
    measure plain_hide "$cli" hide --plain "$carrier" payload.bin -o hidden.bmp
    measure plain_reveal "$cli" reveal hidden.bmp -o revealed.bin
    rm -f revealed.bin
    measure rest_hide "$quick" hide "$carrier" payload.bin -o quick.bmp
    measure rest_reveal "$cli" reveal quick.bmp -o revealed.bin
    local rw=$w rc=$c hw=${wall[rest_hide]% } hc=${cpu[rest_hide]% }
    rm -f revealed.bin
    measure sealed_hide "$cli" hide "$carrier" payload.bin -o sealed.bmp
    kdf_hide_w+=("$(awk -v a="$w" -v b="${hw##* }" 'BEGIN { print a - b }')")
    kdf_hide_c+=("$(awk -v a="$c" -v b="${hc##* }" 'BEGIN { print a - b }')")
    measure sealed_reveal "$cli" reveal sealed.bmp -o revealed.bin
    kdf_reveal_w+=("$(awk -v a="$w" -v b="$rw" 'BEGIN { print a - b }')")
    kdf_reveal_c+=("$(awk -v a="$c" -v b="$rc" 'BEGIN { print a - b }')")
  done
  cmp -s payload.bin revealed.bin || { echo "the opened payload differs from the sealed one" >&2; exit 1; }

  # shellcheck disable=SC2086 # the lists are blank-separated on purpose
  {
    echo
    echo "sealed beside plain, 24-bit 3 MP, a $(stat -c %s payload.bin)-byte payload, median of $runs rounds; load: $(load)"
    echo "  \"less key derivation\": the same sealed command at the cheapest key-derivation cost (bench/quick_seal_cli.cpp)"
    printf '  %-34s %9s %9s %7s %9s %9s\n' command "wall ms" "CPU ms" "x cp" "CPU x cp" peak
    printf '  %-34s %9.1f %9.1f\n' cp "$(median_of ${wall[cp]})" "$(median_of ${cpu[cp]})"
    local row
    for row in "plain_hide:hide --plain" "plain_reveal:reveal (plain)" "sealed_hide:hide (sealed)" \
      "rest_hide:hide (sealed) less key derivation" "sealed_reveal:reveal (sealed)" \
      "rest_reveal:reveal (sealed) less key derivation"; do
      name=${row%%:*}
      printf '  %-34s %9.1f %9.1f %7s %9s %6.1f MB\n' "${row#*:}" "$(median_of ${wall[$name]})" "$(median_of ${cpu[$name]})" \
        "$(median_of ${xw[$name]})" "$(median_of ${xc[$name]})" "$(awk -v k="${peak[$name]}" 'BEGIN { print k / 1024 }')"
    done
    printf '  key derivation (sealed less the same at the cheapest cost): hide %.1f ms wall, %.1f ms CPU; reveal %.1f ms wall, %.1f ms CPU\n' \
      "$(median_of "${kdf_hide_w[@]}")" "$(median_of "${kdf_hide_c[@]}")" "$(median_of "${kdf_reveal_w[@]}")" \
      "$(median_of "${kdf_reveal_c[@]}")"
  }
  check "24-bit 3 MP sealed hide less key derivation / cp" "$(median_of ${xw[rest_hide]})" 1.5
  check "24-bit 3 MP sealed reveal less key derivation / cp" "$(median_of ${xw[rest_reveal]})" 1.5
  rm -f sealed.bmp quick.bmp hidden.bmp copy.bmp revealed.bin payload.bin
}

dimensions() {  # MP -> "W H"
  case $1 in 3) echo "2000 1500" ;; 12) echo "4000 3000" ;; 48) echo "8000 6000" ;;
    *) echo "unknown size $1 MP" >&2; exit 2 ;; esac
}

echo "korvanta-cli against cp, median of $runs rounds; load before: $(load)"
printf '%-16s %10s %9s %9s %7s %9s %7s %11s %11s\n' carrier "bytes" "cp ms" "hide ms" "x cp" "reveal ms" "x cp" "hide peak" "reveal peak"
for entry in $sizes; do
  bits=${entry%%:*}
  mp=${entry##*:}
  read -r width height <<<"$(dimensions "$mp")"
  if [ "$bits" = png ]; then
    ext=png label="24-bit PNG ${mp} MP" carrier="cpng_${mp}.png"
    # The random pixels of a 24-bit BMP, written as PNG by korvanta-cli itself.
    make_bmp "$width" "$height" 24 source.bmp
    printf x >one.txt
    "$cli" hide --plain source.bmp one.txt -o "$carrier" >/dev/null
    rm -f source.bmp one.txt
  else
    ext=bmp label="$bits-bit ${mp} MP" carrier="c${bits}_${mp}.bmp"
    make_bmp "$width" "$height" "$bits" "$carrier"
  fi
  hidden="hidden.$ext"
  size=$(stat -c %s "$carrier")
  capacity=$(( width * height * 3 / 8 ))
  head -c $(( capacity - 17 )) /dev/urandom >payload.bin
  cat "$carrier" payload.bin >/dev/null
  # One round unmeasured, so that every measured one finds the same caches.
  rm -f copy.bmp "$hidden" revealed.bin
  cp "$carrier" copy.bmp && "$cli" hide --plain "$carrier" payload.bin -o "$hidden" >/dev/null
  "$cli" reveal "$hidden" -o revealed.bin >/dev/null
  cmp -s payload.bin revealed.bin || { echo "the revealed payload differs from the hidden one" >&2; exit 1; }

  cps=() hides=() reveals=() hide_ratios=() reveal_ratios=() hide_peak=0 reveal_peak=0
  for _ in $(seq "$runs"); do
    rm -f copy.bmp "$hidden" revealed.bin
    cp1=$(timed wall cp "$carrier" copy.bmp)
    read -r hide hide_kb <<<"$(timed both "$cli" hide --plain "$carrier" payload.bin -o "$hidden")"
    rm -f copy.bmp
    cp2=$(timed wall cp "$carrier" copy.bmp)
    read -r reveal reveal_kb <<<"$(timed both "$cli" reveal "$hidden" -o revealed.bin)"
    cps+=("$cp1" "$cp2") hides+=("$hide") reveals+=("$reveal")
    hide_ratios+=("$(ratio "$hide" "$cp1")") reveal_ratios+=("$(ratio "$reveal" "$cp2")")
    (( hide_kb > hide_peak )) && hide_peak=$hide_kb
    (( reveal_kb > reveal_peak )) && reveal_peak=$reveal_kb
  done
  cmp -s payload.bin revealed.bin || { echo "the revealed payload differs from the hidden one" >&2; exit 1; }
  hide_ratio=$(printf '%s\n' "${hide_ratios[@]}" | median)
  reveal_ratio=$(printf '%s\n' "${reveal_ratios[@]}" | median)
  carrier_kb=$(( size / 1024 ))
  printf '%-16s %10d %9.1f %9.1f %7s %9.1f %7s %5.1f MB %s %5.1f MB %s\n' "$label" "$size" \
    "$(printf '%s\n' "${cps[@]}" | median)" "$(printf '%s\n' "${hides[@]}" | median)" "$hide_ratio" \
    "$(printf '%s\n' "${reveals[@]}" | median)" "$reveal_ratio" \
    "$(awk -v k="$hide_peak" 'BEGIN { print k / 1024 }')" "($(ratio "$hide_peak" "$carrier_kb"))" \
    "$(awk -v k="$reveal_peak" 'BEGIN { print k / 1024 }')" "($(ratio "$reveal_peak" "$carrier_kb"))"

  case "$bits:$mp" in
    24:3) check "24-bit 3 MP hide / cp" "$hide_ratio" 1.3; check "24-bit 3 MP reveal / cp" "$reveal_ratio" 0.85
      if [ -n "$quick" ]; then
        sealed_rows "$carrier" "$capacity" >sealed-table.txt
      else
        echo "(no sealed rows: $build/bench/quick_seal_cli is missing; configure with -DKORVANTA_BUILD_BENCH=ON)" >sealed-table.txt
      fi ;;
    24:48)
      check "24-bit 48 MP hide / cp" "$hide_ratio" 1.5; check "24-bit 48 MP reveal / cp" "$reveal_ratio" 0.6
      check "24-bit 48 MP hide peak / carrier" "$(ratio "$hide_peak" "$carrier_kb")" 0.4
      check "24-bit 48 MP reveal peak / carrier" "$(ratio "$reveal_peak" "$carrier_kb")" 0.4
      # As a user runs it once: the machine idle for 5 s before each command.
      idle=()
      for _ in 1 2 3; do
        rm -f copy.bmp hidden.bmp
        sleep 5
        cp_idle=$(timed wall cp "$carrier" copy.bmp)
        sleep 5
        hide_idle=$(timed wall "$cli" hide --plain "$carrier" payload.bin -o hidden.bmp)
        idle+=("$(ratio "$hide_idle" "$cp_idle")")
        echo "  after 5 s idle: cp $cp_idle ms, hide $hide_idle ms"
      done
      check "24-bit 48 MP hide / cp after 5 s idle (median of 3)" "$(printf '%s\n' "${idle[@]}" | median)" 2 ;;
    8:12) check "8-bit 12 MP hide / cp" "$hide_ratio" 2.5; check "8-bit 12 MP reveal / cp" "$reveal_ratio" 1.5 ;;
  esac
  rm -f "$carrier" copy.bmp "$hidden" revealed.bin payload.bin
done
if [ -f sealed-table.txt ]; then cat sealed-table.txt; fi
echo "load after: $(load)"
if [ ${#results[@]} -gt 0 ]; then
  echo "targets:"
  printf '%s\n' "${results[@]}"
fi
exit $status
