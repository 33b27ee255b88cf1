#!/usr/bin/env bash
# The traces: the VCD as sigrok decodes it (the Microwire and 93xx EEPROM
# decoders that PulseView uses) gives the words of a read and of a write as
# the pager holds them, but for the password word, which neither trace
# holds; the text trace codes a write's ready polls as one line each with
# their count; both are readable by their owner only, and two writes that
# differ only in the password leave the same traces.
# Usage: traces_test.sh PATH/TO/km7704
set -euo pipefail
km7704="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

source "$(dirname "$0")/vcd_helpers.sh"

# without_password: the words as a trace shows them, word 16 elided to 0000.
without_password() { sed 's/^10 .*/10 0000/'; }

"$km7704" --simulate --password 0xBEEF --pager-file "$work/pager.bin" --trace "$work/write.vcd" \
  program --address-a 1234567 --frequency 150.1250 >/dev/null 2>&1 || fail "program with a VCD trace"
[ "$(od -An -tx1 -j32 -N2 "$work/pager.bin" | tr -d ' ')" = "efbe" ] || fail "the password did not reach the pager"
expected="$(words "$work/pager.bin" 198 | without_password)"
decode "$work/write.vcd"
[ "$(decoded "$work/write.vcd" "Write word")" = "$expected" ] ||
  fail "the decoded write is not the pager: $(diff <(decoded "$work/write.vcd" "Write word") <(echo "$expected") | head -5)"
grep -qi 'beef\|efbe' "$work/write.vcd.decoded" && fail "the VCD of a write holds the password"

"$km7704" --simulate --pager-file "$work/pager.bin" --trace "$work/read.vcd" dump "$work/dump.bin" >/dev/null 2>&1 ||
  fail "dump with a VCD trace"
expected="$(words "$work/pager.bin" 256 | without_password)"
decode "$work/read.vcd"
# The dump's first READs are the single READs of words 0 to 3 that check
# its sequential READ of them all.
got="$(decoded "$work/read.vcd" "Read word" | awk 'n++ >= 4' | head -256)"
[ "$got" = "$expected" ] || fail "the decoded read is not the pager: $(diff <(echo "$got") <(echo "$expected") | head -5)"

# The text trace of a write: kilobytes, with the ready polls run-length coded,
# and the accesses of word 16 (its WRITE and its read-back) one marked line.
"$km7704" --simulate --password 0xBEEF --trace "$work/write.txt" program --address-a 8 >/dev/null 2>&1 ||
  fail "program with a text trace"
[ "$(grep -c '^# [0-9]* accesses elided: they carry the pager password word$' "$work/write.txt")" = 2 ] ||
  fail "the password's accesses are not elided from the text trace"
for f in write.txt write.vcd read.vcd; do
  [ "$(stat -c %a "$work/$f")" = 600 ] || fail "$f is created with mode $(stat -c %a "$work/$f")"
done
size=$(stat -c %s "$work/write.txt")
[ "$size" -lt 1000000 ] || fail "a write's text trace is $size bytes"
grep -qE '^R 379 [0-9A-F]{2} x[0-9]+$' "$work/write.txt" || fail "no run-length coded ready poll in the text trace"

# Two writes that differ only in the password leave the same traces, byte
# for byte, text and VCD: no bit of it is left on a line after the elided
# accesses. 0x0000 and 0x0100 differ in the last bit clocked out.
for kind in txt vcd; do
  for password in 0x0000 0x0100 0xFFFF; do
    "$km7704" --simulate --password "$password" --trace "$work/same-$password.$kind" program --address-a 1234567 \
      >/dev/null 2>&1 || fail "program --password $password with a $kind trace"
  done
  for password in 0x0100 0xFFFF; do
    cmp -s "$work/same-0x0000.$kind" "$work/same-$password.$kind" ||
      fail "the $kind traces of passwords 0x0000 and $password differ: $(diff "$work/same-0x0000.$kind" \
        "$work/same-$password.$kind" | head -4)"
  done
done

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "VCD decoded by sigrok as the pager holds it; text trace $size bytes"
