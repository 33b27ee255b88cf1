#!/usr/bin/env bash
# What `ports` lists, and where a command says the adapter did not answer,
# on each kind of machine: the unmodified program on the stand-ins for
# ppdev, the GPIO character device and libftdi1, all three preloaded, each
# given its own ports, chips or devices (none: the machine has none).
# Usage: ports_e2e.sh PATH/TO/km7704 PPDEV_EMULATOR.so GPIO_EMULATOR.so FTDI_EMULATOR.so
set -uo pipefail
km7704="$(realpath "$1")"
preload="$(realpath "$2") $(realpath "$3") $(realpath "$4")"
source "$(dirname "$0")/tmux_helpers.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export KM7704_GPIO_NODES="$work/nodes"
head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"

# on PORTS CHIPS DEVICES ARGUMENTS...: km7704 on that machine; standard
# output in $work/out, error in $work/err, the exit status in $status.
on() {
  local ports="$1" chips="$2" devices="$3"
  shift 3
  KM7704_PPDEV_PORTS="$ports" KM7704_PPDEV_PAGER="$work/pager.bin" KM7704_GPIO_CHIPS="$chips" \
    KM7704_GPIO_PAGER="$work/pager.bin" KM7704_FTDI_DEVICES="$devices" KM7704_FTDI_PAGER="$work/pager.bin" \
    LD_PRELOAD="$preload" "$km7704" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

modprobe="km7704: /dev/parport*: no such device, and no parallel port driver has a port: sudo modprobe parport_pc ppdev (and enable the port in the BIOS setup)"
notfound="FTDI device: no such FTDI device (no FTDI device is plugged in): plug the adapter in, or name it with --ftdi=i:VID:PID, s:VID:PID:SERIAL or d:BUS/DEV (lsusb shows them)"
lpgroup="permission denied: the user must be in the lp group (sudo usermod -aG lp \$USER), and the new group takes effect only in a new login (log out and in, or newgrp lp)"
chip0="/dev/gpiochip0: GPIO chip gpiochip0 (pinctrl-bcm2711); 54 lines"
ft232h="FTDI FT232H 0403:6014; serial FTEMU0; bus 1 dev 2 (--ftdi=d:1/2); interface A: can be opened"

# 1. Each machine and what the user reads: the exit status, then each line
#    of standard output and of standard error whole, in order ("-": none).
#    A parallel port that is there but cannot be used is still told beside
#    a GPIO chip; only "no parallel port at all" gives way to it.
#    PORTS|CHIPS|DEVICES|ARGUMENTS|status|standard output|standard error,
#    the lines of each joined by "~".
while IFS='|' read -r ports chips devices args want out err; do
  [ -n "$args" ] || continue
  for v in ports chips devices; do [ "${!v}" = - ] && printf -v "$v" ''; done
  # shellcheck disable=SC2086
  on "$ports" "$chips" "$devices" $args
  what="machine '$ports|$chips|$devices', $args"
  [ "$status" = "$want" ] || fail "$what: status $status, not $want"
  [ "$(paste -sd'~' "$work/out")" = "${out#-}" ] || fail "$what: standard output: $(cat "$work/out")"
  [ "$(paste -sd'~' "$work/err")" = "${err#-}" ] || fail "$what: standard error: $(cat "$work/err")"
done <<MACHINES
-|-|-|ports|1|${modprobe#km7704: }|-
-|0:adapter|-|ports|0|$chip0~  this user may open it: yes (group root, in it in this login: yes); cs on line 23 (GPIO23): free; sk on line 24 (GPIO24): free; di on line 17 (GPIO17): free; do on line 27 (GPIO27): free|-
-|-|0:adapter|ports|0|$ft232h|-
-|0:eacces|0:adapter|ports|0|/dev/gpiochip0: GPIO chip: permission denied, and only root may open it: give the GPIO chips a group with a udev rule (SUBSYSTEM=="gpio", KERNEL=="gpiochip*", GROUP="gpio", MODE="0660" in /etc/udev/rules.d/60-gpio.rules; Raspberry Pi OS has it), join the group (sudo usermod -aG gpio \$USER) and log in again~  this user may open it: no (group root, in it in this login: yes)~$ft232h|-
0:base=0x378,printer|0:adapter|-|ports|1|/dev/parport0: base 0x378, reached at 0x378: claimed; no adapter answers (a printer, or nothing connected)~  modes PCSPP,TRISTATE; IRQ none; DMA none; held by none; this user may open it: yes; the data register keeps what is written: yes~$chip0~  this user may open it: yes (group root, in it in this login: yes); cs on line 23 (GPIO23): free; sk on line 24 (GPIO24): free; di on line 17 (GPIO17): free; do on line 27 (GPIO27): free|-
0:base=0x378,adapter,noppdev|0:adapter|-|ports|1|/dev/parport0: no such device: the parallel port driver (parport_pc) has the port but ppdev is not loaded: sudo modprobe ppdev~$chip0~  this user may open it: yes (group root, in it in this login: yes); cs on line 23 (GPIO23): free; sk on line 24 (GPIO24): free; di on line 17 (GPIO17): free; do on line 27 (GPIO27): free|-
0:base=0x378,printer;1:base=0x278,eacces|-|-|ports|1|/dev/parport0: base 0x378, reached at 0x378: claimed; no adapter answers (a printer, or nothing connected)~  modes PCSPP,TRISTATE; IRQ none; DMA none; held by none; this user may open it: yes; the data register keeps what is written: yes~/dev/parport1: base 0x278: $lpgroup~  modes PCSPP,TRISTATE; IRQ none; DMA none; held by none; this user may open it: no; the data register keeps what is written: unknown|-
-|0:adapter|-|--ftdi ports|1|$notfound|km7704: no presence loop is wired (--lines loop-out=N,loop-in=N): the adapter is taken as present, and only a pager that answers is written
-|-|0:adapter|--ftdi=i:0x0403:0x6010 ports|1|FTDI device (i:0x0403:0x6010): no such FTDI device (device not found): plug the adapter in, or name it with --ftdi=i:VID:PID, s:VID:PID:SERIAL or d:BUS/DEV (lsusb shows them)|km7704: no presence loop is wired (--lines loop-out=N,loop-in=N): the adapter is taken as present, and only a pager that answers is written
-|0:adapter|0:adapter|--ftdi ports|0|FTDI (the first found): base 0x378, reached at 0x378: claimed; the adapter answers; a pager answers~  modes unknown; IRQ unknown; DMA unknown; held by unknown; this user may open it: yes; the data register keeps what is written: yes|km7704: no presence loop is wired (--lines loop-out=N,loop-in=N): the adapter is taken as present, and only a pager that answers is written
0:base=0x378,printer|-|-|--port /dev/parport0 dump $work/x.bin|1|-|km7704: no adapter answers on /dev/parport0 (reached at 0x378)
0:base=0x378,printer;1:base=0x278|-|-|--port /dev/parport1 dump $work/x.bin|1|-|km7704: no adapter answers on /dev/parport1 (reached at 0x278)
0:base=0x378,printer;1:base=0x278|-|-|--port /dev/parport0 --port /dev/parport1 show|1|-|km7704: no adapter answers on /dev/parport0 (reached at 0x378) and /dev/parport1 (reached at 0x278)
0:base=0x378,adapter,removedafter=0|-|-|--port /dev/parport0 dump $work/x.bin|1|-|km7704: no adapter answers on /dev/parport0 (reached at 0x378); at 0x378 the data register does not keep what is written (it reads 0x00): the port's mode as the BIOS set it (choose SPP or bidirectional in the BIOS setup), or a broken port
0:base=0x378,adapter;1:base=0x278|-|-|--port /dev/parport3 show|1|-|km7704: /dev/parport3: no such port: the parallel port driver has /dev/parport0 and /dev/parport1 (ports lists them)
0:base=0x378,printer;1:base=0x278,eacces|-|-|--port /dev/parport1 --port /dev/parport0 show|1|-|km7704: /dev/parport1: permission denied: the user must be in the lp group (sudo usermod -aG lp \$USER), and the new group takes effect only in a new login (log out and in, or newgrp lp); no adapter answers on /dev/parport0 (reached at 0x378)
-|-|0:adapter|--ftdi=d:1/2/3 show|2|-|km7704: --ftdi: 'd:1/2/3': illegal description format (i:VID:PID[:INDEX], s:VID:PID:SERIAL, d:BUS/DEV)~Try 'km7704 --help' for more information.
-|-|0:adapter|--ftdi --lines cs=16 show|2|-|km7704: --lines: line cs=16: an FTDI device has pins 0-15 (ADBUS0-7, ACBUS0-7)~Try 'km7704 --help' for more information.
0:base=0x378,printer|-|-|dump $work/x.bin|1|-|km7704: no adapter answers on the parallel ports at 0x378, 0x278 and 0x3BC
-|-|0:type=232h|--ftdi --lines loop-out=4,loop-in=5 dump $work/x.bin|1|-|km7704: no adapter answers on FTDI FT232H (d:1/2): the presence loop from pin 4 (loop-out) does not come back on pin 5 (loop-in): check the wiring and --lines
-|0:lines=54|-|--gpio /dev/gpiochip0 --lines loop-out=22,loop-in=25 dump $work/x.bin|1|-|km7704: no adapter answers on /dev/gpiochip0: the presence loop from line 22 (loop-out) does not come back on line 25 (loop-in): check the wiring and --lines
MACHINES
[ -e "$work/x.bin" ] && fail "a dump file was written where no adapter answered"

# 2. ports --json on each machine, read by a JSON client: the exit status
#    as without --json, `problem` only where no device of any kind was
#    found, and a device --ftdi names that is not there under `ftdi`, with
#    null for what is not known of it and its own code.
json() {  # json STATUS PYTHON-ASSERTIONS: on the last run's output, as j
  [ "$status" = "$1" ] || fail "ports --json: status $status, not $1: $(cat "$work/out")"
  python3 -c "import json, sys
j = json.load(open(sys.argv[1]))
assert j['format'] == 2, j
$2" "$work/out" "${3:-}" || fail "ports --json: $(cat "$work/out")"
}
on "" "" "" ports --json
json 1 'assert j["problem"]["code"] == "no-driver" and j["ports"] == [] and j["gpio_chips"] == [] and j["ftdi"] == [], j'
on "" "0:adapter" "" ports --json
json 0 'assert j["problem"] is None and j["ports"] == [] and len(j["gpio_chips"]) == 1 and j["ftdi"] == [], j'
on "" "" "0:adapter" ports --json
json 0 'assert j["problem"] is None and j["ports"] == [] and [f["type"] for f in j["ftdi"]] == ["FT232H"], j'
# A port --port names that the driver does not have is reached nowhere.
on "0:base=0x378,adapter;1:base=0x278" "" "" --port /dev/parport3 ports --json
json 1 'p = j["ports"]
assert [q["device"] for q in p] == ["/dev/parport3"] and p[0]["base"] is None and p[0]["address"] is None, p
assert p[0]["problem"]["code"] == "no-such-port", p'
# A parallel port that is there but cannot be reached is the problem even
# beside a GPIO chip, with status 1; only no driver at all gives way to it.
on "0:base=0x378,noppdev" "0:adapter" "" ports --json
json 1 'assert j["problem"]["code"] == "no-ppdev" and len(j["gpio_chips"]) == 1, j'
KM7704_PPDEV_USBLP=1 on "" "0:adapter" "" ports --json
json 1 'assert j["problem"]["code"] == "usb-printer" and len(j["gpio_chips"]) == 1, j'
on "" "0:adapter" "" --ftdi ports --json
json 1 'assert j["problem"] is None and j["ports"] == [] and j["gpio_chips"] == [], j
assert j["ftdi"] == [{"type": None, "vid": None, "pid": None, "serial": None, "bus": None, "dev": None,
                      "interface": None, "may_open": False,
                      "problem": {"code": "ftdi-not-found", "text": sys.argv[2]}}], j["ftdi"]' "$notfound"
on "" "" "0:adapter" --ftdi ports --json
json 0 'assert j["ftdi"] == [] and [p["device"] for p in j["ports"]] == ["FTDI (the first found)"], j
assert j["ports"][0]["pager"] is True and j["ports"][0]["problem"] is None, j'
# An FTDI device has no I/O base, and its data register is the program's own copy: not known, so null.
on "" "" "0:adapter" --ftdi ports --json
json 0 'p = j["ports"][0]
assert p["base"] is None and p["address"] is None and p["register_keeps"] is None and p["pager"] is True, p'

# 3. What another program names (a line's consumer, a chip's label, an
#    FTDI serial) is shown, never obeyed: --json stays valid UTF-8 for a
#    JSON reader (a byte that is not is U+FFFD), and a line of text or an
#    error shows control characters and such bytes as \xHH.
on "" "0:adapter,label=$(printf 'lab\xc3\x28'),used=23:$(printf 'bad\xff\xfeuser')" "0:adapter,serial=$(printf 'S\xff1')" ports --json
json 0 'c = j["gpio_chips"][0]
assert c["label"] == "lab\ufffd(", c
assert c["requested"][0]["consumer"] == "bad\ufffd\ufffduser", c
assert j["ftdi"][0]["serial"] == "S\ufffd1", j["ftdi"]'
[ -s "$work/err" ] && fail "ports --json with bytes that are not UTF-8: standard error: $(cat "$work/err")"
on "" "0:adapter,label=$(printf 'lab\xc3\x28'),used=23:$(printf 'x\x1b[31m\xff')" "0:adapter,serial=$(printf 'S\xff1')" ports
[ "$status" = 0 ] || fail "ports with control characters from outside: status $status"
LC_ALL=C grep -q $'[\x01-\x1f\x7f\x80-\xff]' "$work/out" && fail "ports shows a control character or a byte that is not UTF-8 as it is: $(od -c "$work/out")"
grep -qF '/dev/gpiochip0: GPIO chip gpiochip0 (lab\xC3(); 54 lines' "$work/out" || fail "ports: the label: $(cat "$work/out")"
grep -qF 'cs on line 23 (GPIO23): used by x\x1B[31m\xFF;' "$work/out" || fail "ports: the consumer: $(cat "$work/out")"
grep -qF 'serial S\xFF1;' "$work/out" || fail "ports: the serial: $(cat "$work/out")"
on "" "0:adapter,used=23:$(printf 'x\x1b[31m\xff')" "" --gpio /dev/gpiochip0 dump "$work/x.bin"
[ "$status" = 1 ] || fail "a line in use by a consumer with control characters: status $status"
LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f\x80-\xff]' "$work/err" && fail "an error shows a consumer's control characters as they are: $(od -c "$work/err")"
grep -qF 'used by x\x1B[31m\xFF' "$work/err" || fail "an error names the line's consumer: $(cat "$work/err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "ports end-to-end: all passed"
