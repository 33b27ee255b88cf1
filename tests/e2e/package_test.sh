#!/usr/bin/env bash
# The Debian package: built by CPack, it holds the program, its manual page,
# its documentation and the udev rule for its USB adapters, its description
# names every adapter and every command, lintian has nothing to say about
# it, the page renders cleanly, and it installs, runs and removes in a
# scratch root with its own dpkg database (so the system's dpkg lock is never
# taken). A plain `cmake --install` leaves out the package's own files.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$(realpath "$1")"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Without dpkg-shlibdeps (dpkg-dev) or `file` on the PATH the package build
# fails, naming the package to install, rather than make a package with no
# Depends line. Each row: the one tool left on the PATH|the package named.
cpack="$(command -v cpack)"
while IFS='|' read -r kept named; do
  mkdir -p "$out/bin-$kept"
  ln -s "$(command -v "$kept")" "$out/bin-$kept/"
  if said="$(cd "$build" && PATH="$out/bin-$kept" "$cpack" -B "$out/without" 2>&1)"; then
    fail "cpack with only $kept on the PATH made a package"
  fi
  tr -s " \n" "  " <<<"$said" | grep -q "install $named " || fail "cpack with only $kept on the PATH does not name $named: $said"
  [ -z "$(ls "$out/without"/*.deb 2>/dev/null)" ] || fail "cpack with only $kept on the PATH left a package"
done <<'ROWS'
file|dpkg-dev
dpkg-shlibdeps|file
ROWS

(cd "$build" && cpack -B "$out" >/dev/null)
deb="$(ls "$out"/km7704_*.deb)"
contents="$(dpkg-deb -c "$deb")"
grep -q ' ./usr/bin/km7704$' <<<"$contents" || fail "no /usr/bin/km7704 in the package"
for f in usr/share/man/man1/km7704.1.gz usr/share/doc/km7704/copyright usr/share/doc/km7704/changelog.gz \
  usr/share/doc/km7704/README.md usr/share/doc/km7704/doc/adapters.md usr/share/doc/km7704/doc/transfers.md \
  usr/share/lintian/overrides/km7704 usr/share/bash-completion/completions/km7704 \
  usr/lib/udev/rules.d/60-km7704.rules; do
  grep -q " ./$f\$" <<<"$contents" || fail "no /$f in the package"
done
dpkg-deb -I "$deb" | grep -q 'Depends:.*libncursesw6' || fail "the package does not depend on libncursesw6"
suggests="$(dpkg-deb -f "$deb" Suggests)"
for package in srecord sigrok-cli bash-completion; do
  [[ ", $suggests, " == *", $package, "* ]] || fail "the package does not suggest $package: '$suggests'"
done
# The description names each adapter the program reaches and each command
# (as the program's --help lists them), batches too.
description="$(dpkg-deb -f "$deb" Description | tr -s ' \n' '  ')"
commands="$("$build/km7704" --help | sed -n '/^Commands/,/^Without/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')"
[ -n "$commands" ] || fail "km7704 --help lists no commands"
for word in "parallel port" "GPIO chip" "FTDI USB adapter" FT232H FT2232H FT232R batch $commands; do
  grep -qw -- "$word" <<<"$description" || fail "the package's description does not name $word: $description"
done
while IFS= read -r line; do
  [ "${#line}" -le 80 ] || fail "a line of the package's description is over 80 columns: $line"
done < <(dpkg-deb -f "$deb" Description)

# lintian at its default level (errors and warnings) must have nothing to
# say; its notice about running as root is not about the package.
findings="$(lintian "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true)"
[ -z "$findings" ] || fail "lintian: $findings"

dpkg-deb -x "$deb" "$out/root"
# The udev rule: every line a comment, empty or a rule of KEY OP "VALUE"
# pairs joined by ", "; each rule matches one USB device by its vendor and
# product (SUBSYSTEM too, as lintian wants) and gives it to the seat's user;
# the devices are the FTDI chips the program opens, each once.
rule="$out/root/usr/lib/udev/rules.d/60-km7704.rules"
pair='[A-Z_]+(\{[A-Za-z_]+\})?(==|!=|=|\+=|-=|:=)"[^"]*"'
devices=""
while IFS= read -r line; do
  [ -z "$line" ] || [[ "$line" == "#"* ]] && continue
  grep -Eqx "$pair(, $pair)*" <<<"$line" || fail "the udev rule has a line udev cannot read: $line"
  for key in 'SUBSYSTEM=="usb"' 'TAG+="uaccess"' 'ATTR{idVendor}=="' 'ATTR{idProduct}=="'; do
    grep -qF -- "$key" <<<"$line" || fail "a udev rule without $key: $line"
  done
  devices+="$(sed -E 's/.*ATTR\{idVendor\}=="([0-9a-f]{4})".*ATTR\{idProduct\}=="([0-9a-f]{4})".*/\1:\2/' <<<"$line") "
done <"$rule"
[ "$(tr ' ' '\n' <<<"$devices" | sed '/^$/d' | sort | paste -sd' ')" = "0403:6001 0403:6010 0403:6014" ] ||
  fail "the udev rule's devices are '$devices', not the FT232R, FT2232H and FT232H"
# udevadm verify (systemd 254 on) reads the rule as udev does.
if command -v udevadm >/dev/null && udevadm --help 2>&1 | grep -qw verify; then
  udevadm verify "$rule" >/dev/null || fail "udevadm verify: $(udevadm verify "$rule" 2>&1)"
fi

# A plain install, into /usr/local: the program and its pages, but neither
# the lintian override nor the udev rule (udev reads no rule from there).
DESTDIR="$out/plain" cmake --install "$build" --prefix /usr/local >/dev/null || fail "cmake --install failed"
[ -x "$out/plain/usr/local/bin/km7704" ] || fail "cmake --install did not install /usr/local/bin/km7704"
for f in $(cd "$out/plain" && find . -type f); do
  case "$f" in
    *lintian* | *udev*) fail "cmake --install installed $f" ;;
  esac
done
"$out/root/usr/bin/km7704" --version | grep -qx 'km7704 1.0.0' || fail "the packaged program does not run"
warnings="$(zcat "$out/root/usr/share/man/man1/km7704.1.gz" | groff -man -ww -z 2>&1)"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
page="$(zcat "$out/root/usr/share/man/man1/km7704.1.gz" | groff -man -Tutf8 2>/dev/null | col -b)"
for section in OPTIONS KEYS "PAGER FILE" "EXIT STATUS" "HARDWARE SETUP" EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$page" || fail "the manual page has no $section section"
done

# Install and remove in a scratch root. Its database knows none of the
# libraries the package depends on, hence --force-depends.
scratch="$out/scratch"
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
: >"$scratch/var/lib/dpkg/status"
dpkg_scratch() { dpkg --root="$scratch" --force-not-root --force-depends --force-script-chrootless "$@"; }
dpkg_scratch -i "$deb" >/dev/null 2>&1 || fail "the package does not install: $(dpkg_scratch -i "$deb" 2>&1)"
"$scratch/usr/bin/km7704" --version | grep -qx 'km7704 1.0.0' || fail "the installed program does not run"
MANPATH="$scratch/usr/share/man" man -w km7704 | grep -q "^$scratch/usr/share/man/man1/km7704.1.gz$" ||
  fail "man does not find km7704(1)"
dpkg_scratch -r km7704 >/dev/null 2>&1 || fail "the package does not remove"
[ ! -e "$scratch/usr/bin/km7704" ] || fail "removing the package left /usr/bin/km7704"
echo "package: built, lintian-clean, installed, ran and removed in a scratch root"
