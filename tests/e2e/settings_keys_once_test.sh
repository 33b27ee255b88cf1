#!/usr/bin/env bash
# The keys of show --json are spelled once, in the settings table
# (cli/settings_table.cpp and the names of its header): the other source
# files that read the report spell none as a string.
# Usage: settings_keys_once_test.sh PATH/TO/km7704 SOURCE_DIR
set -uo pipefail
km7704="$(realpath "$1")"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$km7704" program --output - >"$work/image.bin" || fail "program --output -: status $?"
keys="$("$km7704" show --json - <"$work/image.bin" | python3 -c '
import json, sys
def names(v):
    if isinstance(v, dict):
        for k, m in v.items():
            yield k
            yield from names(m)
print("\n".join(sorted(set(names(json.load(sys.stdin))))))')"
[ -n "$keys" ] || fail "show --json gave no keys"
# The files that read the report (ports has a report of its own keys).
for file in "$source_dir"/cli/image_report.cpp "$source_dir"/cli/image_report.h "$source_dir"/cli/backup_commands.cpp \
  "$source_dir"/cli/program_command.cpp; do
  for key in $keys; do
    # "a" to "d" name the addresses on the text report's lines as well.
    case "$key" in a | b | c | d) continue ;; esac
    grep -n "\"$key\"" "$file" >/dev/null && fail "$(basename "$file") spells the key \"$key\": $(grep -n "\"$key\"" "$file" | head -1)"
  done
done

[ "$failures" = 0 ] && echo "settings keys: spelled once"
exit $((failures != 0))
