#!/usr/bin/env bash
# Each of korvanta-cli's catalogues (po/*.po) translates exactly the texts the
# sources pass to Tr, TrN and TrLater: none missing, untranslated or fuzzy
# (a changed source text), none left over, and msgfmt finds nothing wrong.
# Usage: catalogues.sh SOURCE_ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/po/extract.sh" "$root" "$work/korvanta-cli.pot"

status=0
shopt -s nullglob
catalogues=("$root"/po/*.po)
[ ${#catalogues[@]} -gt 0 ] || { echo "no catalogue in $root/po"; exit 1; }
for po in "${catalogues[@]}"; do
  # Every text of the sources has a finished translation here.
  msgcmp "$po" "$work/korvanta-cli.pot" || { echo "FAIL: $po lacks translations (above)"; status=1; }
  # Every text here is still one of the sources'.
  msgcmp --use-untranslated "$work/korvanta-cli.pot" "$po" ||
    { echo "FAIL: $po holds texts the sources no longer have (above)"; status=1; }
  stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1) || { echo "FAIL: $po: $stats"; status=1; }
  if grep -Eq 'fuzzy|untranslated|warning' <<<"$stats"; then echo "FAIL: $po: $stats"; status=1; fi
done
exit $status
