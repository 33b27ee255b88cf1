#!/usr/bin/env bash
# tools/run-simulator started from another folder: the file names given to it
# are that folder's, and its standard output is the program's alone.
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

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "run-simulator: all passed"
