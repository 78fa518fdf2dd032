#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the programs (kx20tool,
# kx20-sim, kx20ctl; not the tests) and starts the tool, by default on a virtual module.
#   scripts/run.sh              start a virtual KX20 module and the tool, the module as COM1, the
#                               window set to COM1 at the module's rate
#   scripts/run.sh /dev/ttyUSB0 start the tool with that real port as COM1
# Extra arguments after the port go to kx20-sim (e.g. scripts/run.sh "" --baud 19200).
# The window needs a display (a desktop session, or xvfb-run scripts/run.sh).
# While the tool runs, the virtual module takes its commands through a named pipe, for example
# from another terminal: echo powerup > build/run/kx20-sim.in   (answers in build/run/sim.out)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
# Before minutes of installing and building: the window could not open at the end.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are not set), the window cannot open;" \
    "run it on a desktop, or under a virtual display: xvfb-run scripts/run.sh," \
    "or take pictures only: scripts/screenshot.sh (kx20tool --screenshot-dir DIR)" >&2
  exit 1
fi
"$here/scripts/install-deps.sh" run
# The same configuration as scripts/test.sh, so that both share one build folder.
cmake -S "$here" --preset default -B "$build" >/dev/null
cmake --build "$build" --target kx20tool kx20-sim kx20ctl -j"$(nproc)"

port="${1:-}"
shift || true
rundir="$build/run"
mkdir -p "$rundir"
settings="$rundir/kx20tool.ini"
fifo="$rundir/kx20-sim.in"
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$fifo"
  fi
}
trap cleanup EXIT INT TERM

# The rate kx20-sim is started at: its --baud among the extra arguments, else its default.
sim_rate() {
  local rate=9600
  while [ $# -gt 0 ]; do
    case "$1" in
      --baud) rate="${2:-}"; shift ;;
      --baud=*) rate="${1#--baud=}" ;;
    esac
    shift
  done
  echo "$rate"
}

if [ -z "$port" ]; then
  link="$rundir/kx20-com1"
  rm -f "$fifo"
  mkfifo "$fifo"
  # Held open here for reading and writing: the module never sees its input end while the tool
  # runs, and an echo into the pipe never waits.
  exec 3<> "$fifo"
  "$build/bin/kx20-sim" --link "$link" "$@" < "$fifo" > "$rundir/sim.out" 2> "$rundir/sim.log" 3>&- &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$rundir/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^ready' "$rundir/sim.out" 2>/dev/null; then
    echo "kx20-sim did not start; see $rundir/sim.log" >&2
    exit 1
  fi
  rate="$(sim_rate "$@")"
  echo "Virtual KX20 module on $link (COM1) at $rate bit/s${*:+ (kx20-sim $*)}, PID $sim_pid."
  echo "Its commands go through a named pipe, from another terminal (answers in $rundir/sim.out):"
  echo "  power-cycle it (the reset key is then taken for 2 s):"
  echo "    echo powerup > $fifo"
  echo "    or: kill -USR1 $sim_pid"
  echo "  list the commands: echo help > $fifo"
  "$here/scripts/run-settings.sh" "$settings" "$link" false "$rate"
  echo "The window is set to COM1 at $rate bit/s: press 打开, then 读取."
else
  "$here/scripts/run-settings.sh" "$settings" "$port" true
fi

"$build/bin/kx20tool" --settings "$settings" 3>&-
