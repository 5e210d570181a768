#!/usr/bin/env bash
# Writes the template of korvanta-cli's texts (every English text passed to
# Tr, TrN or TrLater in src/cli, and the core's error patterns marked TrLater
# in src/platform and src/seal, which the desktop program words from the same
# catalogue) to OUT.pot.
# Usage: extract.sh SOURCE_ROOT OUT.pot [XGETTEXT_OPTION...]
set -euo pipefail
root=$1 out=$2
shift 2
cd "$root"
files=$( (find src/cli -name '*.cpp' -o -name '*.h'
         find src/platform src/seal -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \)) | LC_ALL=C sort)
# shellcheck disable=SC2086
xgettext --language=C++ --from-code=UTF-8 --package-name=korvanta-cli --no-wrap --sort-by-file \
  --keyword= --keyword=Tr --keyword=TrN:1,2 --keyword=TrLater \
  --add-location=file \
  "$@" -o "$out" $files
