#!/usr/bin/env bash
# A transfer table of the documents is what its program prints: the
# figures between the document's markers "<!-- MARKER: ... -->" and
# "<!-- end of MARKER -->" are the program's own.
# Usage: transfer_table_test.sh PATH/TO/doc/transfers.md MARKER PROGRAM [ARG...]
set -uo pipefail
document="$1"
marker="$2"
shift 2
printed="$("$@")" || {
  echo "FAIL: $* did not print the $marker table" >&2
  exit 1
}
copied="$(sed -n "/^<!-- $marker:/,/^<!-- end of $marker -->/p" "$document" | sed '1d;$d')"
[ -n "$copied" ] || {
  echo "FAIL: $document has no $marker table between its markers" >&2
  exit 1
}
if [ "$copied" != "$printed" ]; then
  echo "FAIL: the $marker table of $document is not its program's (run $* and copy its output):" >&2
  diff <(echo "$copied") <(echo "$printed") >&2
  exit 1
fi
echo "$marker: the table of $document is its program's"
