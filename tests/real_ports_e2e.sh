#!/usr/bin/env bash
# The real-port path end to end: the unmodified program on a stand-in for
# the kernel's ppdev driver (tests/ppdev_emulator.cpp, preloaded).
# Usage: real_ports_e2e.sh PATH/TO/km7704 PATH/TO/libkm7704_ppdev_emulator.so
set -uo pipefail
km7704="$(realpath "$1")"
emulator="$(realpath "$2")"
source "$(dirname "$0")/tmux_helpers.sh"
# A program built with the address sanitizer wants its runtime first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export KM7704_PPDEV_WRITE_CYCLE_US=200

# on PORTS COMMAND...: runs km7704 on the emulated ports PORTS, with the
# pager in $work/pager.bin; standard output in $work/out, error in $work/err.
on() {
  local ports="$1"
  shift
  KM7704_PPDEV_PORTS="$ports" KM7704_PPDEV_PAGER="$work/pager.bin" LD_PRELOAD="$emulator" \
    "$km7704" "$@" >"$work/out" 2>"$work/err"
}
word() { od -An -tx1 -j$((2 * $1)) -N2 "$work/pager.bin" | tr -d ' \n'; }  # word N of the pager, as hex

# 1. A PCIe card at 0xD010 with lp registered: found, written and read as on the bench.
head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"
card="0:base=0xD010,adapter,lp"
on "$card" ports || fail "ports on a card at 0xD010: status $?: $(cat "$work/out" "$work/err")"
grep -qx "/dev/parport0: base 0xD010, reached at 0x378: claimed; the adapter answers; a pager answers" "$work/out" ||
  fail "ports: $(cat "$work/out")"
on "$card" program --address-a 1234567 --frequency 150.1250 || fail "program: status $?: $(cat "$work/err")"
[ "$(word 0)$(word 1)" = "92d68700" ] || fail "words 0-1 after program: $(word 0)$(word 1)"
[ "$(word 12)" = "5aa5" ] || fail "marker word after program: $(word 12)"
on "$card" dump "$work/dump.bin" || fail "dump: status $?: $(cat "$work/err")"
cmp -s "$work/dump.bin" "$work/pager.bin" || fail "the dump differs from the pager"
on "$card" show --json || fail "show: status $?"
grep -q '"value": 1234567' "$work/out" || fail "show does not decode address A: $(head -c 300 "$work/out")"
cp "$work/dump.bin" "$work/before.bin"
on "$card" program --from-pager --address-b 8 || fail "program --from-pager: status $?: $(cat "$work/err")"
[ "$(word 2)$(word 3)" = "80000800" ] || fail "address B after --from-pager: $(word 2)$(word 3)"
on "$card" restore "$work/before.bin" || fail "restore: status $?: $(cat "$work/err")"
cmp -s "$work/before.bin" "$work/pager.bin" || fail "restore did not put the pager back"

# 2. Legacy bases keep their addresses, a card takes the next free one, and
#    a fourth port is named as not reachable.
on "0:base=0xD010;1:base=0x378,adapter;2:base=0x3BC,printer;3:base=0xE800;4:base=0xE810" ports
[ $? = 0 ] || fail "ports with five ports: $(cat "$work/out")"
grep -qx "/dev/parport0: base 0xD010, reached at 0x278: claimed; no adapter answers (a printer, or nothing connected)" \
  "$work/out" || fail "parport0 of five: $(sed -n 1p "$work/out")"
grep -qx "/dev/parport1: base 0x378, reached at 0x378: claimed; the adapter answers; a pager answers" "$work/out" ||
  fail "parport1 of five: $(sed -n 2p "$work/out")"
grep -q "^/dev/parport4: base 0xE810: not reachable" "$work/out" || fail "parport4 of five: $(sed -n 5p "$work/out")"
on "0:base=0xD010,adapter,lp;1:base=0x278,eacces" ports --json
grep -q '"address": 888' "$work/out" && grep -q '"pager": true' "$work/out" &&
  grep -q '"problem": "/dev/parport1: permission denied' "$work/out" || fail "ports --json: $(cat "$work/out")"
on "0:base=0xD010,adapter" --port /dev/parport0=0x3BC ports
grep -q "reached at 0x3BC: claimed; the adapter answers" "$work/out" || fail "--port DEV=ADDR: $(cat "$work/out")"

# 3. A busy port is given up within a few seconds; a refused one is named.
start=$(date +%s%N)
on "0:base=0x378,adapter,busy" dump "$work/busy.bin"
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 1 ] || fail "dump on a busy port: status $status"
[ "$elapsed" -lt 5000 ] || fail "the busy port took $elapsed ms"
grep -q "/dev/parport0: in use by another driver or program" "$work/err" || fail "busy port: $(cat "$work/err")"
[ ! -e "$work/busy.bin" ] || fail "a dump file was written from a busy port"
on "0:base=0x378,adapter,busy" ports
grep -q "in use by another driver or program" "$work/out" || fail "ports on a busy port: $(cat "$work/out")"
on "0:base=0x378,adapter,eacces" ports
grep -q "permission denied" "$work/out" || fail "ports on a refused port: $(cat "$work/out")"

# 4. A port that fails mid-transfer is never a success, and is named.
cp "$work/before.bin" "$work/pager.bin"
for command in "dump $work/failed.bin" "program --address-a 99" "restore $work/before.bin" "show"; do
  on "0:base=0xD010,adapter,failafter=3000" $command
  status=$?
  [ "$status" = 1 ] || fail "$command on a failing port: status $status"
  grep -q "the port failed: /dev/parport0: No such device" "$work/err" || fail "$command on a failing port: $(cat "$work/err")"
  grep -q "written and verified\|words read from" "$work/out" "$work/err" && fail "$command on a failing port claims success"
done
[ ! -e "$work/failed.bin" ] || fail "a dump file was written from a failing port"

# 4b. A port that goes away while every ioctl still succeeds: the parport
#     core reads 0x00 for a port removed, a PCIe card that is gone reads
#     0xFF. The command names the adapter or the port, not the pager; a
#     write says what it sent and how to put the pager back.
gone="the adapter or the port stopped answering (cable, card, power)"
for loss in removedafter=3000 cardgoneafter=3000; do
  for command in "dump $work/gone.bin" "show" "program --address-a 99" "restore $work/before.bin"; do
    cp "$work/before.bin" "$work/pager.bin"
    on "0:base=0xD010,adapter,$loss" $command
    status=$?
    [ "$status" = 1 ] || fail "$command on a port $loss: status $status"
    grep -q "failed: $gone" "$work/err" || fail "$command on a port $loss: $(cat "$work/err")"
    grep -q "verified\|words read from" "$work/out" "$work/err" && fail "$command on a port $loss claims success"
    case "$command" in program* | restore*)
      grep -q "sent (address A\|nothing was written" "$work/err" && grep -q "km7704 restore\|nothing was written" "$work/err" ||
        fail "$command on a port $loss does not say what it sent: $(cat "$work/err")" ;;
    esac
  done
done
[ ! -e "$work/gone.bin" ] || fail "a dump file was written from a port that went away"
cp "$work/before.bin" "$work/pager.bin"

# 5. An adapter without a pager: refused, nothing written.
on "0:base=0x378,adapter,nopager" dump "$work/none.bin"
[ $? = 1 ] || fail "dump without a pager: status"
grep -q "no pager in the adapter, or it is not seated" "$work/err" || fail "dump without a pager: $(cat "$work/err")"
[ ! -e "$work/none.bin" ] || fail "a dump file was written without a pager"
on "0:base=0x378,adapter,nopager" ports
[ $? = 1 ] || fail "ports without a pager: status 0"
grep -q "no pager answers" "$work/out" || fail "ports without a pager: $(cat "$work/out")"

# 6. The old exclusive claim would fail with lp loaded; this one shares.
on "0:base=0x378,adapter,lp" ports || fail "lp registered: $(cat "$work/out")"

# 7. The main screen on a card at 0xD010 with lp registered: F1 writes the
#    pager, a new run reads it back with F4.
emu="KM7704_PPDEV_PORTS='0:base=0xD010,adapter,lp' KM7704_PPDEV_PAGER='$work/screen.bin' LD_PRELOAD='$emulator'"
head -c 512 /dev/zero | tr '\0' '\377' >"$work/screen.bin"
start 80 25 "$emu '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e 4321 Enter F1
wait_for "Write OK! Press any key to continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status after F1 on the card"
restored || fail "terminal not restored after F1 on the card"
[ "$(od -An -tx1 -j0 -N4 "$work/screen.bin" | tr -d ' \n')" = "8010e100" ] || fail "F1 on the card: words 0-1"
start 80 25 "$emu '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e F4
wait_for "Read OK ! Press any Key to Continus"
row 5 | grep -qF "(a) Address A      : 4321" || fail "F4 on the card: $(row 5)"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status after F4 on the card"
[ -s "$work/err" ] && fail "F4 on the card wrote to standard error: $(cat "$work/err")"

# 8. The main screen on a port that fails during F1: "Write Error!", and the
#    device and the reason on standard error once the terminal is restored.
start 80 25 "KM7704_PPDEV_PORTS='0:base=0xD010,adapter,failafter=5000' KM7704_PPDEV_PAGER='$work/screen.bin' \
  LD_PRELOAD='$emulator' '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write Error! Press any key to continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status after a failing F1"
restored || fail "terminal not restored after a failing F1"
grep -q "/dev/parport0: No such device (the port failed during a transfer" "$work/err" ||
  fail "a failing F1 does not name the port: $(cat "$work/err")"

# 8b. The main screen on a port that is removed during F1 (its ioctls still
#     succeed): "Write Error!", and after the screen which part stopped
#     answering and what was sent.
start 80 25 "KM7704_PPDEV_PORTS='0:base=0xD010,adapter,removedafter=5000' KM7704_PPDEV_PAGER='$work/screen.bin' \
  LD_PRELOAD='$emulator' '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write Error! Press any key to continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status after F1 on a removed port"
restored || fail "terminal not restored after F1 on a removed port"
grep -q "^km7704: F1: the write failed: $gone; [0-9]* words* w[a-z]* sent (address A" "$work/err" ||
  fail "F1 on a removed port does not say which part stopped answering: $(cat "$work/err")"

# 9. A busy port: the warning screen within a few seconds, the reason after it.
start 80 25 "KM7704_PPDEV_PORTS='0:base=0x378,adapter,busy' LD_PRELOAD='$emulator' '$km7704'"
for _ in $(seq 50); do [ -s "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "busy port on the screen: no warning screen within 5 s"
screen | grep -qF "in use by another driver or program" || fail "busy port on the screen: $(screen | tail -3)"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "real ports end-to-end: all passed"
