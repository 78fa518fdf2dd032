#!/usr/bin/env bash
# The installed kx20tool ends with 0 on SIGTERM, SIGINT and SIGHUP once it runs, as on a closed
# window (its own test sees the port closed on the way); never killed by the signal.
#   check-quit-on-signal.sh <kx20tool>
set -euo pipefail
# Job control: a background job of a script would otherwise start with SIGINT ignored.
set -m
tool="$1"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Alive and not yet ended: an ended child stays a zombie until waited for.
running() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
printf '[Ports]\nAutoNumber=false\n' > "$work/kx20tool.ini"

for sig in TERM INT HUP; do
  QT_QPA_PLATFORM=offscreen "$tool" --settings "$work/kx20tool.ini" > "$work/out" 2>&1 \
    < /dev/null &
  pid=$!
  # Qt's Chinese texts are loaded after the signals are taken over.
  for _ in $(seq 1 150); do
    grep -q '/qtbase_zh_CN\.qm$' "/proc/$pid/maps" 2>/dev/null && break
    running "$pid" || break
    sleep 0.1
  done
  grep -q '/qtbase_zh_CN\.qm$' "/proc/$pid/maps" 2>/dev/null \
    || { echo "kx20tool did not come up: $(cat "$work/out")" >&2; exit 1; }
  kill "-$sig" "$pid"
  rc=0
  for _ in $(seq 1 100); do
    running "$pid" || break
    sleep 0.1
  done
  if running "$pid"; then
    echo "SIG$sig: kx20tool still runs after 10 s" >&2
    exit 1
  fi
  wait "$pid" || rc=$?
  pid=""
  if [ "$rc" != 0 ]; then
    echo "SIG$sig: kx20tool ended with $rc, expected 0: $(cat "$work/out")" >&2
    exit 1
  fi
  echo "SIG$sig: kx20tool ended with 0"
done
