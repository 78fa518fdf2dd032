#!/usr/bin/env bash
# kx20tool where there is no display (ssh, a service, a container): --help and --version answer
# as they do with one, the pictures are taken, and the window's start says so in one line and
# ends with 1, not with Qt's abort.
#   check-without-display.sh <kx20tool>
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "without a display: $*" >&2
  exit 1
}
printf '[Ports]\nAutoNumber=false\n' > "$work/kx20tool.ini"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tool" "$@" < /dev/null; }

for option in --help --version; do
  rc=0
  bare "$option" > "$work/out" 2> "$work/err" || rc=$?
  [ "$rc" = 0 ] || fail "kx20tool $option: exit $rc: $(cat "$work/err")"
  # Qt's own notes (e.g. no XDG_RUNTIME_DIR) are the same on both runs.
  QT_QPA_PLATFORM=offscreen "$tool" "$option" > "$work/expected" 2> "$work/expected.err" \
    < /dev/null
  cmp -s "$work/out" "$work/expected" \
    || fail "kx20tool $option prints otherwise than with a display: $(diff "$work/expected" "$work/out")"
  cmp -s "$work/err" "$work/expected.err" \
    || fail "kx20tool $option wrote to stderr: $(cat "$work/err")"
done
echo "--help and --version answer without a display"

rc=0
timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tool" \
  --settings "$work/kx20tool.ini" > "$work/out" 2> "$work/err" < /dev/null || rc=$?
[ "$rc" = 1 ] || fail "the window's start ended with $rc, expected 1: $(cat "$work/err")"
grep -v '^QStandardPaths: ' "$work/err" > "$work/said" || true
mv "$work/said" "$work/err"
[ "$(wc -l < "$work/err")" = 1 ] || fail "expected one line on stderr, got: $(cat "$work/err")"
grep -q '^kx20tool: .*DISPLAY.*xvfb-run' "$work/err" \
  || fail "the line does not say what is missing and how to go on: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "the window's start wrote to stdout: $(cat "$work/out")"
echo "the window's start: exit 1, $(cat "$work/err")"

bare --settings "$work/kx20tool.ini" --screenshot-dir "$work/shots" > /dev/null 2> "$work/err" \
  || fail "--screenshot-dir failed: $(cat "$work/err")"
[ -s "$work/shots/main.png" ] || fail "--screenshot-dir wrote no main.png"
echo "--screenshot-dir takes its pictures without a display"
