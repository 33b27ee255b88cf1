# Reading a VCD trace as sigrok's Microwire and 93xx EEPROM decoders (the
# ones PulseView uses) read it, for the end-to-end scripts that check one.
# The script that sources this file defines fail().

# decode VCD: the decoders' annotations of VCD, into VCD.decoded; each VCD is
# decoded once (it takes seconds) and its annotations checked as often as
# needed.
decode() {
  sigrok-cli -I vcd -i "$1" -P microwire:cs=CS:sk=SK:si=DI:so=DO,eeprom93xx:addresssize=8:wordsize=16 -A eeprom93xx \
    >"$1.decoded" || fail "sigrok-cli did not decode $1"
}
# decoded VCD KIND: "ADDRESS DATA" for every word the decoders find in
# instructions of KIND ("Read word" or "Write word"), in hexadecimal; a
# sequential READ gives its words one address after another.
decoded() {
  awk -v kind="$2" '
      function hex(text,   n, k) { n = 0; for (k = 1; k <= length(text); k++) n = n * 16 + index("0123456789abcdef", substr(tolower(text), k, 1)) - 1; return n }
      /: (Read|Write) word$/ { on = index($0, kind) > 0 }
      /: Address: / { address = hex(substr($NF, 3)) }
      /: Data: / && on { printf "%02x %s\n", address % 256, substr($NF, 3); address++ }' "$1.decoded"
}
# words FILE COUNT: "ADDRESS DATA" for the first COUNT words of a pager file.
words() {
  od -An -v -tx1 -w2 -N$((2 * $2)) "$1" | awk '{ printf "%02x %s%s\n", NR - 1, $1, $2 }'
}
