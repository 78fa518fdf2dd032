#!/usr/bin/env bash
# Configures with a CMake preset (CMakePresets.json) and builds.
#   KX20_PRESET=default     the preset: default, asan, fuzz or bench
#   KX20_BUILD_DIR=DIR      build there instead of the preset's folder
#   KX20_BUILD_TYPE=TYPE    another CMAKE_BUILD_TYPE than the preset's
# Further arguments go to the configure step (e.g. -DKX20_BUILD_TESTS=OFF).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
preset="${KX20_PRESET:-default}"
configure=(-S "$here" --preset "$preset")
if [ -n "${KX20_BUILD_TYPE:-}" ]; then
  configure+=(-DCMAKE_BUILD_TYPE="$KX20_BUILD_TYPE")
fi
if [ -n "${KX20_BUILD_DIR:-}" ]; then
  # -B takes precedence over the preset's binaryDir.
  cmake "${configure[@]}" -B "$KX20_BUILD_DIR" "$@" >/dev/null
  cmake --build "$KX20_BUILD_DIR" -j"$(nproc)"
else
  cmake "${configure[@]}" "$@" >/dev/null
  (cd "$here" && cmake --build --preset "$preset" -j"$(nproc)")
fi
