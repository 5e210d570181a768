#!/usr/bin/env bash
# A short demonstration of korvanta-cli, for machines without a display.
# Argument: the build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
cli="$build/src/cli/korvanta-cli"
[ -x "$cli" ] || { echo "demo: $cli is missing; build first (./run.sh does)." >&2; exit 1; }
# shellcheck source=make-bmp.sh
source "$here/make-bmp.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export KORVANTA_PASSPHRASE="demo passphrase"   # korvanta-cli would ask on the terminal otherwise

echo "Korvanta demo: hiding a file in a picture with korvanta-cli"
echo
make_bmp 320 240 24 holiday.bmp
printf 'Meet at the harbour at 7.\nBring the blue umbrella.\n' >message.txt
echo "1. A 320 x 240 picture (holiday.bmp) and a $(wc -c <message.txt)-byte note (message.txt)."
echo
echo "2. What the picture can carry:  korvanta-cli info holiday.bmp"
"$cli" info holiday.bmp | sed 's/^/     /'
echo
echo "3. Hide the note:  korvanta-cli hide holiday.bmp message.txt -o holiday-hidden.bmp"
"$cli" hide holiday.bmp message.txt -o holiday-hidden.bmp | sed 's/^/     /'
changed=$(cmp -l holiday.bmp holiday-hidden.bmp | wc -l || true)
echo "     $changed of $(stat -c %s holiday.bmp) bytes of the picture changed, each by at most 1."
echo
echo "4. Reveal it again:  korvanta-cli reveal holiday-hidden.bmp -d revealed"
mkdir revealed
"$cli" reveal holiday-hidden.bmp -d revealed | sed 's/^/     /'
echo
if cmp -s message.txt revealed/message.txt; then
  echo "5. The revealed file is identical to the original:"
  sed 's/^/     | /' revealed/message.txt
else
  echo "5. The revealed file differs from the original!" >&2
  exit 1
fi
echo
echo "6. A wrong passphrase finds nothing:"
KORVANTA_PASSPHRASE="wrong guess" "$cli" reveal holiday-hidden.bmp -d revealed 2>&1 | sed 's/^/     /' || true
echo
echo "Note: hide seals the file by default (content and full name encrypted and authenticated under the passphrase); --plain hides it unencrypted, readable by anyone who reads the low bits."
