#!/usr/bin/env bash
# The Debian package as a user gets it: cpack -G DEB from the build's install rules, its contents (the
# app, desktop entry with the link handler, icon; nothing else), installed into a scratch dpkg root
# where the installed binary answers --version and --help without a display, then removed leaving no file
# behind.
# Needs QUORVANE_BUILD_DIR.
set -euo pipefail
build="$QUORVANE_BUILD_DIR"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$t/out" >"$t/cpack.log" 2>&1) || { cat "$t/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$t"/out/quorvane_*.deb)
echo "built $(basename "$deb"), $(du -k "$deb" | cut -f1) kB"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$'./usr/bin/quorvane\n./usr/share/applications/quorvane.desktop\n./usr/share/icons/hicolor/scalable/apps/quorvane.svg'
[ "$files" = "$expected" ] || fail "package files:"$'\n'"$files"
dpkg-deb -f "$deb" Package | grep -qx quorvane || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q "qml6-module-qtquick-controls" || fail "QML modules not in Depends"
dpkg-deb -f "$deb" Depends | grep -q "libqt6quick6" || fail "shared libraries not in Depends"

# A scratch root with a dpkg database of its own; the dependencies are this machine's.
root="$t/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$t/dpkg.log" 2>&1 ||
  { cat "$t/dpkg.log" >&2; fail "dpkg -i"; }
grep -qx "MimeType=x-scheme-handler/quorvane;" "$root/usr/share/applications/quorvane.desktop" ||
  fail "the desktop entry claims no quorvane:// links"
grep -qx "Exec=quorvane %u" "$root/usr/share/applications/quorvane.desktop" || fail "desktop entry Exec"
version=$(timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quorvane" --version) ||
  fail "the installed binary did not start"
echo "installed binary: $version"
[[ "$version" == "Quorvane "[0-9]* ]] || fail "unexpected --version output: $version"
timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quorvane" --help | grep -q -- "--version" ||
  fail "--help without a display"

dpkg --root="$root" --force-not-root --log=/dev/null -r quorvane >"$t/dpkg.log" 2>&1 ||
  { cat "$t/dpkg.log" >&2; fail "dpkg -r"; }
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -type f -print)
[ -z "$left" ] || fail "files left after removal: $left"
echo "removed cleanly"
