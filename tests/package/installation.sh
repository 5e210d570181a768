#!/usr/bin/env bash
# Checks what `cmake --install` and the Debian package put on a system, without
# installing anything system-wide.
#   installation.sh install BUILD_DIR EXPECTED_FILES VERSION
#     installs into a temporary folder: exactly the expected files; the desktop
#     entry, the AppStream metainfo (whose newest release is VERSION) and the
#     icons pass appstreamcli's checks of an installed tree; the manual pages
#     render without warnings; korvanta-cli finds its message catalogues.
#   installation.sh package BUILD_DIR EXPECTED_FILES VERSION
#     builds the package with cpack into a temporary folder: its fields
#     (dpkg-deb --info), its files (exactly the expected ones under /usr, plus
#     the folders), stripped programs linked against shared libraries (not
#     libspng, which they load), and dependencies on the libraries they link
#     and on libspng, and on nothing for building.
set -euo pipefail
what=$1 build=$2 expected_files=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }; }
compare_lists() {  # compare_lists WHAT EXPECTED ACTUAL
  local missing extra
  missing=$(comm -23 <(echo "$2") <(echo "$3") | tr '\n' ' ')
  extra=$(comm -13 <(echo "$2") <(echo "$3") | tr '\n' ' ')
  [ -z "$missing" ] || fail "$1 lacks: $missing"
  [ -z "$extra" ] || fail "$1 has unexpected: $extra"
  return 0
}
expected=$(grep -v '^#' "$expected_files" | sort)

case $what in
install)
  need appstreamcli
  DESTDIR=$work cmake --install "$build" --prefix /usr >/dev/null
  compare_lists "the installation" "$expected" "$(cd "$work/usr" && find . -type f -o -type l | sed 's|^\./||' | sort)"
  # validate-tree checks the metainfo against the desktop entry and icons it points to.
  appstreamcli validate-tree --no-net --strict "$work/usr" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "appstreamcli validate-tree"; }
  for metainfo in "$work"/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net --strict "$metainfo" >"$work/validate.log" 2>&1 ||
      { cat "$work/validate.log" >&2; fail "appstreamcli validate $metainfo"; }
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "$metainfo: newest release is $newest, the project is $version"
  done
  # korvanta-cli finds its catalogues beside itself, wherever the tree lies
  # (here under a temporary folder, not where it was configured to go).
  said=$(env -i LANG=id_ID.UTF-8 "$work/usr/bin/korvanta-cli" 2>&1 || true)
  grep -q 'tidak ada perintah' <<<"$said" || fail "the installed korvanta-cli does not speak Indonesian: $said"
  for page in "$work"/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    zgrep -q "Korvanta $version" "$page" || fail "$(basename "$page") does not name version $version"
  done
  ;;
package)
  need dpkg-deb; need dpkg-shlibdeps; need readelf
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
  debs=("$work"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb: ${debs[*]}" >&2; exit 1; }
  deb=${debs[0]}
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = korvanta ] || fail "Package is '$(field Package)'"
  [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
  [ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  # A synopsis, then extended lines each indented by one space (more would show them verbatim).
  description=$(field Description)
  grep -q 'korvanta-cli' <<<"$description" || fail "the Description does not name korvanta-cli"
  tail -n +2 <<<"$description" | grep -qvE '^ [^ ]' && fail "the Description's extended lines are misindented"
  [ "$(grep -cxF "$(head -n1 <<<"$description")" <<<"$description")" -eq 1 ] || fail "the Description repeats its synopsis"
  depends=$(field Depends)
  # The package names alone, without versions or alternatives' bars.
  depended=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" | tr -d ' ' | sed '/^$/d')
  # libspng0: loaded when a PNG picture is first read or written, not
  # linked, so named by hand rather than by dpkg-shlibdeps.
  for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libspng0; do
    grep -qxF "$lib" <<<"$depended" || fail "Depends lacks $lib: $depends"
  done
  grep -q -- '-dev$' <<<"$depended" && fail "Depends names a development package: $depends"
  compare_lists "the package" "$(sed 's|^|usr/|' <<<"$expected")" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)"
  dpkg-deb -x "$deb" "$work/root"
  for program in korvanta korvanta-cli; do
    binary=$work/root/usr/bin/$program
    [ -x "$binary" ] || { fail "usr/bin/$program is not executable"; continue; }
    sections=$(readelf -S -W "$binary")
    grep -qE '\.(symtab|debug_info)\b' <<<"$sections" && fail "$program is not stripped"
    # Linked after all, libspng would be loaded by every start, and the
    # dependency named by hand would duplicate what dpkg-shlibdeps finds.
    readelf -d "$binary" | grep -q 'NEEDED.*libspng' && fail "$program is linked against libspng"
    readelf -d "$binary" | grep -q 'NEEDED.*libc\.so' || fail "$program is not linked against the shared C library"
  done
  ;;
*) echo "usage: $0 install|package BUILD_DIR EXPECTED_FILES VERSION" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "$what: $(wc -l <<<"$expected") files as expected"
