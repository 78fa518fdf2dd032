#!/usr/bin/env bash
# Builds the Debian package kx20tool_<version>_<arch>.deb: kx20tool with its menu entry, icons and
# AppStream data, kx20-sim, kx20ctl, their manual pages. Built without the tests, with Debian's
# hardening flags; the libraries it depends on are found from the binaries (dpkg-shlibdeps).
#   scripts/package.sh           prints the package's path on stdout, the build's output on stderr
#   KX20_PACKAGE_BUILD_DIR=DIR   build in DIR instead of build-package/
# Install it with: sudo apt install ./build-package/kx20tool_*.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_PACKAGE_BUILD_DIR:-$here/build-package}"
"$here/scripts/install-deps.sh" package >&2

# From the source folder: the flags map it away from the debugging paths (reproducible builds).
cd "$here"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$here" --preset default -B "$build" -DKX20_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j"$(nproc)" >&2

rm -f "$build"/kx20tool_*.deb
if ! (cd "$build" && cpack -G DEB > cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
debs=("$build"/kx20tool_*.deb)
if [ ! -f "${debs[0]}" ]; then
  echo "cpack made no package; see $build/cpack.log" >&2
  exit 1
fi
echo "${debs[0]}"
