#!/usr/bin/env bash
# tools/install-deps and what names its packages elsewhere: the README's
# table of the run set and the test set is the script's, every package that
# tests/CMakeLists.txt names for a test's program is in the test set, no
# package is one Debian release's versioned name, --help is the script's
# own, and the install itself, on a PATH of stand-ins for dpkg-query, id,
# apt-get and sudo: as root apt-get alone, as a user sudo where it lets the
# user in, and without a usable sudo (none, or one that refuses the user or
# apt-get) the su line to run as root, with the same steps; a package held
# is installed; without dpkg and apt a status of its own that says so.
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

# The stand-ins: apt-get logs its call to calls (and whether sudo ran it)
# and fails as apt does (status 100) with STUB_APT=fails; sudo logs its -v;
# dpkg-query says $STUB_STATUS of every package (nothing, as for a package
# it does not know, where that is empty); id -u says $STUB_UID; sudo -v
# succeeds unless STUB_SUDO=refuses, and with STUB_SUDO=restricted sudo
# lets the user in but refuses apt-get, as a sudoers rule for other
# commands does. The PATH's folders: with-sudo, without-sudo, without-apt
# (dpkg-query but no apt-get) and not-debian (neither), each with bash, grep
# and sed; su-root runs the line of su -c as root would, with its apt-get.
stubs="$work/stubs"
mkdir -p "$stubs/with-sudo" "$stubs/without-sudo" "$stubs/without-apt" "$stubs/not-debian" "$stubs/su-root"
for dir in with-sudo without-sudo without-apt not-debian su-root; do
  for tool in bash grep sed; do ln -s "$(command -v "$tool")" "$stubs/$dir/$tool"; done
  cat >"$stubs/$dir/id" <<'STUB'
#!/bin/bash
echo "$STUB_UID"
STUB
done
for dir in with-sudo without-sudo without-apt; do
  cat >"$stubs/$dir/dpkg-query" <<'STUB'
#!/bin/bash
[ -n "${STUB_STATUS:-}" ] && echo "$STUB_STATUS"
exit 0
STUB
done
for dir in with-sudo without-sudo su-root; do
  cat >"$stubs/$dir/apt-get" <<'STUB'
#!/bin/bash
echo "${VIA_SUDO:+sudo }apt-get $*" >>"$CALLS"
if [ "${STUB_APT:-}" = fails ]; then
  echo "E: Unable to locate package $*" >&2
  exit 100
fi
STUB
done
cat >"$stubs/with-sudo/sudo" <<'STUB'
#!/bin/bash
if [ "$1" = -v ]; then
  echo "sudo -v" >>"$CALLS"
  [ "${STUB_SUDO:-}" != refuses ]
  exit
fi
if [ "${STUB_SUDO:-}" = restricted ]; then
  echo "Sorry, user tester is not allowed to execute '/usr/bin/$*' as root on stub." >&2
  exit 1
fi
VIA_SUDO=1 exec "$@"
STUB
cat >"$stubs/su-root/su" <<'STUB'
#!/bin/bash
[ "$1" = -c ] && [ $# = 2 ] || { echo "su: not one command: $*" >&2; exit 1; }
exec bash -c "$2"
STUB
chmod +x "$stubs"/*/*
run_set_args="${run_set% }"
apt_calls="apt-get -y -q --no-install-recommends update;apt-get -y -q --no-install-recommends install $run_set_args"
not_debian="tools/install-deps: TOOL is not found: this installs with Debian's dpkg and apt, so it runs only on Debian or a derivative (such as Ubuntu or Raspberry Pi OS)."
# Each row: the case|the PATH's folder|id -u|sudo|what dpkg-query says|apt|
# the status|the calls, joined by ';' (sudo's and apt-get's, in order; ROOT:
# apt-get's as root)|what standard error holds (SU: the line to run as
# root, which su-root runs with apt-get's calls as root; only a row with SU
# has one).
while IFS='|' read -r name dir uid sudo_says dpkg_says apt_says status calls said; do
  : >"$work/calls"
  CALLS="$work/calls" STUB_UID="$uid" STUB_SUDO="$sudo_says" STUB_STATUS="$dpkg_says" STUB_APT="$apt_says" \
    PATH="$stubs/$dir" "$install_deps" >"$work/out" 2>"$work/err"
  got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status: $(cat "$work/err")"
  want_calls="${calls//RUN/$run_set_args}"
  want_calls="${want_calls//ROOT/$apt_calls}"
  [ "$(paste -sd';' "$work/calls")" = "$want_calls" ] ||
    fail "$name: the calls were '$(paste -sd';' "$work/calls")', not '$want_calls'"
  said="${said//RUN/$run_set_args}"
  su_line="$(grep '^  su ' "$work/err")"
  if [ "$said" = SU ]; then
    [ -n "$su_line" ] || fail "$name: no su line: $(cat "$work/err")"
    : >"$work/calls"
    CALLS="$work/calls" PATH="$stubs/su-root" bash -c "$su_line" 2>>"$work/err" || fail "$name: '$su_line' fails"
    [ "$(paste -sd';' "$work/calls")" = "$apt_calls" ] ||
      fail "$name: '$su_line' runs '$(paste -sd';' "$work/calls")', not the steps of root's '$apt_calls'"
  else
    [ -z "$su_line" ] || fail "$name: a su line where there should be none: $(cat "$work/err")"
    [ -z "$said" ] || grep -qxF -- "$said" "$work/err" || fail "$name: standard error lacks '$said': $(cat "$work/err")"
  fi
  ! grep -q 'command not found' "$work/err" || fail "$name: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: standard output holds $(cat "$work/out")"
done <<ROWS
root, no sudo|without-sudo|0||||0|ROOT|installing: RUN
user, sudo lets in|with-sudo|1000||||0|sudo -v;sudo apt-get -y -q --no-install-recommends update;sudo apt-get -y -q --no-install-recommends install RUN|installing: RUN
user, no sudo|without-sudo|1000||||1||SU
user, sudo refuses|with-sudo|1000|refuses|||1|sudo -v|SU
user, sudo lets in but not to apt-get|with-sudo|1000|restricted|||1|sudo -v|SU
user, apt-get through sudo fails|with-sudo|1000||install ok not-installed|fails|100|sudo -v;sudo apt-get -y -q --no-install-recommends update|E: Unable to locate package -y -q --no-install-recommends update
root, apt-get fails|without-sudo|0|||fails|100|apt-get -y -q --no-install-recommends update|
user, nothing missing|without-sudo|1000||install ok installed||0||
user, all held|without-sudo|1000||hold ok installed||0||
root, all held|without-sudo|0||hold ok installed||0||
root, all to be removed but still there|without-sudo|0||deinstall ok installed||0||
root, only configuration left|without-sudo|0||deinstall ok config-files||0|ROOT|installing: RUN
root, half installed|without-sudo|0||install reinstreq half-installed||0|ROOT|installing: RUN
root, no dpkg-query|not-debian|0||||3||${not_debian/TOOL/dpkg-query}
user, no dpkg-query|not-debian|1000||||3||${not_debian/TOOL/dpkg-query}
root, dpkg-query but no apt-get|without-apt|0||||3||${not_debian/TOOL/apt-get}
user, nothing missing, no apt-get|without-apt|1000||install ok installed||0||
ROWS

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "install-deps: all passed"
