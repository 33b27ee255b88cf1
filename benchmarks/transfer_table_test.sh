#!/usr/bin/env bash
# The README's transfer table is what tools/transfer-table prints from the
# benchmark program: its figures are the benchmark's own.
# Usage: transfer_table_test.sh PATH/TO/README.md PATH/TO/tools/transfer-table PATH/TO/km7704_benchmarks
set -uo pipefail
readme="$1"
tool="$2"
program="$3"
printed="$("$tool" "$program")" || {
  echo "FAIL: $tool did not print the table" >&2
  exit 1
}
copied="$(sed -n '/^<!-- transfer-table:/,/^<!-- end of transfer-table -->/p' "$readme" | sed '1d;$d')"
[ -n "$copied" ] || {
  echo "FAIL: $readme has no transfer table between its markers" >&2
  exit 1
}
if [ "$copied" != "$printed" ]; then
  echo "FAIL: the README's transfer table is not the benchmark's (run $tool and copy its output):" >&2
  diff <(echo "$copied") <(echo "$printed") >&2
  exit 1
fi
echo "transfer table: the README's is the benchmark's"
