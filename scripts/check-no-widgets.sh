#!/usr/bin/env bash
# Fails when any of the given programs loads Qt Widgets, naming each such program. The simulator
# and the fuzzers are built from the layers below the windows, which must not need a window system.
#   scripts/check-no-widgets.sh PROGRAM...
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM..." >&2
  exit 2
fi
status=0
for program in "$@"; do
  if [ ! -x "$program" ]; then
    echo "$program: not built" >&2
    status=1
    continue
  fi
  if ! libs="$(ldd "$program")"; then
    echo "$program: ldd failed" >&2
    status=1
    continue
  fi
  if widgets="$(grep -E 'libQt6Widgets' <<<"$libs")"; then
    echo "$(basename "$program") links Qt Widgets ($program):" >&2
    sed 's/^[[:space:]]*/  /' <<<"$widgets" >&2
    status=1
  else
    echo "$(basename "$program"): no Qt Widgets"
  fi
done
exit $status
