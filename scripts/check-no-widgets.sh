#!/usr/bin/env bash
# Fails when any of the given programs loads or is linked against Qt Widgets, naming each such
# program. The simulator and the fuzzers are built from the layers below the windows, which must
# not need a window system.
#   scripts/check-no-widgets.sh [--linkdeps DIR] PROGRAM...
#   scripts/check-no-widgets.sh --linkdeps DIR --declared LIBRARY...
# With --linkdeps, DIR/<program>.txt (written by CMake: "<library> <what brings it in>" a line) is
# checked as well: the linker leaves out a declared library nothing calls into, which ldd then
# cannot see. With --declared the names are libraries of ours (kx20_trend), checked by their
# declared link closure alone: a static library loads nothing by itself.
set -euo pipefail
linkdeps=""
if [ "${1:-}" = "--linkdeps" ]; then
  linkdeps="${2:?--linkdeps needs a folder}"
  shift 2
fi
declared=0
if [ "${1:-}" = "--declared" ]; then
  declared=1
  shift
fi
if [ $# -eq 0 ] || { [ "$declared" = 1 ] && [ -z "$linkdeps" ]; }; then
  echo "usage: $0 [--linkdeps DIR] PROGRAM..." >&2
  echo "       $0 --linkdeps DIR --declared LIBRARY..." >&2
  exit 2
fi
status=0
for program in "$@"; do
  name="$(basename "$program")"
  clean=1
  if [ "$declared" = 0 ]; then
    if [ ! -x "$program" ]; then
      echo "$name: not built ($program)" >&2
      status=1
      continue
    fi
    # A Windows program names the DLLs it imports in its PE header; ldd cannot read it.
    case "$program" in
      *.exe) lister=(x86_64-w64-mingw32-objdump -p) ;;
      *) lister=(ldd) ;;
    esac
    if ! libs="$("${lister[@]}" "$program")"; then
      echo "$name: ${lister[0]} failed ($program)" >&2
      status=1
      continue
    fi
    if widgets="$(grep -E 'libQt6Widgets|Qt6Widgets\.dll' <<<"$libs")"; then
      echo "$name loads Qt Widgets ($program):" >&2
      while read -r line; do echo "  $line"; done <<<"$widgets" >&2
      clean=0
    fi
  fi
  if [ -n "$linkdeps" ]; then
    list="$linkdeps/${name%.exe}.txt"
    if [ ! -f "$list" ]; then
      echo "$name: no link list $list" >&2
      clean=0
    elif via="$(awk '$1 ~ /^Qt6?::Widgets$/ { print $2 }' "$list" | paste -sd' ')" \
        && [ -n "$via" ]; then
      echo "$name is linked against Qt Widgets through $via (see $list)" >&2
      clean=0
    fi
  fi
  if [ "$clean" = 1 ]; then
    echo "$name: no Qt Widgets"
  else
    status=1
  fi
done
exit $status
