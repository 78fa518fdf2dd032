#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, headless, with Qt's DLLs and plugins and
# the MinGW run-time found where the build left them. CTest uses it as the cross-compiling
# emulator; the Windows test stage and the installer check call it too.
#   KX20_WIN_QT        the Qt for Windows (default: what scripts/windows-sdk.sh unpacked)
#   WINEPREFIX         the wine prefix; made on first use (scripts/wine-prefix.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
qt="${KX20_WIN_QT:-$("$here/scripts/windows-sdk.sh")}"
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kx20/wineprefix}"
"$here/scripts/wine-prefix.sh" >/dev/null
export WINEDEBUG="${WINEDEBUG:--all}"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(winpath "$qt/bin");$(winpath /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winpath /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(winpath "$qt/plugins")"
# Wine keeps the host's QT_* variables for itself; WINEQT_X reaches the program as QT_X.
while IFS='=' read -r name _; do
  case "$name" in QT_*) export "WINE$name=${!name}" ;; esac
done < <(env)
exec wine "$@"
