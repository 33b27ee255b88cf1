#!/usr/bin/env bash
# The bash completion: commands, every option the program's help names, and
# the values of the options that take a choice.
# Usage: completion_test.sh PATH/TO/km7704 PATH/TO/km7704.bash-completion
set -uo pipefail
km7704="$(realpath "$1")"
source "$2"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# complete_line WORDS...: what completing the last word offers, sorted.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _km7704
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

[ "$(complete_line km7704 program --lang)" = "--language " ] || fail "program --lang: $(complete_line km7704 program --lang)"
[ "$(complete_line km7704 program --language "")" = "cyrillic english linguist portuguese spanish " ] ||
  fail "program --language values: $(complete_line km7704 program --language "")"
[ "$(complete_line km7704 program --baud "")" = "1200 2400 512 " ] || fail "--baud values"
[ "$(complete_line km7704 "")" = "dump ports program restore show verify " ] || fail "commands: $(complete_line km7704 "")"
[ "$(complete_line km7704 --simulate sh)" = "show " ] || fail "a command after an option"
# Every option the help texts name is completed where it applies.
for option in $("$km7704" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  complete_line km7704 "$option" | grep -qw -- "$option" || fail "$option is not completed"
done
for command in dump restore verify show ports program; do
  for option in $("$km7704" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    complete_line km7704 "$command" "$option" | grep -qw -- "$option" || fail "$command $option is not completed"
  done
done

# File names are one word each, blanks and all, and are completed as file
# names (compopt -o filenames: bash then quotes them, and puts a slash and no
# space after a folder). Each row: the words before the one completed|that
# word|what is offered, joined by "|".
compopt() { completion_options+=" $*"; }
files="$(mktemp -d)"
trap 'rm -rf "$files"' EXIT
cd "$files" || exit 1
: >"my pager.bin"
mkdir "old dumps"
: >"old dumps/first dump.bin"
while IFS='#' read -r before word want; do
  read -ra words <<<"$before"
  completion_options=""
  COMP_WORDS=("${words[@]}" "$word")
  COMP_CWORD=${#words[@]}
  COMPREPLY=()
  _km7704
  got="$(IFS='|'; echo "${COMPREPLY[*]}")"
  [ "$got" = "$want" ] || fail "$before $word: offered '$got', not '$want'"
  [[ "$completion_options" == *"-o filenames"* ]] || fail "$before $word: not completed as file names"
done <<'ROWS'
km7704 dump#my#my pager.bin
km7704 --pager-file#ol#old dumps
km7704 program --settings#my#my pager.bin
km7704 --simulate restore#o#old dumps
km7704 verify#old dumps/#old dumps/first dump.bin
ROWS
cd / || exit 1

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "completion: all passed"
