#!/usr/bin/env bash
# The Debian package as a user gets it: cpack -G DEB from the build's install rules, its contents (the
# app, its modules, desktop entry with the link handler, icon; nothing else), installed into a scratch dpkg
# root where the installed binary answers --version and --help without a display and its modules load
# where it looks for them (FFmpeg and flite only there, not linked by the binary), then removed leaving
# no file behind.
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
modules="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/quorvane"
expected="./usr/bin/quorvane
./$modules/aac.so
./$modules/flite.so
./usr/share/applications/quorvane.desktop
./usr/share/icons/hicolor/scalable/apps/quorvane.svg"
[ "$files" = "$expected" ] || fail "package files:"$'\n'"$files"
dpkg-deb -f "$deb" Package | grep -qx quorvane || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q "qml6-module-qtquick-controls" || fail "QML modules not in Depends"
dpkg-deb -f "$deb" Depends | grep -q "libqt6quick6" || fail "shared libraries not in Depends"
# The modules' libraries too: dpkg-shlibdeps reads every shared object of the package.
dpkg-deb -f "$deb" Depends | grep -q "libavcodec" || fail "the aac module's FFmpeg not in Depends"
dpkg-deb -f "$deb" Depends | grep -q "libflite" || fail "the flite module's flite not in Depends"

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
# Starting never maps FFmpeg or flite: they come with the modules, which the binary finds from its bin/.
linked=$(ldd "$root/usr/bin/quorvane" | grep -E 'libav(codec|format|util)|libswresample|libflite' || true)
[ -z "$linked" ] || fail "the installed binary links what its modules should bring:"$'\n'"$linked"
for module in aac:quorvane_aac_writer_create_v1 flite:quorvane_flite_render_v1; do
  file="$root/$modules/${module%%:*}.so"
  # A sanitized build's module needs its ASan runtime first in the process, as the binary has it;
  # python itself is not ours, so its leaks are not counted.
  sanitized=()
  asan=$(ldd "$file" | awk '$1 ~ /^libasan\.so/ {print $3}')
  [ -z "$asan" ] || sanitized=(LD_PRELOAD="$asan" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0")
  env "${sanitized[@]}" \
    python3 -c 'import ctypes, sys; getattr(ctypes.CDLL(sys.argv[1]), sys.argv[2])' "$file" "${module#*:}" ||
    fail "the installed module $file does not load or lacks ${module#*:}"
done
echo "modules load: $(cd "$root/$modules" && echo *.so)"

dpkg --root="$root" --force-not-root --log=/dev/null -r quorvane >"$t/dpkg.log" 2>&1 ||
  { cat "$t/dpkg.log" >&2; fail "dpkg -r"; }
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -type f -print)
[ -z "$left" ] || fail "files left after removal: $left"
echo "removed cleanly"
