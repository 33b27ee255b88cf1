#!/usr/bin/env bash
# The FTDI path end to end: the unmodified program on a stand-in for
# libftdi1 (tests/standins/ftdi_emulator.cpp, preloaded), on an FT232H, an FT2232H
# and an FT232R: every command, the main screen's F1 and F4, the faults,
# the device descriptions, the presence loop, and a VCD that sigrok decodes.
# Every session of a good run keeps the chip's minimum times (the stand-in's
# violations count is 0).
# Usage: ftdi_e2e.sh PATH/TO/km7704 PATH/TO/libkm7704_ftdi_emulator.so [terminal]
#   terminal: the main screen's scenarios (in tmux) alone; else all the rest
set -uo pipefail
km7704="$(realpath "$1")"
emulator="$(realpath "$2")"
part="${3:-commands}"
source "$(dirname "$0")/tmux_helpers.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export KM7704_FTDI_WRITE_CYCLE_US=300
stats="$work/stats"
lines="$work/lines"

# on DEVICES ARGS...: km7704 on the stand-in's DEVICES, the pager in
# $work/pager.bin; standard output in $work/out, error in $work/err, the
# sessions' stats lines in $stats (emptied first).
on() {
  local devices="$1"
  shift
  : >"$stats"
  : >"$lines"
  KM7704_FTDI_DEVICES="$devices" KM7704_FTDI_PAGER="$work/pager.bin" KM7704_FTDI_STATS="$stats" \
    KM7704_FTDI_LINES="$lines" LD_PRELOAD="$emulator" "$km7704" "$@" >"$work/out" 2>"$work/err"
}
word() { od -An -tx1 -j$((2 * $1)) -N2 "$work/pager.bin" | tr -d ' \n'; }  # word N of the pager, as hex
erased() { head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"; }
# stat NAME: the field NAME of each session's stats line, one a line.
stat() { awk -v name="$1" '{ for (k = 1; k < NF; k++) if ($k == name) { print $(k + 1); next } print "none" }' "$stats"; }
# good WHAT: every session of the last run kept the chip's times and sent
# the chip no instruction while a write cycle ran (no WRITE before the
# previous word was seen ready).
good() {
  [ -s "$stats" ] || fail "$1: no session"
  [ -z "$(stat violations | grep -vx 0)" ] || fail "$1: timing violations: $(cat "$stats")"
  [ -z "$(stat busy_instructions | grep -vx 0)" ] || fail "$1: instructions sent to a busy chip: $(cat "$stats")"
}
source "$(dirname "$0")/vcd_helpers.sh"

if [ "$part" = terminal ]; then
  # The main screen: F1 writes the pager, a new run reads it back with F4.
  # Between the transfers, while the screen waits for a key, and at the end
  # of each run, CS and SK stay low: the record after F1's run and after
  # F4's shows no line change outside an instruction.
  written_good() {  # the write's sessions kept the chip's times; the read's are counted afresh
    good "$type: F1"
    quiet_lines "$lines" "$type: F1"
    : >"$stats"
    : >"$lines"
  }
  for type in 232h 232r; do
    devices="0:type=$type,adapter"
    emu="KM7704_FTDI_DEVICES='$devices' KM7704_FTDI_PAGER='$work/pager.bin' KM7704_FTDI_STATS='$stats' \
      KM7704_FTDI_LINES='$lines' LD_PRELOAD='$emulator'"
    erased
    : >"$stats"
    : >"$lines"
    screen_f1_then_f4 "$type" "$work/pager.bin" "$emu '$km7704' --ftdi 2>err" : written_good
    grep -q "no presence loop is wired" "$work/err" || fail "$type: the screen does not say the loop is missing"
    good "$type: F4"
    quiet_lines "$lines" "$type: F4"
  done
  # A device unplugged during F1: "Write Error!", and the device named.
  erased
  start 80 25 "KM7704_FTDI_DEVICES='0:adapter,unplugafter=30' KM7704_FTDI_PAGER='$work/pager.bin' \
    LD_PRELOAD='$emulator' '$km7704' --ftdi 2>err"
  wait_for "Address Identify"
  t send-keys -t e2e F1
  wait_for "Write Error! Press any key to continus"
  t send-keys -t e2e x Escape
  [ "$(wait_status)" = 0 ] || fail "status after a failing F1"
  grep -q "FTDI FT232H (d:1/2): the device went away" "$work/err" ||
    fail "a failing F1 does not name the device: $(cat "$work/err")"
  # A device unplugged while the screen waits between two transfers, with
  # plain --ftdi (the device found by its bus and address): the next
  # transfer says it was unplugged, not that there is no such device.
  for key in F4 F1; do
    erased
    rm -f "$work/unplugged"
    start 80 25 "KM7704_FTDI_DEVICES='0:adapter,unplugfile=$work/unplugged' KM7704_FTDI_PAGER='$work/pager.bin' \
      LD_PRELOAD='$emulator' '$km7704' --ftdi 2>err"
    wait_for "Address Identify"
    touch "$work/unplugged"
    t send-keys -t e2e "$key"
    case "$key" in
      F4) wait_for "Read Error! Press any Key to Continus" ;;
      F1) wait_for "Write Error! Press any key to continus" ;;
    esac
    t send-keys -t e2e x Escape
    [ "$(wait_status)" = 0 ] || fail "status after $key on an unplugged device"
    grep -q "FTDI FT232H (d:1/2): the device was unplugged after the last transfer" "$work/err" ||
      fail "$key after an unplugging between transfers: $(cat "$work/err")"
    grep -q "no such FTDI device" "$work/err" && fail "$key after an unplugging: said to be no such device"
    [ "$(word 0)" = ffff ] || fail "$key after an unplugging: the pager was written"
    # Nothing of the transfer went out: no word is said to have been sent.
    grep -q "sent (\|km7704 restore FILE" "$work/err" && fail "$key after an unplugging: words said sent: $(cat "$work/err")"
  done
  if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
  echo "FTDI screen end-to-end: all passed"
  exit 0
fi

# 1. Every command on each type: what the pager holds after, and the chip's times kept.
for type in 232h 2232h 232r; do
  devices="0:type=$type,adapter"
  erased
  on "$devices" --ftdi program --address-a 1234567 --frequency 150.1250 || fail "$type: program: $(cat "$work/err")"
  good "$type: program"
  [ "$(word 0)$(word 1)" = "92d68700" ] || fail "$type: words 0-1 after program: $(word 0)$(word 1)"
  [ "$(word 12)" = "5aa5" ] || fail "$type: marker word after program: $(word 12)"
  on "$devices" --ftdi dump "$work/dump.bin" --force || fail "$type: dump: $(cat "$work/err")"
  good "$type: dump"
  cmp -s "$work/dump.bin" "$work/pager.bin" || fail "$type: the dump differs from the pager"
  on "$devices" --ftdi show --json || fail "$type: show: $(cat "$work/err")"
  grep -q '"value": 1234567' "$work/out" || fail "$type: show does not decode address A"
  on "$devices" --ftdi verify "$work/dump.bin" || fail "$type: verify: $(cat "$work/err")"
  good "$type: verify"
  cp "$work/dump.bin" "$work/before.bin"
  on "$devices" --ftdi program --from-pager --address-b 8 || fail "$type: program --from-pager: $(cat "$work/err")"
  [ "$(word 2)$(word 3)" = "80000800" ] || fail "$type: address B after --from-pager: $(word 2)$(word 3)"
  on "$devices" --ftdi verify "$work/dump.bin" && fail "$type: verify of a changed pager succeeds"
  on "$devices" --ftdi restore "$work/before.bin" || fail "$type: restore: $(cat "$work/err")"
  good "$type: restore"
  cmp -s "$work/before.bin" "$work/pager.bin" || fail "$type: restore did not put the pager back"
  rm -f "$work/log.csv"
  on "$devices" --ftdi program --batch 1 --address-a 100 --log "$work/log.csv" ||
    fail "$type: batch: $(cat "$work/err")"
  good "$type: batch"
  grep -q ",100," "$work/log.csv" || fail "$type: the batch's log: $(cat "$work/log.csv")"
  [ "$(word 0)$(word 1)" = "80006400" ] || fail "$type: words 0-1 after the batch: $(word 0)$(word 1)"
done
# A device unplugged while a batch waits for its pager to be taken out: the
# batch's summary, then the port's failure, status 1.
erased
rm -f "$work/unplugged"
KM7704_FTDI_DEVICES="0:adapter,unplugfile=$work/unplugged" KM7704_FTDI_PAGER="$work/pager.bin" \
  LD_PRELOAD="$emulator" timeout 60 "$km7704" --ftdi program --batch 2 --address-a 100 2>"$work/err" &
batch=$!
for _ in $(seq 300); do
  grep -q "take it out" "$work/err" && break
  sleep 0.1
done
touch "$work/unplugged"
wait "$batch"
status=$?
[ "$status" = 1 ] || fail "a batch unplugged between pagers: status $status: $(cat "$work/err")"
grep -A1 -x "km7704: batch: 1 programmed, 0 failed" "$work/err" | grep -q "^km7704: the port failed: FTDI" ||
  fail "a batch unplugged between pagers: no summary before the port's failure: $(cat "$work/err")"
on "0:type=232r,adapter" --ftdi dump "$work/dump.bin" --force
[ -z "$(stat latency_ms | grep -vx 1)" ] || fail "the FT232R's latency timer: $(cat "$stats")"
# A bit-bang byte holds the pins 1 us, the chip's shortest SK half: the rate
# is set once the chip is in bit-bang mode, where libftdi scales it.
[ -z "$(stat bitbang_byte_ns | grep -vx 1000)" ] || fail "the FT232R's bit-bang rate: $(cat "$stats")"
# Write cycles of 3 ms, longer than the FT232R's 1 ms round trip: each
# word's ready poll spans round trips, and no WRITE goes to the chip before
# the word before it was seen ready.
erased
KM7704_FTDI_WRITE_CYCLE_US=3000 on "0:type=232r,adapter" --ftdi program --address-a 1234567 ||
  fail "232r: program with 3 ms write cycles: $(cat "$work/err")"
good "232r: program with 3 ms write cycles"
[ "$(word 0)$(word 1)" = "92d68700" ] || fail "232r: words 0-1 after 3 ms write cycles: $(word 0)$(word 1)"

# 2. No loop wired: said; a wired loop: found through it, and nothing said.
on "0:adapter" --ftdi verify "$work/dump.bin"
grep -q "no presence loop is wired" "$work/err" || fail "no loop: not said: $(cat "$work/err")"
grep -q "SK, DI and DO are not on" "$work/err" && fail "the default pins said not to be the MPSSE's"
on "0:adapter,loopout=4,loopin=7" --ftdi --lines loop-out=4,loop-in=7 dump "$work/dump.bin" --force ||
  fail "a wired loop: $(cat "$work/err")"
good "a wired loop"
grep -q "no presence loop" "$work/err" && fail "a wired loop: said to be missing"
on "0:adapter" --ftdi --lines loop-out=4,loop-in=7 dump "$work/dump.bin" --force &&
  fail "a loop named but not wired: the adapter is taken as present"

# A dump of the written pager: two passes, each one sequential READ and the
# single READs that check it (the first pass's of every erased word the
# stream ends with), queued until the link needs what they read: the whole
# run, detection included, in at most 14 round trips on the FT232H and 175
# on the FT232R.
while read -r type most; do
  on "0:type=$type,adapter" --ftdi dump "$work/trips.bin" --force || fail "FT$type: dump: $(cat "$work/err")"
  trips=$(awk '{ n += $2 } END { print n }' "$stats")
  [ "$trips" -le "$most" ] || fail "FT$type: a dump took $trips round trips, more than $most"
done <<<"232h 14
232r 175"
# The same dump in one session (the device stays open from the detection
# to the end), every answer in one bulk IN: on the FT232H none cut by the
# latency timer (MPSSE's send-immediate sends it; the timer is longer than
# the longest answer's clocking), on the FT232R whole packets, each round
# trip as many as its 256-byte transmit buffer holds.
while read -r type most; do
  on "0:type=$type,adapter" --ftdi dump "$work/trips.bin" --force || fail "FT$type: dump: $(cat "$work/err")"
  [ "$(grep -c . "$stats")" = 1 ] || fail "FT$type: a dump in more than one session: $(cat "$stats")"
  [ "$(stat latency_waits)" = 0 ] || fail "FT$type: a dump's bulk INs waited for the latency timer: $(cat "$stats")"
  trips=$(awk '{ n += $2 } END { print n }' "$stats")
  [ "$trips" -le "$most" ] || fail "FT$type: a dump took $trips bulk INs, more than $most"
done <<<"232h 16
232r 110"
# However many bit-bang bytes a second the FT232R makes of the baud rate it
# holds (FTDI documents 16; boards were measured at 4 to 32), every byte
# lasts the chip's minimum times: a write and a read keep them.
for factor in 4 8 16 32; do
  erased
  on "0:type=232r,adapter,bitbangfactor=$factor" --ftdi program --address-a 1234567 ||
    fail "232r at $factor x the baud rate: program: $(cat "$work/err")"
  good "232r at $factor x the baud rate: program"
  [ "$(word 0)$(word 1)" = "92d68700" ] || fail "232r at $factor x: words 0-1 after program: $(word 0)$(word 1)"
  on "0:type=232r,adapter,bitbangfactor=$factor" --ftdi dump "$work/dump.bin" --force ||
    fail "232r at $factor x the baud rate: dump: $(cat "$work/err")"
  good "232r at $factor x the baud rate: dump"
  cmp -s "$work/dump.bin" "$work/pager.bin" || fail "232r at $factor x: the dump differs from the pager"
done
# A write's ready polls on the FT232R: each round trip's samples fill its
# packets, so a 3 ms write cycle is seen ending in the round trip it ends
# in: at most 4 round trips (1 ms each) from a WRITE to the next
# instruction, the WRITE's own included, and no instruction to a busy chip.
erased
KM7704_FTDI_WRITE_CYCLE_US=3000 on "0:type=232r,adapter" --ftdi program --address-a 1234567 ||
  fail "232r: program with 3 ms write cycles: $(cat "$work/err")"
good "232r: program's ready polls"
[ -z "$(stat most_trips_a_write | grep -vx '[0-4]')" ] ||
  fail "232r: a word of 3 ms took more than 4 round trips: $(cat "$stats")"

# 3. The faults: never a success, the pager as it was or the failure named.
cp "$work/pager.bin" "$work/held.bin"
check_fault() {  # check_fault OPTION TEXT COMMAND...
  local option="$1" text="$2"
  shift 2
  cp "$work/held.bin" "$work/pager.bin"
  on "0:adapter,$option" --ftdi "$@" && fail "$option: $* succeeded"
  grep -qF -- "$text" "$work/err" || fail "$option: $*: $(cat "$work/err")"
}
check_fault nopager "no pager in the adapter" dump "$work/x.bin"
check_fault dolow "DO stays low" program --address-a 4321
check_fault dohigh "no pager in the adapter" program --address-a 4321
check_fault busy "the interface is in use: the kernel's serial driver holds it (sudo rmmod ftdi_sio" dump "$work/x.bin"
check_fault openfail "cannot open the USB device: permission denied" dump "$work/x.bin"
for n in 3 5 8 12; do
  check_fault "unplugafter=$n" "FTDI FT232H (d:1/2): the device went away during the transfer" dump "$work/x.bin"
  [ -e "$work/x.bin" ] && fail "unplugged after $n: a dump file was left"
done
# Through the write: its sessions' bulk transfers, a write and a read each
# round trip, counted from a good run.
cp "$work/held.bin" "$work/pager.bin"
on "0:adapter" --ftdi program --address-a 4321 || fail "program before the unplugging: $(cat "$work/err")"
transfers=$(awk '{ n += 2 * $2 } END { print n }' "$stats")
for n in 4 8 40 $((transfers / 4)) $((transfers / 2)) $((transfers - 20)); do
  check_fault "unplugafter=$n" "the device went away" program --address-a 4321
done
for n in 20 60 400; do
  cp "$work/held.bin" "$work/pager.bin"
  on "0:type=232r,adapter,unplugafter=$n" --ftdi program --address-a 4321 && fail "232r unplugged after $n: success"
  grep -q "FTDI FT232R (d:1/2): the device went away" "$work/err" || fail "232r unplugged after $n: $(cat "$work/err")"
done
# A signal at a transfer early, midway and late in a command: the command
# stops or finishes the pager, with the signal's status; the device closed
# (a stats line for each session); the pager as it was or fully written.
cp "$work/held.bin" "$work/pager.bin"
on "0:adapter" --ftdi program --address-a 4321 && cp "$work/pager.bin" "$work/written.bin"
for type in 232h 232r; do
  for case in "2 1 dump" "15 9 dump" "1 150 program" "15 400 program" "2 700 program"; do
    read -r sig n command <<<"$case"
    cp "$work/held.bin" "$work/pager.bin"
    if [ "$command" = dump ]; then set -- dump "$work/x.bin"; else set -- program --address-a 4321; fi
    on "0:type=$type,adapter,signalafter=$n,signal=$sig" --ftdi "$@"
    status=$?
    [ "$status" = $((128 + sig)) ] || fail "$type: signal $sig at transfer $n of $command: status $status: $(cat "$work/err")"
    sessions=$(grep -c . "$stats")
    [ "$sessions" -ge 1 ] || fail "$type: signal $sig at transfer $n of $command: the device was not closed"
    good "$type: signal $sig at transfer $n of $command"
    cmp -s "$work/pager.bin" "$work/held.bin" || cmp -s "$work/pager.bin" "$work/written.bin" ||
      fail "$type: signal $sig at transfer $n of $command: the pager is half written"
    [ -e "$work/x.bin" ] && fail "$type: signal $sig at transfer $n of dump: a dump file was left"
  done
done
cp "$work/held.bin" "$work/pager.bin"
on "0:adapter,nosequential" --ftdi dump "$work/dump.bin" --force || fail "nosequential: $(cat "$work/err")"
good "nosequential"
cmp -s "$work/dump.bin" "$work/pager.bin" || fail "nosequential: the dump differs from the pager"
# A chip that goes on for some words only: its first words agree with
# single READs, the stream after them is DO held high.
for n in 8 100 197; do
  on "0:adapter,nosequential=$n" --ftdi dump "$work/dump.bin" --force || fail "nosequential=$n: $(cat "$work/err")"
  good "nosequential=$n"
  cmp -s "$work/dump.bin" "$work/pager.bin" || fail "nosequential=$n: the dump differs from the pager"
done

# 4. Descriptions: each form finds its device; bad ones are named.
devices="0:type=232r,serial=R1,bus=1,dev=6;1:type=232h,adapter,serial=FTA,bus=2,dev=7;2:type=232h,serial=FTB,bus=2,dev=8"
for d in i:0x0403:0x6014 s:0x0403:0x6014:FTA d:2/7; do
  on "$devices" --ftdi="$d" verify "$work/dump.bin" || fail "--ftdi=$d: $(cat "$work/err")"
done
on "$devices" --ftdi=i:0x0403:0x6014:1 verify "$work/dump.bin" && fail "--ftdi=i:...:1 reached the adapter on index 0"
grep -q "no pager in the adapter" "$work/err" || fail "--ftdi=i:...:1: $(cat "$work/err")"
on "$devices" --ftdi verify "$work/dump.bin" && fail "--ftdi: the first device (no adapter) answers"
for d in s:0x0403:0x6014:NONE d:9/9 i:0x0403:0x6014:5; do
  on "$devices" --ftdi="$d" dump "$work/x.bin"
  grep -qF "FTDI device ($d): no such FTDI device" "$work/err" || fail "--ftdi=$d: $(cat "$work/err")"
done
for d in x:1 i:0x0403 s:0x0403:0x6014; do
  on "$devices" --ftdi="$d" dump "$work/x.bin" && fail "--ftdi=$d succeeded"
  grep -qF "illegal description format" "$work/err" || fail "--ftdi=$d: $(cat "$work/err")"
done
# d: names whatever is plugged in there: a device without FTDI's IDs is not
# opened (its interface would be taken from its own driver), so no session.
on "0:type=232r,vid=0x1234,pid=0x5678,adapter,bus=1,dev=6" --ftdi=d:1/6 dump "$work/x.bin" &&
  fail "--ftdi=d: of a device without FTDI's IDs succeeded"
grep -qF "FTDI device (d:1/6): no such FTDI device (nothing with FTDI's own IDs" "$work/err" ||
  fail "--ftdi=d: of a device without FTDI's IDs: $(cat "$work/err")"
[ -s "$stats" ] && fail "--ftdi=d: of a device without FTDI's IDs: it was opened: $(cat "$stats")"
rm -f "$work/x.bin"
# i: and s: of another vendor's ID (its number read as libftdi reads it):
# refused before anything is opened, as libftdi would take whatever matches
# from its driver; with the description's ,other-vendor (a board with an
# FTDI chip under its own vendor ID), with every command, opened; --force
# for it is refused naming ,other-vendor. FTDI's own in octal is FTDI's.
devices="0:type=232h,vid=0x1234,adapter,serial=OWN,bus=1,dev=6"
for d in i:0x1234:0x6014 i:4660:0x6014 s:0x1234:0x6014:OWN; do
  on "$devices" --ftdi="$d" dump "$work/x.bin" && fail "--ftdi=$d of another vendor succeeded"
  grep -qF "FTDI device ($d): the vendor ID is not FTDI's 0403" "$work/err" || fail "--ftdi=$d: $(cat "$work/err")"
  grep -qF "opened with ,other-vendor after its description (--ftdi=i:VID:PID,other-vendor)" "$work/err" ||
    fail "--ftdi=$d: ,other-vendor not named: $(cat "$work/err")"
  [ -s "$stats" ] && fail "--ftdi=$d of another vendor: it was opened: $(cat "$stats")"
  [ -e "$work/x.bin" ] && fail "--ftdi=$d of another vendor: a dump file was left"
  on "$devices" --ftdi="$d,other-vendor" dump "$work/x.bin" || fail "--ftdi=$d,other-vendor: $(cat "$work/err")"
  good "--ftdi=$d,other-vendor"
  cmp -s "$work/x.bin" "$work/pager.bin" || fail "--ftdi=$d,other-vendor: the dump differs from the pager"
  on "$devices" --ftdi="$d,other-vendor" verify "$work/x.bin" ||
    fail "--ftdi=$d,other-vendor verify: $(cat "$work/err")"
  # The old --force for it: refused (a usage error) before anything is opened, naming ,other-vendor.
  for old in "--force verify $work/x.bin" "verify --force $work/x.bin"; do
    # shellcheck disable=SC2086 # the words of the command line
    status=0
    on "$devices" --ftdi="$d" $old || status=$?
    [ "$status" = 2 ] || fail "--ftdi=$d $old: status $status"
    grep -qF -- "--ftdi=DEVICE,other-vendor opens an FTDI device under another vendor's ID" "$work/err" ||
      fail "--ftdi=$d $old: ,other-vendor not named: $(cat "$work/err")"
    [ -s "$stats" ] && fail "--ftdi=$d $old: the device was opened: $(cat "$stats")"
  done
  rm -f "$work/x.bin"
done
# Another vendor's ID without ,other-vendor is refused as the other checks
# that an option of their own lets through are: status 2, before anything
# is opened, made or said (no note of the wiring, no trace file, no
# session; on the main screen, before the screen), and named with the others
# that fail. With d:BUS/DEV, which
# opens only FTDI's own IDs, ,other-vendor is a usage error.
vendor_refused="FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403"
erased
cp "$work/pager.bin" "$work/existing.bin"
rm -f "$work/yt.txt" "$work/x.bin"
while IFS='|' read -r args said; do
  # shellcheck disable=SC2086 # the words of the command line
  set -- $args
  rm -f "$work/yt.txt" "$work/x.bin"
  status=0
  on "$devices" "${@//WORK/$work}" || status=$?
  [ "$status" = 2 ] || fail "$args: status $status: $(cat "$work/err")"
  IFS=';' read -ra expected <<<"$said"
  for line in "${expected[@]}"; do
    grep -qF -- "${line//WORK/$work}" "$work/err" || fail "$args: '$line' not said: $(cat "$work/err")"
  done
  [ "$(grep -c . "$work/err")" -le "$(( ${#expected[@]} + 1 ))" ] || fail "$args: more was said: $(cat "$work/err")"
  grep -q "presence loop" "$work/err" && fail "$args: the wiring was told before the refusal: $(cat "$work/err")"
  [ -s "$stats" ] && fail "$args: the device was opened: $(cat "$stats")"
  [ -e "$work/yt.txt" ] && fail "$args: the trace file was made"
  [ -e "$work/x.bin" ] && fail "$args: a dump file was made"
  cmp -s "$work/existing.bin" "$work/pager.bin" || fail "$args: the existing file changed"
done <<'CASES'
--ftdi=i:0x1234:0x6014 dump WORK/x.bin|km7704: FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403
--ftdi=i:0x1234:0x6014 --trace WORK/yt.txt dump WORK/x.bin|FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403
--ftdi=i:0x1234:0x6014 program --frequency 100.0000 --output WORK/existing.bin --from-pager|FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403;WORK/existing.bin: exists; --force replaces it;--frequency: 100.0000 MHz is out of the synthesizer's reach
--ftdi=i:0x1234:0x6014 --trace WORK/yt.txt|FTDI device (i:0x1234:0x6014): the vendor ID is not FTDI's 0403
--ftdi=d:1/6,other-vendor dump WORK/x.bin|a d:BUS/DEV description opens only a device with FTDI's own IDs, so ,other-vendor means nothing after it
CASES
on "$devices" --ftdi=i:0x1234:0x6014 program --frequency 100.0000 --output "$work/existing.bin" --from-pager
[ "$(head -1 "$work/err")" = "km7704: $vendor_refused, and libftdi would take whatever device matches from its own driver (a keyboard's, a disk's); a board that carries an FTDI chip under its own vendor ID is opened with ,other-vendor after its description (--ftdi=i:VID:PID,other-vendor)" ] ||
  fail "the vendor's refusal is not the first line: $(cat "$work/err")"
# A command that opens no device is not refused for it.
on "$devices" --ftdi=i:0x1234:0x6014 show "$work/existing.bin" || fail "show FILE on another vendor's ID: $(cat "$work/err")"
rm -f "$work/existing.bin"
on "0:adapter" --ftdi=i:02003:0x6014 dump "$work/x.bin" || fail "--ftdi=i:02003:0x6014: $(cat "$work/err")"
rm -f "$work/x.bin"
on "0:pid=0x6011" --ftdi dump "$work/x.bin"
grep -q "no FT232H, FT2232H or FT232R; there is 0403:6011" "$work/err" || fail "only an FT4232H: $(cat "$work/err")"
on "" --ftdi dump "$work/x.bin"
grep -q "no FTDI device is plugged in" "$work/err" || fail "no device: $(cat "$work/err")"
on "0:adapter" --ftdi --lines en4=20 dump "$work/x.bin"
grep -q "line en4=20: an FTDI device has pins 0-15" "$work/err" || fail "pin 20: $(cat "$work/err")"
on "0:type=232r,adapter" --ftdi --lines en4=9 dump "$work/x.bin"
grep -q "the FT232R bit-bangs only pins 0-7" "$work/err" || fail "FT232R pin 9: $(cat "$work/err")"

# 4b. ports lists each FTDI interface beside the parallel ports: type,
#     VID:PID, serial, bus and device, whether it can be opened and why not.
devices="0:type=232h,adapter,serial=FTA1,bus=1,dev=5;1:type=232r,serial=R1,bus=1,dev=6;2:type=2232h,busy,serial=B1,bus=1,dev=7"
devices="$devices;3:type=232h,openfail,bus=2,dev=3;4:pid=0x6011,serial=Q,bus=2,dev=4"
on "$devices" ports
for line in "FTDI FT232H 0403:6014; serial FTA1; bus 1 dev 5 (--ftdi=d:1/5); interface A: can be opened" \
  "FTDI FT232R 0403:6001; serial R1; bus 1 dev 6 (--ftdi=d:1/6); interface A: can be opened" \
  "FTDI FT2232H 0403:6010; serial B1; bus 1 dev 7 (--ftdi=d:1/7); interface B: cannot be used: FTDI FT2232H (d:1/7): the interface is in use" \
  "FTDI FT232H 0403:6014; serial unknown; bus 2 dev 3 (--ftdi=d:2/3); interface A: cannot be used: FTDI FT232H (d:2/3): cannot open the USB device: permission denied" \
  "FTDI device 0403:6011; serial Q; bus 2 dev 4 (--ftdi=d:2/4); interface A: cannot be used: FTDI device (d:2/4): not an FT232H"; do
  grep -qF "$line" "$work/out" || fail "ports: no '$line' in: $(cat "$work/out")"
done
on "$devices" ports --json
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
f = d["ftdi"]
assert "ports" in d and d["format"] == 2, d
assert len(f) == 6, f
assert f[0] == {"type": "FT232H", "vid": 0x403, "pid": 0x6014, "serial": "FTA1", "bus": 1, "dev": 5, "interface": "A",
                "may_open": True, "serial_driver": False, "problem": None}, f[0]
assert [r["interface"] for r in f[2:4]] == ["A", "B"] and f[3]["problem"]["code"] == "ftdi-busy", f[2:4]
assert f[4]["serial"] is None and f[4]["problem"]["code"] == "ftdi-permission", f[4]
assert f[5]["type"] is None and f[5]["problem"]["code"] == "ftdi-unsupported", f[5]
' "$work/out" || fail "ports --json: $(cat "$work/out")"

# 4c. An interface the kernel's serial driver (ftdi_sio) has: ports lists it
#     without taking it from the driver (its tty stays); a command takes it
#     for the run and the driver has it back after.
tty="$work/ttyUSB0"
: >"$tty"
on "0:type=232r,serial=S1,sio=$tty" ports
grep -qF "FTDI FT232R 0403:6001; serial S1; bus 1 dev 2 (--ftdi=d:1/2); interface A: can be opened (the kernel's serial driver has it" "$work/out" ||
  fail "ports, ftdi_sio: $(cat "$work/out")"
[ -e "$tty" ] || fail "ports took the interface from the kernel's serial driver"
on "0:type=232r,serial=S1,sio=$tty" ports --json
python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))["ftdi"]
assert len(f) == 1 and f[0]["serial_driver"] is True and f[0]["may_open"] is True and f[0]["problem"] is None, f
' "$work/out" || fail "ports --json, ftdi_sio: $(cat "$work/out")"
[ -e "$tty" ] || fail "ports --json took the interface from the kernel's serial driver"
erased
on "0:type=232r,adapter,sio=$tty" --ftdi dump "$work/sio.bin" || fail "dump, ftdi_sio: status $?: $(cat "$work/err")"
[ -e "$tty" ] || fail "the kernel's serial driver did not get the interface back after the run"
on "0:type=232r,serial=S2" ports
grep -qF "interface A: can be opened" "$work/out" && ! grep -q "serial driver" "$work/out" ||
  fail "ports, no ftdi_sio: $(cat "$work/out")"

on "0:adapter" --ftdi=d:1/2 ports || fail "ports --ftdi: status $?: $(cat "$work/out")"
grep -qx "FTDI d:1/2: base 0x378, reached at 0x378: claimed; the adapter answers; a pager answers" "$work/out" ||
  fail "ports --ftdi: $(cat "$work/out")"
# The device the run holds open (from its detection on) is the run's port,
# one this user may open, and never listed as in use by another program.
grep -qx "  modes unknown; IRQ unknown; DMA unknown; held by unknown; this user may open it: yes; the data register keeps what is written: yes" "$work/out" &&
  ! grep -q "cannot be used\|in use" "$work/out" || fail "ports --ftdi: its own device: $(cat "$work/out")"
[ "$(grep -c "^bench" "$work/out")" = 0 ] || fail "ports --ftdi lists the bench's ports: $(cat "$work/out")"
on "0:adapter,nopager" --ftdi ports && fail "ports --ftdi without a pager: status 0"
grep -q "^FTDI (the first found): .*no pager answers" "$work/out" || fail "ports --ftdi, no pager: $(cat "$work/out")"

# 5. Other pins: DO on ADBUS5, the enable lines on ACBUS: the same words, by
#    pin changes instead of MPSSE's clocked data.
on "0:adapter,do=5" --ftdi --lines do=5,en4=8,en5=9 dump "$work/dump.bin" --force || fail "DO on 5: $(cat "$work/err")"
grep -q "SK, DI and DO are not on FTDI pins 0, 1 and 2" "$work/err" || fail "DO on 5: not said: $(cat "$work/err")"
good "DO on 5"
cmp -s "$work/dump.bin" "$work/pager.bin" || fail "DO on 5: the dump differs from the pager"
on "0:adapter,do=5" --ftdi --lines do=5 program --address-a 77 || fail "DO on 5: program: $(cat "$work/err")"
good "DO on 5: program"

# 6. The VCDs of a write and a read decode to the pager's words, but for the
#    password word, which they do not hold.
without_password() { sed 's/^10 .*/10 0000/'; }
for type in 232h 232r; do
  erased
  rm -f "$work/write.vcd" "$work/read.vcd" "$work/write.vcd.decoded" "$work/read.vcd.decoded"
  on "0:type=$type,adapter" --ftdi --password 0xBEEF --trace "$work/write.vcd" program --address-a 1234567 ||
    fail "$type: program with a VCD: $(cat "$work/err")"
  [ "$(word 16)" = "efbe" ] || fail "$type: the password did not reach the pager"
  expected="$(words "$work/pager.bin" 198 | without_password)"
  decode "$work/write.vcd"
  got="$(decoded "$work/write.vcd" "Write word")"
  [ "$got" = "$expected" ] || fail "$type: the decoded write: $(diff <(echo "$got") <(echo "$expected") | head -5)"
  on "0:type=$type,adapter" --ftdi --trace "$work/read.vcd" dump "$work/dump.bin" --force ||
    fail "$type: dump with a VCD: $(cat "$work/err")"
  expected="$(words "$work/pager.bin" 256 | without_password)"
  decode "$work/read.vcd"
  got="$(decoded "$work/read.vcd" "Read word" | awk 'n++ >= 4' | head -256)"
  [ "$got" = "$expected" ] || fail "$type: the decoded read: $(diff <(echo "$got") <(echo "$expected") | head -5)"
  grep -qi 'beef\|efbe' "$work/read.vcd.decoded" && fail "$type: the VCD of a read holds the password"
done

# 7. The lines between transfers: every command's transfers, and the end of
#    its run, leave CS and SK driven low, on each type and on other pins.
#    Each command runs on the device as the run before it left it.
for devices in "0:type=232h,adapter" "0:type=2232h,adapter" "0:type=232r,adapter" "0:adapter,do=5"; do
  pins=()
  [ "$devices" = "0:adapter,do=5" ] && pins=(--lines do=5)
  erased
  while read -r what command; do
    # shellcheck disable=SC2086  # the command's words
    on "$devices" --ftdi "${pins[@]}" $command || fail "$devices: $what: $(cat "$work/err")"
    quiet_lines "$lines" "$devices: $what"
  done < <(line_commands "$work/dump.bin")
done
#    A write cut short, by a stop request or the device unplugged: the same.
for fault in signalafter=20 signalafter=80 unplugafter=30 unplugafter=200; do
  for type in 232h 232r; do
    erased
    on "0:type=$type,adapter,$fault" --ftdi program --address-a 1234567 && fail "$type, $fault: a success"
    quiet_lines "$lines" "$type, $fault"
  done
done

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "FTDI end-to-end: all passed"
