#!/usr/bin/env bash
# The include check accepts includes that follow the layout and refuses each
# kind that crosses it, naming the file and line.
set -euo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0

# check_tree STATUS PATTERN WHAT FILE TEXT...: a tree of these files,
# checked; the status must be STATUS and a refusal must say PATTERN.
check_tree() {
  local want="$1" pattern="$2" what="$3" got=0 out
  shift 3
  rm -rf "${tree:?}"/*
  while [ "$#" -gt 0 ]; do
    mkdir -p "$tree/$(dirname "$1")"
    printf '%s\n' "$2" >"$tree/$1"
    shift 2
  done
  out="$("$check" "$tree" 2>&1)" || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: status $got, expected $want: $out"
    failures=$((failures + 1))
  elif [ "$want" -ne 0 ] && ! grep -q "$pattern" <<<"$out"; then
    echo "FAIL: $what: the message does not say '$pattern': $out"
    failures=$((failures + 1))
  fi
}
# expect STATUS FILE TEXT: a tree holding FILE with TEXT, checked; a refusal
# names the file and line.
expect() { check_tree "$1" "^$2:[0-9]*:" "$2 with '$3'" "$2" "$3"; }
# expect_circle STATUS FILE TEXT FILE TEXT...: a refusal says "circle".
expect_circle() {
  local want="$1"
  shift
  check_tree "$want" circle "circle case $*" "$@"
}

expect 0 link/transfer.cpp '#include "platform/services.h"'
expect 0 record/read_write.cpp '#include "app/value_display.h"'
expect 0 bench/virtual_bench.h '#include "platform/services.h"'
expect 0 cli/session.cpp '#include "bench/virtual_bench.h"'
expect 0 tests/x_test.cpp '#include "cli/options.h"'
expect 0 link/transfer.cpp '#include <cstdio>'
expect 1 link/transfer.cpp '#include "bench/virtual_bench.h"'
expect 1 app/startup.cpp '  #  include "cli/session.h"'
expect 1 platform/services.cpp '#include "record/working_record.h"'
expect 1 bench/virtual_bench.cpp '#include "link/lines.h"'
expect 1 cli/main.cpp '#include "tests/unit/bench_run.h"'
expect 1 adapters/gpio/gpio_ports.cpp '#include "adapters/ftdi/ftdi_ports.h"'
expect 1 adapters/line_ports.cpp '#include "adapters/gpio/gpio_ports.h"'
expect 0 adapters/gpio/gpio_ports.cpp '#include "adapters/line_ports.h"'
expect 1 trace/vcd_trace.cpp '#include "bench/adapter.h"'
expect 0 cli/backend.cpp '#include "adapters/backends.h"'
expect 0 cli/options.h '#include "adapters/adapter_lines.h"'
expect 1 cli/backend.cpp '#include "adapters/ftdi/ftdi_ports.h"'
expect 1 cli/report_commands.cpp '  #  include "adapters/gpio/gpio_ports.h"'
expect 1 cli/options.h '#include "adapters/parport/ppdev_ports.h"'
expect 1 app/startup.cpp '#include "adapters/parport/ppdev_ports.h"'
expect 1 bench/virtual_bench.cpp '#include "adapters/gpio/gpio_ports.h"'
expect 0 tests/ppdev_ports_test.cpp '#include "adapters/parport/ppdev_ports.h"'
expect 0 adapters/gpio/gpio_backend.cpp '#include "adapters/gpio/gpio_ports.h"'
expect 1 edit/frequency.cpp '#include "editing.h"'
# The program folders in their order: record/ < link/ < edit/, help/ < app/,
# with the status rows below them all.
expect 0 edit/frequency.cpp '#include "status/status_line.h"'
expect 0 record/read_write.cpp '#include "status/status_line.h"'
expect 0 link/failed_transfer.cpp '#include "record/working_record.h"'
expect 0 app/navigation.cpp '#include "record/read_write.h"'
expect 0 app/main_screen.cpp '#include "edit/editing.h"'
expect 1 status/status_line.cpp '#include "record/working_record.h"'
expect 1 edit/frequency.cpp '#include "app/status_line.h"'
expect 1 link/failed_transfer.cpp '#include "app/startup.h"'
expect 1 record/image_layout.cpp '#include "link/transfer.h"'
expect 1 record/read_write.cpp '#include "edit/editing.h"'
expect 1 record/read_write.cpp '#include "app/main_screen.h"'
expect 1 edit/digit_entry.cpp '#include "help/help_guide.h"'
expect 1 help/help_guide.cpp '#include "edit/editing.h"'
expect 1 link/transfer.cpp '#include "app/value_display.h"'
# A back edge the allow-list names passes from its own file only.
expect 0 record/read_write.cpp '#include "link/transfer.h"'
expect 1 record/pager_as_read.cpp '#include "link/transfer.h"'

expect_circle 1 platform/a.h '#include "platform/b.h"' platform/b.h '#include "platform/a.h"'
expect_circle 1 platform/a.h '#include "platform/b.h"' platform/b.h '#include "platform/c.h"' \
  platform/c.h '#include "platform/a.h"'
# The allowed back edge, closed into a circle by an include that points down.
expect_circle 1 record/read_write.cpp '#include "app/value_display.h"' \
  app/value_display.cpp '#include "record/read_write.h"'
expect_circle 1 record/read_write.cpp '#include "app/value_display.h"' \
  app/value_display.cpp '#include "app/main_screen.h"' app/main_screen.cpp '#include "record/read_write.h"'
# Two units of one folder that use each other, and a chain with no circle.
expect_circle 0 record/a.cpp '#include "record/b.h"' record/b.cpp '#include "record/a.h"'
expect_circle 0 record/read_write.cpp '#include "app/value_display.h"' \
  app/navigation.cpp '#include "record/read_write.h"'

[ "$failures" -eq 0 ] && echo "include check: every case as expected"
exit "$failures"
