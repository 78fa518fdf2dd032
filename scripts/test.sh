#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds and runs every test: the fuzzers briefly,
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the whole suite on the
# normal build, then the Debian package is built and checked (scripts/package.sh,
# scripts/check-package.sh), then the Windows stage: the Windows programs cross-built, tested
# under wine and packaged (scripts/test-windows.sh). Each build is configured from its preset in
# CMakePresets.json.
#   KX20_QUICK=1 scripts/test.sh   only the format check and the normal build's suite
#   KX20_WINDOWS=0                 without the Windows stage
#   KX20_BUILD_DIR, KX20_ASAN_BUILD_DIR, KX20_FUZZ_BUILD_DIR, KX20_PACKAGE_BUILD_DIR
#                                  other folders than build/, build-asan/, build-fuzz/ and
#                                  build-package/
#   KX20_FUZZ_SECONDS=15           time per fuzzer
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh" test
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== format"
"$here/scripts/check-format.sh"

if [ "${KX20_QUICK:-0}" != "1" ]; then
  echo "== fuzzers"
  KX20_FUZZ_BUILD_DIR="${KX20_FUZZ_BUILD_DIR:-$here/build-fuzz}" \
    "$here/scripts/fuzz.sh" "${KX20_FUZZ_SECONDS:-15}"

  echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  asan="${KX20_ASAN_BUILD_DIR:-$here/build-asan}"
  KX20_PRESET=asan KX20_BUILD_DIR="$asan" KX20_BUILD_TYPE="" "$here/scripts/build.sh"
  (
    cd "$asan"
    # As the asan test preset, which cannot be pointed at another folder than its own.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure --timeout 900 -j"$jobs"
  )
fi

echo "== test suite"
KX20_PRESET=default KX20_BUILD_DIR="$build" "$here/scripts/build.sh"
(
  cd "$build"
  ctest --output-on-failure --timeout 600 -j"$jobs"
)

if [ "${KX20_QUICK:-0}" != "1" ]; then
  echo "== package"
  deb="$("$here/scripts/package.sh")"
  "$here/scripts/check-package.sh" "$deb"
fi

if [ "${KX20_QUICK:-0}" != "1" ] && [ "${KX20_WINDOWS:-1}" != "0" ]; then
  echo "== Windows"
  KX20_BUILD_DIR="$build" "$here/scripts/test-windows.sh"
fi
