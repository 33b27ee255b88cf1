#!/usr/bin/env bash
# How long the transfers take on FTDI adapters, in the libftdi1 stand-in's
# modeled time (tests/standins/ftdi_emulator.cpp): a USB round trip (a bulk
# IN, a control transfer) at least 125 us on the FT232H and FT2232H and
# 1 ms on the FT232R, an answer sent when a 0x87 asks for it or the latency
# timer runs out, each MPSSE command byte 17 ns, SK at 500 kHz (1 us high,
# 1 us low), a bit-bang byte 1 us (the fastest clock reported for the
# FT232R), the pager's write cycle the bench chip's (3 ms).
# Prints the FTDI table of doc/transfers.md: the whole run of each (every
# session of it, detection included; on the screen from the key on: the
# run with the key less the same run without it), its round trips (bulk
# INs and control transfers), and the bound it is held to ("not met" when
# it is over it). Fails only when a run did not happen.
# Usage: ftdi_speed.sh PATH/TO/km7704 PATH/TO/libkm7704_ftdi_emulator.so
set -uo pipefail
km7704="$(realpath "$1")"
emulator="$(realpath "$2")"
source "$(dirname "$0")/../tests/e2e/tmux_helpers.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# constant FILE NAME: the value of the line "inline constexpr ... NAME = VALUE;"
# in FILE of this tree, without digit separators: the write cycle, the bound
# and the image's words are the program's and the benchmarks' own.
constant() {
  sed -n "s/^inline constexpr [^=]* $2 = \([0-9.']*\);.*/\1/p" "$(dirname "$0")/../$1" | tr -d "'"
}
write_cycle_ns=$(constant bench/eeprom_93c66.h kWriteCycleNs)
write_bound=$(constant benchmarks/transfer_bounds.h kWriteBound) # in write cycles and one read
image_words=$(constant record/image_layout.h kImageWords)
if [ -z "$write_cycle_ns" ] || [ -z "$write_bound" ] || [ -z "$image_words" ]; then
  echo "ftdi_speed.sh: the write cycle, the write bound or the image's size is not where it reads it" >&2
  exit 1
fi
write_cycle_us=$((write_cycle_ns / 1000))
export KM7704_FTDI_WRITE_CYCLE_US=$write_cycle_us
stats="$work/stats"
emu() { echo "KM7704_FTDI_DEVICES='0:type=$1,adapter' KM7704_FTDI_PAGER='$work/pager.bin' KM7704_FTDI_STATS='$stats'"; }
# total: "MS ROUNDTRIPS VIOLATIONS" of every session in $stats, its round
# trips the bulk INs (and pin reads) and the control transfers.
total() { awk '{ us += $8; rt += $2 + $18; v += $10 } END { printf "%.1f %d %d\n", us / 1000, rt, v }' "$stats"; }
# minus A B: the totals A less the totals B (the time, round trips and
# violations of a run less those of the same run without its key).
minus() {
  read -r a1 a2 a3 <<<"$1"
  read -r b1 b2 b3 <<<"$2"
  awk -v a1="$a1" -v a2="$a2" -v a3="$a3" -v b1="$b1" -v b2="$b2" -v b3="$b3" \
    'BEGIN { printf "%.1f %d %d\n", a1 - b1, a2 - b2, a3 - b3 }'
}
# screen_run TYPE [KEYS...]: into $ran, the totals of a run of the main
# screen that presses KEYS (none: it only starts and ends) and waits for
# what the key shows; the device is open from the start to the end of the
# run, one session. (Not in a subshell: the pane is this shell's.)
screen_run() {
  local type="$1"
  shift
  : >"$stats"
  start 80 25 "$(emu "$type") LD_PRELOAD='$emulator' '$km7704' --ftdi 2>err"
  wait_for "Address Identify" >/dev/null
  if [ $# -gt 0 ]; then
    t send-keys -t e2e "$@"
    case "$*" in
      *F1*) wait_for "Write OK! Press any key to continus" >/dev/null ;;
      *F4*) wait_for "Read OK ! Press any Key to Continus" >/dev/null ;;
    esac
    t send-keys -t e2e x
  fi
  t send-keys -t e2e Escape
  wait_status >/dev/null
  ran="$(total)"
}
# row WHAT TYPE BOUND_MS "MS ROUNDTRIPS VIOLATIONS" [WHY]: a table row, the
# bound BOUND_MS (and WHY it is that) marked when the run is over it.
row() {
  read -r ms trips violations <<<"$4"
  [ "$trips" -gt 0 ] || missing=1
  awk -v what="$1 on an $2" -v m="$ms" -v b="$3" -v n="$trips" -v v="$violations" -v why="${5:-}" '
    function count(x,   t, r) { t = sprintf("%d", x); r = ""; while (length(t) > 3) { r = "," substr(t, length(t) - 2) r; t = substr(t, 1, length(t) - 3) } return t r }
    BEGIN { printf "| %s | %s | %s ms, %s timing violations | %s ms%s%s |\n", what, count(n), m, v, b,
              why == "" ? "" : " (" why ")", (m + 0 > b + 0) ? ": not met" : "" }'
}
missing=0
echo "| Transfer | Round trips | Modeled time | Bound |"
echo "|---|---|---|---|"
head -c 512 /dev/zero | tr '\0' '\377' >"$work/pager.bin"
declare -A dump_bound=([FT232H]=25 [FT232R]=250) f4_bound=([FT232H]=150 [FT232R]=1500)
for name in FT232H FT232R; do
  type=$(tr 'A-Z' 'a-z' <<<"${name#FT}")
  # From the key on: the write, its verify, and the new detection after.
  screen_run "$type"
  idle="$ran"
  screen_run "$type" 4321 Enter F1
  f1="$(minus "$ran" "$idle")"
  : >"$stats"
  eval "$(emu "$type") LD_PRELOAD='$emulator' '$km7704' --ftdi dump '$work/dump.bin' --force -q"
  dump_ms=$(total | cut -d' ' -f1)
  row "\`dump\` (two passes of 256 words)" "$name" "${dump_bound[$name]}" "$(total)"
  screen_run "$type"  # on the pager as F1 left it
  idle="$ran"
  screen_run "$type" F4
  row "F4 on the screen" "$name" "${f4_bound[$name]}" "$(minus "$ran" "$idle")"
  # F1: 1.2 x the 198 write cycles and one read (half the dump's two passes).
  read_ms=$(awk -v d="$dump_ms" 'BEGIN { printf "%.1f", d / 2 }')
  bound=$(awk -v r="$read_ms" -v c="$write_cycle_us" -v f="$write_bound" -v w="$image_words" \
    'BEGIN { printf "%.1f", f * w * c / 1000 + r }')
  row "F1 with its verify" "$name" "$bound" "$f1" \
    "$write_bound × the $image_words write cycles of $((write_cycle_us / 1000)) ms and one read of $read_ms ms"
done
exit "$missing"
