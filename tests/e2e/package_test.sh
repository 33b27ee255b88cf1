#!/usr/bin/env bash
# The Debian package: built by CPack, it holds the program, its manual page
# and its documentation, lintian has nothing to say about it, the page
# renders cleanly, and it installs, runs and removes in a scratch root with
# its own dpkg database (so the system's dpkg lock is never taken).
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
  usr/share/lintian/overrides/km7704 usr/share/bash-completion/completions/km7704; do
  grep -q " ./$f\$" <<<"$contents" || fail "no /$f in the package"
done
dpkg-deb -I "$deb" | grep -q 'Depends:.*libncursesw6' || fail "the package does not depend on libncursesw6"

# lintian at its default level (errors and warnings) must have nothing to
# say; its notice about running as root is not about the package.
findings="$(lintian "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true)"
[ -z "$findings" ] || fail "lintian: $findings"

dpkg-deb -x "$deb" "$out/root"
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
