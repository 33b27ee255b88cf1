#!/usr/bin/env bash
# What only a real terminal shows: km7704 in tmux, typed at and read back.
# Usage: terminal_e2e.sh PATH/TO/km7704
set -euo pipefail
km7704="$(realpath "$1")"
source "$(dirname "$0")/tmux_helpers.sh"

# 1. The main screen, the cursor on field 1, navigation, and Esc.
start 80 25 "LANG=C.UTF-8 '$km7704' --simulate --pager-file pager.bin"
wait_for "Address codeword EEPROM Programmer"
[ "$(row 1)" = "                   KM-7704  Address codeword EEPROM Programmer" ] || fail "row 1: $(row 1)"
row 5 | grep -qF "(a) Address A      : 0            (b) Address B    : 0" || fail "row 5: $(row 5)"
[ "$(row 19)" = "═══════════════════════════════════STATUS══════════════════════════════════════" ] || fail "row 19: $(row 19)"
wait_cursor 28,4 || fail "cursor at start: $(cursor), want field 1 at 28,4"
# The caption in light red (bright red, or bold red on 8 colours), the rest not.
caption="$(t capture-pane -p -e -t e2e | sed -n 19p)"
echo "$caption" | grep -qE $'\e\\[(1;31|91|38;5;9|31;1)m[^\e]*STATUS' || fail "STATUS caption not light red: $(echo "$caption" | cat -v)"
t send-keys -t e2e Down
wait_cursor 28,5 || fail "Down from field 1: $(cursor), want field 3 at 28,5"
t send-keys -t e2e Tab
wait_cursor 28,11 || fail "Tab: $(cursor), want field 9 at 28,11"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status after Esc: $(cat "$work/status" 2>/dev/null)"
restored || fail "terminal settings not restored after Esc"
[ -z "$(screen | tr -d ' \n')" ] || fail "screen not left cleared after Esc: $(screen | head -3)"
[ "$(stat -c %s "$work/pager.bin")" = 512 ] || fail "pager file not created with 512 bytes"

# 2. F1 writes the pager file; a new run reads it back with F4.
start 80 25 "'$km7704' --simulate --pager-file written.bin"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write OK! Press any key to continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = "0" ] || fail "exit status after F1"
[ "$(od -An -tx1 -j24 -N2 "$work/written.bin" | tr -d ' ')" = "5aa5" ] || fail "word 12 of the written pager"
start 80 25 "'$km7704' --simulate --pager-file written.bin"
wait_for "Address Identify"
t send-keys -t e2e F4
wait_for "Read OK ! Press any Key to Continus"
# The addresses were shown by the read: their cells are painted light green.
t capture-pane -p -e -t e2e | sed -n 5p | grep -qE $'\e\[(92|1;32|38;5;10|32;1)m' || fail "addresses not redrawn by the read"
row 10 | grep -qF "(e) Baud Rate      : 1200" || fail "baud rate after the read: $(row 10)"
t send-keys -t e2e x
wait_cursor 28,4 || fail "cursor after the read: $(cursor)"
[ -z "$(row 20 | tr -d ' ')" ] || fail "status line not cleared after the read: $(row 20)"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status after F4"

# 3. Typing an address and a frequency, then F1.
start 80 25 "KM7704_PASSWORD=0x1234 '$km7704' --simulate --pager-file typed.bin"
wait_for "Address Identify"
t send-keys -t e2e 1234567
wait_cursor 60,4 || fail "cursor after seven digits: $(cursor), want Address B at 60,4"
t send-keys -t e2e C-k 150.0000 Enter
wait_cursor 28,4 || fail "cursor after the frequency: $(cursor), want Address A at 28,4"
wait_row 13 "(i) Frequency      : 150.0000 MHz" || fail "frequency field: $(row 13)"
t send-keys -t e2e F1
wait_for "Write OK! Press any key to continus"
t send-keys -t e2e x Escape
[ "$(wait_status)" = "0" ] || fail "exit status after typing and F1"
bytes() { od -An -tx1 -j"$2" -N"$3" "$work/$1" | tr -d ' \n'; }  # bytes FILE OFFSET COUNT
# A = 1234567 in words 0-1, the SPF word with the band flag in word 8,
# 150.0000 in words 10-11, R = 128 in word 15.
[ "$(bytes typed.bin 0 4)" = "92d68700" ] || fail "words 0-1: $(bytes typed.bin 0 4)"
[ "$(bytes typed.bin 16 2)" = "00bc" ] || fail "word 8: $(bytes typed.bin 16 2)"
[ "$(bytes typed.bin 20 4)" = "01500000" ] || fail "words 10-11: $(bytes typed.bin 20 4)"
[ "$(bytes typed.bin 30 2)" = "8000" ] || fail "word 15: $(bytes typed.bin 30 2)"
[ "$(bytes typed.bin 32 2)" = "3412" ] || fail "word 16, the password from KM7704_PASSWORD: $(bytes typed.bin 32 2)"

# 4. Without UTF-8 the double lines are plain ASCII.
start 80 25 "LANG=C LC_ALL=C '$km7704' --simulate"
wait_for "STATUS"
[ "$(row 19)" = "===================================STATUS======================================" ] || fail "ASCII row 19: $(row 19)"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status in the C locale"

# 5. No adapter: the warning screen stays with the shell below it, and a port
#    that could not be opened is named on standard error.
start 80 25 "'$km7704' --port /dev/km7704-no-such-port"
[ "$(wait_status)" = "0" ] || fail "exit status of the warning screen"
row 4 | grep -qF "$(printf '%*s' 60 '' | tr ' ' '*')" || fail "warning row 4: $(row 4)"
row 13 | grep -qF "Please connect the Capbox and Computer parallel Port !" || fail "warning row 13: $(row 13)"
row 23 | grep -qF "/dev/km7704-no-such-port: no such device" || fail "row 23 should carry the port's problem: $(row 23)"
restored || fail "terminal settings not restored after the warning screen"

# 6. A terminal below 80 x 25 gets a message; the screen comes back whole when
#    it grows, whether it started small or was shrunk.
start 70 20 "'$km7704' --simulate"
wait_for "needs a terminal of at least 80 x 25"
t resize-window -t e2e -x 80 -y 25
wait_for "Address Identify"
row 23 | grep -qF "TAB  -Switch Paragraph" || fail "screen not whole after growing: $(row 23)"
wait_cursor 28,4 || fail "cursor after growing: $(cursor)"
t send-keys -t e2e Down
t resize-window -t e2e -x 60 -y 24
wait_for "This one is 60 x 24"
t resize-window -t e2e -x 70 -y 22
wait_for "This one is 70 x 22"   # the size of now, at every resize
t resize-window -t e2e -x 80 -y 25
wait_for "Address Identify"
row 23 | grep -qF "TAB  -Switch Paragraph" || fail "screen not whole after shrinking and growing: $(row 23)"
wait_cursor 28,5 || fail "cursor after shrinking and growing: $(cursor)"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status after resize"

# 7. SIGTERM and SIGHUP while waiting for a key restore the terminal.
for sig in TERM:143 HUP:129; do
  want="${sig#*:}"; sig="${sig%:*}"
  start 80 25 "'$km7704' --simulate --pager-file pager.bin"
  wait_for "Address Identify"
  pid="$(pgrep -P "$(t display -p -t e2e '#{pane_pid}')" -x km7704)" || fail "no km7704 to send SIG$sig"
  kill -"$sig" "$pid"
  status="$(wait_status)"
  [ "$status" = "$want" ] || fail "status after SIG$sig: $status, want $want"
  restored || fail "terminal settings not restored after SIG$sig: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
done

# 8. While a transfer runs (the bench at the speed of a PC port): its progress
#    is on the screen, SIGTERM and SIGHUP end the program once the transfer is
#    done with the terminal restored and the pager file whole and new, and
#    SIGKILL leaves the file whole and old.
head -c 512 /dev/zero >"$work/old.bin"
for sig in TERM:143 HUP:129 KILL:137; do
  want="${sig#*:}"; sig="${sig%:*}"
  cp "$work/old.bin" "$work/pager.bin"
  start 80 25 "'$km7704' --simulate --real-speed --pager-file pager.bin"
  wait_for "Address Identify"
  t send-keys -t e2e F1
  wait_for "Write Start...  Please Wait !"
  pid="$(pgrep -P "$(t display -p -t e2e '#{pane_pid}')" -x km7704)" || fail "no km7704 to send SIG$sig"
  kill -"$sig" "$pid"
  status="$(wait_status)"
  [ "$status" = "$want" ] || fail "status after SIG$sig during a write: $status, want $want"
  [ "$(stat -c %s "$work/pager.bin")" = 512 ] || fail "pager file not whole after SIG$sig"
  if [ "$sig" = KILL ]; then
    cmp -s "$work/pager.bin" "$work/old.bin" || fail "pager file changed by a write killed half way"
  else
    restored || fail "terminal settings not restored after SIG$sig during a write: $(cat "$work/before") / $(cat "$work/after" 2>/dev/null)"
    [ "$(od -An -tx1 -j24 -N2 "$work/pager.bin" | tr -d ' ')" = "5aa5" ] || fail "write not completed before SIG$sig took effect"
  fi
  ls -A "$work" | grep -q '^\.km7704-' && fail "a temporary pager file was left behind"
done
stty sane 2>/dev/null || true

# 9. Without a terminal: one line and status 2.
set +e
err="$("$km7704" --simulate </dev/null 2>&1 >/dev/null)"; code=$?
set -e
[ "$code" = 2 ] || fail "status without a terminal: $code"
[ "$err" = "km7704: standard input is not a terminal" ] || fail "message without a terminal: $err"

# 10. A command shows its progress on standard error while a transfer runs.
start 80 25 "'$km7704' --simulate --real-speed program --address-a 8"
wait_for "km7704: writing "
[ "$(wait_status)" = 0 ] || fail "status of program"
wait_for "pager written and verified"
screen | grep "pager written and verified" | grep -q "writing\|verifying" && fail "progress and result share a line: $(screen)"

# A command that SIGTERM reaches during its write finishes the write first.
rm -f "$work/cmd.bin"
"$km7704" --simulate --real-speed --pager-file "$work/cmd.bin" program --address-a 99 >/dev/null 2>&1 &
cmd=$!
sleep 0.3
kill -TERM "$cmd"
set +e; wait "$cmd"; code=$?; set -e
[ "$code" = 143 ] || fail "status of a command after SIGTERM: $code"
[ "$(od -An -tx1 -j0 -N4 "$work/cmd.bin" | tr -d ' \n')" = "80006300" ] || fail "the command's write was not finished"

# 11. A terminal type that cannot be used: one line and status 2.
for term in dumb km7704-no-such-terminal; do
  start 80 25 "TERM=$term '$km7704' --simulate 2>err"
  [ "$(wait_status)" = 2 ] || fail "status with TERM=$term"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "TERM=$term: not one line: $(cat "$work/err")"
  grep -q "TERM=$term" "$work/err" || fail "TERM=$term not named: $(cat "$work/err")"
done

# 12. Only the Esc key ends the program: Alt+X, an escape sequence the key
#     decoder does not know, focus reports and a bracketed paste leave it
#     running with its edits.
start 80 25 "'$km7704' --simulate"
wait_for "Address Identify"
t send-keys -t e2e 1234567
wait_cursor 60,4 || fail "cursor after seven digits: $(cursor)"
t send-keys -t e2e M-x
t send-keys -t e2e -H 1b 5b 39 39 7e          # Esc [ 9 9 ~
t send-keys -t e2e -H 1b 5b 49 1b 5b 4f       # focus in, focus out
t send-keys -t e2e -H 1b 5b 32 30 30 7e 1b 1b 5b 32 30 31 7e  # a paste holding an Esc
sleep 0.5
[ -s "$work/status" ] && fail "the program ended on a key that is not Esc: status $(cat "$work/status")"
row 5 | grep -qF "(a) Address A      : 1234567" || fail "the edit is gone: $(row 5)"
wait_cursor 60,4 || fail "cursor moved by keys that are not keys of the screen: $(cursor)"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status after Esc following Alt+X"

# 13. A key typed while a failing F1 runs does not take the result away.
start 80 25 "'$km7704' --simulate --real-speed --no-pager"
wait_for "Address Identify"
t send-keys -t e2e F1 x   # x arrives while the write runs
wait_for "Write Error! Press any key to continus"
sleep 0.5
row 20 | grep -qF "Write Error! Press any key to continus" || fail "Write Error! was taken away: $(row 20)"
t send-keys -t e2e x
wait_cursor 28,4 || fail "cursor after acknowledging the error: $(cursor)"
t send-keys -t e2e Escape
[ "$(wait_status)" = "0" ] || fail "exit status after the failing F1"

# 15. Fatal signals that the terminal library does not handle restore the
#     terminal before their default action; SIGTSTP (sent, as Ctrl+Z sends
#     none in raw mode) gives the terminal back while stopped.
for sig in QUIT:131 ABRT:134 SEGV:139 BUS:135 FPE:136 ILL:132; do
  want="${sig#*:}"; sig="${sig%:*}"
  start 80 25 "ulimit -c 0; '$km7704' --simulate"
  wait_for "Address Identify"
  pid="$(pgrep -P "$(t display -p -t e2e '#{pane_pid}')" -x km7704)" || fail "no km7704 to send SIG$sig"
  kill -"$sig" "$pid"
  status="$(wait_status)"
  [ "$status" = "$want" ] || fail "status after SIG$sig: $status, want $want"
  restored || fail "terminal settings not restored after SIG$sig"
  screen | grep -qF "Address Identify" && fail "the alternate screen was not left after SIG$sig"
done
# Under a shell with job control, so that the stop is not discarded as it is
# for an orphaned process group; the shell records the terminal settings
# while the program is stopped.
rm -f "$work/stopped"
start 80 25 "bash -c 'set -m; \"$km7704\" --simulate; stty -g >stopped'"
wait_for "Address Identify"
pid="$(pgrep -P "$(pgrep -P "$(t display -p -t e2e '#{pane_pid}')" -x bash)" -x km7704)" || fail "no km7704 to stop"
kill -TSTP "$pid"
for _ in $(seq 50); do [ -s "$work/stopped" ] && break; sleep 0.1; done
[ "$(cat "$work/stopped" 2>/dev/null)" = "$(cat "$work/before")" ] || fail "terminal not given back while stopped by SIGTSTP"
kill -KILL "$pid" 2>/dev/null

# 16. A pager file that cannot be saved (no room: the file size limit) is
#     shown on the status line at once, and again after a "Write OK!".
start 80 25 "(ulimit -f 0; trap '' XFSZ; exec '$km7704' --simulate --pager-file full.bin)"
wait_row 20 "ERROR !  The pager file was not saved: " || fail "a failed save not shown at once: $(row 20)"
t send-keys -t e2e F1
sleep 1
wait_row 20 "ERROR !  The pager file was not saved: " || fail "a failed save hidden by the write's result: $(row 20)"
t send-keys -t e2e x Escape
[ "$(wait_status)" = 1 ] || fail "status of a run whose pager file could not be saved"

# 17. Each terminal's bytes for the keys of the screen, sent to the running
#     program under that terminal's TERM (the forms and where they come
#     from: tests/unit/keys_test.cpp): Ctrl+A, digits on the main row and on the
#     keypad in application mode, Left, Down, F5, Up and F1 act as the PC's
#     keys; Alt+Up, a mouse report, an OSC reply and a paste holding an Esc
#     change nothing and do not end the program.
#     TERM|F1|F5|Up|Down|Left|Alt+Up
forms=(
  'xterm-256color|\eOP|\e[15~|\e[A|\eOB|\e[D|\e[1;3A'
  'vte-256color|\eOP|\e[15~|\eOA|\e[B|\e[D|\e[1;3A'
  'konsole-256color|\eOP|\e[15~|\eOA|\e[B|\e[D|\e[1;3A'
  'rxvt-unicode-256color|\e[11~|\e[15~|\e[A|\e[B|\e[D|\e\e[A'
  'putty|\e[11~|\e[15~|\eOA|\eOB|\e[D|\e\eOA'
  'putty-sco|\e[M|\e[Q|\e[A|\e[B|\e[D|\e\e[A'
  'putty-vt100|\eOP|\eOT|\eOA|\e[B|\e[D|\e\eOA'
  'linux|\e[[A|\e[[E|\e[A|\e[B|\e[D|\e\e[A'
  'tmux-256color|\eOP|\e[15~|\eOA|\e[B|\e[D|\e[1;3A'
  'screen-256color|\eOP|\e[15~|\eOA|\eOB|\e[D|\e\eOA'
)
for row in "${forms[@]}"; do
  IFS='|' read -r term f1 f5 up down left altup <<<"$row"
  infocmp "$term" >/dev/null 2>&1 || { fail "no terminfo entry for $term (tools/install-deps --test installs ncurses-term)"; continue; }
  start 80 25 "TERM=$term '$km7704' --simulate --pager-file $term.bin"
  wait_for "Address Identify"
  send_bytes '\001' 12 '\eOs' '\eOt' '\eOu' '\eOv' '\eOw'   # Ctrl+A, 1 2 on the main row, 3 to 7 on the keypad
  wait_cursor 60,4 || fail "$term: cursor after seven digits: $(cursor)"
  send_bytes "$altup" '\e[<0;10;5M' '\e]11;rgb:0000/0000/0000\a' '\e[200~12\e34\e[201~'
  sleep 0.2  # what arrives at once with a paste is taken as part of it; a person types later
  send_bytes "$left" "$down" 2000001 "$left" "$f5" "$up" "$f1"
  wait_for "Write OK! Press any key to continus" || { fail "$term: no write"; continue; }
  send_bytes x '\e'
  [ "$(wait_status)" = 0 ] || fail "$term: exit status $(cat "$work/status" 2>/dev/null)"
  restored || fail "$term: terminal settings not restored"
  # A = 1234567 in words 0-1, B untouched in words 2-3, C = 2000001 + 1 (F5) in words 4-5.
  [ "$(od -An -tx1 -N12 "$work/$term.bin" | tr -d ' \n')" = "92d68700000000009e848200" ] ||
    fail "$term: words 0-5: $(od -An -tx1 -N12 "$work/$term.bin" | tr -d ' \n')"
done

# 18. A screen too small takes no key: on 80 x 24 Ctrl+A, digits and F1 typed
#     under the message change nothing and write nothing; grown, the screen
#     acts on keys again.
start 80 24 "'$km7704' --simulate --pager-file small.bin"
wait_for "This one is 80 x 24"
t send-keys -t e2e C-a 1234567 F1
sleep 0.5
t resize-window -t e2e -x 80 -y 25
wait_for "Address Identify"
sleep 0.3
row 5 | grep -qF "(a) Address A      : 0 " || fail "keys typed on a screen too small were taken: $(row 5)"
[ -z "$(row 20 | tr -d ' ')" ] || fail "a write ran on a screen too small: $(row 20)"
t send-keys -t e2e 1234567
wait_cursor 60,4 || fail "keys not taken after growing: $(cursor)"
t send-keys -t e2e Escape
[ "$(wait_status)" = 0 ] || fail "exit status after the small screen"
[ "$(bytes small.bin 24 2)" != "5aa5" ] || fail "the pager was written unseen: word 12 is the marker"

# 19. Bracketed paste: on while the program runs (a paste is dropped whole,
#     with a note on the status line, and leaves the edits), off again when
#     it ends by Esc, by SIGTERM or by SIGQUIT: what is pasted into the shell
#     afterwards comes without the bracket sequences.
for way in Esc:0 TERM:143 QUIT:131; do
  want="${way#*:}"; way="${way%:*}"
  start 80 25 "ulimit -c 0; '$km7704' --simulate; c=\$?; timeout --foreground 3 cat -v >pasted; (exit \$c)"
  wait_for "Address Identify"
  t set-buffer -b e2e "$(printf '12\0334')"
  t paste-buffer -p -b e2e -t e2e
  wait_row 20 "A paste is not taken" || fail "no note on a paste: $(row 20)"
  wait_cursor 28,4 || fail "a paste moved the cursor: $(cursor)"
  row 5 | grep -qF "(a) Address A      : 0 " || fail "a paste was typed: $(row 5)"
  if [ "$way" = Esc ]; then
    t send-keys -t e2e Escape
  else
    kill -"$way" "$(pgrep -P "$(t display -p -t e2e '#{pane_pid}')" -x km7704)"
  fi
  sleep 0.5
  t set-buffer -b e2e "after"
  t paste-buffer -p -b e2e -t e2e
  t send-keys -t e2e Enter C-d
  [ "$(wait_status)" = "$want" ] || fail "status after $way: $(cat "$work/status" 2>/dev/null)"
  [ "$(cat "$work/pasted")" = "after" ] || fail "bracketed paste left on after $way: $(cat -v "$work/pasted")"
done

# 20. A paste begun while F1 or F4 runs is dropped whole with the keys typed
#     then, its rest arriving once the result is shown: the result stays
#     until a key typed after it, and Address A keeps its value. F1 on the
#     bench at a PC port's speed takes a visible time: the paste starts once
#     "Write Start" shows. F4 is quicker: the paste's start comes in one
#     burst with the key, as when a paste follows the key at once.
start 80 25 "LANG=C.UTF-8 '$km7704' --simulate --real-speed --pager-file pasted.bin"
wait_for "Address Identify"
t send-keys -t e2e F1
wait_for "Write Start...  Please Wait !"
send_bytes '\e[200~1234'
for result in "Write OK! Press any key to continus" "Read OK ! Press any Key to Continus"; do
  wait_for "$result" || continue
  send_bytes '5678\e[201~'
  sleep 0.5  # the rest of the paste, were it typed, would take the result away at once
  row 20 | grep -qF "$result" || fail "a paste begun during the transfer took '$result' away: $(row 20)"
  row 5 | grep -qF "(a) Address A      : 0 " || fail "a paste begun during the transfer was typed: $(row 5)"
  t send-keys -t e2e x
  wait_cursor 28,4 || fail "cursor after acknowledging '$result': $(cursor)"
  [ -z "$(row 20 | tr -d ' ')" ] || fail "'$result' not taken away by a key typed after the paste: $(row 20)"
  [ "$result" = "Write OK! Press any key to continus" ] && send_bytes '\eOS\e[200~1234'  # F4, a paste at once
done
t send-keys -t e2e 4321 Enter
wait_row 5 "(a) Address A      : 4321" || fail "keys not taken after the pastes: $(row 5)"
t send-keys -t e2e Escape
[ "$(wait_status)" = 0 ] || fail "exit status after the pastes during transfers"

# 21. 8-bit controls, as a terminal set to send them (xterm's S8C1T) sends
#     them, in UTF-8 and in the C locale: a CSI report, DCS and OSC replies
#     ended by the 8-bit ST and a paste between 8-bit markers change nothing;
#     an 8-bit CSI B is Down.
for locale in C.UTF-8 C; do
  start 80 25 "LC_ALL=$locale '$km7704' --simulate"
  wait_for "Address Identify"
  # shellcheck disable=SC2016  # DECRQSS's $r, not the shell's
  send_bytes '\x9b12;40R' '\x901$r0m\x9c' '\x9d11;rgb:0000/0000/0000\x9c' '\x9b200~12\x1b34\x9b201~'
  wait_row 20 "A paste is not taken" || fail "$locale: an 8-bit paste not known as one: $(row 20)"
  row 5 | grep -qF "(a) Address A      : 0 " || fail "$locale: 8-bit controls were typed: $(row 5)"
  wait_cursor 28,4 || fail "$locale: cursor moved by 8-bit replies: $(cursor)"
  sleep 0.2  # what arrives at once with a paste is taken as part of it; a person types later
  send_bytes '\x9bB'
  wait_cursor 28,5 || fail "$locale: an 8-bit CSI B is not Down: $(cursor)"
  t send-keys -t e2e Escape
  [ "$(wait_status)" = 0 ] || fail "$locale: exit status after 8-bit controls"
done

# 14. A terminal that goes away without a hang-up signal (its pty closed
#     under setsid): the program ends as on a hang-up, 128 + 1, and does not
#     spin on a key read that fails.
rm -f "$work/gone"
t kill-server 2>/dev/null || true
socket="km7704-e2e-$$-gone"
t new-session -d -x 80 -y 25 -s gone "cd '$work'; setsid sh -c \"'$km7704' --simulate; echo \\\$? >gone\"; sleep 60"
for _ in $(seq 100); do t capture-pane -p -t gone | grep -qF "Address Identify" && break; sleep 0.1; done
t kill-server 2>/dev/null || true  # the pty closes with it
for _ in $(seq 50); do [ -s "$work/gone" ] && break; sleep 0.1; done
[ "$(cat "$work/gone" 2>/dev/null)" = 129 ] || fail "after its terminal went away: status '$(cat "$work/gone" 2>/dev/null)', want 129"

# 22. --password-file - typed at a terminal: asked for, not echoed, and the
#     terminal as it was after the line and after an interrupt while it
#     waits (sent to the program alone, as the shell that records the
#     status would end on a Ctrl-C of the whole group).
"$km7704" --simulate --pager-file "$work/want.bin" --password 51966 program 2>/dev/null
start 80 25 "'$km7704' --simulate --pager-file typed.bin --password-file - program"
wait_for "km7704: the pager password:"
t send-keys -t e2e 51966 Enter
[ "$(wait_status)" = 0 ] || fail "a typed password: exit status $(cat "$work/status" 2>/dev/null)"
screen | grep -qF 51966 && fail "a typed password is echoed: $(screen)"
restored || fail "a typed password: terminal not restored"
cmp -s -i 32:32 -n 2 "$work/typed.bin" "$work/want.bin" || fail "a typed password: word 16 is not the password's"
start 80 25 "sh -c 'echo \$\$ >typing.pid; exec \"$km7704\" --simulate --password-file - program'"
wait_for "km7704: the pager password:"
t send-keys -t e2e 12
kill -INT "$(cat "$work/typing.pid")"
[ "$(wait_status)" = 130 ] || fail "an interrupt at the password: exit status $(cat "$work/status" 2>/dev/null)"
restored || fail "an interrupt at the password: the terminal is left without its echo"

# 23. Stopped at the password (Ctrl-Z) in an interactive shell: the shell
#     has its echo back while the program is stopped; after fg the line is
#     typed without echo again.
start 80 25 "bash --norc --noprofile -i"
t send-keys -t e2e "PS1='$ '; '$km7704' --simulate --pager-file stopped.bin --password-file - program" Enter
wait_for "km7704: the pager password:"
t send-keys -t e2e C-z
wait_for "Stopped"
t send-keys -t e2e "stty -a | grep -q ' echo ' && echo ECHO-IS-''ON" Enter
wait_for "ECHO-IS-ON" || fail "stopped at the password: the shell is left without echo"
t send-keys -t e2e fg Enter
# fg says the job's command line again once the program has the terminal.
for _ in $(seq 100); do [ "$(screen | grep -c -- '--password-file - program')" -ge 3 ] && break; sleep 0.1; done
t send-keys -t e2e 4321 Enter
for _ in $(seq 100); do [ -s "$work/stopped.bin" ] && break; sleep 0.1; done
screen | grep -qF 4321 && fail "after fg the password is echoed: $(screen)"
t send-keys -t e2e exit Enter
[ "$(wait_status)" = 0 ] || fail "stopped at the password: the shell did not end"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "terminal end-to-end: all passed"
