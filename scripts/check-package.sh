#!/usr/bin/env bash
# Checks a built package as a user meets it: unpacks it into a scratch folder, runs the unpacked
# programs from there (--version, the window's screenshot on the offscreen platform against the
# unpacked kx20-sim), checks its files and dependencies, validates the desktop entry and the
# AppStream data, and runs lintian, which must report no errors. Then the package as it meets a
# user on a fresh machine: installed with apt into a fresh minimal Debian root, its programs run
# there without a display, its manual pages rendered, purged (scripts/check-package-root.sh).
#   scripts/check-package.sh build-package/kx20tool_<version>_<arch>.deb [screenshot folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(realpath "$1")"
shots="$(realpath -m "${2:-$(dirname "$deb")/screenshots}")"
fail() {
  echo "package check: $*" >&2
  exit 1
}

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

root="$work/root"
dpkg-deb -x "$deb" "$root"
version="$(dpkg-deb -f "$deb" Version)"
echo "Package $(basename "$deb"), version $version"

for f in usr/bin/kx20tool usr/bin/kx20-sim usr/bin/kx20ctl \
  usr/share/applications/kx20tool.desktop \
  usr/share/metainfo/example.corvane.kx20tool.metainfo.xml \
  usr/share/man/man1/kx20tool.1.gz usr/share/man/man1/kx20-sim.1.gz \
  usr/share/man/man1/kx20ctl.1.gz \
  usr/share/doc/kx20tool/copyright usr/share/doc/kx20tool/changelog.gz \
  usr/lib/udev/rules.d/70-kx20tool-serial.rules; do
  [ -s "$root/$f" ] || fail "/$f is not in the package"
done
grep -q '^License: GPL-3+$' "$root/usr/share/doc/kx20tool/copyright" \
  || fail "the copyright file does not name the licence GPL-3+"
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/kx20tool.png"
  file -b "$icon" | grep -q "PNG image data, $size x $size," \
    || fail "icon ${size}x${size}: $(file -b "$icon" 2>&1)"
done
# Each page names its program and carries the options of its --help.
for p in kx20tool kx20-sim; do
  zcat "$root/usr/share/man/man1/$p.1.gz" | grep -qF -- '\-\-version' \
    || fail "the manual page of $p lacks --version"
done

# The libraries found from the binaries, and the packages added by hand.
depends="$(dpkg-deb -f "$deb" Depends)"
for p in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
  qt6-qpa-plugins fonts-arphic-uming qt6-translations-l10n; do
  echo "$depends" | grep -Eq "(^|, )$p( |,|$)" || fail "Depends lacks $p: $depends"
done

# The unpacked programs run on the system's libraries, which the dependencies above name.
export QT_QPA_PLATFORM=offscreen
for p in kx20tool kx20-sim kx20ctl; do
  out="$("$root/usr/bin/$p" --version)" || fail "$p --version failed"
  # The first line names program and version; the licence follows.
  [ "${out%%$'\n'*}" = "$p $version" ] \
    || fail "$p --version printed '${out%%$'\n'*}', expected '$p $version'"
  grep -q '^License GPLv3+' <<< "$out" || fail "$p --version does not name the licence: $out"
  echo "  ${out%%$'\n'*}"
done

link="$work/kx20-com1"
"$root/usr/bin/kx20-sim" --link "$link" > "$work/sim.out" 2> "$work/sim.log" < /dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready' "$work/sim.out" || fail "the unpacked kx20-sim did not start: $(cat "$work/sim.log")"
printf '[Ports]\nCOM1=%s\nAutoNumber=false\n' "$link" > "$work/kx20tool.ini"
rm -rf "$shots"
"$root/usr/bin/kx20tool" --settings "$work/kx20tool.ini" --screenshot-dir "$shots" \
  2> "$work/tool.log" || fail "the unpacked kx20tool's screenshot failed: $(cat "$work/tool.log")"
# It must find Qt's Chinese texts where the installed Qt keeps them.
"$here/tests/app/check-qt-texts-loaded.sh" "$root/usr/bin/kx20tool" \
  | sed 's/^/  /' || fail "the unpacked kx20tool does not load Qt's Chinese texts"
for shot in splash main trend; do
  file -b "$shots/$shot.png" | grep -q '^PNG image data' || fail "no screenshot $shots/$shot.png"
done
echo "  screenshots of the unpacked kx20tool: $shots/splash.png $shots/main.png $shots/trend.png"

# A calibration of the unpacked kx20-sim by the unpacked kx20ctl, without a display: its
# certificate read back as text and page one rendered beside the screenshots, to be looked at.
mkdir -p "$work/certificate"
XDG_DATA_HOME="$work/data" "$root/usr/bin/kx20ctl" --settings "$work/kx20tool.ini" -p COM1 \
  --timeout 200ms calibrate --reference 23.0 --readings 3 --write --record "$work/certificate" \
  --reference-id "package check" --technician "check-package.sh" > "$work/calibrate.out" \
  2> "$work/calibrate.log" || fail "the unpacked kx20ctl calibrate failed: $(cat "$work/calibrate.log")"
pdf="$(ls "$work"/certificate/KX20-*.pdf)"
pdftotext -enc UTF-8 "$pdf" - | grep -q '温度变送器校准证书' \
  || fail "the certificate $pdf does not read back as text"
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$pdf" "$shots/certificate"
file -b "$shots/certificate.png" | grep -q '^PNG image data' || fail "no picture of the certificate"
echo "  certificate of the unpacked kx20ctl, page one: $shots/certificate.png"

desktop-file-validate "$root/usr/share/applications/kx20tool.desktop" \
  || fail "the desktop entry does not validate"
echo "  desktop entry valid"
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.corvane.kx20tool.metainfo.xml" \
    || fail "the AppStream data does not validate"
fi

# Warnings are listed, errors fail the check.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
"$here/scripts/check-package-root.sh" "$deb" "$shots-root"
echo "Package check passed: $deb"
