#!/usr/bin/env bash
# The VCD trace as sigrok decodes it (the Microwire and 93xx EEPROM decoders
# that PulseView uses): the words of a read and of a write come out as the
# pager holds them. Also the text trace: a write's ready polls are one line
# each, with their count.
# Usage: vcd_decode_test.sh PATH/TO/km7704
set -euo pipefail
km7704="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# decoded VCD KIND: "ADDRESS DATA" for every word the decoders find in
# instructions of KIND ("Read word" or "Write word"), in hexadecimal; each
# READ of the program reads one word.
decoded() {
  sigrok-cli -I vcd -i "$1" -P microwire:cs=CS:sk=SK:si=DI:so=DO,eeprom93xx:addresssize=8:wordsize=16 -A eeprom93xx |
    awk -v kind="$2" '
      /: (Read|Write) word$/ { on = index($0, kind) > 0 }
      /: Address: / { address = substr($NF, length($NF) - 1) }
      /: Data: / && on { printf "%s %s\n", address, substr($NF, 3) }'
}
# words FILE COUNT: "ADDRESS DATA" for the first COUNT words of a pager file.
words() {
  od -An -v -tx1 -w2 -N$((2 * $2)) "$1" | awk '{ printf "%02x %s%s\n", NR - 1, $1, $2 }'
}

"$km7704" --simulate --pager-file "$work/pager.bin" --trace "$work/write.vcd" \
  program --address-a 1234567 --frequency 150.1250 >/dev/null 2>&1 || fail "program with a VCD trace"
[ "$(decoded "$work/write.vcd" "Write word")" = "$(words "$work/pager.bin" 198)" ] ||
  fail "the decoded write is not the pager: $(diff <(decoded "$work/write.vcd" "Write word") <(words "$work/pager.bin" 198) | head -5)"

"$km7704" --simulate --pager-file "$work/pager.bin" --trace "$work/read.vcd" dump "$work/dump.bin" >/dev/null 2>&1 ||
  fail "dump with a VCD trace"
expected="$(words "$work/pager.bin" 256)"
got="$(decoded "$work/read.vcd" "Read word" | head -256)"
[ "$got" = "$expected" ] || fail "the decoded read is not the pager: $(diff <(echo "$got") <(echo "$expected") | head -5)"

# The text trace of a write: kilobytes, with the ready polls run-length coded.
"$km7704" --simulate --trace "$work/write.txt" program --address-a 8 >/dev/null 2>&1 || fail "program with a text trace"
size=$(stat -c %s "$work/write.txt")
[ "$size" -lt 1000000 ] || fail "a write's text trace is $size bytes"
grep -qE '^R 379 [0-9A-F]{2} x[0-9]+$' "$work/write.txt" || fail "no run-length coded ready poll in the text trace"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "VCD decoded by sigrok as the pager holds it; text trace $size bytes"
