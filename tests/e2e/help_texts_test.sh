#!/usr/bin/env bash
# The three places a user reads the command line from must agree: the
# program's --help (and each command's), the manual page and the bash
# completion. Every option, command and choice value named in one is named
# in the others. Each fits 80 columns. --help's header names the adapter of
# every back end, each command's usage line every option its help speaks
# of, and the manual page, as man shows it, hyphenates no word (an option
# is found as typed) and sets no space before a comma or a full stop.
# Usage: help_texts_test.sh PATH/TO/km7704 PATH/TO/km7704.1 PATH/TO/km7704.bash-completion
set -uo pipefail
km7704="$1"
# "--address-a N ... --address-d N" (or "to") names the four.
expand_addresses() {
  perl -0pe 's/--address-a\W+N\W+(?:\.\.\.|to)\W+(?:\.BI )?--address-d/--address-a --address-b --address-c --address-d/g'
}
manual="$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$2" | expand_addresses)"
completion="$(cat "$3")"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
options_in() { grep -o -- '--[a-z][a-z-]*[a-z]' | sort -u; }

commands="$("$km7704" --help | sed -n '/^Commands/,/^Without/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}' | sort)"
[ -n "$commands" ] || fail "--help lists no commands"
help_options="$({ "$km7704" --help; for c in $commands; do "$km7704" "$c" --help; done; } | expand_addresses |
  options_in)"
[ "$(echo "$help_options" | wc -l)" -gt 20 ] || fail "the help texts name too few options: $help_options"

# Every help text fits a terminal of 80 columns.
while IFS= read -r line; do fail "a help line is over 80 columns: $line"; done < <(
  { "$km7704" --help; for c in $commands; do "$km7704" "$c" --help; done; } | awk 'length($0) > 80')

# Each option of the help texts is in the manual page and the completion.
for option in $help_options; do
  grep -q -- "$option\b" <<<"$manual" || fail "$option is not in the manual page"
  grep -q -- "$option\b" <<<"$completion" || fail "$option is not in the completion"
done
# Each option the manual page or the completion names is one the program has.
# (The completion matches the four addresses with one pattern.)
for option in $(options_in <<<"$manual") $(sed 's/--address-\[a-d\]//' <<<"$completion" | options_in); do
  grep -qx -- "$option" <<<"$help_options" || fail "$option is named but not in any --help"
done
# The commands.
completed="$(grep -o 'local commands="[^"]*"' <<<"$completion" | sed 's/.*="//; s/"//' | tr ' ' '\n' | sort)"
[ "$completed" = "$commands" ] || fail "the completion's commands ($completed) are not --help's ($commands)"
for c in $commands; do
  grep -Eq "^\.(B|BI|BR) \"?$c\b" "$2" || fail "the manual page has no entry for the command $c"
done
# The manual page as man shows it at 80 columns: each command's heading is
# one line, naming every word of the command's own usage line, and the text
# under it starts on the next.
rendered="$(groff -man -Tascii -P-cbou "$2" 2>/dev/null)"
for c in $commands; do
  usage="$("$km7704" "$c" --help | sed -n 's/^Usage: km7704 \[PORT OPTIONS\] //p')"
  heading="$(grep -m1 -A1 -E "^ {7}$c( |$)" <<<"$rendered")"
  [ "$(sed -n 2p <<<"$heading" | grep -c '^ \{14\}[^ ]')" = 1 ] ||
    fail "the manual page's heading for $c does not fit on one line: $heading"
  heading="$(head -1 <<<"$heading")"
  for word in $(tr -d '[]|' <<<"$usage"); do
    grep -qw -- "$word" <<<"$heading" || fail "the manual page's heading for $c has no $word: $heading"
  done
  [ "$(tr -cd '[' <<<"$heading" | wc -c)" = "$(tr -cd ']' <<<"$heading" | wc -c)" ] ||
    fail "the manual page's heading for $c leaves a bracket open: $heading"
done
# The synopsis shows the forms a user types: help, version, a settings file.
synopsis="$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$rendered")"
for option in -h --help -V --version --settings; do
  grep -qE -- "(^| )$option( |$)" <<<"$synopsis" || fail "the manual page's synopsis has no $option"
done

# --help's header (up to its first empty line) names what each back end's
# adapter is wired to. Each row: the back end's option|what the header names.
header="$("$km7704" --help | sed -n '2,/^$/p' | tr -s ' \n' '  ')"
real_options="$("$km7704" --help | sed -n '/^Real /,/^$/p' | grep -o -- '^  --[a-z]*' | sed 's/^  //')"
while IFS='|' read -r option names; do
  grep -qx -- "$option" <<<"$real_options" || fail "--help lists no $option among the real adapters' options"
  grep -qF -- "$names" <<<"$header" || fail "--help's header does not name $names ($option): $header"
done <<'ROWS'
--port|a parallel port
--gpio|a GPIO chip
--ftdi|an FTDI USB adapter
ROWS
# Each command's usage line (with its further lines) names every option its
# paragraph speaks of; the settings options listed under it are [SETTINGS].
for c in $commands; do
  text="$("$km7704" "$c" --help)"
  usage="$(sed -n '1p; 2,/^[^ ]/{/^ \{20,\}\[/p}' <<<"$text")"
  for option in $(tail -n +2 <<<"$text" | grep -v '^  ' | options_in); do
    grep -q -- "\[$option[] ]" <<<"$usage" || fail "$c --help's usage line has no $option: $usage"
  done
done

# The manual page as man shows it, at several widths: no word hyphenated at
# a line's end (groff's hyphen, U+2010) and no option broken at one of its
# own hyphens, so each option of the help texts is found as typed; no space
# before a comma or a full stop (".B --gpio ," where .BR was meant).
for width in 60 80 120; do
  shown="$(groff -man -Tutf8 -rLL="${width}n" "$2" 2>/dev/null | col -b | expand_addresses)"
  while IFS= read -r line; do fail "the manual page at $width columns hyphenates: $line"; done < <(
    grep -E -- '(‐|--[a-z][a-z-]*-)$' <<<"$shown")
  while IFS= read -r line; do fail "the manual page at $width columns has a space before punctuation: $line"; done < <(
    grep -E -- '[^ ] +[,.]( |$)' <<<"$shown")
  for option in $help_options; do
    grep -q -- "$option\b" <<<"$shown" || fail "$option is not in the manual page as shown at $width columns"
  done
done

# The values of the options that take a choice, as program --help lists them.
while read -r option values; do
  listed="$(grep -o -- "^ *$option) _km7704_reply -W \"[^\"]*\"" <<<"$completion" | sed 's/.*-W "//; s/"$//')"
  [ "$listed" = "${values//|/ }" ] || fail "$option: the completion offers '$listed', --help says '$values'"
  for v in ${values//|/ }; do grep -q -- "$v" <<<"$manual" || fail "$option $v is not in the manual page"; done
done < <("$km7704" program --help | awk '/^  --[a-z-]+ [^ ]*\|/ {print $1, $2}')

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "help texts: all agree"
