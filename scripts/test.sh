#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the fuzzers briefly, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the whole suite on the normal build.
#   KX20_QUICK=1 scripts/test.sh   only the normal build's suite
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KX20_BUILD_DIR:-$here/build}"
"$here/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

if [ "${KX20_QUICK:-0}" != "1" ]; then
  echo "== fuzzers"
  KX20_FUZZ_BUILD_DIR="$here/build-fuzz" "$here/scripts/fuzz.sh" "${KX20_FUZZ_SECONDS:-15}"

  echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  asan="$here/build-asan"
  cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX20_SANITIZE=ON >/dev/null
  cmake --build "$asan" -j"$jobs"
  (
    cd "$asan"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure --timeout 900 -j"$jobs"
  )
fi

echo "== test suite"
"$here/scripts/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600 -j"$jobs"
