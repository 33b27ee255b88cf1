#!/usr/bin/env bash
# The real-port path end to end: the unmodified program on a stand-in for
# the kernel's ppdev driver (tests/standins/ppdev_emulator.cpp, preloaded).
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
grep -q '"format": 2' "$work/out" && grep -q '"address": 888' "$work/out" && grep -q '"pager": true' "$work/out" &&
  grep -q '"code": "permission"' "$work/out" && grep -q '"text": "permission denied: the user must be in' "$work/out" ||
  fail "ports --json: $(cat "$work/out")"
on "0:base=0xD010,adapter" --port /dev/parport0=0x3BC ports
grep -q "reached at 0x3BC: claimed; the adapter answers" "$work/out" || fail "--port DEV=ADDR: $(cat "$work/out")"

# 3. A busy port is given up within a few seconds; a refused one is named.
start=$(date +%s%N)
on "0:base=0x378,adapter,busy" dump "$work/busy.bin"
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 1 ] || fail "dump on a busy port: status $status"
[ "$elapsed" -lt 5000 ] || fail "the busy port took $elapsed ms"
grep -qx "km7704: /dev/parport0: waiting for the port, held by another program through ppdev (ppdev0) (at most 2 s)" \
  "$work/err" || fail "busy port, the wait: $(cat "$work/err")"
grep -q "/dev/parport0: in use by another program through ppdev (ppdev0): find it with fuser -v /dev/parport0" \
  "$work/err" || fail "busy port: $(cat "$work/err")"
[ ! -e "$work/busy.bin" ] || fail "a dump file was written from a busy port"
on "0:base=0x378,adapter,busy" ports
grep -q "in use by another program through ppdev (ppdev0)" "$work/out" || fail "ports on a busy port: $(cat "$work/out")"
#    A stop request during the wait stops the command there: no other port
#    is tried, and nothing is called the port's or the pager's fault.
KM7704_PPDEV_PORTS="0:base=0x378,adapter,busy;1:base=0x278,adapter" KM7704_PPDEV_PAGER="$work/pager.bin" \
  LD_PRELOAD="$emulator" "$km7704" dump "$work/stopped.bin" >"$work/out" 2>"$work/err" &
sleep 0.5
kill -INT $!
wait $!
status=$?
[ "$status" = 130 ] || fail "a stop during a claim's wait: status $status: $(cat "$work/err")"
grep -qx "km7704: stopped by SIGINT; nothing was read or written" "$work/err" ||
  fail "a stop during a claim's wait: $(cat "$work/err")"
grep -q "Interrupted\|no pager\|no adapter" "$work/err" && fail "a stop during a claim's wait blamed a port: $(cat "$work/err")"
[ ! -e "$work/stopped.bin" ] || fail "a stopped dump wrote its file"
#    A port whose accesses fail during detection is named as failed, and the
#    ports read after it are not blamed.
on "0:base=0x378,adapter,failafter=1;1:base=0x278,printer,lp" dump "$work/failed.bin"
grep -qx "km7704: the port failed: /dev/parport0: .*" "$work/err" || fail "a port failing in detection: $(cat "$work/err")"
grep -q "does not keep" "$work/err" && fail "a port failing in detection blamed the registers: $(cat "$work/err")"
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

# 4c. The same while a batch waits for its pager to be taken out: the
#     presence loop finds it, and the batch stops with its summary and why
#     (status 1), where it used to wait for ever (0xFF reads as no pager) or
#     say DO stays low (0x00). The port goes once pager 1 is said written.
for loss in removedfile cardgonefile; do
  head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"
  rm -f "$work/gone"
  KM7704_PPDEV_PORTS="0:base=0x378,adapter,$loss=$work/gone" KM7704_PPDEV_PAGER="$work/pager.bin" \
    LD_PRELOAD="$emulator" timeout 60 "$km7704" program --batch 2 --address-a 1234567 >"$work/out" 2>"$work/err" &
  batch=$!
  for _ in $(seq 600); do
    grep -q "pager 1 of 2 written and verified" "$work/err" && break
    sleep 0.1
  done
  : >"$work/gone"
  wait "$batch"
  status=$?
  [ "$status" = 1 ] || fail "a batch on a port $loss: status $status: $(cat "$work/err")"
  grep -A1 -x "km7704: batch: 1 programmed, 0 failed" "$work/err" |
    grep -q "^km7704: while the batch waited for pager 1 of 2 to be taken out: $gone; the batch stops" ||
    fail "a batch on a port $loss while it waits: $(cat "$work/err")"
  grep -q "DO stays low" "$work/err" && fail "a batch on a port $loss says DO stays low"
done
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
screen_f1_then_f4 "the card" "$work/screen.bin" "$emu '$km7704' 2>err"
[ -s "$work/err" ] && fail "F4 on the card wrote to standard error: $(cat "$work/err")"

# 8. The main screen on a port that fails during F1: "Write Error!", and the
#    device and the reason on standard error once the terminal is restored.
screen_f1_fails "a failing F1" "KM7704_PPDEV_PORTS='0:base=0xD010,adapter,failafter=5000' \
  KM7704_PPDEV_PAGER='$work/screen.bin' LD_PRELOAD='$emulator' '$km7704' 2>err"
grep -q "/dev/parport0: No such device (the port failed during a transfer" "$work/err" ||
  fail "a failing F1 does not name the port: $(cat "$work/err")"

# 8b. The main screen on a port that is removed during F1 (its ioctls still
#     succeed): "Write Error!", and after the screen which part stopped
#     answering and what was sent.
screen_f1_fails "F1 on a removed port" "KM7704_PPDEV_PORTS='0:base=0xD010,adapter,removedafter=5000' \
  KM7704_PPDEV_PAGER='$work/screen.bin' LD_PRELOAD='$emulator' '$km7704' 2>err"
grep -q "^km7704: F1: the write failed: $gone; [0-9]* words* w[a-z]* sent (address A" "$work/err" ||
  fail "F1 on a removed port does not say which part stopped answering: $(cat "$work/err")"

# 9. A busy port: the warning screen within a few seconds, the reason after it.
start 80 25 "KM7704_PPDEV_PORTS='0:base=0x378,adapter,busy' LD_PRELOAD='$emulator' '$km7704'"
for _ in $(seq 50); do [ -s "$work/status" ] && break; sleep 0.1; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || fail "busy port on the screen: no warning screen within 5 s"
screen | grep -qF "in use by another program through ppdev (ppdev0)" || fail "busy port on the screen: $(screen | tail -3)"

# 10. What is wrong with a port, each message as the user reads it: the
#     command's error (the first line on standard error), all of standard
#     error, or the ports list. PORTS|ARGUMENTS|where|the text
nothing="no adapter answers on the parallel ports at 0x378, 0x278 and 0x3BC"
lost="the data register does not keep what is written"
while IFS='|' read -r ports args where text; do
  [ -n "$ports" ] || continue
  [ "$ports" = - ] && ports=""
  on "$ports" $args
  case "$where" in
    first) got="$(head -1 "$work/err")" ;;
    out) got="$(cat "$work/out")" ;;
    err) got="$(cat "$work/err")" ;;
  esac
  grep -qF -- "$text" <<<"$got" || fail "$ports $args: wanted '$text', got: $got"
done <<MESSAGES
0:base=0x378,adapter,eacces|dump $work/x.bin|first|km7704: /dev/parport0: permission denied: the user must be in the lp group (sudo usermod -aG lp \$USER), and the new group takes effect only in a new login (log out and in, or newgrp lp)
0:base=0x378,adapter,printing|dump $work/x.bin|first|km7704: /dev/parport0: waiting for the port, held by the printer driver (lp0) (at most 2 s)
0:base=0x378,adapter,printing|dump $work/x.bin|err|km7704: /dev/parport0: in use by the printer driver (lp0) with a print job on it: cancel the job (lprm -, or cancel -a) or stop CUPS (sudo systemctl stop cups; rmmod lp fails while CUPS holds /dev/lp0), and try again
0:base=0x378,adapter,exclusive|dump $work/x.bin|first|km7704: /dev/parport0: another program holds the port exclusively, and no other may use it while it runs: find it with fuser -v /dev/parport0, end it, and try again
0:base=0x378,adapter,noppdev|dump $work/x.bin|first|km7704: /dev/parport0: no such device: the parallel port driver (parport_pc) has the port but ppdev is not loaded: sudo modprobe ppdev
-|dump $work/x.bin|first|km7704: /dev/parport*: no such device, and no parallel port driver has a port: sudo modprobe parport_pc ppdev (and enable the port in the BIOS setup)
0:base=0x378,adapter,removedafter=0|dump $work/x.bin|first|km7704: $nothing; at 0x378 $lost (it reads 0x00): the port's mode as the BIOS set it (choose SPP or bidirectional in the BIOS setup), or a broken port
0:base=0x378,adapter,cardgoneafter=0|ports|out|/dev/parport0: base 0x378, reached at 0x378: claimed; $lost (it reads 0xFF)
0:base=0x378,printer|ports|out|/dev/parport0: base 0x378, reached at 0x378: claimed; no adapter answers (a printer, or nothing connected)
0:base=0x378,printer|dump $work/x.bin|first|km7704: $nothing
0:base=0xD010,adapter|--port parport0 ports|out|/dev/parport0: base 0xD010, reached at 0x378: claimed; the adapter answers; a pager answers
0:base=0x378,adapter,modes=PCSPP+TRISTATE+EPP,irq=7,dma=3|ports|out|  modes PCSPP,TRISTATE,EPP; IRQ 7; DMA 3; held by none; this user may open it: yes; the data register keeps what is written: yes
0:base=0x378,adapter,busy|ports|out|held by ppdev0; this user may open it: yes; the data register keeps what is written: unknown
0:base=0xD010;1:base=0xD020;2:base=0xD030;3:base=0xD040|ports|out|/dev/parport3: base 0xD040: not reachable: 0x378, 0x278 and 0x3BC are taken by other ports; reach it with --port /dev/parport3=0x378, or another of 0x378, 0x278 or 0x3BC
MESSAGES
KM7704_PPDEV_USBLP=1 on "" dump "$work/x.bin"
grep -qx "km7704: /dev/usb/lp0: a USB printer cable (usblp), which prints but cannot set the port's lines one by one: the adapter needs a PC parallel port (onboard, or a PCI or PCIe card)" \
  "$work/err" || fail "a USB printer cable: $(cat "$work/err")"
on "0:base=0x378,adapter,eacces" dump "$work/x.bin"
[ "$(wc -l <"$work/err")" = 1 ] || fail "the permission problem is not alone: $(cat "$work/err")"
[ ! -e "$work/x.bin" ] || fail "a dump file was written from a port that cannot be used"

# ports --json: its format, a code beside each problem's text, null for what is unknown.
on "0:base=0x378,adapter,removedafter=0;1:base=0x278,adapter,eacces;2:base=0x3BC,adapter,nopager,irq=7" ports --json
python3 - "$work/out" <<'PY' || fail "ports --json: $(cat "$work/out")"
import json, sys
j = json.load(open(sys.argv[1]))
assert j["format"] == 2 and j["problem"] is None, j
lost, refused, empty = j["ports"]
assert lost["problem"]["code"] == "register-lost" and lost["register_keeps"] is False and lost["adapter"] is False, lost
assert lost["irq"] == -1 and lost["holder"] == "none" and lost["modes"] == "PCSPP,TRISTATE", lost
assert refused["problem"]["code"] == "permission" and refused["may_open"] is False, refused
assert refused["register_keeps"] is None and refused["adapter"] is None and refused["pager"] is None, refused
assert refused["group"] is None and refused["in_group"] is None, refused
assert empty["problem"] == {"code": "no-pager", "text": "no pager answers (none in the adapter, or not seated)"}, empty
assert empty["irq"] == 7 and empty["adapter"] is True and empty["pager"] is False, empty
PY
on "" ports --json
python3 -c 'import json,sys; j=json.load(open(sys.argv[1])); assert j["format"]==2 and j["ports"]==[] and j["problem"]["code"]=="no-driver", j' \
  "$work/out" || fail "ports --json without a port: $(cat "$work/out")"

# 11. Which ports are claimed at each moment, from the stand-in's record of
#     this program's claims. held FILE: the ports held at the record's end.
held() { awk '$2 == "claim" { h[$3] = 1 } $2 == "release" { delete h[$3] } END { for (p in h) printf "%s ", p }' "$1"; }
#     The screen holds no port while it waits for a key, at start, after F1
#     and after F4, and never the printer's port.
claims="$work/claims"
rm -f "$claims"
start 80 25 "KM7704_PPDEV_PORTS='0:base=0x378,adapter;1:base=0x278,printer,lp' KM7704_PPDEV_CLAIMS='$claims' \
  KM7704_PPDEV_PAGER='$work/screen.bin' LD_PRELOAD='$emulator' '$km7704' 2>err"
wait_for "Address Identify"
sleep 0.3
[ -s "$claims" ] || fail "the screen: no claim recorded"
[ -z "$(held "$claims")" ] || fail "the screen holds port $(held "$claims") while it waits for a key"
t send-keys -t e2e F1
wait_for "Write OK! Press any key to continus"
sleep 0.3
[ -z "$(held "$claims")" ] || fail "the screen holds port $(held "$claims") after F1"
t send-keys -t e2e x F4
wait_for "Read OK ! Press any Key to Continus"
sleep 0.3
[ -z "$(held "$claims")" ] || fail "the screen holds port $(held "$claims") after F4"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status after the screen's claims"
grep -q " claim 1$" "$claims" && fail "the screen claimed the printer's port: $(grep " 1$" "$claims" | head -3)"
#     With the printer on the first port, detection looks there once; after
#     the adapter is found on the second, the printer's port is never claimed
#     again (the clearing of the first port's data register goes nowhere).
rm -f "$claims"
start 80 25 "KM7704_PPDEV_PORTS='0:base=0x378,printer,lp;1:base=0x278,adapter' KM7704_PPDEV_CLAIMS='$claims' \
  KM7704_PPDEV_PAGER='$work/screen2.bin' LD_PRELOAD='$emulator' '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write OK! Press any key to continus"
t send-keys -t e2e x F4
wait_for "Read OK ! Press any Key to Continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status with the printer on the first port"
awk '$2 == "claim" && $3 == 1 { found = 1 } found && $2 == "claim" && $3 == 0 { bad = 1 } END { exit !found || bad }' \
  "$claims" || fail "the printer's port was claimed after detection: $(grep -c " claim 0$" "$claims") claims of it"
#     A batch holds no port while it waits for a pager: each poll claims the
#     port and gives it back before the next.
rm -f "$claims"
KM7704_PPDEV_PORTS="0:base=0x378,adapter,nopager" KM7704_PPDEV_CLAIMS="$claims" LD_PRELOAD="$emulator" \
  "$km7704" program --batch 2 --address-a 100 >"$work/out" 2>"$work/err" &
batch=$!
sleep 1.5
kill -INT "$batch"
wait "$batch"
[ -z "$(held "$claims")" ] || fail "the batch still held port $(held "$claims") at its end"
awk '$2 == "claim" { since = $1; ++claims } $2 == "release" { if ($1 - since > longest) longest = $1 - since }
  END { if (claims < 8 || longest > 50) { printf "%d claims, the longest held %d ms\n", claims, longest; exit 1 } }' \
  "$claims" || fail "the batch's wait for a pager: $(awk '$2 == "claim"' "$claims" | wc -l) claims: $(head -5 "$claims")"

# The lines between transfers: the data register keeps its value across
# PPRELEASE, and each transfer leaves CS low before SK, so no command's
# transfers nor the end of its run (nor the screen's F1 and F4) let the chip
# see CS and SK rise together, or SK move while CS is high outside an
# instruction.
head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"
while read -r what command; do
  rm -f "$work/lines"
  # shellcheck disable=SC2086  # the command's words
  KM7704_PPDEV_LINES="$work/lines" on "0:base=0x378,adapter,lp" $command || fail "$what: $(cat "$work/err")"
  quiet_lines "$work/lines" "$what"
done < <(line_commands "$work/lines.bin")
rm -f "$work/lines"
start 80 25 "KM7704_PPDEV_PORTS='0:base=0x378,adapter' KM7704_PPDEV_LINES='$work/lines' \
  KM7704_PPDEV_PAGER='$work/screen3.bin' LD_PRELOAD='$emulator' '$km7704' 2>err"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write OK! Press any key to continus"
t send-keys -t e2e x F4
wait_for "Read OK ! Press any Key to Continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "status of the screen's F1 and F4"
quiet_lines "$work/lines" "the screen's F1 and F4"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "real ports end-to-end: all passed"
