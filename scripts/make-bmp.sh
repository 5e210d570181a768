#!/usr/bin/env bash
# make_bmp WIDTH HEIGHT BITS OUT: writes an uncompressed bottom-up BMP of 8 or
# 24 bits per pixel filled with random pixels (and, for 8 bits, a random
# 256-colour palette). Sourced by scripts/demo.sh and bench/cli_bench.sh, or
# run directly: scripts/make-bmp.sh 320 240 24 cover.bmp
le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }

make_bmp() {
  local width=$1 height=$2 bits=$3 out=$4
  local row=$(( (width * bits / 8 + 3) / 4 * 4 ))
  local image=$(( row * height ))
  local palette=0 colours=0
  if [ "$bits" -eq 8 ]; then palette=1024; colours=256; fi
  local offset=$(( 54 + palette ))
  {
    printf 'BM'; le32 $(( offset + image )); le32 0; le32 "$offset"
    le32 40; le32 "$width"; le32 "$height"; le16 1; le16 "$bits"
    le32 0; le32 "$image"; le32 2835; le32 2835; le32 "$colours"; le32 0
    if [ "$palette" -gt 0 ]; then head -c "$palette" /dev/urandom; fi
    head -c "$image" /dev/urandom
  } >"$out"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -eq 4 ] || { echo "usage: $0 WIDTH HEIGHT 8|24 OUT" >&2; exit 2; }
  make_bmp "$@"
fi
