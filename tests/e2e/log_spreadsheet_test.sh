#!/usr/bin/env bash
# The batch log read by real clients. Python's csv module (RFC 4180) reads
# its header as the columns the manual page names and every row with a
# field for each, a failed pager's reason whole, commas and all. Where
# soffice is given, LibreOffice Calc, in the locales of a few countries,
# reads its time column as dates and times (not as text), its addresses as
# numbers, and its header as text.
# Usage: log_spreadsheet_test.sh PATH/TO/km7704 [PATH/TO/soffice]
set -uo pipefail
km7704="$1"
soffice="${2:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/km7704-log-spreadsheet.$$.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Two pagers written (in for 0.8 s of bench time, with a write cycle of
# 10 us their writes and two-read verifies end well within it), then two
# taken out during their writes (in for 0.7 s: their writes of 198 words
# take 0.6 s after the 0.3 s that puts a pager in), whose reasons hold a
# comma; out for long enough (0.7 s) to be seen taken out, as a batch whose
# pagers may fail must be.
"$km7704" --simulate --pager-swaps 800,600 --write-cycle-us 10 -q program --batch 2 --address-a 1000 \
  --log "$work/batch.csv" || fail "the batch failed"
"$km7704" --simulate --pager-swaps 700,700 -q program --batch 2 --address-a 1002 --log "$work/batch.csv" \
  2>"$work/err"
[ $? -eq 1 ] || fail "the batch of pagers taken out did not fail: $(cat "$work/err")"

python3 - "$work/batch.csv" <<'PY' || fail "Python's csv module: $(cat "$work/batch.csv")"
import csv, sys
columns = ["time_utc", "result", "address_a", "address_b", "address_c", "address_d", "frequency",
           "before_a", "before_b", "before_c", "before_d", "language", "reason"]
taken_out = ("the write failed: no pager answers after it: the pager was taken out during the write, "
             "or lost its contact")
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
assert rows[0] == columns, rows[0]
assert len(rows) == 5, rows
for row in rows[1:]:
    assert len(row) == len(columns), row
got = [(r[1], r[2], r[12]) for r in rows[1:]]
want = [("ok", "1000", ""), ("ok", "1001", ""), ("failed", "1002", taken_out), ("failed", "1002", taken_out)]
assert got == want, got
PY

if [ -n "$soffice" ]; then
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
    want="$(printf '%s\n' "string string string" "date string float" "date string float" "date string float" \
      "date string float")"
    [ "$types" = "$want" ] || fail "locale ${language:-default}: the cells are read as '$types', not '$want'"
  done
fi

# A log whose last row lost its line end (cut by hand): the next batch
# writes the line end first and says so once; Python's csv module reads
# every row with a field for each, the earlier rows as they were.
"$km7704" --simulate -q program --batch 1 --address-a 800 --log "$work/nl.csv" || fail "the batch on nl.csv failed"
truncate -s -1 "$work/nl.csv"
cp "$work/nl.csv" "$work/nl.before"
"$km7704" --simulate program --batch 1 --address-a 801 --log "$work/nl.csv" 2>"$work/err" ||
  fail "the batch on a log without its last line end failed: $(cat "$work/err")"
[ "$(grep -c "nl.csv: its last row has no line end; one is written before the rows appended" "$work/err")" = 1 ] ||
  fail "the missing line end was not said once: $(cat "$work/err")"
cmp -s -n "$(stat -c %s "$work/nl.before")" "$work/nl.before" "$work/nl.csv" || fail "the earlier rows were changed"
python3 - "$work/nl.csv" <<'PY' || fail "Python's csv module on a log that lacked its line end: $(cat "$work/nl.csv")"
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
assert [len(r) for r in rows] == [13, 13, 13], [len(r) for r in rows]
assert [r[2] for r in rows[1:]] == ["800", "801"], rows
PY

# A log whose content ends inside an open quote: the rows appended would be
# part of its last field, so the batch refuses it (status 2), naming the
# file and why, and leaves it as it was.
printf 'time_utc,result\n2026-12-24T08:10:36,"ok\n' >"$work/quote.csv"
cp "$work/quote.csv" "$work/quote.before"
"$km7704" --simulate program --batch 1 --address-a 802 --log "$work/quote.csv" 2>"$work/err"
status=$?
[ "$status" = 2 ] || fail "a log inside an open quote: status $status: $(cat "$work/err")"
grep -q "^km7704: --log: $work/quote.csv: it ends inside a quoted field that is never closed, so the rows appended would be swallowed by the quote" "$work/err" ||
  fail "a log inside an open quote: $(cat "$work/err")"
grep -q "put pager" "$work/err" && fail "a log inside an open quote: the batch started"
cmp -s "$work/quote.before" "$work/quote.csv" || fail "a log inside an open quote was changed"
# Quotes closed (doubled quotes inside), and a quote inside an unquoted field:
# the log is appended to.
printf 'time_utc,reason\n2026-12-24T08:10:36,"say ""hi"", then\ngo"\nx,a"b\n' >"$work/closed.csv"
"$km7704" --simulate -q program --batch 1 --address-a 803 --log "$work/closed.csv" 2>"$work/err" ||
  fail "a log with its quotes closed: $(cat "$work/err")"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "log: Python's csv module reads every row whole${soffice:+; Calc reads the time column as dates and times}"
