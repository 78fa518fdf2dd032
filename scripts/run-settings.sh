#!/usr/bin/env bash
# Writes what scripts/run.sh needs into kx20tool's settings file, keeping the tool's own saved
# choices in it: the port map (COM1 = the device, [Ports]) and, for the virtual module, the
# window's choice of port and rate, so that 打开 opens COM1 at the module's rate.
#   scripts/run-settings.sh FILE DEVICE true|false [RATE]
#     true|false  whether the tool numbers the system's other serial ports too (AutoNumber)
#     RATE        the virtual module's rate: the window is set to COM1 at it
set -euo pipefail
settings="$1"
path="$2"
auto="$3"
rate="${4:-}"

# The port map is (re)written whole; the other sections stay.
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

[ -n "$rate" ] || exit 0
# The window keeps the port by its name beside its position in the list (COM1 is the only port
# listed without automatic numbers) and the rate as its position in the module's own list. The
# virtual module starts afresh at its rate on every run, so the choice is set on every run; the
# other [Config] keys stay.
position=""
i=0
for r in 300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200; do
  [ "$r" = "$rate" ] && position=$i
  i=$((i + 1))
done
# A rate the module does not know: kx20-sim refuses it and says so.
[ -n "$position" ] || exit 0
tmp="$(mktemp)"
awk -v position="$position" '
  function put() { print "ComPort=0"; print "ComPortName=COM1"; print "Baudrate=" position; done = 1 }
  /^\[/ { section = $0; print; if (section == "[Config]") put(); next }
  section == "[Config]" && /^(ComPort|ComPortName|Baudrate)[ \t]*=/ { next }
  { print }
  END { if (!done) { print ""; print "[Config]"; put() } }
' "$settings" > "$tmp"
mv "$tmp" "$settings"
