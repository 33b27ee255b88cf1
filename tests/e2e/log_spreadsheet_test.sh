#!/usr/bin/env bash
# The batch log opened as a spreadsheet: LibreOffice Calc, in the locales of
# a few countries, reads its time column as dates and times (not as text),
# its addresses as numbers, and its header as text.
# Usage: log_spreadsheet_test.sh PATH/TO/km7704 PATH/TO/soffice
set -uo pipefail
km7704="$1"
soffice="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/km7704-log-spreadsheet.$$.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$km7704" --simulate --pager-swaps 500,600 --write-cycle-us 10 -q program --batch 2 --address-a 1000 \
  --log "$work/batch.csv" || fail "the batch failed"

# The value types of the first three cells of each row, row by row.
cell_types() {
  perl -0ne 'while (/<table:table-row.*?<\/table:table-row>/gs) {
    my @types = $& =~ /<table:table-cell[^>]*?office:value-type="(\w+)"/g;
    print join(" ", @types[0 .. 2]), "\n" if @types;
  }' "$1"
}

# The CSV import as Calc's default, and as German, French and British Calc
# (their dates are written differently; an ISO date and time is read by all).
for language in "" 1031 1036 2057; do
  out="$work/out$language"
  filter=()
  [ -n "$language" ] && filter=(--infilter="CSV:44,34,76,1,,$language")
  "$soffice" -env:UserInstallation="file://$work/profile" --headless "${filter[@]}" --convert-to fods \
    --outdir "$out" "$work/batch.csv" >"$work/soffice.log" 2>&1 ||
    fail "soffice did not convert the log: $(cat "$work/soffice.log")"
  types="$(cell_types "$out/batch.fods")"
  want="$(printf '%s\n' "string string string" "date string float" "date string float")"
  [ "$types" = "$want" ] || fail "locale ${language:-default}: the cells are read as '$types', not '$want'"
done

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "log spreadsheet: the time column is read as dates and times"
