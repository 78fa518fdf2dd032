#!/usr/bin/env bash
# Installs what is missing, builds and starts the tool.
#   scripts/run.sh              start a virtual KX20 module and the tool, the module as COM1
#   scripts/run.sh /dev/ttyUSB0 start the tool with that real port as COM1
# Extra arguments after the port go to kx20-sim (e.g. scripts/run.sh "" --baud 19200).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

port="${1:-}"
shift || true
rundir="$build/run"
mkdir -p "$rundir"
settings="$rundir/kx20tool.ini"
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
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
  printf '[Ports]\nCOM1=%s\nAutoNumber=%s\n' "$path" "$auto" >> "$tmp"
  mv "$tmp" "$settings"
}

if [ -z "$port" ]; then
  link="$rundir/kx20-com1"
  "$build/bin/kx20-sim" --link "$link" "$@" > "$rundir/sim.out" 2> "$rundir/sim.log" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$rundir/sim.out" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^ready' "$rundir/sim.out" 2>/dev/null; then
    echo "kx20-sim did not start; see $rundir/sim.log" >&2
    exit 1
  fi
  echo "Virtual KX20 module on $link (COM1), station address 1, 9600 8N1."
  write_port_map "$link" false
else
  write_port_map "$port" true
fi

"$build/bin/kx20tool" --settings "$settings"
