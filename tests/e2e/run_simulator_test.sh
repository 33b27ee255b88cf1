#!/usr/bin/env bash
# tools/run-simulator started from another folder: the file names given to it
# are that folder's, and its standard output is the program's alone, also on
# a first run that installs packages (apt-get's lines go to standard error);
# where packages are missing and neither root nor sudo can install them, it
# stops with the su line of tools/install-deps. Started through a symlink or
# a chain of them, or with a CDPATH whose folder has a tools folder of its
# own (where cd would go, and say so), it and tools/test find the source
# tree they are in.
# Usage: run_simulator_test.sh PATH/TO/tools/run-simulator BUILD_DIR
set -uo pipefail
run_simulator="$(realpath "$1")"
export KM7704_BUILD_DIR="$2"
root="$(dirname "$(dirname "$run_simulator")")"
work="$(mktemp -d)"
pager="mine-$$.bin" copy="copy-$$.bin"
trap 'rm -rf "$work"; rm -f "$root/$pager" "$root/$pager.lock" "$root/$copy"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/caller"
cd "$work/caller" || exit 1
"$run_simulator" --pager-file "$pager" dump "$copy" 2>"$work/err" || fail "dump: $(cat "$work/err")"
for file in "$pager" "$copy"; do
  [ -s "$work/caller/$file" ] || fail "$file is not in the caller's folder"
  [ ! -e "$root/$file" ] || fail "$file was made in the source tree"
done
"$run_simulator" --pager-file "$pager" dump - >"$work/out" 2>"$work/err" || fail "dump -: $(cat "$work/err")"
cmp -s "$work/out" "$work/caller/$pager" || fail "standard output is not the pager's 512 bytes: $(head -c 200 "$work/out")"

# Stand-ins for a first run: every package missing, apt-get printing as it
# does, as root; then as a user on a PATH without sudo.
stubs="$work/stubs"
mkdir -p "$stubs/first-run" "$stubs/without-sudo"
printf '#!/bin/bash\nexit 0\n' >"$stubs/first-run/dpkg-query"
printf '#!/bin/bash\necho 0\n' >"$stubs/first-run/id"
printf '#!/bin/bash\necho "Reading package lists... $*"\n' >"$stubs/first-run/apt-get"
cp "$stubs/first-run/dpkg-query" "$stubs/first-run/apt-get" "$stubs/without-sudo/"
printf '#!/bin/bash\necho 1000\n' >"$stubs/without-sudo/id"
for tool in bash dirname readlink grep sed; do ln -s "$(command -v "$tool")" "$stubs/without-sudo/$tool"; done
chmod +x "$stubs"/*/*
PATH="$stubs/first-run:$PATH" "$run_simulator" --pager-file "$pager" dump - >"$work/out" 2>"$work/err" ||
  fail "dump - on a first run: $(cat "$work/err")"
cmp -s "$work/out" "$work/caller/$pager" ||
  fail "a first run's standard output is not the pager's 512 bytes: $(head -c 200 "$work/out")"
grep -q '^Reading package lists... ' "$work/err" || fail "apt-get's lines are not on standard error: $(cat "$work/err")"
PATH="$stubs/without-sudo" "$run_simulator" --pager-file "$pager" dump - >"$work/out" 2>"$work/err"
status=$?
[ "$status" != 0 ] && [ "$status" != 127 ] || fail "without root or sudo: status $status: $(cat "$work/err")"
grep -q "^  su -c 'apt-get -y -q --no-install-recommends update && apt-get -y -q --no-install-recommends install cmake " \
  "$work/err" ||
  fail "without root or sudo, no su line: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "without root or sudo, standard output holds $(head -c 200 "$work/out")"

# The folder-finding cases. tools/test is started on stand-ins without
# dpkg-query, where the first thing it runs, the source tree's
# tools/install-deps, stops it with install-deps's own message.
mkdir -p "$work/bin" "$work/chain" "$work/cdp/tools" "$stubs/not-debian"
ln -s "$root/tools/run-simulator" "$work/bin/km7704-sim"
ln -s "$work/bin/km7704-sim" "$work/chain/km7704-sim"
ln -s "$root/tools/test" "$work/bin/km7704-test"
for tool in bash dirname readlink grep sed; do ln -s "$(command -v "$tool")" "$stubs/not-debian/$tool"; done
# Each row: the case|the folder it starts in|CDPATH|the stand-ins' folder
# (none: this PATH)|the command|the status|standard output: PAGER (the
# pager's 512 bytes) or nothing|a text that standard error holds.
while IFS='|' read -r name dir cdpath standins command status want said; do
  path="$PATH"
  [ -z "$standins" ] || path="$stubs/$standins"
  # shellcheck disable=SC2086  # the command's words
  (cd "$dir" && CDPATH="$cdpath" PATH="$path" $command) >"$work/out" 2>"$work/err"
  got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status: $(cat "$work/err")"
  if [ "$want" = PAGER ]; then
    cmp -s "$work/out" "$work/caller/$pager" || fail "$name: standard output is not the pager's: $(head -c 200 "$work/out")"
  else
    [ ! -s "$work/out" ] || fail "$name: standard output holds $(head -c 200 "$work/out")"
  fi
  [ -z "$said" ] || grep -qF -- "$said" "$work/err" || fail "$name: standard error lacks '$said': $(cat "$work/err")"
done <<ROWS
run-simulator through a symlink|$work/caller|||$work/bin/km7704-sim --pager-file $pager dump -|0|PAGER|
run-simulator through a chain of symlinks|$work/caller|||$work/chain/km7704-sim --pager-file $pager dump -|0|PAGER|
run-simulator with CDPATH|$root|$work/cdp||tools/run-simulator --pager-file $work/caller/$pager dump -|0|PAGER|
run-simulator with CDPATH, by bash|$root|$work/cdp||bash tools/run-simulator --pager-file $work/caller/$pager dump -|0|PAGER|
tools/test through a symlink|$work/caller||not-debian|$work/bin/km7704-test|1||tools/install-deps: dpkg-query is not found
tools/test with CDPATH|$root|$work/cdp|not-debian|tools/test|1||tools/install-deps: dpkg-query is not found
ROWS

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "run-simulator: all passed"
