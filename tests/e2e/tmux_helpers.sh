# Driving km7704 in a tmux pane, for the terminal tests: sourced by them.
# Sets $work (a scratch folder, removed at exit) and counts failures.
work="$(mktemp -d)"
socket="km7704-e2e-$$-0"
starts=0
t() { tmux -L "$socket" "$@"; }
cleanup() { t kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The stand-ins' record of the line changes no instruction makes (the file
# KM7704_*_LINES names, a line at each close): quiet_lines FILE WHAT fails
# WHAT unless, up to the end of the last run, the chip never saw CS and SK
# rise together, nor SK move while CS was high outside an instruction.
quiet_lines() {  # quiet_lines FILE WHAT
  [ -s "$1" ] || fail "$2: no record of the lines"
  [ "$(tail -n 1 "$1")" = "cs_sk_rose_together 0 sk_outside_instruction 0" ] ||
    fail "$2: the lines moved outside an instruction: $(tail -n 1 "$1")"
}

# The commands each back end's test runs with the lines recorded, a line
# "WHAT COMMAND" each; DUMP is the file dump writes and verify and restore read.
line_commands() {  # line_commands DUMP
  cat <<EOF
program program --address-a 1234567
dump dump $1 --force
verify verify $1
show show
program-from-pager program --from-pager --address-b 8
restore restore $1
batch program --batch 1 --address-a 100
EOF
}

# Starts a pane of COLSxROWS running CMD in a shell that records the exit
# status and the terminal settings before and after.
start() {  # start COLS ROWS CMD...
  local cols=$1 rows=$2; shift 2
  t kill-server 2>/dev/null || true
  # A server of its own for each pane: a new session sent to a server that
  # is still shutting down fails ("server exited unexpectedly").
  starts=$((starts + 1))
  socket="km7704-e2e-$$-$starts"
  rm -f "$work"/before "$work"/after "$work"/status
  t new-session -d -x "$cols" -y "$rows" -s e2e \
    "cd '$work'; stty -g >before; $*; code=\$?; stty -g >after; echo \$code >status; sleep 60"
  t set-option -t e2e status off >/dev/null
}
screen() { t capture-pane -p -t e2e; }
# Sends each argument (printf escapes: \e, \001) as the bytes of one key,
# as a terminal sends them: all of them at once.
send_bytes() {  # send_bytes KEY...
  local key
  for key in "$@"; do
    # shellcheck disable=SC2046  # one word per byte
    t send-keys -t e2e -H $(printf '%b' "$key" | od -An -tx1)
  done
}
row() { screen | sed -n "${1}p"; }
cursor() { t display -p -t e2e '#{cursor_x},#{cursor_y}'; }
wait_for() {  # wait_for TEXT: until the pane shows TEXT, 10 s at most
  for _ in $(seq 100); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  fail "never saw '$1'"; screen >&2; return 1
}
wait_cursor() {  # wait_cursor X,Y: until the cursor stands there, 10 s at most
  for _ in $(seq 100); do [ "$(cursor)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
wait_row() {  # wait_row N TEXT: until row N holds TEXT, 10 s at most
  for _ in $(seq 100); do row "$1" | grep -qF -- "$2" && return 0; sleep 0.1; done
  return 1
}
wait_status() {
  for _ in $(seq 100); do [ -s "$work/status" ] && { cat "$work/status"; return; }; sleep 0.1; done
  echo "none"
}
restored() { [ -s "$work/after" ] && cmp -s "$work/before" "$work/after"; }

# The main screen on a back end, written then read back: COMMAND (the
# program on the back end, its standard error to err in $work) takes 4321
# into Address A and writes it with F1, and ends with Esc (status 0, the
# terminal restored, words 0-1 of PAGER 8010e100); a new run of COMMAND
# reads it back with F4 (Address A 4321) and ends with Esc (status 0).
# WHILE_WRITTEN runs while "Write OK!" is shown, AFTER_WRITE once the first
# run has ended; the checks after the read are the caller's.
screen_f1_then_f4() {  # screen_f1_then_f4 WHAT PAGER COMMAND [WHILE_WRITTEN [AFTER_WRITE]]
  local what="$1" pager="$2" command="$3" while_written="${4:-:}" after_write="${5:-:}"
  start 80 25 "$command"
  wait_for "Address Identify"
  t send-keys -t e2e 4321 Enter F1
  wait_for "Write OK! Press any key to continus"
  "$while_written"
  t send-keys -t e2e x Escape
  [ "$(wait_status)" = 0 ] || fail "$what: status after F1"
  restored || fail "$what: terminal not restored after F1"
  local words
  words="$(od -An -tx1 -j0 -N4 "$pager" | tr -d ' \n')"
  [ "$words" = "8010e100" ] || fail "$what: F1: words 0-1 $words"
  "$after_write"
  start 80 25 "$command"
  wait_for "Address Identify"
  t send-keys -t e2e F4
  wait_for "Read OK ! Press any Key to Continus"
  row 5 | grep -qF "(a) Address A      : 4321" || fail "$what: F4: $(row 5)"
  t send-keys -t e2e x Escape
  [ "$(wait_status)" = 0 ] || fail "$what: status after F4"
}

# The main screen on a back end that fails during F1: COMMAND (as above)
# shows "Write Error!", takes a key and ends with Esc (status 0, the
# terminal restored); what it said after the screen, in err in $work, is
# the caller's to check.
screen_f1_fails() {  # screen_f1_fails WHAT COMMAND
  local what="$1" command="$2"
  start 80 25 "$command"
  wait_for "Address Identify"
  t send-keys -t e2e F1
  wait_for "Write Error! Press any key to continus"
  t send-keys -t e2e x Escape
  [ "$(wait_status)" = 0 ] || fail "status after $what"
  restored || fail "terminal not restored after $what"
}
