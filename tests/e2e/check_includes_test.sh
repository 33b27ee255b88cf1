#!/usr/bin/env bash
# The include check accepts includes that follow the layout and refuses each
# kind that crosses it, naming the file and line.
set -euo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0

# expect STATUS FILE TEXT: a tree holding FILE with TEXT, checked.
expect() {
  local want="$1" file="$2" text="$3"
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$text" >"$tree/$file"
  local got=0 out
  out="$("$check" "$tree" 2>&1)" || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $file with '$text': status $got, expected $want: $out"
    failures=$((failures + 1))
  elif [ "$want" -ne 0 ] && ! grep -q "^$file:[0-9]*:" <<<"$out"; then
    echo "FAIL: $file with '$text': the message does not name the file: $out"
    failures=$((failures + 1))
  fi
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
[ "$failures" -eq 0 ] && echo "include check: every case as expected"
exit "$failures"
