#!/usr/bin/env bash
# The settings file's round trip through the program and a JSON reader, on
# a pager this program did not write: show --json, one key edited with
# Python's json,
# program --from-pager --settings, show --json again. The second report
# differs from the first in the key edited and those that follow from it
# alone, and the pager file in the words of that setting and word 9 alone.
# Usage: settings_round_trip_test.sh PATH/TO/km7704
set -uo pipefail
# The value at a dotted key of a JSON file (.addresses.b.value), as JSON;
# with a second argument, the file with that value there instead.
json_at() {
  python3 - "$@" <<'PY'
import json, sys
path, key = sys.argv[1], sys.argv[2].strip(".").split(".")
doc = json.load(open(path))
inner = doc
for k in key[:-1]:
    inner = inner[k]
if len(sys.argv) > 3:
    inner[key[-1]] = json.loads(sys.argv[3])
    print(json.dumps(doc, indent=2))
else:
    print(json.dumps(inner[key[-1]]))
PY
}
km7704="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$work"

# A pager written elsewhere: its address A not enabled, bits of its own in
# the SPF word and the counter word, a re-alert count the program never sets.
python3 - <<'PY'
import struct
head = [0x12D6, 0x875A, 0x0000, 0x0033, 0x8010, 0x9277, 0x1FFF, 0xFF01, 0x2F93, 0x1357,
        0xA931, 0x1625, 0x5AA5, 0xC24B, 0xB3A2, 0x0004, 0xEFBE, 0x1122, 0x3344]
words = head + [0x6100 + n for n in range(19, 198)] + [0xEEEE] * 58
open("foreign.bin", "wb").write(b"".join(struct.pack(">H", w) for w in words))
PY

# Each row: the dotted key edited, its new value, the keys that follow from it
# (besides word_9), the words of the pager file that change (besides word 9).
while IFS='|' read -r path value follows words; do
  cp foreign.bin pager.bin
  "$km7704" --simulate --pager-file pager.bin show --json >before.json || fail "$path: show: status $?"
  json_at before.json "$path" "$value" >edited.json || fail "$path: the edit"
  "$km7704" --simulate --pager-file pager.bin program --from-pager --settings edited.json 2>err ||
    fail "$path: program: $(cat err)"
  "$km7704" --simulate --pager-file pager.bin show --json >after.json || fail "$path: show again: status $?"
  changed="$(python3 - "$follows" <<'PY'
import json, sys
before, after = json.load(open("before.json")), json.load(open("after.json"))
def leaves(v, at=""):
    if isinstance(v, dict):
        for k, m in v.items():
            yield from leaves(m, at + "." + k)
    else:
        yield at, v
b, a = dict(leaves(before)), dict(leaves(after))
allowed = set(sys.argv[1].split()) | {".word_9"}
print(" ".join(k for k in b if b[k] != a[k] and k not in allowed and not k.startswith(".messages")))
PY
)"
  [ -z "$changed" ] || fail "$path: show differs also in: $changed"
  [ "$(json_at after.json "$path")" = "$(json_at edited.json "$path")" ] ||
    fail "$path: show again says $(json_at after.json "$path")"
  differing="$(cmp -l foreign.bin pager.bin | awk '{ w = int(($1 - 1) / 2); if (w != 9 && !seen[w]++) printf "%s%d", (n++ ? " " : ""), w }')"
  words="${words/texts/$(seq -s ' ' 19 178)}"  # the message texts of the new language
  [ "$differing" = "$words" ] || fail "$path: words changed: '$differing', expected '$words'"
done <<'ROWS'
.format|1|||
.addresses.b.value|4242|.addresses.b.value .addresses.b.enabled|2 3
.baud_rate|512|.baud_rate .spf_word|8
.language|"spanish"|.language .language_code .spf_word|8 texts
.realert_s|30|.realert_s .realert_count|13
.frequency_digits|"150.0000"|.frequency_digits .frequency_mhz .n_counter .r_counter .band_flag .spf_word|8 10 11 13 14 15
ROWS

# The settable keys alone, as show --settings-only prints them, program the
# same pager.
cp foreign.bin pager.bin
"$km7704" --simulate --pager-file pager.bin show --settings-only >settable.json || fail "show --settings-only: status $?"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit("frequency_digits" not in d or "n_counter" in d)' \
  settable.json || fail "show --settings-only: $(cat settable.json)"
"$km7704" --simulate --pager-file pager.bin verify --settings settable.json 2>err || fail "verify of its own settings: $(cat err)"

[ "$failures" = 0 ] && echo "settings round trip: all passed"
exit $((failures != 0))
