#!/usr/bin/env bash
# Checks that what korvanta-cli's --help lists is what its manual page and its
# shell completions know: every command and every option of every command.
#   cli-documented.sh KORVANTA_CLI PACKAGING_DIR MAN_PAGE man|bash|fish|zsh
# bash and fish run the completions and compare what they offer with --help in
# both directions (a missing option and a stale one both fail); the manual page
# and zsh's completion must name each option.
set -euo pipefail
# The manual page and the completions document the English texts.
export LC_ALL=C
cli=$1 packaging=$2 man_page=$3 what=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The section of a --help text from HEADING to the next blank line.
section() { awk -v h="$1" '$0 == h { on = 1; next } on && /^$/ { exit } on'; }
commands() { "$cli" --help | section "Subcommands:" | awk '{ print $1 }' | sort; }
# Long and short options of COMMAND (or of the program without one).
options() {
  "$cli" "$@" --help | section "Options:" | grep -oE '^ +(-[A-Za-z],)?--[a-z][a-z-]*' |
    tr ',' '\n' | tr -d ' ' | sort
}
compare() {  # compare WHAT EXPECTED OFFERED
  local missing stale
  missing=$(comm -23 <(echo "$2") <(echo "$3") | tr '\n' ' ')
  stale=$(comm -13 <(echo "$2") <(echo "$3") | tr '\n' ' ')
  [ -z "$missing" ] || fail "$1: not offered: $missing"
  [ -z "$stale" ] || fail "$1: offered but not in --help: $stale"
  return 0
}

all_commands=$(commands)
[ -n "$all_commands" ] || { echo "FAIL: no commands found in $cli --help" >&2; exit 1; }
# `help [COMMAND]` is offered too when the program takes it; it has no options.
offered_commands=$all_commands
"$cli" help >/dev/null 2>&1 && offered_commands=$(printf '%s\nhelp\n' "$all_commands" | sort)

case $what in
man)
  [ -f "$man_page" ] || { echo "FAIL: $man_page missing" >&2; exit 1; }
  for c in $offered_commands; do
    grep -qE "^\.B(I|R)? +\"?$c\b|^\.B korvanta\\\\-cli $c\b" "$man_page" || fail "man page: command $c not described"
  done
  for c in $all_commands; do
    for o in $(options "$c"); do
      grep -qF -- "${o//-/\\-}" "$man_page" || fail "man page: $c $o not described"
    done
  done
  for o in $(options); do grep -qF -- "${o//-/\\-}" "$man_page" || fail "man page: $o not described"; done
  ;;
bash)
  source /usr/share/bash-completion/bash_completion
  source "$packaging/completions/korvanta-cli.bash"
  offered() {  # offered WORD... CURRENT
    COMP_WORDS=(korvanta-cli "$@"); COMP_CWORD=$#; COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _korvanta_cli korvanta-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
  }
  compare "bash: commands" "$offered_commands" "$(offered "")"
  compare "bash: help" "$all_commands" "$(offered help "")"
  compare "bash: program options" "$(options)" "$(offered -)"
  for c in $all_commands; do compare "bash: $c" "$(options "$c")" "$(offered "$c" -)"; done
  ;;
fish)
  offered() { fish --no-config -c "source '$packaging/completions/korvanta-cli.fish'; complete -C'korvanta-cli $1'" | cut -f1 | sort; }
  compare "fish: commands" "$offered_commands" "$(offered "")"
  compare "fish: help" "$all_commands" "$(offered "help ")"
  compare "fish: program options" "$(options)" "$(offered -)"
  for c in $all_commands; do compare "fish: $c" "$(options "$c")" "$(offered "$c -")"; done
  ;;
zsh)
  file=$packaging/completions/_korvanta-cli
  zsh -n "$file" || fail "zsh: $file does not parse"
  for c in $offered_commands; do grep -qE "'$c:" "$file" || fail "zsh: command $c missing"; done
  for c in $all_commands; do
    grep -qE "^ +$c\)" "$file" || fail "zsh: options of $c missing"
    for o in $(options "$c"); do grep -qE -- "(^|[^a-z-])$o([^a-z-]|$)" "$file" || fail "zsh: $c $o missing"; done
  done
  ;;
*) echo "usage: $0 KORVANTA_CLI PACKAGING_DIR MAN_PAGE man|bash|fish|zsh" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "$what: $(echo $all_commands | wc -w) commands and their options documented"
