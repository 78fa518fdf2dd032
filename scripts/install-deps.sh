#!/usr/bin/env bash
# Installs the Debian packages of one set, skipping those present.
#   scripts/install-deps.sh run       building the programs and running them (scripts/run.sh)
#   scripts/install-deps.sh package   the above and what makes the Debian package (scripts/package.sh)
#   scripts/install-deps.sh [test]    everything the test command needs (scripts/test.sh): the
#                                     above, the sanitizer and fuzzer compiler, the format check,
#                                     the Modbus master, the package checks, the Windows stage
#   scripts/install-deps.sh --list SET   prints the set's packages, one a line, installs nothing
set -euo pipefail

run_set=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  qt6-qpa-plugins qt6-translations-l10n
  fonts-arphic-uming
)
package_set=(
  dpkg-dev file help2man
)
test_set=(
  clang libclang-rt-14-dev clang-format
  mbpoll
  # The calibration certificate read back as text (pdftotext) and as a picture (pdftoppm).
  poppler-utils
  xvfb xauth x11-utils
  lintian desktop-file-utils appstream
  # The package installed into a fresh minimal root, its manual pages rendered.
  mmdebstrap man-db groff-base
  # The Windows programs: cross compiler, wine to test them, NSIS and zip to package them.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 nsis zip unzip
  # Signing the Windows programs and setup (a throw-away certificate in the tests).
  osslsigncode openssl
)

list_only=0
if [ "${1:-}" = "--list" ]; then
  list_only=1
  shift
fi
case "${1:-test}" in
  run) packages=("${run_set[@]}") ;;
  package) packages=("${run_set[@]}" "${package_set[@]}") ;;
  test) packages=("${run_set[@]}" "${package_set[@]}" "${test_set[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [--list] [run|package|test]" >&2
    exit 2
    ;;
esac
if [ "$list_only" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
