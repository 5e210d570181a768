#!/usr/bin/env bash
# The largest picture Korvanta accepts, end to end. Builds nothing:
#   bench/largest_picture.sh BUILD_DIR [WIDTH HEIGHT]
# Default 16384 x 16384 pixels at 24 bits: exactly the pixel cap of 2^28, a
# carrier of 768 MiB whose capacity C is 100663296 bytes. It hides a random
# file of C - 17 bytes (a 12-byte name), reveals it, compares it, and reports
# the time and peak memory of each command (/usr/bin/time -v) against the
# carrier's size; the target is a peak of at most 3 x the carrier. It also
# times the refusal of a header claiming one row more than the cap. Needs
# about 2 GB of free disk in $TMPDIR and 3 GB of memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [WIDTH HEIGHT]" >&2; exit 2; }
build=$(cd "$1" && pwd)
width=${2:-16384}
height=${3:-16384}
cli="$build/src/cli/korvanta-cli"
[ -x "$cli" ] || { echo "$cli is missing; build korvanta-cli first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package 'time')" >&2; exit 1; }
# shellcheck source=../scripts/make-bmp.sh
source "$here/../scripts/make-bmp.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KORVANTA_PASSPHRASE="largest picture"

make_bmp "$width" "$height" 24 cover.bmp
carrier=$(stat -c %s cover.bmp)
capacity=$(( width * height * 3 / 8 ))
head -c $(( capacity - 17 )) /dev/urandom >abcdefgh.bin

# run LABEL COMMAND...: runs it under /usr/bin/time -v, prints seconds and peak memory.
run() {
  local label=$1; shift
  /usr/bin/time -v -o time.txt "$@" >/dev/null 2>err.txt || { cat err.txt time.txt >&2; echo "$label failed" >&2; exit 1; }
  local seconds peak
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' time.txt)
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
  awk -v l="$label" -v s="$seconds" -v p="$peak" -v c="$carrier" \
    'BEGIN { printf "%-8s %7.2f s   peak %6.0f MiB = %.2f x carrier\n", l, s, p / 1024, p * 1024 / c }'
}

echo "carrier ${width} x ${height} x 24 bits: $((carrier >> 20)) MiB, capacity C = $capacity, payload C - 17 = $((capacity - 17))"
run hide "$cli" hide cover.bmp abcdefgh.bin -o stego.bmp
rm cover.bmp
mkdir out
run reveal "$cli" reveal stego.bmp -d out
cmp abcdefgh.bin out/abcdefgh.bin && echo "revealed file identical"
rm -rf out stego.bmp

# A 54-byte file whose header claims 2^28 + 16384 pixels.
make_bmp 1 1 24 claim.bmp
printf '\x01\x40\x00\x00\x00\x40\x00\x00' | dd of=claim.bmp bs=1 seek=18 conv=notrunc status=none
start=$(date +%s%N)
if "$cli" info claim.bmp 2>/dev/null; then echo "the over-cap claim was accepted" >&2; exit 1; fi
echo "over-cap header refused in $(( ($(date +%s%N) - start) / 1000000 )) ms"
