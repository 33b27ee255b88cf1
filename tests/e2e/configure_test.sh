#!/usr/bin/env bash
# Configuring km7704: a plain configure (the README's install line) builds no
# tests; with the tests on, a test whose program is not on the PATH is left
# out with a notice naming it and its package, and with
# KM7704_REQUIRE_ALL_TESTS the configure fails naming them instead.
# Usage: configure_test.sh SOURCE_DIR (CXX names the compiler)
set -uo pipefail
source_dir="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A PATH with every program of the usual one but tmux.
mkdir "$work/bin"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for program in "$dir"/*; do
    [ -x "$program" ] && [ ! -e "$work/bin/${program##*/}" ] && ln -s "$program" "$work/bin/"
  done
done
rm -f "$work/bin/tmux"

# configure NAME CMAKE-ARGS...: configures into $work/NAME without tmux on the
# PATH; its output in $work/NAME.out, its status returned.
configure() {
  local name="$1"
  shift
  PATH="$work/bin" cmake -S "$source_dir" -B "$work/$name" "$@" >"$work/$name.out" 2>&1
}

configure plain || fail "a plain configure failed: $(cat "$work/plain.out")"
grep -qx 'KM7704_TESTS:BOOL=OFF' "$work/plain/CMakeCache.txt" || fail "a plain configure turns the tests on"
[ ! -e "$work/plain/tests" ] || fail "a plain configure has the tests' build folder"

configure tests -DKM7704_TESTS=ON || fail "the tests without tmux: configure failed: $(cat "$work/tests.out")"
tr -s ' \n' '  ' <"$work/tests.out" | grep -q 'test terminal_e2e is left out: it needs tmux (package tmux)' ||
  fail "the tests without tmux: no notice of terminal_e2e left out: $(cat "$work/tests.out")"
listed="$(ctest --test-dir "$work/tests" -N 2>&1)"
! grep -q 'terminal_e2e' <<<"$listed" || fail "terminal_e2e is registered without tmux"
grep -q 'include_check' <<<"$listed" || fail "the other tests are not registered: $listed"

if configure required -DKM7704_TESTS=ON -DKM7704_REQUIRE_ALL_TESTS=ON; then
  fail "KM7704_REQUIRE_ALL_TESTS without tmux: configure passed"
fi
tr -s ' \n' '  ' <"$work/required.out" | grep -q 'test terminal_e2e needs tmux (package tmux)' ||
  fail "KM7704_REQUIRE_ALL_TESTS without tmux: tmux not named: $(cat "$work/required.out")"

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "configure: all passed"
