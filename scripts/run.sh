#!/usr/bin/env bash
# Installs what is missing, builds the two programs it runs (not the tests) and starts them.
#   scripts/run.sh              start a virtual KX20 module and the tool, the module as COM1
#   scripts/run.sh /dev/ttyUSB0 start the tool with that real port as COM1
# Extra arguments after the port go to kx20-sim (e.g. scripts/run.sh "" --baud 19200).
# While the tool runs, the virtual module takes its commands through a named pipe, for example
# from another terminal: echo powerup > build/run/kx20-sim.in   (answers in build/run/sim.out)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh"
# The same configuration as scripts/test.sh, so that both share one build folder.
cmake -S "$here" --preset default -B "$build" >/dev/null
cmake --build "$build" --target kx20tool kx20-sim -j"$(nproc)"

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

# Only the port map is (re)written: the tool's own saved choices in the file are kept.
write_port_map() {
  local path="$1" auto="$2" tmp
  tmp="$(mktemp)"
  if [ -f "$settings" ]; then
    awk 'BEGIN{skip=0} /^\[/{skip=($0=="[Ports]")} !skip' "$settings" > "$tmp"
  fi
  # Quoted as QSettings writes it, so that "," or ";" in the path stay part of it.
  case "$path" in *$'\n'*|*$'\r'*) echo "run.sh: a device path cannot contain a line break" >&2; exit 2;; esac
  quoted=${path//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  printf '[Ports]\nCOM1="%s"\nAutoNumber=%s\n' "$quoted" "$auto" >> "$tmp"
  mv "$tmp" "$settings"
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
  echo "Virtual KX20 module on $link (COM1), station address 1, 9600 8N1: kx20-sim, PID $sim_pid."
  echo "Its commands go through a named pipe, from another terminal (answers in $rundir/sim.out):"
  echo "  power-cycle it (the reset key is then taken for 2 s):"
  echo "    echo powerup > $fifo"
  echo "    or: kill -USR1 $sim_pid"
  echo "  list the commands: echo help > $fifo"
  write_port_map "$link" false
else
  write_port_map "$port" true
fi

"$build/bin/kx20tool" --settings "$settings" 3>&-
