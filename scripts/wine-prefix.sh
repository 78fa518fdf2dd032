#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in, once, and prints its path. Headless: no display
# is needed, and wine's own dialogs (Mono, Gecko) are not offered.
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kx20/wineprefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i >/dev/null 2>&1
  wineserver -w
fi
echo "$WINEPREFIX"
