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

# limited BLOCKS ARGS...: km7704 ARGS with files limited to BLOCKS (a full
# disk, as far as km7704 can tell); its output reaches out and err through
# pipes, which the limit does not touch.
limited() {
  local blocks="$1"
  shift
  rm -f outpipe errpipe
  mkfifo outpipe errpipe
  cat outpipe >out &
  cat errpipe >err &
  (
    ulimit -f "$blocks"
    trap '' XFSZ
    exec "$km7704" "$@" >outpipe 2>errpipe
  )
  local status=$?
  wait
  return $status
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

# The pager file. A link is followed once: its target is the file written.
word12() { od -An -tx1 -j24 -N2 "$1" | tr -d ' '; }
"$km7704" --simulate --pager-file target.bin show >/dev/null 2>&1
ln -s target.bin pager-link.bin
"$km7704" --simulate --pager-file pager-link.bin program >/dev/null 2>&1 || fail "program through a linked pager file"
[ -L pager-link.bin ] || fail "the link to the pager file was replaced by a file"
[ "$(word12 target.bin)" = 5aa5 ] || fail "the link's target was not written"
refused 2 "fifo: not a regular file" --simulate --pager-file fifo show
refused 2 "fifo: not a regular file" --simulate restore fifo
refused 2 "fifo: not a regular file" show fifo
cp target.bin readonly.bin && chmod 0444 readonly.bin
refused 2 "readonly.bin: is read-only" --simulate --pager-file readonly.bin program
# A missing pager file is made only once the run has started.
refused 2 "not a regular file" --simulate --pager-file new.bin --trace fifo program
[ ! -e new.bin ] || fail "a pager file was made for a run that did not start"
# A name near the longest a file may have still saves.
long="$(printf 'p%.0s' $(seq 240)).bin"
"$km7704" --simulate --pager-file "$long" program >/dev/null 2>&1 || fail "program with a 244-character pager file name"
[ "$(word12 "$long")" = 5aa5 ] || fail "the long-named pager file was not written"
if [ "$(id -u)" = 0 ]; then  # a root run keeps the owner of the file it replaces
  chown 12345:12345 target.bin
  "$km7704" --simulate --pager-file target.bin program --address-a 8 >/dev/null 2>&1
  [ "$(stat -c %u:%g target.bin)" = 12345:12345 ] || fail "the pager file's owner changed to $(stat -c %u:%g target.bin)"
fi
# A save that fails (here: no room, by the file size limit) comes before any success line.
limited 0 --simulate --pager-file target.bin program --address-a 9
status=$?
[ "$status" = 1 ] || fail "program whose pager file cannot be saved: status $status"
grep -q "the pager file was not saved" err || fail "a failed save not reported: $(cat err)"
grep -q "written and verified" err && fail "a failed save printed a success line: $(cat err)"
# A pager file in use by a running program is refused, naming the process.
"$km7704" --simulate --real-speed --pager-file shared.bin program >/dev/null 2>&1 &
holder=$!
for _ in $(seq 50); do [ -e shared.bin.lock ] && break; sleep 0.05; done
refused 2 "shared.bin: in use by process $holder" --simulate --pager-file shared.bin show
wait "$holder" || fail "the first run on the pager file failed"
# dump --force replaces only a regular file, and a link itself, never its target.
refused 2 "fifo: not a regular file" --simulate dump fifo --force
refused 2 "/dev/null: not a regular file" --simulate dump /dev/null --force
cp target.bin kept.bin
ln -s kept.bin dump-link.bin
"$km7704" --simulate dump dump-link.bin --force >/dev/null 2>&1 || fail "dump --force over a link"
[ ! -L dump-link.bin ] || fail "dump --force did not replace the link"
cmp -s kept.bin target.bin || fail "dump --force wrote through the link"

# Output that cannot be written is a failure, never a success.
for args in "--help" "--version" "--simulate show" "--simulate show --json" "--simulate dump -"; do
  "$km7704" $args >/dev/full 2>err
  status=$?
  [ "$status" = 1 ] || fail "km7704 $args >/dev/full: status $status"
  grep -q "write error on standard output" err || fail "km7704 $args >/dev/full: $(cat err)"
done
# A trace that stops growing (a full disk; here the file size limit) fails the run.
limited 8 --simulate --trace big.txt program
status=$?
[ "$status" = 1 ] || fail "a trace that cannot be written whole: status $status"
grep -q "the trace was not written whole: big.txt: File too large" err || fail "trace on a full disk: $(cat err)"

# The batch's log is a role of its own: never the pager file, by any name.
rm -f same.bin same.lnk
"$km7704" --simulate --pager-file same.bin program --address-a 100 2>/dev/null
cp same.bin same.before
ln -s same.bin same.lnk
for log in same.bin same.lnk; do
  refused 2 "is both the pager file and the batch's log" --simulate --pager-file same.bin --pager-swaps 500,500 \
    program --batch 1 --address-a 200 --log "$log"
done
cmp -s same.bin same.before || fail "a log named as the pager file changed the pager file"

# With standard error (or output) closed, no line of the program lands in
# the first file it opens: the pager file's lock, the trace.
rm -f closed.bin closed.bin.lock closed.txt
"$km7704" --simulate --pager-file closed.bin --trace closed.txt program --address-a 300 2>&-
[ $? = 0 ] || fail "a run with standard error closed failed"
"$km7704" --simulate --pager-file closed.bin dump - >&- 2>&-
! grep -q "km7704" closed.bin.lock closed.txt || fail "a line of the program went into a file it opened"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "file safety: all passed"
