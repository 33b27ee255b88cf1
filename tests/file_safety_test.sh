#!/usr/bin/env bash
# The files km7704 writes, under what users and attackers put at their
# paths: FIFOs and devices are refused at once, one file in two roles is
# refused, a file in use by another run is refused with that run's process.
# Usage: file_safety_test.sh PATH/TO/km7704
set -uo pipefail
km7704="$(realpath "$1")"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$work"

# refused STATUS TEXT ARGS...: km7704 ARGS ends within 5 s with STATUS and
# TEXT on standard error.
refused() {
  local want="$1" text="$2"
  shift 2
  timeout 5 "$km7704" "$@" >out 2>err
  local got=$?
  [ "$got" = "$want" ] || fail "km7704 $*: status $got, want $want: $(cat err)"
  grep -qF -- "$text" err || fail "km7704 $*: '$text' not in: $(cat err)"
}

mkfifo fifo
refused 2 "fifo: not a regular file" --simulate --trace fifo program
mkfifo fifo.vcd
refused 2 "fifo.vcd: not a regular file" --simulate --trace fifo.vcd show
refused 2 "/dev/null: not a regular file" --simulate --trace /dev/null show
refused 2 "same.bin: is both the trace and the pager file" --simulate --trace same.bin --pager-file same.bin show
ln -s same.bin link.bin
"$km7704" --simulate --pager-file same.bin show >/dev/null 2>&1
refused 2 "is both the trace and the pager file" --simulate --trace link.bin --pager-file same.bin show
"$km7704" --simulate dump image.bin >/dev/null 2>&1
refused 2 "image.bin: is both the trace and the command's file" --simulate --trace image.bin restore image.bin

# A trace in use by a running program is refused, naming the process.
"$km7704" --simulate --real-speed --trace busy.txt program >/dev/null 2>&1 &
holder=$!
for _ in $(seq 50); do [ -s busy.txt ] && break; sleep 0.05; done
refused 2 "busy.txt: in use by process $holder" --simulate --trace busy.txt show
wait "$holder" || fail "the first run on the trace failed"

# Output that cannot be written is a failure, never a success.
for args in "--help" "--version" "--simulate show" "--simulate show --json" "--simulate program"; do
  "$km7704" $args >/dev/full 2>err
  status=$?
  [ "$status" = 1 ] || fail "km7704 $args >/dev/full: status $status"
  grep -q "write error on standard output" err || fail "km7704 $args >/dev/full: $(cat err)"
done
# A trace that stops growing (a full disk; here the file size limit) fails the run.
(
  ulimit -f 8
  trap '' XFSZ
  exec "$km7704" --simulate --trace big.txt program >/dev/null 2>err
)
status=$?
[ "$status" = 1 ] || fail "a trace that cannot be written whole: status $status"
grep -q "the trace was not written whole: big.txt: File too large" err || fail "trace on a full disk: $(cat err)"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "file safety: all passed"
