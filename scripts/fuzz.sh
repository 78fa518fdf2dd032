#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz), checks that none links Qt Widgets and runs
# each for a bounded time.
#   scripts/fuzz.sh [seconds-per-fuzzer]   (default 60)
#   KX20_FUZZ_BUILD_DIR=DIR                build there instead of build-fuzz/
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${KX20_FUZZ_BUILD_DIR:-$here/build-fuzz}"
"$here/scripts/install-deps.sh"
# The fuzz preset picks clang; -B takes precedence over the preset's folder.
cmake -S "$here" --preset fuzz -B "$build" >/dev/null
# Only the fuzzers and what they link: the windows and the simulator are not fuzzed.
targets=()
for source in "$here"/tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
fuzzers=()
for name in "${targets[@]}"; do
  fuzzers+=("$build/bin/$name")
done
status=0
# The fuzzers exercise the layers below the windows; a window library in them is a layering fault.
# They still run, so that one report shows both.
if ! "$here/scripts/check-no-widgets.sh" --linkdeps "$build/linkdeps" "${fuzzers[@]}"; then
  status=1
fi
for name in "${targets[@]}"; do
  fuzzer="$build/bin/$name"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$here/tests/fuzz/seeds/$name"
  echo "== $name: ${seconds}s"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crash-$name-" \
      "${args[@]}" 2>"$build/$name.log"; then
    echo "$name FAILED; see $build/$name.log" >&2
    tail -30 "$build/$name.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/$name.log" | tail -2
  fi
done
exit $status
