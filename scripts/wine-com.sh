#!/usr/bin/env bash
# Gives a serial device (a kx20-sim link, a pty, a real tty) a COM number in the wine prefix the
# Windows tests run in: the dosdevices link makes \\.\COMn open it, the SERIALCOMM value makes the
# system's port list (what QSerialPortInfo reads) name it.
#   scripts/wine-com.sh map N DEVICE     COMn -> DEVICE
#   scripts/wine-com.sh unmap N          COMn gone from both
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kx20/wineprefix}"
"$here/scripts/wine-prefix.sh" >/dev/null
export WINEDEBUG=-all
key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
case "${1:-}" in
  map)
    [ $# -eq 3 ] || { echo "usage: $0 map N DEVICE" >&2; exit 2; }
    n="$2"
    case "$n" in ''|*[!0-9]*) echo "wine-com.sh: not a COM number: $n" >&2; exit 2 ;; esac
    ln -sfn "$3" "$WINEPREFIX/dosdevices/com$n"
    wine reg add "$key" /v "\\Device\\kx20sim$n" /t REG_SZ /d "COM$n" /f >/dev/null
    ;;
  unmap)
    [ $# -eq 2 ] || { echo "usage: $0 unmap N" >&2; exit 2; }
    n="$2"
    case "$n" in ''|*[!0-9]*) echo "wine-com.sh: not a COM number: $n" >&2; exit 2 ;; esac
    rm -f "$WINEPREFIX/dosdevices/com$n"
    wine reg delete "$key" /v "\\Device\\kx20sim$n" /f >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 map N DEVICE | unmap N" >&2
    exit 2
    ;;
esac
