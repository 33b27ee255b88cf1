#!/usr/bin/env bash
# tools/run-simulator started from another folder: the file names given to it
# are that folder's, and its standard output is the program's alone, also on
# a first run that installs packages (apt-get's lines go to standard error);
# where packages are missing and neither root nor sudo can install them, it
# stops with the su line of tools/install-deps.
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
for tool in bash dirname grep sed; do ln -s "$(command -v "$tool")" "$stubs/without-sudo/$tool"; done
chmod +x "$stubs"/*/*
PATH="$stubs/first-run:$PATH" "$run_simulator" --pager-file "$pager" dump - >"$work/out" 2>"$work/err" ||
  fail "dump - on a first run: $(cat "$work/err")"
cmp -s "$work/out" "$work/caller/$pager" ||
  fail "a first run's standard output is not the pager's 512 bytes: $(head -c 200 "$work/out")"
grep -q '^Reading package lists... ' "$work/err" || fail "apt-get's lines are not on standard error: $(cat "$work/err")"
PATH="$stubs/without-sudo" "$run_simulator" --pager-file "$pager" dump - >"$work/out" 2>"$work/err"
status=$?
[ "$status" != 0 ] && [ "$status" != 127 ] || fail "without root or sudo: status $status: $(cat "$work/err")"
grep -q "^  su -c 'apt-get install -y --no-install-recommends cmake " "$work/err" ||
  fail "without root or sudo, no su line: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "without root or sudo, standard output holds $(head -c 200 "$work/out")"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "run-simulator: all passed"
