#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds the Windows programs and their tests
# (preset windows), runs the suite under wine, runs the end-to-end tests against kx20-sim through
# wine COM ports (the window under Xvfb with Qt's windows platform), then builds the setup program
# and the zip, signed with a throw-away certificate, and checks them (scripts/check-package-windows.sh:
# upgrade, downgrade, refusal while a program runs, per user and for all users, signatures).
# Everything runs in a throw-away wine prefix.
#   KX20_WIN_BUILD_DIR=DIR   the Windows build (default build-win/)
#   KX20_SIM=PROGRAM         the Linux kx20-sim (default: the normal build's, built if missing)
#   KX20_WIN_PACKAGE_BUILD_DIR=DIR  the setup program's build (default build-win-package/)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${KX20_WIN_BUILD_DIR:-$here/build-win}"
linux_build="${KX20_BUILD_DIR:-$here/build}"
sim="${KX20_SIM:-$linux_build/bin/kx20-sim}"
jobs="$(nproc)"
started=$(date +%s)
stage() { echo "== $1 ($(( $(date +%s) - started )) s into the Windows stage)"; }

KX20_WIN_QT="${KX20_WIN_QT:-$("$here/scripts/windows-sdk.sh")}"
export KX20_WIN_QT
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
xvfb=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$here/scripts/wine-prefix.sh" >/dev/null
# One X server for every window of the stage: wine's desktop process stays bound to the display
# it started on, so a server per program would leave the next one without a desktop.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$WINEPREFIX/.display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$WINEPREFIX/.display" ] && break
  sleep 0.1
done
DISPLAY=":$(cat "$WINEPREFIX/.display")"
export DISPLAY

stage "Windows build"
KX20_PRESET=windows KX20_BUILD_DIR="$build" "$here/scripts/build.sh"
# The Linux programs the end-to-end tests drive: the module, and kx20ctl's test that runs
# kx20ctl.exe (both already there after the normal suite).
if [ ! -x "$sim" ] || [ ! -x "$linux_build/bin/tst_ctl_sim" ]; then
  cmake -S "$here" --preset default -B "$linux_build" >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target kx20-sim tst_ctl_sim
fi

stage "Application manifests"
# Both programs declare per-monitor DPI awareness, Windows 10/11, long paths, Common Controls 6.
python3 "$here/scripts/check-manifest.py" "$build/bin/kx20tool.exe" "$build/bin/kx20ctl.exe"

stage "Windows test suite under wine"
(
  cd "$build"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j"$jobs"
)

stage "Windows end to end against kx20-sim"
QT_QPA_PLATFORM=windows "$here/tests/windows/with-sim-com.sh" "$sim" 7 --temp1 23.5 -- \
  "$here/scripts/wine-test.sh" "$build/bin/tst_win_window.exe"

stage "Win32 serial layer against kx20-sim"
"$here/tests/windows/with-sim-com.sh" "$sim" 8 -- "$here/scripts/wine-test.sh" "$build/bin/tst_winsio.exe"

stage "kx20ctl.exe end to end against kx20-sim"
# kx20ctl's own end-to-end test, each module on a wine COM port, the program run under wine.
KX20_CTL_WINE="$(realpath "$build/bin/kx20ctl.exe")" KX20_BIN_DIR="$linux_build/bin" \
  "$linux_build/bin/tst_ctl_sim"

stage "kx20ctl.exe search without --port: only the COM ports the system lists"
# Every COMn names \\.\COMn on Windows: a number the system does not list must be neither opened
# nor reported ("设备不存在 ..." once per number was the fault).
search_out="$("$here/scripts/wine-run.sh" "$build/bin/kx20ctl.exe" search --baud 9600 </dev/null 2>&1 || true)"
if grep -q "设备不存在" <<<"$search_out"; then
  echo "kx20ctl.exe search tried COM numbers the system does not list:" >&2
  echo "$search_out" >&2
  exit 1
fi

stage "Windows display scaling: 100 %, 125 %, 150 %"
set_dpi() {
  WINEDEBUG=-all wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  WINEDEBUG=-all wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
}
for scaling in 96:1 120:1.25 144:1.5; do
  set_dpi "${scaling%%:*}"
  KX20_TEST_SCALE="${scaling##*:}" QT_QPA_PLATFORM=windows \
    "$here/scripts/wine-test.sh" "$build/bin/tst_win_window.exe" textsFitAtTheSystemScale
done
set_dpi 96

stage "Windows setup program and zip, signed with a throw-away certificate"
# Built without the tests in their own folder; checked in a wine prefix of their own. Signed as a
# release would be, with a certificate made for this run, whose root the check verifies against.
certificate="$(mktemp -d)"
trap 'rm -rf "$certificate"; cleanup' EXIT
"$here/scripts/sign-windows.sh" test-certificate "$certificate"
packages="$(KX20_SIGN_PKCS12="$certificate/signer.p12" \
  KX20_SIGN_PASSWORD_FILE="$certificate/password.txt" "$here/scripts/package-windows.sh")"
mapfile -t packages <<< "$packages"
KX20_SIGN_CHECK_ROOT="$certificate/root.pem" "$here/scripts/check-package-windows.sh" "${packages[@]}"

stage "done"
