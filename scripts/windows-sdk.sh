#!/usr/bin/env bash
# Unpacks the team's Qt 6 for Windows (MinGW-w64) into a cache folder outside the tree, once, and
# prints its path. Taken from KX20_WIN_QT when that is set (nothing is unpacked then).
#   KX20_WIN_SDK_TARBALL   the tarball (default: ../shared/windows/qt-6.4.2-mingw64.tar.xz)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "${KX20_WIN_QT:-}" ]; then
  echo "$KX20_WIN_QT"
  exit 0
fi
tarball="${KX20_WIN_SDK_TARBALL:-$here/../shared/windows/qt-6.4.2-mingw64.tar.xz}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kx20"
stamp="$cache/qt6/.unpacked-from"
want="$(basename "$tarball") $(stat -c %s "$tarball" 2>/dev/null || echo missing)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  echo "$cache/qt6"
  exit 0
fi
if [ ! -f "$tarball" ]; then
  echo "windows-sdk.sh: no Qt for Windows at $tarball (set KX20_WIN_QT or KX20_WIN_SDK_TARBALL)" >&2
  exit 1
fi
mkdir -p "$cache"
# Unpacked beside and moved into place, so an interrupted run leaves no half SDK behind.
tmp="$(mktemp -d "$cache/qt6.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
tar -C "$tmp" -xJf "$tarball"
rm -rf "$cache/qt6"
mv "$tmp/qt6" "$cache/qt6"
echo "$want" > "$cache/qt6/.unpacked-from"
echo "$cache/qt6"
