#!/usr/bin/env bash
# The GPIO path end to end: the unmodified program on a stand-in for the
# kernel's GPIO character device (tests/standins/gpio_emulator.cpp, preloaded), with
# the bench's 93C66 behind the adapter's lines: every command, a batch, the
# screen's F1 and F4, the faults, the loop left unwired, and a VCD of a run
# as sigrok decodes it. Each release of the lines writes the stand-in's
# stats line; every good run leaves 0 timing violations in it.
# Usage: gpio_e2e.sh PATH/TO/km7704 PATH/TO/libkm7704_gpio_emulator.so
set -uo pipefail
km7704="$(realpath "$1")"
emulator="$(realpath "$2")"
source "$(dirname "$0")/tmux_helpers.sh"
source "$(dirname "$0")/vcd_helpers.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export KM7704_GPIO_WRITE_CYCLE_US=200
# The chips' stand-in nodes, which runs of this test alone share (their lock).
export KM7704_GPIO_NODES="$work/nodes"
chip=/dev/gpiochip0
loop="loop-out=22,loop-in=25"
wired="0:adapter,loopout=22,loopin=25"

# on CHIPS ARGUMENTS...: km7704 on the emulated chips CHIPS, the pager in
# $work/pager.bin, the stats in $work/stats; output in $work/out, error in $work/err.
on() {
  local chips="$1"
  shift
  rm -f "$work/stats"
  KM7704_GPIO_CHIPS="$chips" KM7704_GPIO_PAGER="$work/pager.bin" KM7704_GPIO_STATS="$work/stats" \
    LD_PRELOAD="$emulator" "$km7704" "$@" >"$work/out" 2>"$work/err"
}
word() { od -An -tx1 -j$((2 * $1)) -N2 "$work/pager.bin" | tr -d ' \n'; }
# violations: the chip's timing violations over every release of the run.
violations() { awk '{ v += $6 } END { print v + 0 }' "$work/stats" 2>/dev/null; }
released() { [ -s "$work/stats" ]; }
erased() { head -c 512 /dev/zero | tr '\0' '\377' >"$1"; }
good() {  # good WHAT: the run left its stats, with no timing violation
  released || fail "$1: the lines were never released (no stats line)"
  [ "$(violations)" = 0 ] || fail "$1: $(violations) timing violations: $(cat "$work/stats")"
}

# 1. Every command, with the loop wired.
erased "$work/pager.bin"
on "$wired" --gpio $chip --lines $loop program --address-a 1234567 --frequency 150.1250 ||
  fail "program: status $?: $(cat "$work/err")"
good program
[ "$(word 0)$(word 1)" = "92d68700" ] || fail "words 0-1 after program: $(word 0)$(word 1)"
[ "$(word 12)" = "5aa5" ] || fail "marker word after program: $(word 12)"
grep -q "no presence loop" "$work/err" && fail "the loop is wired, yet said missing: $(cat "$work/err")"
on "$wired" --gpio $chip --lines $loop dump "$work/dump.bin" || fail "dump: status $?: $(cat "$work/err")"
good dump
cmp -s "$work/dump.bin" "$work/pager.bin" || fail "the dump differs from the pager"
on "$wired" --gpio $chip --lines $loop verify "$work/dump.bin" || fail "verify: status $?: $(cat "$work/err")"
good verify
on "$wired" --gpio $chip --lines $loop show --json || fail "show: status $?"
grep -q '"value": 1234567' "$work/out" || fail "show does not decode address A: $(head -c 300 "$work/out")"
cp "$work/dump.bin" "$work/before.bin"
on "$wired" --gpio $chip --lines $loop program --from-pager --address-b 8 || fail "program --from-pager: $(cat "$work/err")"
[ "$(word 2)$(word 3)" = "80000800" ] || fail "address B after --from-pager: $(word 2)$(word 3)"
on "$wired" --gpio $chip --lines $loop verify "$work/before.bin"
[ $? = 1 ] || fail "verify of a changed pager: status 0"
on "$wired" --gpio $chip --lines $loop restore "$work/before.bin" || fail "restore: status $?: $(cat "$work/err")"
good restore
cmp -s "$work/before.bin" "$work/pager.bin" || fail "restore did not put the pager back"
on "$wired" --gpio $chip --lines $loop program --batch 1 --address-a 4321 --log "$work/log.csv" ||
  fail "a batch: status $?: $(cat "$work/err")"
good "a batch"
grep -q "4321" "$work/log.csv" || fail "the batch's log: $(cat "$work/log.csv")"
[ "$(word 0)$(word 1)" = "8010e100" ] || fail "words 0-1 after the batch: $(word 0)$(word 1)"

# 2. Another wiring: the lines where --lines puts them.
on "0:adapter,cs=5,sk=6,di=13,do=19" --gpio $chip --lines cs=5,sk=6,di=13,do=19 dump "$work/moved.bin" ||
  fail "dump on other lines: $(cat "$work/err")"
cmp -s "$work/moved.bin" "$work/pager.bin" || fail "the dump on other lines differs from the pager"

# 3. No loop wired: said once, and presence still needs the pager's dummy bit.
on "0:adapter" --gpio $chip dump "$work/noloop.bin" || fail "dump without a loop: $(cat "$work/err")"
[ "$(grep -c "no presence loop is wired" "$work/err")" = 1 ] || fail "without a loop: $(cat "$work/err")"
cmp -s "$work/noloop.bin" "$work/pager.bin" || fail "the dump without a loop differs from the pager"
cp "$work/pager.bin" "$work/kept.bin"
on "0:adapter,nopager" --gpio $chip program --address-a 99
[ $? = 1 ] || fail "program without a loop or a pager: status 0"
grep -q "no pager in the adapter, or it is not seated" "$work/err" || fail "no loop, no pager: $(cat "$work/err")"
cmp -s "$work/kept.bin" "$work/pager.bin" || fail "a pager file changed with no pager in the adapter"

# 4. What is wrong, as the user reads it: CHIPS|ARGUMENTS|where|the text
#    (first: the first line on standard error; err: all of it; out: the output).
while IFS='|' read -r chips args where text; do
  [ -n "$chips" ] || continue
  on "$chips" $args
  status=$?
  case "$where" in
    first) got="$(grep -v "no presence loop" "$work/err" | head -1)" ;;
    out) got="$(cat "$work/out")" ;;
    err) got="$(cat "$work/err")" ;;
  esac
  [ "$status" != 0 ] || fail "$chips $args: status 0"
  grep -qF -- "$text" <<<"$got" || fail "$chips $args: wanted '$text', got: $got"
  [ ! -e "$work/x.bin" ] || fail "$chips $args: a dump file was written"
done <<MESSAGES
$wired,nopager|--gpio $chip --lines $loop dump $work/x.bin|first|km7704: no pager in the adapter, or it is not seated
$wired,dolow|--gpio $chip --lines $loop dump $work/x.bin|first|km7704: DO stays low: check the cable
$wired,dohigh|--gpio $chip --lines $loop dump $work/x.bin|first|no pager
$wired,used=23:spi0 CS0|--gpio $chip --lines $loop dump $work/x.bin|first|km7704: /dev/gpiochip0: line 23 (GPIO23), the adapter's cs, is used by spi0 CS0: stop the program or driver that holds it
$wired,eacces,gid=1|--gpio $chip --lines $loop dump $work/x.bin|first|km7704: /dev/gpiochip0: permission denied: the user must be in the daemon group (sudo usermod -aG daemon \$USER), and the new group takes effect only in a new login
$wired,eacces|--gpio $chip --lines $loop dump $work/x.bin|first|km7704: /dev/gpiochip0: permission denied, and only root may open it: give the GPIO chips a group with a udev rule
$wired;1:label=pca9555,lines=16|--gpio /dev/gpiochip7 dump $work/x.bin|first|km7704: /dev/gpiochip7: no such GPIO chip; the chips there are: /dev/gpiochip0 (pinctrl-bcm2711, 54 lines), /dev/gpiochip1 (pca9555, 16 lines)
$wired|--gpio $chip --lines loop-out=5,loop-in=6 dump $work/x.bin|first|km7704: no adapter answers on /dev/gpiochip0: the presence loop from line 5 (loop-out) does not come back on line 6 (loop-in): check the wiring and --lines
$wired,lines=20|--gpio $chip dump $work/x.bin|first|km7704: /dev/gpiochip0: line 23 (cs) is beyond the chip's 20 lines (0 to 19)
$wired|--gpio /dev/null dump $work/x.bin|first|km7704: /dev/null: not a GPIO chip: --gpio takes a GPIO character device
$wired|--gpio $work dump $work/x.bin|first|: not a GPIO chip
$wired,used=27:spi0 CS1|--gpio $chip --lines $loop ports|out|/dev/gpiochip0: GPIO chip gpiochip0 (pinctrl-bcm2711); 54 lines: line 27 (GPIO27), the adapter's do, is used by spi0 CS1
$wired,nopager|--gpio $chip --lines $loop ports|out|the adapter answers; no pager answers (none in the adapter, or not seated)
MESSAGES

# 5. The chip gone mid-transfer (after N line ioctls): never a success, the
#    chip named, the pager unchanged or the write said, the lines released.
for n in 40 2000 20000; do
  for command in "dump $work/gone.bin" "show" "program --address-a 99" "restore $work/before.bin"; do
    cp "$work/before.bin" "$work/pager.bin"
    on "$wired,enodevafter=$n" --gpio $chip --lines $loop $command
    status=$?
    [ "$status" = 1 ] || fail "$command, chip gone after $n ioctls: status $status"
    grep -q "/dev/gpiochip0: the GPIO chip is gone (No such device)" "$work/err" ||
      fail "$command, chip gone after $n: $(cat "$work/err")"
    grep -q "written and verified\|words read from" "$work/out" "$work/err" &&
      fail "$command, chip gone after $n, claims success"
    case "$command" in
      program* | restore*)
        cmp -s "$work/before.bin" "$work/pager.bin" || grep -q "sent\|km7704 restore" "$work/err" ||
          fail "$command, chip gone after $n: the pager changed and nothing says so: $(cat "$work/err")" ;;
      *) cmp -s "$work/before.bin" "$work/pager.bin" || fail "$command, chip gone after $n, changed the pager" ;;
    esac
    [ "$n" -gt 40 ] && ! released && fail "$command, chip gone after $n: the lines were not released"
  done
done
[ ! -e "$work/gone.bin" ] || fail "a dump file was written from a chip that went away"
#    A line another consumer takes between two of the run's line requests
#    (after N line ioctls): never a success, the line and its consumer
#    named, the pager unchanged or what was sent said, the lines released.
while read -r n command; do
  cp "$work/before.bin" "$work/pager.bin"
  on "$wired,takenafter=$n:24:spi0 SCLK" --gpio $chip --lines $loop $command
  status=$?
  [ "$status" = 1 ] || fail "$command, line 24 taken after $n ioctls: status $status: $(cat "$work/err")"
  grep -q "/dev/gpiochip0: line 24 (GPIO24), the adapter's sk, is used by spi0 SCLK" "$work/err" ||
    fail "$command, line 24 taken after $n: $(cat "$work/err")"
  grep -q "written and verified\|words read from" "$work/out" "$work/err" &&
    fail "$command, line 24 taken after $n, claims success"
  cmp -s "$work/before.bin" "$work/pager.bin" || grep -q "sent" "$work/err" ||
    fail "$command, line 24 taken after $n: the pager changed and nothing says so: $(cat "$work/err")"
  released || fail "$command, line 24 taken after $n: the lines were not released"
done <<TAKEN
4 dump $work/gone.bin
8 show
4 program --address-a 99
20 program --address-a 99
4 restore --all-words $work/before.bin
TAKEN
[ ! -e "$work/gone.bin" ] || fail "a dump file was written after a line was taken"
#    In a batch's write: the chip and what was sent named, the pager logged as failed.
cp "$work/before.bin" "$work/pager.bin"
rm -f "$work/gone.csv"
on "$wired,goneafterwords=1" --gpio $chip --lines $loop program --batch 2 --address-a 4321 --log "$work/gone.csv"
status=$?
[ "$status" = 1 ] || fail "a batch, chip gone in the write: status $status"
grep -q "pager 1 of 2: the write failed: the port failed: /dev/gpiochip0: the GPIO chip is gone (No such device).*; [0-9]* words\? w[a-z]* sent (address A" \
  "$work/err" || fail "a batch, chip gone in the write: $(cat "$work/err")"
grep -q "^[^,]*,failed,4321," "$work/gone.csv" || fail "a batch, chip gone in the write: the log: $(cat "$work/gone.csv")"
cp "$work/before.bin" "$work/pager.bin"

# 6. ports: every chip without --gpio (lines shown, never requested), the
#    chip and what answers with it, and the JSON array beside the ports.
on "$wired,used=24:spi0 SCLK;1:label=pca9555,lines=16" ports
grep -qx "/dev/gpiochip0: GPIO chip gpiochip0 (pinctrl-bcm2711); 54 lines" "$work/out" || fail "ports: $(cat "$work/out")"
grep -q "sk on line 24 (GPIO24): used by spi0 SCLK; di on line 17 (GPIO17): free" "$work/out" ||
  fail "ports, the lines: $(cat "$work/out")"
grep -qx "/dev/gpiochip1: GPIO chip gpiochip1 (pca9555); 16 lines" "$work/out" || fail "ports, chip 1: $(cat "$work/out")"
[ -e "$work/stats" ] && fail "ports without --gpio requested lines: $(cat "$work/stats")"
on "$wired" --gpio $chip --lines $loop ports || fail "ports --gpio: status $?: $(cat "$work/out")"
grep -qx "/dev/gpiochip0: GPIO chip gpiochip0 (pinctrl-bcm2711); 54 lines: the adapter answers; a pager answers" \
  "$work/out" || fail "ports --gpio: $(cat "$work/out")"
good "ports --gpio"
on "$wired;1:lines=16" --gpio $chip --lines $loop ports --json || fail "ports --gpio --json: status $?"
python3 - "$work/out" <<'PY' || fail "ports --json: $(cat "$work/out")"
import json, sys
j = json.load(open(sys.argv[1]))
assert j["format"] == 2 and j["ports"] == [] and len(j["gpio_chips"]) == 1, j
c = j["gpio_chips"][0]
assert c["device"] == "/dev/gpiochip0" and c["label"] == "pinctrl-bcm2711" and c["lines"] == 54, c
assert c["adapter"] is True and c["pager"] is True and c["problem"] is None, c
assert [(l["line"], l["offset"], l["used"]) for l in c["requested"]] == [
    ("cs", 23, False), ("sk", 24, False), ("di", 17, False), ("do", 27, False),
    ("loop-out", 22, False), ("loop-in", 25, False)], c["requested"]
PY

on "$wired,used=27:spi0 CS1" --gpio $chip --lines $loop ports --json
python3 -c 'import json,sys; c=json.load(open(sys.argv[1]))["gpio_chips"][0]; p=c["problem"]
assert p["code"] == "line-busy" and "used by spi0 CS1" in p["text"], c
assert [l["consumer"] for l in c["requested"] if l["used"]] == ["spi0 CS1"], c' "$work/out" ||
  fail "ports --json on a busy line: $(cat "$work/out")"

# 7. A VCD of a GPIO dump, decoded by sigrok's Microwire and 93xx decoders:
#    the words read are the pager's (but the password word).
on "$wired" --gpio $chip --lines $loop --trace "$work/read.vcd" dump "$work/traced.bin" || fail "dump with a VCD trace"
expected="$(words "$work/pager.bin" 256 | sed 's/^10 .*/10 0000/')"
#    The first READs are the single READs of words 0 to 3 that check the
#    sequential READ of them all, which gives its words one address after
#    another.
decode "$work/read.vcd"
got="$(decoded "$work/read.vcd" "Read word" | awk 'n++ >= 4' | head -256)"
[ "$got" = "$expected" ] || fail "the decoded GPIO read: $(diff <(echo "$got") <(echo "$expected") | head -5)"

# 8. The screen: F1 writes, a new run reads it back with F4; the lines are
#    released while the screen waits for a key.
emu="KM7704_GPIO_NODES='$KM7704_GPIO_NODES' KM7704_GPIO_CHIPS='$wired' KM7704_GPIO_PAGER='$work/screen.bin' KM7704_GPIO_STATS='$work/screen.stats' \
  LD_PRELOAD='$emulator'"
erased "$work/screen.bin"
rm -f "$work/screen.stats"
lines_released() {  # while "Write OK!" waits for a key
  sleep 0.2
  releases=$(wc -l <"$work/screen.stats")
  [ "$releases" -ge 1 ] || fail "the screen holds the lines after F1"
}
screen_f1_then_f4 GPIO "$work/screen.bin" "$emu '$km7704' --gpio $chip --lines $loop 2>err" lines_released
[ -s "$work/err" ] && fail "F4 on GPIO wrote to standard error: $(cat "$work/err")"
[ "$(awk '{ v += $6 } END { print v + 0 }' "$work/screen.stats")" = 0 ] ||
  fail "the screen's timing violations: $(cat "$work/screen.stats")"
#    The chip gone during F1: "Write Error!", and the chip named after the screen.
screen_f1_fails "a failing F1 on GPIO" "KM7704_GPIO_CHIPS='$wired,enodevafter=3000' KM7704_GPIO_PAGER='$work/screen.bin' \
  LD_PRELOAD='$emulator' '$km7704' --gpio $chip --lines $loop 2>err"
grep -q "/dev/gpiochip0: the GPIO chip is gone (No such device)" "$work/err" ||
  fail "a failing F1 on GPIO does not name the chip: $(cat "$work/err")"
#    A line another consumer holds: the warning screen, and the line named after it.
start 80 25 "KM7704_GPIO_CHIPS='$wired,used=17:w1-gpio' LD_PRELOAD='$emulator' '$km7704' --gpio $chip 2>err"
[ "$(wait_status)" = 0 ] || fail "a busy line on the screen: no warning screen"
grep -q "line 17 (GPIO17), the adapter's di, is used by w1-gpio" "$work/err" ||
  fail "a busy line on the screen: $(cat "$work/err")"
#    A presence loop that does not come back: the warning screen as ever,
#    and after it where the loop was looked for.
start 80 25 "KM7704_GPIO_CHIPS='$wired' LD_PRELOAD='$emulator' '$km7704' --gpio $chip --lines loop-out=5,loop-in=6 2>err"
[ "$(wait_status)" = 0 ] || fail "a broken loop on the screen: status"
grep -qx "km7704: no adapter answers on /dev/gpiochip0: the presence loop from line 5 (loop-out) does not come back on line 6 (loop-in): check the wiring and --lines" "$work/err" ||
  fail "a broken loop on the screen: after it: $(cat "$work/err")"

# 9. Two runs on one chip: the second is refused at its start, naming the
#    first, which goes on; once the first has ended the chip is free.
start 80 25 "$emu '$km7704' --gpio $chip --lines $loop 2>err"
wait_for "Address Identify"
for second in "dump $work/second.bin" "program --address-a 99" "ports"; do
  cp "$work/pager.bin" "$work/kept.bin"
  on "$wired" --gpio $chip --lines $loop $second
  status=$?
  [ "$status" = 1 ] || fail "a second run ($second) on a chip in use: status $status"
  holder="$(sed -n 's|^\(km7704: \)*/dev/gpiochip0: .*in use by another km7704 run (process \([0-9]*\)).*|\2|p' "$work/out" "$work/err")"
  [ -n "$holder" ] && [ "$(cat "/proc/$holder/comm" 2>/dev/null)" = km7704 ] ||
    fail "a second run ($second) on a chip in use does not name the first: $(cat "$work/out" "$work/err")"
  released && fail "a second run ($second) on a chip in use took its lines: $(cat "$work/stats")"
  cmp -s "$work/kept.bin" "$work/pager.bin" || fail "a second run ($second) on a chip in use changed the pager"
done
[ ! -e "$work/second.bin" ] || fail "a second run on a chip in use wrote a dump"
on "$wired;1:adapter,nopager" --gpio /dev/gpiochip1 dump "$work/other.bin"
grep -q "in use" "$work/err" && fail "a run on another chip was refused: $(cat "$work/err")"
t send-keys -t e2e F4
wait_for "Read OK ! Press any Key to Continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 0 ] || fail "the first run after a second was refused"
on "$wired" --gpio $chip --lines $loop dump "$work/second.bin" || fail "a run after the first ended: $(cat "$work/err")"

# 10. The lines between transfers, on an adapter whose pull-ups raise CS, SK
#     and DI when nothing drives them, on a Raspberry Pi's pin controller (a
#     freed line becomes an input) and on one that keeps a freed line
#     driving: every command, and the end of its run, leaves CS low while SK
#     and the other lines are given back, and the chip never sees CS and SK
#     rise together nor SK move while CS is high outside an instruction. On
#     the screen the same, F1 and then F4.
for pulled in "$wired,pullups" "0:adapter,loopout=22,loopin=25,pullups,label=pca9555"; do
  erased "$work/pager.bin"
  while read -r what command; do
    rm -f "$work/lines"
    # shellcheck disable=SC2086  # the command's words
    KM7704_GPIO_LINES="$work/lines" on "$pulled" --gpio $chip --lines $loop $command ||
      fail "$pulled: $what: $(cat "$work/err")"
    quiet_lines "$work/lines" "$pulled: $what"
  done < <(line_commands "$work/dump.bin")
done
#     A transfer cut short, by the chip gone or SK taken by another consumer
#     between two transfers: the same.
while read -r fault; do
  erased "$work/pager.bin"
  rm -f "$work/lines"
  KM7704_GPIO_LINES="$work/lines" on "$wired,pullups,$fault" --gpio $chip --lines $loop program --address-a 99 &&
    fail "$fault: a success"
  quiet_lines "$work/lines" "$fault"
done <<EOF
enodevafter=200
enodevafter=2000
takenafter=4:24:spi0 SCLK
takenafter=20:24:spi0 SCLK
EOF
pulled_screen() {  # after F1's run: its record, then a fresh one for F4's
  quiet_lines "$work/lines" "the screen's F1"
  rm -f "$work/lines"
}
erased "$work/screen.bin"
rm -f "$work/lines"
screen_f1_then_f4 "GPIO with pull-ups" "$work/screen.bin" "KM7704_GPIO_NODES='$KM7704_GPIO_NODES' \
  KM7704_GPIO_CHIPS='$wired,pullups' KM7704_GPIO_PAGER='$work/screen.bin' KM7704_GPIO_LINES='$work/lines' \
  LD_PRELOAD='$emulator' '$km7704' --gpio $chip --lines $loop 2>err" : pulled_screen
quiet_lines "$work/lines" "the screen's F4"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "GPIO end-to-end: all passed"
