#!/usr/bin/env bash
# The real-port path end to end: the unmodified program on a stand-in for
# the kernel's ppdev driver (tests/ppdev_emulator.cpp, preloaded).
# Usage: real_ports_e2e.sh PATH/TO/km7704 PATH/TO/libkm7704_ppdev_emulator.so
set -uo pipefail
km7704="$(realpath "$1")"
emulator="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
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
  grep -q "written and verified\|words read from" "$work/out" && fail "$command on a failing port claims success"
done
[ ! -e "$work/failed.bin" ] || fail "a dump file was written from a failing port"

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

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "real ports end-to-end: all passed"
