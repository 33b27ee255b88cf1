#!/usr/bin/env bash
# A README transfer table is what its program prints: the figures between
# the README's markers "<!-- MARKER: ... -->" and "<!-- end of MARKER -->"
# are the program's own.
# Usage: transfer_table_test.sh PATH/TO/README.md MARKER PROGRAM [ARG...]
set -uo pipefail
readme="$1"
marker="$2"
shift 2
printed="$("$@")" || {
  echo "FAIL: $* did not print the $marker table" >&2
  exit 1
}
copied="$(sed -n "/^<!-- $marker:/,/^<!-- end of $marker -->/p" "$readme" | sed '1d;$d')"
[ -n "$copied" ] || {
  echo "FAIL: $readme has no $marker table between its markers" >&2
  exit 1
}
if [ "$copied" != "$printed" ]; then
  echo "FAIL: the README's $marker table is not its program's (run $* and copy its output):" >&2
  diff <(echo "$copied") <(echo "$printed") >&2
  exit 1
fi
echo "$marker: the README's is its program's"
