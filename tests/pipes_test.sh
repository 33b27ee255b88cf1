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
# Standard output that is a terminal gets no image.
if command -v script >/dev/null; then
  script -qec "'$km7704' --simulate dump -" /dev/null >tty.txt 2>&1
  grep -q "standard output is a terminal" tty.txt || fail "dump - on a terminal: $(cat tty.txt)"
fi

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "pipes: all passed"
