#!/usr/bin/env bash
# CTest's runner for the Windows build: runs one program under wine (scripts/wine-run.sh). A Qt
# test program's log reaches a pipe under wine only through a file (its console output is written
# for a console), so a tst_*.exe writes its plain-text log to a file that is printed afterwards.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="$1"
shift
case "$(basename "$program")" in
  tst_*.exe)
    log="$(mktemp --suffix=.txt)"
    trap 'rm -f "$log"' EXIT
    "$here/scripts/wine-run.sh" "$program" -o "Z:${log//\//\\},txt" "$@" </dev/null
    rc=$?
    cat "$log"
    exit "$rc"
    ;;
  *)
    exec "$here/scripts/wine-run.sh" "$program" "$@" </dev/null
    ;;
esac
