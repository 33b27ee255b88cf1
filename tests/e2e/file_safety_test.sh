#!/usr/bin/env bash
# The files km7704 writes, under what users and attackers put at their
# paths: FIFOs and devices are refused at once, one file in two roles is
# refused, a file in use by another run is refused with that run's process.
# Usage: file_safety_test.sh PATH/TO/km7704 PATH/TO/libkm7704_late_writer.so
set -uo pipefail
km7704="$(realpath "$1")"
late_writer="$(realpath "$2")"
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

# limited BLOCKS ARGS...: km7704 ARGS with files limited to BLOCKS of 1024
# bytes (a full disk, as far as km7704 can tell), and SIGXFSZ as a shell
# leaves it: km7704 itself must keep it from ending the run. Its output
# reaches out and err through pipes, which the limit does not touch.
limited() {
  local blocks="$1"
  shift
  rm -f outpipe errpipe
  mkfifo outpipe errpipe
  cat outpipe >out &
  cat errpipe >err &
  (
    ulimit -f "$blocks"
    trap - XFSZ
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
refused 2 "busy.txt: in use by process $holder" --simulate --trace-append --trace busy.txt show
wait "$holder" || fail "the first run on the trace failed"

# A trace that holds something (an earlier trace, a capture kept by hand) is
# kept unless --trace-append (a text trace) or the command's --force (a
# VCD), refused before any file is made; --trace-append appends to a text
# trace, --force replaces a VCD. An empty file takes a trace.
for kept in kept.txt kept.vcd; do
  echo "a capture kept by hand" >"$kept"
  cp "$kept" "$kept.before"
  rm -f fresh.bin fresh.bin.lock
  refused 2 "$kept: exists; --" --simulate --pager-file fresh.bin --trace "$kept" program
  cmp -s "$kept" "$kept.before" || fail "a refused trace changed $kept"
  [ ! -e fresh.bin ] && [ ! -e fresh.bin.lock ] || fail "a refused trace $kept left a pager file or its lock"
done
grep -qF "kept.txt: exists; --trace-append appends to it" <("$km7704" --simulate --trace kept.txt show 2>&1) ||
  fail "the text trace's refusal does not say --trace-append appends"
grep -qF "kept.vcd: exists; --force replaces it" <("$km7704" --simulate --trace kept.vcd show 2>&1) ||
  fail "the VCD's refusal does not say --force replaces"
"$km7704" --simulate --trace-append --trace kept.txt show >/dev/null 2>&1 ||
  fail "--trace-append --trace on a file that holds something"
[ "$(head -1 kept.txt)" = "a capture kept by hand" ] && [ "$(wc -l <kept.txt)" -gt 1 ] ||
  fail "--trace-append did not append to the text trace"
"$km7704" --simulate --trace kept.vcd show --force >/dev/null 2>&1 || fail "show --force --trace on a VCD that holds something"
grep -q "a capture kept by hand" kept.vcd && fail "--force did not replace the VCD"
: >empty.txt
"$km7704" --simulate --trace empty.txt show >/dev/null 2>&1 && [ -s empty.txt ] || fail "a trace into an empty file"

# --force replaces only the command's output file: one given before the
# command word for the trace is refused and leaves the backup as it was,
# byte for byte; one given for the frequency leaves the pager's words as
# they were. Each refusal names the option that does it now.
"$km7704" --simulate --pager-file forced.bin program --address-a 1234 >/dev/null 2>&1 || fail "the pager for --force"
head -c 512 /dev/urandom >old.bin
cp old.bin old.bin.before
cp forced.bin forced.bin.before
echo "an earlier trace" >t.txt
refused 2 "--trace-append appends to a text trace" --simulate --pager-file forced.bin --trace t.txt --force dump old.bin
cmp -s old.bin old.bin.before || fail "--trace t.txt --force dump old.bin replaced the backup"
refused 2 "program --any-frequency writes a frequency" --simulate --pager-file forced.bin program --force \
  --frequency 100.0000
cmp -s forced.bin forced.bin.before || fail "program --force --frequency 100.0000 wrote the pager"
[ "$(cat t.txt)" = "an earlier trace" ] || fail "a refused --force changed the trace"
"$km7704" --simulate --pager-file forced.bin program --any-frequency --frequency 100.0000 >/dev/null 2>&1 ||
  fail "program --any-frequency --frequency 100.0000"
cmp -s forced.bin forced.bin.before && fail "program --any-frequency --frequency 100.0000 did not write the pager"

# A refusal names every overridable check that failed at once, each with its
# own option, and makes no file: an existing --output and the frequency; a
# byte-swapped image and the trace that holds something.
cp old.bin existing.bin
refused 2 "existing.bin: exists; --force replaces it" program --output existing.bin --frequency 100.0000
grep -qF -- "--frequency: 100.0000 MHz is out of the synthesizer's reach" err ||
  fail "program --output existing.bin --frequency 100.0000 did not name the frequency: $(cat err)"
cmp -s existing.bin old.bin || fail "a refused program --output changed existing.bin"
"$km7704" program --output existing.bin --frequency 100.0000 --force --any-frequency >/dev/null 2>&1 ||
  fail "program --output existing.bin --force --any-frequency"
cmp -s existing.bin old.bin && fail "program --output --force did not replace existing.bin"
dd if=forced.bin.before of=swapped.bin conv=swab status=none
cp forced.bin.before forced.bin
refused 2 "t.txt: exists; --trace-append appends to it" --simulate --pager-file forced.bin --trace t.txt restore swapped.bin
grep -qF "swapped.bin: the marker word reads 0xA55A" err && grep -qF -- "--byte-swap writes it swapped back" err ||
  fail "restore of a swapped image beside a kept trace did not name both: $(cat err)"
cmp -s forced.bin forced.bin.before || fail "a refused restore wrote the pager"
"$km7704" --simulate --pager-file forced.bin program --address-a 5678 >/dev/null 2>&1 || fail "the pager for --byte-swap"
"$km7704" --simulate --pager-file forced.bin --trace t.txt --trace-append restore swapped.bin --byte-swap \
  >/dev/null 2>&1 || fail "restore --byte-swap of a swapped image"
cmp -s forced.bin forced.bin.before || fail "restore --byte-swap did not write the image swapped back"
[ "$(head -1 t.txt)" = "an earlier trace" ] && [ "$(wc -l <t.txt)" -gt 1 ] || fail "--trace-append did not append"

# One file in two roles, by any name: a link to a file the run is about to
# make, a settings file, or the pager file's own lock, is the same file twice.
rm -f twice.txt twice.lnk
ln -s twice.txt twice.lnk
refused 2 "twice.txt: is both the trace and the batch's log" --simulate --trace twice.txt --log twice.txt \
  program --batch 1 --address-a 100
refused 2 "twice.txt: is both the trace and the batch's log" --simulate --trace twice.txt --log twice.lnk \
  program --batch 1 --address-a 100
echo '{"addresses": {"a": 100}}' >settings.json
refused 2 "settings.json: is both the settings file and the batch's log" --simulate --settings settings.json \
  --log settings.json program --batch 1
refused 2 "lock.bin.lock: is named twice in this run" --simulate --pager-file lock.bin --trace lock.bin.lock show

# A pager file that is refused leaves no lock behind.
mkdir folder.bin
head -c 100 /dev/zero >short.bin
head -c 512 /dev/zero >readonly2.bin && chmod 0444 readonly2.bin
mkdir shut && chmod 0555 shut
head -c 512 /dev/zero >unreadable.bin && chmod 0222 unreadable.bin
# WHO: "all", or "user" where root may read and write it all the same.
while read -r who file reason; do
  [ "$who" = user ] && [ "$(id -u)" = 0 ] && continue
  refused 2 "$reason" --simulate --pager-file "$file" show
  [ ! -e "$file.lock" ] || fail "the refused pager file $file left $file.lock"
done <<'EOF2'
all fifo not a regular file
all folder.bin not a regular file
all short.bin holds 100 bytes
all readonly2.bin is read-only
user shut/new.bin cannot be saved
user unreadable.bin Permission denied
EOF2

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
# The lock is there while a run holds it, and gone once the runs end,
# refused or not; a file of that name that holds something is a user's, kept.
[ ! -e shared.bin.lock ] || fail "shared.bin.lock stays after the runs"
echo "a trace of mine" >mine.bin.lock
refused 2 "mine.bin.lock: exists" --simulate --pager-file mine.bin --trace mine.bin.lock show
[ "$(cat mine.bin.lock)" = "a trace of mine" ] || fail "a user's file named as the lock file was changed or removed"
# A symbolic link at the lock file's name (planted by another user in a
# shared folder) is never followed: no file is made at its target, none is
# used as the lock, and the link stays; the pager file is not touched.
mkdir elsewhere
echo "a file of mine" >elsewhere/kept
"$km7704" --simulate --pager-file linked.bin show >/dev/null 2>&1
cp linked.bin linked-before.bin
for target in elsewhere/made-by-the-run elsewhere/kept linked.bin; do
  ln -s "$target" linked.bin.lock
  refused 2 "linked.bin.lock: a symbolic link, which a lock file never is: not followed (remove it)" \
    --simulate --pager-file linked.bin program --address-a 1234567
  [ -L linked.bin.lock ] || fail "the planted link to $target was removed or replaced"
  rm -f linked.bin.lock
done
[ ! -e elsewhere/made-by-the-run ] || fail "a planted lock link made its target"
[ "$(cat elsewhere/kept)" = "a file of mine" ] || fail "a planted lock link's target was changed"
cmp -s linked.bin linked-before.bin || fail "a run refused for its lock link wrote the pager file"
# A pager file with two names (hard links) is refused by either name, so
# that no two runs hold it by two lock files, and no save splits the links.
ln linked.bin hard.bin
refused 2 "hard.bin: has 2 names (hard links): each save is a new file renamed over this name" \
  --simulate --pager-file hard.bin program --address-a 1234567
refused 2 "linked.bin: has 2 names (hard links)" --simulate --pager-file linked.bin show
[ "$(stat -c %h linked.bin)" = 2 ] && cmp -s linked.bin linked-before.bin || fail "a refused pager file with two names changed"
[ ! -e hard.bin.lock ] && [ ! -e linked.bin.lock ] || fail "a refused pager file with two names left a lock"
rm hard.bin
# Another user's lock file: a run is told which run holds it, and takes
# over one that a killed run left; the lock file it may not remove (not
# its own, in a sticky folder) stays, harmless. Root runs the other user's
# side as nobody; another user that runs the test has a read-only lock
# file instead, which it may read, not write.
if [ "$(id -u)" = 0 ]; then
  other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  chmod 711 "$work"
else
  other() { "$@"; }
fi
mkdir -m 1777 sticky
other "$km7704" --simulate --pager-file sticky/o.bin show >/dev/null 2>&1 || fail "the other user's pager file not made"
"$km7704" --simulate --real-speed --pager-file sticky/o.bin program >/dev/null 2>&1 &
holder=$!
for _ in $(seq 50); do [ -e sticky/o.bin.lock ] && break; sleep 0.05; done
chmod 0444 sticky/o.bin.lock
other timeout 5 "$km7704" --simulate --pager-file sticky/o.bin show >out 2>err
status=$?
[ "$status" = 2 ] && grep -qF "sticky/o.bin: in use by process $holder" err ||
  fail "another user's held lock: status $status: $(cat err)"
wait "$holder" || fail "the run that held the other user's pager file failed"
touch sticky/o.bin.lock && chmod 0444 sticky/o.bin.lock  # left by a run that was killed
other timeout 5 "$km7704" --simulate --pager-file sticky/o.bin program --address-a 4321 >out 2>err ||
  fail "a lock file left by another user's run was not taken over: $(cat err)"
"$km7704" --simulate --pager-file sticky/o.bin show >out 2>&1
grep -q "4321" out || fail "the run that took over another user's lock file did not write the pager: $(cat out)"
[ ! -e sticky/o.bin.lock ] || fail "the lock file stays after a run of its owner"
# dump --force replaces only a regular file; a link is followed once, its
# target replaced and the link kept.
refused 2 "fifo: not a regular file" --simulate dump fifo --force
refused 2 "/dev/null: not a regular file" --simulate dump /dev/null --force
cp target.bin kept.bin
ln -s kept.bin dump-link.bin
"$km7704" --simulate dump dump-link.bin --force >/dev/null 2>&1 || fail "dump --force over a link"
[ -L dump-link.bin ] || fail "dump --force replaced the link itself"
cmp -s kept.bin target.bin && fail "dump --force did not write the link's target"
# What is not a regular file is said to be so at once, never that it exists
# and --force replaces it; through a link as well. A link to a regular file
# keeps the link and the target's mode; a link to nothing makes its target,
# the owner's alone. Never a mode of a device or a folder.
mkdir out-folder
ln -s /dev/zero to-zero.lnk
ln -s /dev/null to-null.lnk
ln -s out-folder to-folder.lnk
while read -r name; do
  for command in "dump $name" "dump $name --force" "program --output $name" "program --output $name --force"; do
    # shellcheck disable=SC2086 # the command's words
    refused 2 "$name: not a regular file" --simulate $command
    grep -q "exists" err && fail "km7704 $command: said it exists: $(cat err)"
  done
  [ ! -e "$name" ] || [ -L "$name" ] || [ -d "$name" ] || [ -p "$name" ] || [ -c "$name" ] || fail "$name became a file"
done <<'EOF2'
fifo
out-folder
/dev/null
to-zero.lnk
to-null.lnk
to-folder.lnk
EOF2
# COMMAND LINK TARGET: the command run with --force through LINK.
while read -r command; do
  rm -f linked.bin to-linked.lnk
  echo keep >linked.bin
  chmod 0640 linked.bin
  ln -s linked.bin to-linked.lnk
  # shellcheck disable=SC2086 # the command's words
  "$km7704" --simulate $command to-linked.lnk --force >/dev/null 2>err || fail "$command through a link: $(cat err)"
  [ -L to-linked.lnk ] || fail "$command --force replaced the link itself"
  [ "$(stat -c %s linked.bin)" = 512 ] || fail "$command --force did not write the link's target"
  [ "$(stat -c %a linked.bin)" = 640 ] || fail "$command --force: the target's mode is $(stat -c %a linked.bin)"
  rm -f made.bin to-made.lnk
  ln -s made.bin to-made.lnk
  # shellcheck disable=SC2086 # the command's words
  "$km7704" --simulate $command to-made.lnk >/dev/null 2>err || fail "$command through a link to nothing: $(cat err)"
  [ -L to-made.lnk ] && [ "$(stat -c %s made.bin)" = 512 ] || fail "$command through a link to nothing: no target"
  [ "$(stat -c %a made.bin)" = 600 ] || fail "$command through a link to nothing: mode $(stat -c %a made.bin)"
done <<'EOF2'
dump
program --output
EOF2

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
# For verify such a failure is trouble (2), never "different" (1).
"$km7704" --simulate --pager-file closed.bin dump same-image.bin >/dev/null 2>&1
rm -f big.txt
limited 8 --simulate --pager-file closed.bin --trace big.txt verify same-image.bin
status=$?
[ "$status" = 2 ] || fail "verify whose trace cannot be written whole: status $status"
"$km7704" --simulate --pager-file closed.bin verify same-image.bin 2>/dev/full
status=$?
[ "$status" = 2 ] || fail "verify whose standard error is full: status $status"

# Every file km7704 writes, under a file size limit with nothing of the
# file written (0) or part of it (1 block): the run is not killed (SIGXFSZ,
# status 153) but says what it says on a full disk, naming the user's file,
# keeps the file it would have replaced and leaves no temporary behind.
no_temporaries() { ! ls -A | grep -q '^\.km7704-' || fail "$1 left a temporary: $(ls -A | grep '^\.km7704-')"; }
rm -f .km7704-*
"$km7704" --simulate --pager-file limit.bin dump old-dump.bin >/dev/null 2>&1
cp old-dump.bin old-dump.before
limited 0 --simulate --pager-file limit.bin dump old-dump.bin --force
status=$?
[ "$status" = 1 ] || fail "dump --force under a file size limit: status $status: $(cat err)"
grep -qF "cannot write the dump old-dump.bin: File too large; old-dump.bin is as it was" err ||
  fail "dump --force under a file size limit: $(cat err)"
cmp -s old-dump.bin old-dump.before || fail "a dump that did not fit changed the old dump"
no_temporaries "a dump that did not fit"
limited 0 --simulate --pager-file limit.bin dump new-dump.bin
status=$?
[ "$status" = 1 ] || fail "dump under a file size limit: status $status: $(cat err)"
grep -qF "cannot write the dump new-dump.bin: File too large; new-dump.bin was not written" err ||
  fail "dump under a file size limit: $(cat err)"
[ ! -e new-dump.bin ] || fail "a dump that did not fit was made"
no_temporaries "a new dump that did not fit"
limited 0 --simulate --pager-file limit.bin program --output new-image.bin
status=$?
[ "$status" = 1 ] || fail "program --output under a file size limit: status $status: $(cat err)"
grep -qF "cannot write the image new-image.bin: File too large; new-image.bin was not written" err ||
  fail "program --output under a file size limit: $(cat err)"
[ ! -e new-image.bin ] || fail "an image that did not fit was made"
no_temporaries "an image that did not fit"
cp limit.bin limit.before
limited 0 --simulate --pager-file limit.bin program --address-a 10
status=$?
[ "$status" = 1 ] || fail "a pager file under a file size limit: status $status: $(cat err)"
grep -qF "limit.bin: File too large" err ||
  fail "a pager file under a file size limit: $(cat err)"
cmp -s limit.bin limit.before || fail "a pager file that did not fit changed"
no_temporaries "a pager file that did not fit"
for blocks in 0 1; do
  for trace in "limit$blocks.txt" "limit$blocks.vcd"; do
    limited "$blocks" --simulate --pager-file limit.bin --trace "$trace" show
    status=$?
    [ "$status" = 1 ] || fail "--trace $trace under a limit of $blocks: status $status: $(cat err)"
    grep -qF "the trace was not written whole: $trace: File too large" err ||
      fail "--trace $trace under a limit of $blocks: $(cat err)"
  done
done
# The batch's log, which holds more than the limit already: the pager is
# written and its pager file saved, and the batch stops saying what the
# pager holds, the log as it was.
"$km7704" --simulate --pager-file limit-batch.bin program --batch 1 --address-a 500 --log limit.csv >/dev/null 2>&1
for _ in $(seq 20); do tail -1 limit.csv >>limit.csv; done
[ "$(stat -c %s limit.csv)" -gt 1024 ] || fail "the log is not beyond the limit: $(stat -c %s limit.csv) bytes"
cp limit.csv limit.csv.before
rm -f limit-batch.bin
limited 1 --simulate --pager-file limit-batch.bin program --batch 1 --address-a 600 --log limit.csv
status=$?
[ "$status" = 1 ] || fail "a batch whose log is beyond the limit: status $status: $(cat err)"
grep -qF "limit.csv: File too large; the row is not in the file; the batch stops: the pager in the adapter holds address A 600" err ||
  fail "a batch whose log is beyond the limit: $(cat err)"
cmp -s limit.csv limit.csv.before || fail "a log row that did not fit changed the log"
[ "$(stat -c %s limit-batch.bin 2>/dev/null)" = 512 ] || fail "the batch's pager file was not saved under the limit"
# Standard output into a file beyond the limit fails the run, as a full one does.
(
  ulimit -f 0
  trap - XFSZ
  exec "$km7704" --version >version.txt
) 2>&1 | cat >err
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "--version into a file beyond the limit: status $status: $(cat err)"
grep -qF "write error on standard output: File too large" err || fail "--version into a file beyond the limit: $(cat err)"

# A disk that is full indeed (ENOSPC): a tmpfs of 16 kB in a mount namespace
# of the test's own, where the system lets a user make one; the same words,
# naming the user's file and never the temporary, the files as they were.
mkdir full
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount bash -c '
    mount -t tmpfs -o size=16k tmpfs full || exit 99
    cd full || exit 99
    "$1" --simulate --pager-file p.bin dump d.bin >/dev/null 2>&1
    cp d.bin ../full-d.before && cp p.bin ../full-p.before
    head -c 20000 /dev/zero >filler 2>/dev/null
    "$1" --simulate --pager-file p.bin dump d.bin --force 2>../full-dump.err
    echo $? >../full-dump.status
    "$1" --simulate --pager-file p.bin program --address-a 11 2>../full-pager.err
    echo $? >../full-pager.status
    cp d.bin ../full-d.after && cp p.bin ../full-p.after
    ls -A >../full.ls
  ' bash "$km7704"
  if [ $? = 99 ]; then
    echo "file safety: no tmpfs in a mount namespace of our own here; the full disk is left to the file size limit"
  else
    [ "$(cat full-dump.status)" = 1 ] || fail "dump --force on a full disk: status $(cat full-dump.status)"
    grep -qF "cannot write the dump d.bin: No space left on device; d.bin is as it was" full-dump.err ||
      fail "dump --force on a full disk: $(cat full-dump.err)"
    [ "$(cat full-pager.status)" = 1 ] || fail "a pager file on a full disk: status $(cat full-pager.status)"
    grep -qF "the pager file was not saved: $(realpath full)/p.bin: No space left on device" full-pager.err ||
      grep -qF "the pager file was not saved: p.bin: No space left on device" full-pager.err ||
      fail "a pager file on a full disk: $(cat full-pager.err)"
    cmp -s full-d.before full-d.after || fail "a dump on a full disk changed the old dump"
    cmp -s full-p.before full-p.after || fail "a pager file on a full disk changed"
    ! grep -q '^\.km7704-' full.ls || fail "a full disk was left a temporary: $(cat full.ls)"
  fi
else
  echo "file safety: no mount namespace of our own here; the full disk is left to the file size limit"
fi

# A run refused after its files were opened (its options, its files, no
# terminal for the main screen) leaves every file as it was: an old trace
# (also one --force would replace), a trace that was not there, the bench's
# pager file that was not there. TRACE ARGS: "-" for no trace.
mkdir pristine refusals
cd pristine
"$km7704" --simulate --pager-file old.bin --trace old.vcd show --force >/dev/null 2>&1 || fail "the old VCD"
echo "an old trace" >old.txt
: >empty.txt
cd ../refusals
snapshot() { for f in * .*; do [ -f "$f" ] && echo "$f $(stat -c %a "$f") $(cksum <"$f")"; done; }
while read -r trace args; do
  traced=()
  [ "$trace" = - ] || traced=(--trace "$trace")
  for pager in old.bin new.bin; do
    rm -f ./* ./.km7704-*
    cp -p ../pristine/* .
    before="$(snapshot)"
    # shellcheck disable=SC2086 # the command's words
    timeout 5 "$km7704" --simulate --pager-file "$pager" "${traced[@]}" $args </dev/null >../out 2>../err
    status=$?
    [ "$status" = 2 ] || fail "refused $trace $pager $args: status $status: $(cat ../err)"
    [ "$(snapshot)" = "$before" ] ||
      fail "refused $trace $pager $args changed the files: $(diff <(echo "$before") <(snapshot) | head -4)"
  done
done <<'EOF2'
old.vcd program --force --address-a 5
old.vcd restore --force nonexist.bin
old.vcd program --force --language klingon
old.vcd program --force --settings nonexist.json
old.vcd --force
old.txt --trace-append program --address-a 5
empty.txt program --address-a 5
new.txt program --address-a 5
new.vcd program --force --address-a 5
new.txt
new.vcd
- program --address-a 5
- restore nonexist.bin
- program --settings nonexist.json
- program --language klingon
EOF2
cd ..

# A run ended by a signal leaves no file of its own behind but what it began:
# stopped before its first port access (restore reading standard input) it
# leaves neither the new trace nor the new pager file nor the lock; stopped
# while a batch waits for its pager, the trace of what it did.
# FILES|ARGS: the files expected after it.
mkfifo input.fifo
while IFS='|' read -r expected args; do
  rm -f sig.txt sig.bin sig.bin.lock
  # shellcheck disable=SC2086 # the command's words
  "$km7704" --simulate --pager-file sig.bin --trace sig.txt $args <input.fifo >/dev/null 2>err &
  pid=$!
  exec 3>input.fifo
  # Once the lock is there the run has begun; a batch then says it waits.
  for _ in $(seq 100); do [ -e sig.bin.lock ] && { [ -z "$expected" ] || grep -q "put pager" err; } && break; sleep 0.05; done
  sleep 0.2
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$status" = 143 ] || fail "$args ended by SIGTERM: status $status: $(cat err)"
  [ "$(ls -A | grep -e '^sig' -e '^\.km7704-' | tr '\n' ' ')" = "$expected" ] ||
    fail "$args ended by SIGTERM left: $(ls -A | grep -e '^sig' -e '^\.km7704-' | tr '\n' ' '), not '$expected'"
done <<'EOF2'
|restore -
sig.bin sig.txt |--no-pager program --batch 1 --address-a 1000
EOF2

# A trace that another program writes between the run's look at it and its
# opening is taken as one that held something all along: kept unless
# --trace-append (text) or --force (a VCD), never appended to or replaced.
# TRACE REFUSAL: a trace the late writer fills as km7704 opens it.
while read -r trace refusal; do
  rm -f "$trace"
  [ "$trace" = late-empty.txt ] && : >"$trace"
  KM7704_LATE_FILE="$(realpath -m "$trace")" KM7704_LATE_TEXT="the other program's" \
    LD_PRELOAD="$late_writer" ASAN_OPTIONS=verify_asan_link_order=0 \
    timeout 5 "$km7704" --simulate --trace "$(realpath -m "$trace")" show >out 2>err
  status=$?
  [ "$status" = 2 ] || fail "a trace written as it is opened, $trace: status $status: $(cat err)"
  grep -qF "$refusal" err || fail "a trace written as it is opened, $trace: '$refusal' not in: $(cat err)"
  [ "$(cat "$trace")" = "the other program's" ] || fail "the other program's $trace was changed: $(head -c 200 "$trace")"
done <<'EOF2'
late.txt exists; --trace-append appends to it
late-empty.txt exists; --trace-append appends to it
late.vcd exists; --force replaces it
EOF2

# The files of a run are each in one role: the command's image or output,
# the settings file and the password file are never the pager file, the
# trace or one another. Each file as it was. TEXT|ARGS.
"$km7704" --simulate --pager-file roles.bin show >/dev/null 2>&1
echo '{"addresses": {"a": 100}}' >roles.json
printf '51966\n' >roles-pw.txt
chmod 600 roles-pw.txt
cp -p roles-pw.txt roles-pw.before
while IFS='|' read -r text args; do
  cp -p roles-pw.before roles-pw.txt
  before="$(cksum roles.bin roles.json roles-pw.txt)"
  # shellcheck disable=SC2086 # the command's words
  refused 2 "$text" --simulate --pager-file roles.bin $args
  [ "$(cksum roles.bin roles.json roles-pw.txt)" = "$before" ] || fail "refused $args changed a file"
done <<'EOF2'
roles.bin: is both the pager file and the image's file|program --output roles.bin --force
roles.json: is both the settings file and the image's file|program --output roles.json --force --settings roles.json
roles-pw.txt: is both the trace and the password file|--trace roles-pw.txt --trace-append --password-file roles-pw.txt show
roles-pw.txt: is both the image's file and the password file|program --output roles-pw.txt --force --password-file roles-pw.txt
roles-pw.txt: is both the command's file and the password file|--password-file roles-pw.txt dump roles-pw.txt --force
roles.bin.lock: is both the pager file's lock and the command's file|dump roles.bin.lock --force
roles.bin.lock: is both the pager file's lock and the image's file|program --output roles.bin.lock --force
EOF2
[ ! -e roles.bin.lock ] || fail "a run refused for the pager file's lock left a file at its name"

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
"$km7704" --simulate --pager-file closed.bin --trace closed.txt program --address-a 300 <&- 2>&-
[ $? = 0 ] || fail "a run with standard error closed failed"
"$km7704" --simulate --pager-file closed.bin dump - >&- 2>&-
! grep -qs "km7704" closed.bin.lock closed.txt || fail "a line of the program went into a file it opened"
# An image, a report or a settings file through a closed standard output or
# input is a failure, never a success that wrote or read nothing.
for args in "dump - >&-" "show >&-" "program --output - >&-" "restore - <&-" "program --settings - <&-" \
  "verify - <&-"; do
  eval "\"\$km7704\" --simulate --pager-file closed.bin $args" 2>err
  status=$?
  [ "$status" = 1 ] || [ "$status" = 2 ] || fail "km7704 $args: status $status: $(cat err)"
  grep -q "Bad file descriptor" err || fail "km7704 $args: $(cat err)"
done

# The password of --password-file is written into the pager and is never in
# the running program's command line (ps, /proc/PID/cmdline, which every user
# reads) nor in its environment; --password is, as the manual page says.
# A batch without a pager waits for one: the program is still running.
printf '51966\r\n' >pw.txt
chmod 600 pw.txt
running_holds() {  # running_holds TEXT INPUT ARGS...: whether a waiting run's cmdline or environ holds TEXT
  local text="$1" input="$2" pid holds=1
  shift 2
  "$km7704" --simulate --no-pager "$@" program --batch 1 --address-a 1000 <"$input" >/dev/null 2>run.err &
  pid=$!
  for _ in $(seq 100); do grep -q "put pager 1 of 1 in" run.err && break; sleep 0.05; done
  grep -q "put pager 1 of 1 in" run.err || fail "a batch without a pager does not wait: $(cat run.err)"
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qw -- "$text" && holds=0
  tr '\0' ' ' <"/proc/$pid/environ" | grep -qw -- "$text" && holds=0
  kill "$pid"
  wait "$pid" 2>/dev/null
  return $holds
}
running_holds 51966 /dev/null --password 51966 || fail "the command line of a run does not show --password: the check sees nothing"
running_holds 51966 /dev/null --password-file pw.txt && fail "--password-file: the password is in the running program's command line"
running_holds 51966 pw.txt --password-file - && fail "--password-file -: the password is in the command line"
# A run holds the password and the pager's words: it leaves no core file of
# them, its core size limit 0 whatever the shell's.
(
  ulimit -c unlimited 2>/dev/null || ulimit -c 1024
  "$km7704" --simulate --no-pager program --batch 1 --address-a 1000 </dev/null >/dev/null 2>core.err &
  pid=$!
  for _ in $(seq 100); do grep -q "put pager 1 of 1 in" core.err && break; sleep 0.05; done
  grep -qE '^Max core file size +0 +0 ' "/proc/$pid/limits" ||
    fail "a run may leave a core file: $(grep 'core file' "/proc/$pid/limits")"
  kill "$pid"
  wait "$pid" 2>/dev/null
  exit "$failures"
) || failures=$((failures + 1))
# The word the file gives is the word --password gives.
word16() { od -An -tx1 -j32 -N2 "$1" | tr -d ' '; }
"$km7704" --simulate --pager-file want.bin --password 51966 program 2>/dev/null
"$km7704" --simulate --pager-file want2.bin --password 0xCAFF program 2>/dev/null
"$km7704" --simulate --pager-file pw.bin --password-file pw.txt program 2>err || fail "--password-file: $(cat err)"
[ "$(word16 pw.bin)" = "$(word16 want.bin)" ] || fail "--password-file: word 16: $(word16 pw.bin), not $(word16 want.bin)"
grep -qi "51966\|cafe" err && fail "--password-file: a message shows the password: $(cat err)"
printf '0xCAFF\n' | "$km7704" --simulate --pager-file pw.bin --password-file - program 2>err || fail "--password-file -: $(cat err)"
[ "$(word16 pw.bin)" = "$(word16 want2.bin)" ] || fail "--password-file -: word 16: $(word16 pw.bin), not $(word16 want2.bin)"
# A password file other users may read is used, with a warning (not with -q).
cp pw.txt shared-pw.txt
chmod 644 shared-pw.txt
"$km7704" --simulate --password-file shared-pw.txt program 2>err || fail "a shared password file: $(cat err)"
grep -qF "km7704: --password-file: shared-pw.txt: other users may read it (chmod 600 shared-pw.txt keeps it its owner's)" err ||
  fail "a password file other users may read: no warning: $(cat err)"
"$km7704" --simulate --password-file shared-pw.txt -q program 2>err || fail "-q, a shared password file: $(cat err)"
[ -s err ] && fail "-q: a line on standard error: $(cat err)"
printf 's3cret\n' >bad.txt
refused 2 "--password-file: bad.txt: not a 16-bit number" --simulate --password-file bad.txt program
grep -q s3cret err && fail "--password-file: a refusal shows the file's content: $(cat err)"

# What another run holds is never replaced, --force or not: its pager
# file, the lock beside it, its trace. A batch without a pager holds them
# while it waits for one.
"$km7704" --simulate --pager-file held.bin program --address-a 555 2>/dev/null
cp held.bin held.before
"$km7704" --simulate --pager-file held.bin --no-pager --trace held.txt program --batch 1 --address-a 100 \
  </dev/null >/dev/null 2>held.err &
holder=$!
for _ in $(seq 100); do grep -q "put pager 1 of 1 in" held.err && break; sleep 0.05; done
grep -q "put pager 1 of 1 in" held.err || fail "the holding batch does not wait: $(cat held.err)"
while IFS='|' read -r file args; do
  # shellcheck disable=SC2086 # the command's words
  refused 2 "$file: in use by process $holder" --simulate $args
done <<'EOF2'
held.bin.lock|dump held.bin.lock --force
held.bin|dump held.bin --force
held.bin|program --output held.bin --force --address-a 4444
held.txt|dump held.txt --force
EOF2
[ -s held.bin.lock ] && fail "another run's lock was written over"
cmp -s held.bin held.before || fail "another run's pager file was replaced"
kill "$holder"
wait "$holder" 2>/dev/null

# A loop of links leads to no file: refused, the links as they were.
ln -s loop-b loop-a
ln -s loop-a loop-b
refused 2 "loop-a: a loop of symbolic links" --simulate dump loop-a --force
[ -L loop-a ] && [ -L loop-b ] || fail "dump --force into a loop of links replaced one"

# A link another user made in a sticky folder others may write (/tmp) is
# not followed to replace what it leads to (only root can make another
# user's link here).
if [ "$(id -u)" = 0 ]; then
  mkdir -m 1777 shared-tmp
  echo "root's own" >victim.conf
  chmod 644 victim.conf
  setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$work/victim.conf" shared-tmp/out.bin
  refused 2 "shared-tmp/out.bin: a symbolic link of another user's in a folder others may write" \
    --simulate dump shared-tmp/out.bin --force
  [ "$(cat victim.conf)" = "root's own" ] || fail "another user's link in a sticky folder was followed"
fi

# A usage error the options alone show is said before the pager is read:
# no pager file, no trace made.
refused 2 "show takes --json or --settings-only, not both" --simulate --pager-file usage.bin --trace usage.txt \
  show --json --settings-only
[ ! -e usage.bin ] && [ ! -e usage.txt ] || fail "a usage error made the pager file or the trace"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "file safety: all passed"
