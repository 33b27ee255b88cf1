#!/usr/bin/env bash
# The Debian package: built by CPack, it holds the program and its manual
# page, the page renders cleanly, and (as root, where the package is not
# installed already) it installs, runs and removes.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$(realpath "$1")"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -B "$out" >/dev/null)
deb="$(ls "$out"/km7704_*.deb)"
contents="$(dpkg-deb -c "$deb")"
grep -q ' ./usr/bin/km7704$' <<<"$contents" || fail "no /usr/bin/km7704 in the package"
grep -q ' ./usr/share/man/man1/km7704.1.gz$' <<<"$contents" || fail "no manual page in the package"
dpkg-deb -I "$deb" | grep -q 'Depends:.*libncursesw6' || fail "the package does not depend on libncursesw6"

dpkg-deb -x "$deb" "$out/root"
"$out/root/usr/bin/km7704" --version | grep -qx 'km7704 1.0.0' || fail "the packaged program does not run"
warnings="$(zcat "$out/root/usr/share/man/man1/km7704.1.gz" | groff -man -ww -z 2>&1)"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
page="$(zcat "$out/root/usr/share/man/man1/km7704.1.gz" | groff -man -Tutf8 2>/dev/null | col -b)"
for section in OPTIONS KEYS "PAGER FILE" "EXIT STATUS" "HARDWARE SETUP"; do
  grep -q "^$section" <<<"$page" || fail "the manual page has no $section section"
done

if [ "$(id -u)" = 0 ] && ! dpkg -s km7704 >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r km7704 >/dev/null 2>&1 || true; rm -rf "$out"' EXIT
  /usr/bin/km7704 --version | grep -qx 'km7704 1.0.0' || fail "the installed program does not run"
  man -w km7704 | grep -q '/usr/share/man/man1/km7704.1.gz' || fail "man does not find km7704(1)"
  echo "package: built, installed, ran and removed"
else
  echo "package: built and checked (not installed: needs root and no km7704 installed)"
fi
