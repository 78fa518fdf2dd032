#!/usr/bin/env bash
# Runs a command with a virtual module on a wine COM port: starts kx20-sim on a link of its own,
# maps the link as COMn in the wine prefix (scripts/wine-com.sh), runs the command with
# KX20_TEST_COM=COMn and KX20_TEST_SIM_CONTROL naming the module's command pipe as a Windows path
# (a test writes "quit" into it to make the device vanish), then stops the module and removes the
# mapping, whatever the command did. The exit status is the command's.
#   with-sim-com.sh KX20-SIM N [SIM-OPTION...] -- COMMAND [ARG...]
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -lt 4 ]; then
  echo "usage: $0 KX20-SIM N [SIM-OPTION...] -- COMMAND [ARG...]" >&2
  exit 2
fi
sim="$1"
n="$2"
shift 2
simargs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  simargs+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "with-sim-com.sh: no command" >&2; exit 2; }

dir="$(mktemp -d)"
link="$dir/kx20-com$n"
simpid=""
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  "$here/scripts/wine-com.sh" unmap "$n" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

# The module reads its commands from a pipe that stays open for as long as it runs.
mkfifo "$dir/in"
"$sim" --link "$link" "${simargs[@]}" <"$dir/in" >"$dir/out" 2>"$dir/err" &
simpid=$!
exec 9>"$dir/in"
for _ in $(seq 100); do
  grep -q "^ready " "$dir/out" 2>/dev/null && break
  kill -0 "$simpid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^ready " "$dir/out" 2>/dev/null; then
  echo "with-sim-com.sh: kx20-sim did not start:" >&2
  cat "$dir/err" >&2
  exit 1
fi
# A wineserver started here keeps this stderr; when the module goes away it is sent SIGHUP (the
# pty was its terminal) and prints its object table there, so that goes to a file.
if ! "$here/scripts/wine-com.sh" map "$n" "$link" 2>"$dir/wineserver.err"; then
  # Once seen failing without a word: say so, and try once more before giving up.
  echo "with-sim-com.sh: mapping COM$n to $link failed, trying again:" >&2
  cat "$dir/wineserver.err" >&2
  sleep 1
  if ! "$here/scripts/wine-com.sh" map "$n" "$link" 2>"$dir/wineserver.err"; then
    echo "with-sim-com.sh: mapping COM$n to $link failed again" >&2
    cat "$dir/wineserver.err" >&2
    exit 1
  fi
fi
KX20_TEST_COM="COM$n" KX20_TEST_SIM_CONTROL="Z:${dir//\//\\}\\in" "$@"
