#!/usr/bin/env bash
# tools/install-deps and what names its packages elsewhere: the README's
# table of the run set and the test set is the script's, every package that
# tests/CMakeLists.txt names for a test's program is in the test set, and no
# package is one Debian release's versioned name.
# Usage: install_deps_test.sh PATH/TO/install-deps PATH/TO/README.md PATH/TO/tests/CMakeLists.txt
set -uo pipefail
install_deps="$1" readme="$2" test_cmake="$3"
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

if [ "$failures" -gt 0 ]; then echo "$failures failed" >&2; exit 1; fi
echo "install-deps: all passed"
