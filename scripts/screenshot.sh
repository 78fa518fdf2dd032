#!/usr/bin/env bash
# Renders the splash, the main window and the trend window under a virtual X server, so the
# layout can be looked at without a desktop. The virtual module kx20-sim is mapped as COM1, as scripts/run.sh does.
#   scripts/screenshot.sh [output folder]      default: build/screenshots
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$build/screenshots}")"

if [ ! -x "$build/bin/kx20tool" ] || [ ! -x "$build/bin/kx20-sim" ]; then
  "$here/scripts/install-deps.sh"
  "$here/scripts/build.sh"
fi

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

link="$work/kx20-com1"
settings="$work/kx20tool.ini"
"$build/bin/kx20-sim" --link "$link" > "$work/sim.out" 2> "$work/sim.log" < /dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
if grep -q '^ready' "$work/sim.out" 2>/dev/null; then
  # Quoted as QSettings writes it, so that "," or ";" in the path stay part of it.
  quoted=${link//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  printf '[Ports]\nCOM1="%s"\nAutoNumber=false\n' "$quoted" > "$settings"
else
  echo "kx20-sim did not start (see below); the port list stays empty." >&2
  cat "$work/sim.log" >&2 || true
  printf '[Ports]\nAutoNumber=false\n' > "$settings"
fi

# 96 dpi, as the layout's twips-to-pixels scale assumes.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb \
  "$build/bin/kx20tool" --settings "$settings" --screenshot-dir "$out"
echo "Screenshots: $out/splash.png $out/main.png $out/trend.png $out/profile.png"
