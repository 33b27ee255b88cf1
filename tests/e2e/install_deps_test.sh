#!/usr/bin/env bash
# tools/install-deps and what names its packages elsewhere: the README's
# table of the run set and the test set is the script's, every package that
# tests/CMakeLists.txt names for a test's program is in the test set, no
# package is one Debian release's versioned name, --help is the script's
# own, and the install itself, on a PATH of stand-ins for dpkg-query, id,
# apt-get and sudo: as root apt-get alone, as a user sudo where it lets the
# user in, and without a usable sudo the su line to run as root.
# Usage: install_deps_test.sh PATH/TO/install-deps PATH/TO/README.md PATH/TO/tests/CMakeLists.txt
set -uo pipefail
install_deps="$1" readme="$2" test_cmake="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

run_set="$("$install_deps" --list | tr '\n' ' ')"
everything="$("$install_deps" --test --list | tr '\n' ' ')"
test_set="${everything#"$run_set"}"
[ -n "$run_set" ] && [ "$test_set" != "$everything" ] || fail "--test --list does not start with the run set"

# readme_set NAME: the packages of the README's row for NAME.
readme_set() { grep "^| $1 |" "$readme" | sed -n 's/.*| `\([^`]*\)` |$/\1 /p'; }
[ "$(readme_set "run set")" = "$run_set" ] || fail "README's run set: '$(readme_set "run set")', the script's: '$run_set'"
[ "$(readme_set "test set")" = "$test_set" ] ||
  fail "README's test set: '$(readme_set "test set")', the script's: '$test_set'"

for package in $(sed -n '/^set(km7704_test_tools/,/^)/p' "$test_cmake" | grep -v -e '^set(' -e '^ *#' -e '^)' |
  awk '{ print $2 }'); do
  [[ " $everything " == *" $package "* ]] || fail "tests/CMakeLists.txt names $package, which is not in the test set"
done
for package in $everything; do
  ! grep -qE -- '-[0-9][0-9.]*(-|$)' <<<"$package" || fail "$package is the name of one release"
done

help_out="$("$install_deps" --help 2>"$work/err")"
help_status=$?
[ "$help_status" = 0 ] || fail "--help: status $help_status"
grep -q -- '--list' <<<"$help_out" || fail "--help does not print the options on standard output: $help_out"
[ ! -s "$work/err" ] || fail "--help writes to standard error: $(cat "$work/err")"

# The stand-ins: apt-get logs its call to calls (and whether sudo ran it),
# sudo its -v; dpkg-query says every package
# is missing (or, with ALL_INSTALLED, every one installed), id -u says
# $STUB_UID, sudo -v succeeds unless STUB_SUDO=refuses.
stubs="$work/stubs"
mkdir -p "$stubs/with-sudo" "$stubs/without-sudo"
for dir in with-sudo without-sudo; do
  for tool in bash grep sed; do ln -s "$(command -v "$tool")" "$stubs/$dir/$tool"; done
  cat >"$stubs/$dir/dpkg-query" <<'STUB'
#!/bin/bash
[ -n "${ALL_INSTALLED:-}" ] && echo 'install ok installed'
exit 0
STUB
  cat >"$stubs/$dir/id" <<'STUB'
#!/bin/bash
echo "$STUB_UID"
STUB
  cat >"$stubs/$dir/apt-get" <<'STUB'
#!/bin/bash
echo "${VIA_SUDO:+sudo }apt-get $*" >>"$CALLS"
STUB
done
cat >"$stubs/with-sudo/sudo" <<'STUB'
#!/bin/bash
if [ "$1" = -v ]; then
  echo "sudo -v" >>"$CALLS"
  [ "${STUB_SUDO:-}" != refuses ]
  exit
fi
VIA_SUDO=1 exec "$@"
STUB
chmod +x "$stubs"/*/*
run_set_args="${run_set% }"
# Each row: the case|the PATH's folder|id -u|sudo|ALL_INSTALLED|the status|
# the calls, joined by ';' (sudo's and apt-get's, in order)|what standard
# error holds.
while IFS='|' read -r name dir uid sudo_says installed status calls said; do
  : >"$work/calls"
  CALLS="$work/calls" STUB_UID="$uid" STUB_SUDO="$sudo_says" ALL_INSTALLED="$installed" PATH="$stubs/$dir" \
    "$install_deps" >"$work/out" 2>"$work/err"
  got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status: $(cat "$work/err")"
  want_calls="${calls//RUN/$run_set_args}"
  [ "$(paste -sd';' "$work/calls")" = "$want_calls" ] ||
    fail "$name: the calls were '$(paste -sd';' "$work/calls")', not '$want_calls'"
  said="${said//RUN/$run_set_args}"
  [ -z "$said" ] || grep -qxF -- "$said" "$work/err" || fail "$name: standard error lacks '$said': $(cat "$work/err")"
  ! grep -q 'command not found' "$work/err" || fail "$name: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: standard output holds $(cat "$work/out")"
done <<'ROWS'
root, no sudo|without-sudo|0|||0|apt-get -y -q --no-install-recommends update;apt-get -y -q --no-install-recommends install RUN|installing: RUN
user, sudo lets in|with-sudo|1000|||0|sudo -v;sudo apt-get -y -q --no-install-recommends update;sudo apt-get -y -q --no-install-recommends install RUN|installing: RUN
user, no sudo|without-sudo|1000|||1||  su -c 'apt-get install -y --no-install-recommends RUN'
user, sudo refuses|with-sudo|1000|refuses||1|sudo -v|  su -c 'apt-get install -y --no-install-recommends RUN'
user, nothing missing|without-sudo|1000||yes|0||
ROWS

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "install-deps: all passed"
