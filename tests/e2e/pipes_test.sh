#!/usr/bin/env bash
# Commands in pipelines: "-" is standard input for restore, verify and show,
# and standard output for dump and program --output, never a terminal.
# Usage: pipes_test.sh PATH/TO/km7704
set -uo pipefail
km7704="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$work"

"$km7704" program --output - --address-a 4321 >image.bin || fail "program --output -: status $?"
[ "$(stat -c %s image.bin)" = 512 ] || fail "program --output - gave $(stat -c %s image.bin) bytes"
"$km7704" show --json - <image.bin | grep -q '"value": 4321' || fail "show - does not read standard input"
"$km7704" --simulate --pager-file pager.bin restore - <image.bin >/dev/null || fail "restore -: status $?"
"$km7704" --simulate --pager-file pager.bin verify - <image.bin >/dev/null || fail "verify -: status $?"
"$km7704" --simulate --pager-file pager.bin dump - >dumped.bin || fail "dump -: status $?"
cmp -s dumped.bin pager.bin || fail "dump - differs from the pager"
head -c 100 image.bin | "$km7704" show - 2>err >/dev/null
[ $? = 2 ] && grep -q "standard input: holds 100 bytes" err || fail "a short image on standard input: $(cat err)"
# Standard output carries only data; result lines go to standard error, and
# -q leaves only errors there.
"$km7704" --simulate program --address-a 8 >out 2>err
[ -s out ] && fail "program wrote to standard output: $(cat out)"
grep -qx "km7704: pager written and verified" err || fail "program's result line: $(cat err)"
"$km7704" --simulate -q program --address-a 8 >out 2>err
[ -s out ] || [ -s err ] && fail "program -q said something: $(cat out err)"
"$km7704" --simulate -v program --address-a 8 2>err >/dev/null
grep -q "km7704: the adapter at 0x378; [0-9]* ms of port time" err || fail "program -v: $(cat err)"

# The interchange recipes of the manual page, with srec_cat: Intel HEX there
# and back, and a byte-swapped 8-bit dump recognised and converted.
srec_cat image.bin -binary -o image.hex -intel && srec_cat image.hex -intel -o back.bin -binary ||
  fail "srec_cat to Intel HEX and back"
cmp -s image.bin back.bin || fail "an image through Intel HEX and back differs"
srec_cat image.bin -binary -byte-swap 2 -o swapped.bin -binary || fail "srec_cat -byte-swap"
"$km7704" show swapped.bin | grep -q "reads 0xA55A, so the bytes of each word are swapped" ||
  fail "show does not recognise a byte-swapped image"
"$km7704" show --json swapped.bin | grep -q '"byte_swapped": true' || fail "show --json: byte_swapped"
srec_cat swapped.bin -binary -byte-swap 2 -o unswapped.bin -binary
cmp -s image.bin unswapped.bin || fail "the swapped image does not convert back"

# Standard output that is a terminal gets no image.
if command -v script >/dev/null; then
  script -qec "'$km7704' --simulate dump -" /dev/null >tty.txt 2>&1
  grep -q "standard output is a terminal" tty.txt || fail "dump - on a terminal: $(cat tty.txt)"
fi

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "pipes: all passed"
