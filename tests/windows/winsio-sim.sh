#!/usr/bin/env bash
# Runs the Win32 serial library's test (tst_winsio.exe of a Windows build) under wine against
# kx20-sim: starts the module on a link of its own, maps the link as COMn in the wine prefix
# (scripts/wine-com.sh), hands the test the COM name and the module's control pipe (for the test
# that makes the device vanish), then stops the module and removes the mapping, whatever happened.
#   winsio-sim.sh WIN-BUILD-DIR [KX20-SIM [N]]
# KX20-SIM defaults to build/bin/kx20-sim (KX20_BUILD_DIR), N to 8. The exit status is the test's.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: $0 WIN-BUILD-DIR [KX20-SIM [N]]" >&2
  exit 2
fi
test_exe="$1/bin/tst_winsio.exe"
sim="${2:-${KX20_BUILD_DIR:-$here/build}/bin/kx20-sim}"
n="${3:-8}"
for f in "$test_exe" "$sim"; do
  [ -e "$f" ] || { echo "winsio-sim.sh: $f is missing: build it first" >&2; exit 2; }
done

dir="$(mktemp -d)"
link="$dir/kx20-com$n"
simpid=""
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  "$here/scripts/wine-com.sh" unmap "$n" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

# The module reads its commands from a pipe that stays open while it runs; the test writes "quit"
# into it to make the device vanish.
mkfifo "$dir/in"
"$sim" --link "$link" <"$dir/in" >"$dir/out" 2>"$dir/err" &
simpid=$!
exec 9>"$dir/in"
for _ in $(seq 100); do
  grep -q "^ready " "$dir/out" 2>/dev/null && break
  kill -0 "$simpid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^ready " "$dir/out" 2>/dev/null; then
  echo "winsio-sim.sh: kx20-sim did not start:" >&2
  cat "$dir/err" >&2
  exit 1
fi
# A wineserver started here keeps this stderr; when the module goes away it is sent SIGHUP (the
# pty was its terminal) and prints its object table there, so that goes to a file.
if ! "$here/scripts/wine-com.sh" map "$n" "$link" 2>"$dir/wineserver.err"; then
  cat "$dir/wineserver.err" >&2
  exit 1
fi
KX20_TEST_COM="COM$n" KX20_TEST_SIM_CONTROL="Z:${dir//\//\\}\\in" \
  "$here/scripts/wine-test.sh" "$test_exe"
